#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

#include "support/MessageRecorder.h"
#include "support/QtTestApp.h"
#include "ui/controls/BitmapListBox.h"
#include "ui/controls/MultiLineListBox.h"
#include "ui/controls/SkinDraw.h"

namespace {

using testsupport::MessageRecorder;

class RecordingList : public CBitmapListBox {
public:
    using CBitmapListBox::CBitmapListBox;
    std::vector<int> invalidated;

protected:
    void InvalidateRow(int row) override {
        invalidated.push_back(row);
        CBitmapListBox::InvalidateRow(row);
    }
};

class PlayListTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        CBitmapListBox::ResetLastRedrawnRow();
        owner = std::make_unique<MessageRecorder>();
        owner->resize(400, 400);
        list = new RecordingList(owner.get());
        list->setGeometry(13, 121, 275, 200);
        list->SetRowColor(0x444444);
        for (const char* path : {"/card/a/1.dat", "/card/a/2.dat", "/card/b/10.dat"})
            list->AddString(path);
        owner->show();
        owner->Take();
    }

    void Click(Qt::MouseButton button, QPoint at) {
        QMouseEvent down(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), button, button,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), button, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &up);
    }

    std::unique_ptr<MessageRecorder> owner;
    RecordingList* list = nullptr;
};

TEST_F(PlayListTest, CurrentRowFollowsClicksAndTheKeyboard) {
    EXPECT_EQ(list->m_nCurSel, -1);
    Click(Qt::LeftButton, QPoint(50, 25));  // the second row (20 pixels each)
    EXPECT_EQ(list->m_nCurSel, 1);
    EXPECT_EQ(list->GetCurSel(), 1);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &down);
    EXPECT_EQ(list->GetCurSel(), 2);
    EXPECT_EQ(list->m_nCurSel, 2);
    // Below the last row picks the last row; above all rows picks none.
    Click(Qt::LeftButton, QPoint(0, 0));
    EXPECT_EQ(list->m_nCurSel, 0);
    Click(Qt::LeftButton, QPoint(50, 180));
    EXPECT_EQ(list->m_nCurSel, 2);
    EXPECT_EQ(list->GetCurSel(), 2);
    EXPECT_EQ(list->ItemFromPoint(QPoint(50, -5)), -1);
    EXPECT_EQ(list->ItemFromPoint(QPoint(50, 59)), 2);
}

TEST_F(PlayListTest, RightClickRemovesTheCurrentRowAndTellsTheWindow) {
    list->SetCurSel(1);
    Click(Qt::RightButton, QPoint(50, 5));  // wherever the pointer is, the current row goes
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetText(0), "/card/a/1.dat");
    EXPECT_EQ(list->GetText(1), "/card/b/10.dat");
    EXPECT_EQ(list->m_nCurSel, 0);
    EXPECT_EQ(list->GetCurSel(), 0);
    auto msgs = owner->Take();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, int(WM_PLAYLIST_ITEM_REMOVED));
    EXPECT_EQ(msgs[0].wParam, 0);
    EXPECT_EQ(msgs[0].lParam, 0);
    EXPECT_EQ(MessageEventType(WM_PLAYLIST_ITEM_REMOVED), QEvent::Type(5591));

    // Down to the last row: nothing current, nothing selected, still told.
    Click(Qt::RightButton, QPoint(50, 5));
    Click(Qt::RightButton, QPoint(50, 5));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->m_nCurSel, -1);
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_EQ(owner->Take().size(), 2u);

    // No current row, or one that no longer exists: nothing happens.
    Click(Qt::RightButton, QPoint(50, 5));
    list->AddString("/card/c/3.dat");
    list->SetCurSel(-1);
    list->m_nCurSel = 4;
    Click(Qt::RightButton, QPoint(50, 5));
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_TRUE(owner->Take().empty());
}

TEST_F(PlayListTest, RedrawSelectionRepaintsThePreviousAndTheNewRowOnly) {
    list->m_nCurSel = 0;
    list->RedrawSelection();  // the first call remembers, repaints nothing
    EXPECT_TRUE(list->invalidated.empty());
    EXPECT_EQ(CBitmapListBox::LastRedrawnRow(), 0);
    list->m_nCurSel = 2;  // as the playback panel moves on
    list->RedrawSelection();
    EXPECT_EQ(list->invalidated, (std::vector<int>{0, 2}));
    list->invalidated.clear();
    list->RedrawSelection();
    EXPECT_TRUE(list->invalidated.empty());
}

