// Sideways scrolling of the skinned lists: the play list scrolls over its
// horizontal extent so that long paths can be told apart, and neither list
// grows a horizontal bar for content that fits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QScrollBar>
#include <filesystem>
#include <fstream>
#include <memory>

#include "support/MainWindowFixture.h"
#include "support/QtTestApp.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/SkinDraw.h"

namespace {

using testsupport::MainWindowFixture;

void Settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Pixels of one row band of an image, as a flat list.
QImage Band(const QImage& img, int top, int height) { return img.copy(0, top, img.width(), height); }

class PlayListScrolling : public MainWindowFixture<> {
protected:
    std::string Touch(const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(dir.File(folder));
        const std::string path = dir.File(folder + "/" + name);
        std::ofstream(path) << "x";
        return path;
    }
    CBitmapListBox* List() { return qobject_cast<CBitmapListBox*>(dlg->Control(CLumivoDlg::IDC_PLAYLIST)); }
};

TEST_F(PlayListScrolling, LongPathsOfOneFolderCanBeToldApart) {
    ASSERT_TRUE(dlg->OnInitDialog());
    dlg->show();
    const std::string folder = "media/user/SD_CARD_0001/DCIM/recordings/2024-03-05/camera-front-door/normal";
    dlg->OnDropFiles({Touch(folder, "1234.dat"), Touch(folder, "1235.dat")});
    Settle();
    CBitmapListBox* list = List();
    ASSERT_EQ(list->GetCount(), 2);
    const int width = list->viewport()->width();
    ASSERT_GT(QFontMetrics(list->font()).horizontalAdvance(list->GetText(0)) + 29, width) << "the path must not fit";

    // Unscrolled, both rows show the same start of the path with their icon.
    const QImage start = list->viewport()->grab().toImage();
    EXPECT_EQ(Band(start, 0, 20).copy(0, 0, width, 20), Band(start, 20, 20).copy(0, 0, width, 20));

    // The extent gives a horizontal bar; scrolled over it, the names differ.
    QScrollBar* bar = list->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    // Scrolled until the end of the text shows (the extent reaches past it).
    const int textEnd = 29 + QFontMetrics(list->font()).horizontalAdvance(list->GetText(0));
    ASSERT_GE(bar->maximum(), textEnd - width);
    bar->setValue(textEnd + 8 - width);
    Settle();
    const QImage end = list->viewport()->grab().toImage();
    EXPECT_NE(Band(end, 0, 20), Band(end, 20, 20)) << "the file names are shown";
    // The icon moved away with its row: where it stood, the row's text or
    // fill is drawn now.
    EXPECT_NE(start.copy(3, 2, 19, 17), end.copy(3, 2, 19, 17));
    // The bar covers no row: both rows lie above it.
    EXPECT_GE(list->viewport()->height(), 40);
}

// Rows dropped one drop at a time, the longest first: the extent covers the
// longest row, not the last one dropped.
TEST_F(PlayListScrolling, EveryRowEndStaysReachableAfterShorterDrops) {
    ASSERT_TRUE(dlg->OnInitDialog());
    dlg->show();
    Settle();
    CBitmapListBox* list = List();
    // A drag that enters the window and is let go over the list.
    const auto drop = [&](const std::string& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        const QPointF at(list->geometry().center());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &move);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &event);
        ASSERT_TRUE(event.isAccepted());
        Settle();
    };
    const std::string longest =
        Touch("media/user/SD_CARD_0001/DCIM/recordings/2024-03-05/camera-front-door/kept_for_testing", "1234.dat");
    drop(longest);
    drop(Touch("media/user/SD_CARD_0001/DCIM/recordings/2024-03-05/camera-back", "77.dat"));
    drop(Touch("c", "1.dat"));
    ASSERT_EQ(list->GetCount(), 3);

    QScrollBar* bar = list->horizontalScrollBar();
    const int width = list->viewport()->width();
    const int textEnd = 29 + QFontMetrics(list->font()).horizontalAdvance(list->GetText(0));
    ASSERT_GT(textEnd, width);
    EXPECT_GE(bar->maximum(), textEnd - width) << "the end of the longest row cannot be scrolled to";

    // A removed row gives its width back: the bar follows the rows left.
    const int before = bar->maximum();
    list->SetCurSel(0);
    const QPoint row = list->visualItemRect(list->item(0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(row), QPointF(list->viewport()->mapToGlobal(row)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &press);
    Settle();
    ASSERT_EQ(list->GetCount(), 2);
    const int secondEnd = 29 + QFontMetrics(list->font()).horizontalAdvance(list->GetText(0));
    EXPECT_GE(bar->maximum(), secondEnd - width);
    EXPECT_LT(bar->maximum(), before);
}

class ListBars : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        owner = std::make_unique<QWidget>();
        owner->resize(400, 700);
    }
    std::unique_ptr<QWidget> owner;
};

// Enough short rows for a vertical bar: no horizontal one, the last row is
// not covered, and the rows start at the left edge with their icon.
TEST_F(ListBars, NoHorizontalBarForRowsThatFit) {
    auto* play = new CBitmapListBox(owner.get());
    play->setGeometry(13, 121, 275, 200);
    play->SetRowColor(0x444444);
    for (int i = 0; i < 30; ++i)
        play->AddString(QString("/card/a/%1.dat").arg(i));
    play->SetHorizontalExtent(10 * 14);  // what a drop of such a name sets

    auto* results = new CMultiLineListBox(owner.get());
    results->setGeometry(23, 419, 255, 258);
    for (int i = 0; i < 30; ++i)
        results->AddItem(QString("2024-03-05 10:%1:00\n~ 2024-03-05 10:%1:30").arg(i, 2, 10, QChar('0')), "Motion",
                         0xFFFFFF, 0x535353, i, 44);
    owner->show();
    Settle();

    const struct {
        const char* name;
        QAbstractScrollArea* list;
    } lists[] = {{"play list", play}, {"event results", results}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        EXPECT_TRUE(l.list->verticalScrollBar()->isVisible());
        EXPECT_FALSE(l.list->horizontalScrollBar()->isVisible());
        EXPECT_EQ(l.list->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(l.list->viewport()->height(), l.list->height());
    }

    // Scrolled to the bottom, the last row shows whole above the list's edge.
    play->scrollToBottom();
    Settle();
    const QImage img = play->viewport()->grab().toImage();
    const QRect last = play->visualItemRect(play->item(29));
    EXPECT_LE(last.bottom(), img.height() - 1);
    EXPECT_EQ(img.pixelColor(img.width() - 1, last.center().y()), lumivo::ColorFromRef(0x444444))
        << "the row reaches the vertical bar";
    const QImage icon = lumivo::LoadSkinBitmap(CBitmapListBox::IDB_ROW_ICON);
    EXPECT_EQ(img.pixelColor(3 + 9, last.top() + 2 + 8), icon.pixelColor(9, 8));
}

}  // namespace
