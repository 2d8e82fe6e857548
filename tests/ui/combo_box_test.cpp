/*
 * Tests the skinned drop-down selector: its painted face, the notice sent before the list opens,
 * how rows are drawn, where the list opens under each Qt style, and stepping with the wheel. The
 * fixture builds a 400×400 owner with a 120×23 wide-skinned selector holding four entries, selects
 * the first and shows the owner. TearDown closes any popup a test left open. Row drawing depends
 * on order: DrawItem paints nothing until showPopup has created the list, so tests that check rows
 * open the popup first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QWheelEvent>
#include <memory>

#include "support/QtTestApp.h"
#include "ui/controls/BitComboBox.h"
#include "ui/controls/SkinDraw.h"

namespace {

class ComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        owner = std::make_unique<QWidget>();
        owner->resize(400, 400);
        combo = new CBitComboBox(owner.get());
        combo->setGeometry(23, 200, 120, 23);
        combo->SetDefaultSkin(true);
        for (const char* kind : {"Event Alarm", "Event Tampering", "Motion Detacting", "Analytics"})
            combo->AddString(kind);
        combo->SetCurSel(0);
        owner->show();
    }
    void TearDown() override { combo->hidePopup(); }
    std::unique_ptr<QWidget> owner;
    CBitComboBox* combo = nullptr;
};

TEST_F(ComboTest, FaceDrawsItsThreeBitmapsAndTheFieldColour) {
    const QImage face = combo->RenderFace();
    const QImage left = lumivo::LoadSkinBitmap(207);
    const QImage arrow = lumivo::LoadSkinBitmap(210);
    // The arrow's column 8 lands at x 111, which is 119 - 16 + 8, so the arrow bitmap ends at the
    // face's last pixel, 119.
    EXPECT_EQ(face.pixelColor(0, 10), left.pixelColor(0, 10));
    for (int y = 0; y < 23; ++y)
        EXPECT_EQ(face.pixelColor(119 - 16 + 8, y), arrow.pixelColor(8, y)) << y;
    // The text field between them, rows 3 to 14, in 0x5C5C5C (with or without focus).
    EXPECT_EQ(face.pixelColor(100, 3), lumivo::ColorFromRef(0x5C5C5C));
    EXPECT_EQ(face.pixelColor(100, 14), lumivo::ColorFromRef(0x5C5C5C));
    // The selected text in white.
    int white = 0;
    // Counts pixels with lightness above 220 in columns 6 to 99 on every row. More than ten shows
    // that light text was drawn over the dark field.
    for (int x = 6; x < 100; ++x)
        for (int y = 0; y < 23; ++y)
            white += face.pixelColor(x, y).lightness() > 220;
    EXPECT_GT(white, 10);
    // Narrow selectors carry the single arrow.
    combo->SetDefaultSkin(false);
    EXPECT_EQ(combo->m_nFaceArrow, 208u);
}

TEST_F(ComboTest, DropDownIsAnnouncedBeforeTheListShowsAndRowsDrawOnlyOnceItIsKnown) {
    // The red fill marks pixels that were never painted, so red at (60, 10) after DrawItem means
    // the row was skipped.
    QImage row(120, 20, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::red);
    {
        QPainter p(&row);
        combo->DrawItem(p, row.rect(), 0, false);  // before the list was ever opened
    }
    EXPECT_EQ(row.pixelColor(60, 10), QColor(Qt::red));
    EXPECT_TRUE(combo->RenderList().isNull());
    EXPECT_EQ(combo->DropDownList(), nullptr);

    bool listVisibleAtNotice = true;
    int notices = 0;
    // The handler records whether the view was visible and adds a fifth entry. A count of 5
    // afterwards shows that a refill made inside the notice is kept in the list that opens.
    QObject::connect(combo, &CBitComboBox::DropDown, [&] {
        ++notices;
        listVisibleAtNotice = combo->view()->isVisible();
        combo->AddString("AUDIO");  // the owner refills before the list shows
    });
    combo->showPopup();
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(listVisibleAtNotice);
    EXPECT_NE(combo->DropDownList(), nullptr);
    EXPECT_EQ(combo->GetCount(), 5);
}

// Under every style the list drops down below the face, its first row at the
// top, and does not open over the face around the current item.
TEST(ComboDropDown, ListOpensBelowTheFaceOnEveryStyle) {
    testsupport::EnsureQtApp();
    // The starting style is saved so it can be restored after the loop, leaving the next tests on
    // the same style.
    const QString original = QApplication::style()->name();
    for (const QString& name : QStyleFactory::keys()) {
        SCOPED_TRACE(name.toStdString());
        QApplication::setStyle(name);
        QWidget owner;
        owner.setGeometry(100, 100, 400, 600);
        auto* combo = new CBitComboBox(&owner);
        combo->setGeometry(23, 200, 120, 23);
        combo->SetDefaultSkin(false);
        // With sixty entries and entry 30 current, a style that centres the popup on the current
        // entry would put its top well above the face. The checks allow the popup's top to sit
        // only within one pixel of the face's bottom edge.
        for (int i = 0; i < 60; ++i)
            combo->AddString(QString::asprintf("%02d", i));
        combo->SetCurSel(30);
        owner.show();
        combo->showPopup();
        QWidget* popup = combo->view()->window();
        ASSERT_TRUE(popup->isVisible());
        const QPoint faceBottom = combo->mapToGlobal(QPoint(0, combo->height()));
        EXPECT_GE(popup->geometry().top(), faceBottom.y() - 1);
        EXPECT_LE(popup->geometry().top(), faceBottom.y() + 1);
        EXPECT_LE(popup->height(), 13 * 20) << "twelve rows at most";
        combo->hidePopup();
    }
    QApplication::setStyle(original);
}

TEST_F(ComboTest, RowsAreDarkTheFocusRowBlueAndTheFrameStripsEndTheList) {
    combo->showPopup();
    const QColor face = lumivo::ColorFromRef(0x5C5C5C);
    const QColor focus = lumivo::ColorFromRef(0xFF7600);
    QImage img(120, 20, QImage::Format_ARGB32_Premultiplied);
    // Each call refills the image with red, so a row that DrawItem leaves unpainted shows as red.
    auto draw = [&](int index, bool hasFocus) {
        img.fill(Qt::red);
        QPainter p(&img);
        combo->DrawItem(p, img.rect(), index, hasFocus);
    };
    draw(1, false);
    EXPECT_EQ(img.pixelColor(110, 1), face);
    EXPECT_EQ(img.pixelColor(0, 10), lumivo::LoadSkinBitmap(207).pixelColor(0, 0));  // left strip
    draw(2, true);
    EXPECT_EQ(img.pixelColor(110, 1), focus);
    EXPECT_EQ(combo->TextIndent(), 6);  // the face left bitmap's width + 5
    // The whole list: the top strip with the first row, the bottom strip with the last.
    const QImage list = combo->RenderList();
    ASSERT_FALSE(list.isNull());
    const QColor top = lumivo::LoadSkinBitmap(211).pixelColor(0, 0);
    const QColor bottom = lumivo::LoadSkinBitmap(213).pixelColor(0, 0);
    // The list's top pixel comes from strip 211, and the last row's bottom pixel from strip 213,
    // so both strips are drawn inside the list image's rows.
    EXPECT_EQ(list.pixelColor(list.width() / 2, 0), top);
    const QRect last = combo->view()->visualRect(combo->model()->index(combo->GetCount() - 1, 0));
    EXPECT_EQ(list.pixelColor(list.width() / 2, last.bottom()), bottom);
}

TEST_F(ComboTest, WheelOverTheClosedSelectorChangesItsSelection) {
    int changes = 0;
    QObject::connect(combo, &QComboBox::currentIndexChanged, [&](int) { ++changes; });
    const QPointF at(60, 10);
    // An angle delta of -120 is one notch turned toward the user, and it moves the selection one
    // entry down. A delta of +120 moves it up.
    QWheelEvent down(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(combo, &down);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(changes, 1);
    QWheelEvent up(at, combo->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(combo, &up);
    // The second notch up, made at entry 0, emits no change signal, so the count stays at 2.
    QCoreApplication::sendEvent(combo, &up);  // at the first item: stays
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(changes, 2);
}

}  // namespace