TEST_F(PlayListTest, RowColoursIconAndText) {
    list->SetCurSel(1);
    const QImage shown = list->viewport()->grab().toImage();
    const QColor blue = lumivo::ColorFromRef(0xFF9900);
    const QColor row = lumivo::ColorFromRef(0x444444);
    // Unselected rows 0x444444; the selected row blue in a black frame.
    EXPECT_EQ(shown.pixelColor(200, 1), row);
    EXPECT_EQ(shown.pixelColor(200, 20), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(0, 30), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(200, 39), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(200, 30), blue);
    EXPECT_EQ(shown.pixelColor(200, 45), row);
    // Below the rows the erase colour.
    EXPECT_EQ(shown.pixelColor(200, 150), lumivo::ColorFromRef(0x767676));
    // The icon at (3, top + 2), white transparent.
    const QImage icon = lumivo::LoadSkinBitmap(CBitmapListBox::IDB_ROW_ICON);
    EXPECT_EQ(icon.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(3, 2), row);
    EXPECT_EQ(shown.pixelColor(3 + 9, 2 + 8), icon.pixelColor(9, 8));
    // White text from x 29.
    int white = 0;
    for (int x = 29; x < 200; ++x)
        for (int y = 4; y < 18; ++y)
            white += shown.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(white, 20);
}

class ResultListTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        owner = std::make_unique<QWidget>();
        list = new CMultiLineListBox(owner.get());
        list->setGeometry(23, 419, 255, 258);
        owner->resize(400, 700);
        owner->show();
    }
    std::unique_ptr<QWidget> owner;
    CMultiLineListBox* list = nullptr;
};

// Rows of an image holding any pixel of a colour, from x 25 on.
std::vector<int> RowsWith(const QImage& img, const std::function<bool(const QColor&)>& match) {
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 25; x < img.width(); ++x)
            if (match(img.pixelColor(x, y))) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST_F(ResultListTest, ItemsKeepTheirRecordAndHeight) {
    const int r0 = list->AddItem("2011-03-09 22:05:09\n~ 22:06:10", "Motion", 0xFFFFFF, 0x535353, 17);
    const int r1 = list->AddItem("one line", "", 0xFFFFFF, 0x535353, 4);
    EXPECT_EQ(r0, 0);
    EXPECT_EQ(r1, 1);
    EXPECT_EQ(list->GetItem(0)->record, 17);
    EXPECT_EQ(list->GetItem(1)->record, 4);
    EXPECT_EQ(list->GetItem(2), nullptr);
    EXPECT_GT(list->MeasureItem(0), list->MeasureItem(1));  // two lines need more
    list->SetItemHeight(0, 44);
    list->SetItemHeight(1, 44);
    EXPECT_EQ(list->GetItemHeight(0), 44);
    EXPECT_EQ(list->GetItemRect(1).top(), 44);
    list->ResetContent();
    EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(ResultListTest, LayoutOfTextsColoursAndIcon) {
    list->AddItem("22:05:09\n22:06:10", "Motion", 0xFFFFFF, 0x535353, 0);
    QImage img(255, 60, QImage::Format_ARGB32_Premultiplied);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        img.fill(Qt::transparent);
        QPainter p(&img);
        list->DrawItem(p, QRect(0, 0, 255, 60), 0, selected);
        p.end();
        const QColor fill = lumivo::ColorFromRef(selected ? 0xFF9900 : 0x535353);
        EXPECT_EQ(img.pixelColor(250, 58), fill);
        // The first text in white on two lines from y 3, the second from y 29.
        const auto first = RowsWith(img, [](const QColor& c) { return c.lightness() > 230; });
        ASSERT_FALSE(first.empty());
        EXPECT_GE(first.front(), 3);
        const int lineHeight = QFontMetrics(list->font()).height();
        EXPECT_GT(first.back(), 3 + lineHeight);  // the line feed starts a second line
        const QColor second = selected ? QColor(Qt::black) : lumivo::ColorFromRef(0xCC9966);
        const auto rows = RowsWith(img, [&](const QColor& c) {
            return std::abs(c.red() - second.red()) + std::abs(c.green() - second.green()) +
                       std::abs(c.blue() - second.blue()) < 40;
        });
        ASSERT_FALSE(rows.empty());
        EXPECT_GE(rows.front(), 29);
        EXPECT_LT(rows.front(), 29 + lineHeight);
        // The icon at (3, 8), white around it transparent.
        const QImage icon = lumivo::LoadSkinBitmap(selected ? 218 : 217);
        EXPECT_EQ(img.pixelColor(3, 8), fill);
        EXPECT_EQ(img.pixelColor(3 + 6, 8 + 5), icon.pixelColor(6, 5));
    }
}

}  // namespace
