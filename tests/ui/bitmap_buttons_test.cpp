/*
 * Checks the skinned push buttons, the check box and the skin bitmaps by drawing widgets into
 * images and reading pixels. PlainStrip builds strips of known plain colours, Apply puts a button
 * into one Look, and Centre reads the middle pixel of its grab, so each table row becomes a check
 * on the state index and on the colour shown. Every button is a child of the fixture's
 * MessageRecorder, which also collects the messages the check box posts. The last two tests load
 * the real skin bitmaps by id and check their sizes and some of their pixels.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <memory>

#include "res/Skins.h"
#include "support/MessageRecorder.h"
#include "support/QtTestApp.h"
#include "ui/controls/ChkButton.h"
#include "ui/controls/PngButton.h"
#include "ui/controls/PopupButton.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/SkinDraw.h"

namespace {

using testsupport::MessageRecorder;

// Four plain colours side by side, one per state picture.
QImage PlainStrip(int stateWidth, int height, const std::vector<QColor>& colours) {
    // The strip is stateWidth times the colour count wide; PlainStrip(10, 8, {kA, kB, kC, kD}) is
    // 40 x 8, with kA at x 0..9 and kD at x 30..39.
    QImage img(stateWidth * int(colours.size()), height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    for (size_t i = 0; i < colours.size(); ++i)
        p.fillRect(QRect(int(i) * stateWidth, 0, stateWidth, height), colours[i]);
    return img;
}

const QColor kA(200, 0, 0), kB(0, 200, 0), kC(0, 0, 200), kD(200, 200, 0);

// Each state picture here is one plain colour, so the middle pixel is enough to tell which picture
// the button drew.
QColor Centre(QWidget& w) {
    const QImage img = w.grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

// Sends the enter and leave events straight to the widget, so hover can be tested without moving
// the real cursor.
void Hover(QWidget& w, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(&w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&w, &leave);
    }
}

// DisabledParent disables only the owner, so the button's own enabled flag stays set.
enum class Look { Idle, Hover, Pressed, Checked, CheckedPressed, Disabled, DisabledChecked, DisabledParent };

struct StateCase {
    Look look;
    int simple;  // picture of CSimpleButton: normal, pressed, hover/checked, disabled
    int popup;   // picture of CPopupButton and CPngButton: normal, hover, pressed, disabled
};

// Checked exists only on CSimpleButton; the others show what they would without it.
const StateCase kStates[] = {
    {Look::Idle, 0, 0},          {Look::Hover, 2, 1},           {Look::Pressed, 1, 2},
    {Look::Checked, 2, 0},       {Look::CheckedPressed, 2, 2},  {Look::Disabled, 3, 3},
    {Look::DisabledChecked, 3, 3}, {Look::DisabledParent, 3, 3},
};

// Every call sets all four inputs, so each Look also undoes the one before it; for example the
// owner is enabled again after DisabledParent.
template <typename Button>
void Apply(QWidget& owner, Button& b, Look look) {
    Hover(b, look == Look::Hover);
    b.setDown(look == Look::Pressed || look == Look::CheckedPressed);
    b.setEnabled(look != Look::Disabled && look != Look::DisabledChecked);
    owner.setEnabled(look != Look::DisabledParent);
    // Only CSimpleButton has m_bChecked; if constexpr keeps the other button types compiling.
    if constexpr (std::is_same_v<Button, CSimpleButton>)
        b.m_bChecked = (look == Look::Checked || look == Look::CheckedPressed || look == Look::DisabledChecked);
}

// Each test gets a new owner, and buttons made with new are freed along with it as its children.
class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        owner = std::make_unique<MessageRecorder>();
        owner->resize(300, 100);
    }
    std::unique_ptr<MessageRecorder> owner;
};

TEST_F(ButtonTest, StateTableOfThePushButtonClasses) {
    auto* simple = new CSimpleButton(owner.get());
    // 4 states over a 40-pixel strip gives 10-pixel pictures of kA, kB, kC and kD.
    simple->AttachBitmap(PlainStrip(10, 8, {kA, kB, kC, kD}), 4);
    auto* popup = new CPopupButton(owner.get());
    const QImage caps = PlainStrip(3, 26, {kA, kB, kC, kD});
    // Both caps use the same strip with 3 pixels per state and the middle uses 1 pixel per state,
    // so at the 40-pixel width the centre pixel comes from the middle piece of the current state.
    popup->AttachSkin(caps, PlainStrip(1, 26, {kA, kB, kC, kD}), caps, QString());
    popup->setGeometry(50, 0, 40, 26);
    auto* png = new CPngButton(owner.get());
    // The real bitmap 167 is used here, so only the state index of CPngButton is checked, not its
    // colours.
    png->LoadPngImage(167);
    png->SetPosition(120);
    owner->show();
    const QColor colours[4] = {kA, kB, kC, kD};
    for (const StateCase& c : kStates) {
        SCOPED_TRACE(int(c.look));
        Apply(*owner, *simple, c.look);
        EXPECT_EQ(simple->CurrentStateIndex(), c.simple);
        EXPECT_EQ(Centre(*simple), colours[c.simple]);
        Apply(*owner, *popup, c.look);
        EXPECT_EQ(popup->CurrentStateIndex(), c.popup);
        // Compares only RGB, so a difference in alpha or colour spec does not fail the check.
        EXPECT_EQ(Centre(*popup).rgb(), colours[c.popup].rgb());
        Apply(*owner, *png, c.look);
        EXPECT_EQ(png->CurrentStateIndex(), c.popup);
    }
}

TEST_F(ButtonTest, SimpleButtonTakesOnePictureAsItsSizeAndKeepsItsPlace) {
    CSimpleButton* b = new CSimpleButton(owner.get());
    b->setGeometry(30, 40, 100, 100);
    // 188 / 4 states gives 47-pixel pictures, so the button becomes 47 x 31 and keeps its place at
    // 30, 40.
    b->SetBitmap(140, 4);  // full screen: 188 x 31
    EXPECT_TRUE(b->IsBitmapHeld());
    EXPECT_EQ(b->StateCount(), 4);
    EXPECT_EQ(b->geometry(), QRect(30, 40, 47, 31));
    EXPECT_EQ(b->BitmapLoadCount(), 1);
    // The same id again neither reloads nor resizes.
    b->resize(60, 31);
    b->SetBitmap(140, 4);
    EXPECT_EQ(b->BitmapLoadCount(), 1);
    EXPECT_EQ(b->size(), QSize(60, 31));
    // An id without a bitmap drops the skin and keeps the id.
    b->SetBitmap(9999, 4);
    EXPECT_FALSE(b->IsBitmapHeld());
    EXPECT_EQ(b->CurrentBitmapId(), 9999u);
    owner->show();
    b->grab();  // draws nothing, and does not fail
}

TEST_F(ButtonTest, StripsNarrowerThanTheirStateCountDrawNothingAndNeverDivideByZero) {
    owner->show();
    auto* none = new CSimpleButton(owner.get());
    // 3 pixels / 4 states is 0 in integer division, so a state picture is 0 pixels wide.
    none->AttachBitmap(PlainStrip(1, 8, {kA, kB, kC}), 4);  // 3 pixels for 4 states
    none->resize(10, 8);
    EXPECT_EQ(none->StateWidth(), 0);
    none->grab();
    auto* zero = new CSimpleButton(owner.get());
    // A state count of 0 counts as 1, so the whole 6 x 6 strip is the one picture.
    zero->AttachBitmap(PlainStrip(6, 6, {kB}), 0);  // no state count: one picture
    EXPECT_EQ(zero->StateCount(), 1);
    EXPECT_EQ(Centre(*zero), kB);
}

TEST_F(ButtonTest, OneStateSkinLooksTheSameInEveryStateStretched) {
    auto* b = new CSimpleButton(owner.get());
    b->AttachBitmap(PlainStrip(4, 4, {kC}), 1);
    b->resize(40, 20);  // stretched to the button
    owner->show();
    for (const StateCase& c : kStates) {
        Apply(*owner, *b, c.look);
        EXPECT_EQ(b->CurrentStateIndex(), 0);
        EXPECT_EQ(Centre(*b), kC);
        // The pixel at 1, 1 is kC as well, so the 4 x 4 picture is stretched over the whole 40 x
        // 20 button and not just drawn in its middle.
        EXPECT_EQ(b->grab().toImage().pixelColor(1, 1), kC);
    }
}

TEST_F(ButtonTest, SimpleButtonTextIsWhiteOverThePictureAndTooltipsAreNotCut) {
    auto* b = new CSimpleButton(owner.get());
    // All four pictures are black, so any pixel with lightness above 200 must come from the text.
    b->AttachBitmap(PlainStrip(120, 30, {Qt::black, Qt::black, Qt::black, Qt::black}), 4);
    b->SetButtonText("Search");
    owner->show();
    const QImage img = b->grab().toImage();
    int white = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            white += img.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(white, 10);
    EXPECT_EQ(b->font().bold(), true);
    // The text is longer than 31 characters, and the tooltip must keep all of it.
    const QString longTip = "A tooltip text that is longer than thirty-one characters";
    b->SetToolTipText(longTip);
    EXPECT_EQ(b->toolTip(), longTip);
    // Leading blanks move the text right.
    auto* c = new CSimpleButton(owner.get());
    c->AttachBitmap(PlainStrip(120, 30, {Qt::black, Qt::black, Qt::black, Qt::black}), 4);
    c->SetButtonText("               Search");
    c->move(0, 40);
    // Scans column by column from the left and returns the first x with a light pixel, or -1 when
    // there is none.
    auto firstLit = [](const QImage& i) {
        for (int x = 0; x < i.width(); ++x)
            for (int y = 0; y < i.height(); ++y)
                if (i.pixelColor(x, y).lightness() > 128)
                    return x;
        return -1;
    };
    // Fifteen leading spaces must push the first lit column more than 20 pixels right of the text
    // without spaces.
    EXPECT_GT(firstLit(c->grab().toImage()), firstLit(img) + 20);
}

// The caps are 3 pixels wide and the middle is 1. At width 7 the left cap covers x 0..2, the
// middle x 3 and the right cap x 4..6; at 6 there are only the two caps; below 6 only the right
// edge is checked.
TEST_F(ButtonTest, PopupButtonDrawsAnyWidthAndSkipsTheMiddleWhenTooNarrow) {
    const QImage left = PlainStrip(3, 26, {kA, kA, kA, kA});
    const QImage mid = PlainStrip(1, 26, {kB, kB, kB, kB});
    const QImage right = PlainStrip(3, 26, {kC, kC, kC, kC});
    owner->show();
    for (int width : {2, 5, 6, 7, 70, 300}) {
        SCOPED_TRACE(width);
        // Made on the stack inside the loop, so each width starts with a new button that is
        // removed from the owner at the end of the iteration.
        CPopupButton b(owner.get());
        b.AttachSkin(left, mid, right, QString());
        b.setGeometry(0, 0, width, 26);
        b.show();
        const QImage img = b.grab().toImage();
        EXPECT_EQ(img.pixelColor(width - 1, 13), kC);  // the right cap always ends the button
        if (width >= 6) {
            EXPECT_EQ(img.pixelColor(0, 13), kA);
        }
        if (width > 6) {
            EXPECT_EQ(img.pixelColor(3, 13), kB);
        }
    }
}

TEST_F(ButtonTest, PopupButtonTextTurnsGreyWhenDisabled) {
    auto* b = new CPopupButton(owner.get());
    b->LoadSkin("OK");
    b->setGeometry(0, 0, 70, 26);
    owner->show();
    // Finds the darkest lightness in the columns more than 10 pixels from either side.
    auto darkest = [](const QImage& img) {
        int d = 255;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 10; x < img.width() - 10; ++x)
                d = std::min(d, img.pixelColor(x, y).lightness());
        return d;
    };
    const int enabled = darkest(b->grab().toImage());
    // Disables the owner, not the button, so the grey text has to follow the parent's state.
    owner->setEnabled(false);
    const int disabled = darkest(b->grab().toImage());
    EXPECT_LT(enabled, 0x70);
    EXPECT_GT(disabled, 0x88);
}

// Paints only the check part into an image of the widget's size, without going through the
// widget's paint event.
QImage RenderCheck(CChkButton& c) {
    QImage img(c.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    c.PaintCheck(&p);
    return img;
}

TEST_F(ButtonTest, CheckButtonTogglesOnPressPostsItsStateAndIgnoresTheDoubleClick) {
    auto* row = new QWidget(owner.get());
    auto* box = new CChkButton(row);
    lumivo::SetDlgCtrlID(box, 105);
    box->setGeometry(0, 0, 16, 16);
    auto* recorder = new MessageRecorder;
    recorder->setParent(owner.get());
    // The box is moved under the recorder so that the recorder receives the WM_COMMAND messages it
    // posts; row is left empty and is deleted at the end.
    box->setParent(recorder);
    owner->show();
    auto press = [&](QEvent::Type type) {
        QMouseEvent e(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &e);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QCoreApplication::sendEvent(box, &up);
    };
    press(QEvent::MouseButtonPress);
    EXPECT_EQ(box->GetCheck(), 1);
    // The double-click press does not toggle, so three presses give only two changes and two
    // messages: lParam 1, then 0, each with the control id 105 in the low word of wParam.
    press(QEvent::MouseButtonDblClick);  // the second press of a double click
    EXPECT_EQ(box->GetCheck(), 1);
    press(QEvent::MouseButtonPress);
    EXPECT_EQ(box->GetCheck(), 0);
    const auto msgs = recorder->Take();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, int(WM_COMMAND));
    EXPECT_EQ(LOWORD(msgs[0].wParam), 105);
    EXPECT_EQ(msgs[0].lParam, 1);
    EXPECT_EQ(msgs[1].lParam, 0);
    delete row;
}

// Pixel 0, 0 is the background: it shows the highlight colour only while m_bHighlight is set and
// both the parent and the top window are enabled.
TEST_F(ButtonTest, CheckButtonHighlightOnlyWhileTimelineAndWindowAreEnabled) {
    auto* timeline = new QWidget(owner.get());
    auto* box = new CChkButton(timeline);
    box->setGeometry(0, 0, 16, 20);
    owner->show();
    const QColor normal = lumivo::ColorFromRef(CChkButton::kNormalBack);
    const QColor lit = lumivo::ColorFromRef(CChkButton::kHighlightBack);
    EXPECT_EQ(RenderCheck(*box).pixelColor(0, 0), normal);
    box->m_bHighlight = TRUE;
    EXPECT_EQ(RenderCheck(*box).pixelColor(0, 0), lit);
    owner->setEnabled(false);
    EXPECT_EQ(RenderCheck(*box).pixelColor(0, 0), normal);
    owner->setEnabled(true);
    timeline->setEnabled(false);
    EXPECT_EQ(RenderCheck(*box).pixelColor(0, 0), normal);
    timeline->setEnabled(true);
    // The 10 x 10 picture sits centred, one pixel right and down.
    box->SetCheck(1);
    const QImage img = RenderCheck(*box);
    const QImage tick = lumivo::LoadSkinBitmap(CChkButton::IDB_CHECKED);
    EXPECT_EQ(img.pixelColor(4, 6), tick.pixelColor(0, 0));
    EXPECT_EQ(img.pixelColor(3, 6), lit);
}

// Every bitmap the skins name, at its size (the strip of all its pictures).
struct BitmapSize {
    UINT id;
    int w, h;
};

// Each entry gives the width and height of the whole strip; for a push-button strip each picture
// is a quarter of the width, for example 188 / 4 = 47 for id 140.
const BitmapSize kBitmaps[] = {
    {129, 8, 92},     {130, 1, 74},     {132, 122, 18},  {133, 52, 13},   {134, 52, 13},  {135, 52, 13},
    {136, 2, 31},     {137, 128, 30},   {138, 192, 31},  {139, 164, 31},  {140, 188, 31}, {141, 128, 31},
    {142, 188, 31},   {143, 172, 31},   {144, 172, 31},  {145, 106, 16},  {146, 106, 16}, {149, 15, 16},
    {150, 15, 16},    {151, 275, 28},   {153, 1, 1},     {156, 1, 23},    {157, 1, 23},   {158, 10, 10},
    {159, 10, 10},    {160, 36, 1},     {161, 36, 9},    {162, 36, 1},    {163, 36, 9},   {164, 36, 7},
    {165, 28, 14},    {166, 3, 29},     {167, 27, 27},   {168, 16, 8},    {169, 16, 8},   {170, 112, 23},
    {171, 108, 51},   {172, 108, 26},   {173, 108, 26},  {174, 2, 54},    {201, 19, 17},  {204, 92, 23},
    {205, 1020, 43},  {206, 1, 23},     {207, 1, 23},    {208, 17, 23},   {210, 17, 23},  {211, 23, 1},
    {213, 23, 1},     {216, 180, 31},   {217, 13, 15},   {218, 13, 15},   {219, 72, 13},  {1101, 60, 16},
    {1102, 132, 23},  {1103, 60, 16},   {1218, 4, 26},   {1219, 52, 13},  {1220, 12, 26}, {1221, 12, 26},
};

TEST(SkinBitmaps, EveryNamedBitmapExistsAtItsSize) {
    testsupport::EnsureQtApp();
    for (const BitmapSize& b : kBitmaps) {
        const QImage img = lumivo::LoadSkinBitmap(b.id);
        ASSERT_FALSE(img.isNull()) << b.id;
        EXPECT_EQ(img.size(), QSize(b.w, b.h)) << b.id;
    }
}

TEST(SkinBitmaps, PathBarHasItsGivenColoursAndKeyedSkinsTheirKey) {
    testsupport::EnsureQtApp();
    const QImage bar = lumivo::LoadSkinBitmap(156);
    EXPECT_EQ(bar.pixelColor(0, 0), QColor(29, 29, 29));
    EXPECT_EQ(bar.pixelColor(0, 22), QColor(29, 29, 29));
    // Bitmap 156 is 1 x 23: rows 0 and 22 are the dark border and rows 1 to 21 the lighter fill.
    for (int y = 1; y < 22; ++y)
        EXPECT_EQ(bar.pixelColor(0, y), QColor(57, 57, 57));
    const QImage edge = lumivo::LoadSkinBitmap(157);
    for (int y = 0; y < 23; ++y)
        EXPECT_EQ(edge.pixelColor(0, y), QColor(29, 29, 29));
    // Magenta corners around the thumbs and the knob, white around the icons.
    for (UINT id : {149u, 150u, 165u, 167u}) {
        const QImage img = lumivo::LoadSkinBitmap(id);
        // The bottom-left pixel is the key colour that gets made transparent.
        EXPECT_EQ(img.pixelColor(0, img.height() - 1), QColor(255, 0, 255)) << id;
    }
    for (UINT id : {201u, 217u, 218u})
        EXPECT_EQ(lumivo::LoadSkinBitmap(id).pixelColor(0, 0), QColor(255, 255, 255)) << id;
    // The four pictures of a push-button strip differ.
    for (UINT id : {133u, 137u, 138u, 143u, 144u, 170u, 205u, 1219u}) {
        const QImage strip = lumivo::LoadSkinBitmap(id);
        // Splits the strip into four equal pictures, for example 1020 / 4 = 255 for id 205, and
        // checks that all six pairs differ.
        const int w = strip.width() / 4;
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_NE(strip.copy(a * w, 0, w, strip.height()), strip.copy(b * w, 0, w, strip.height())) << id;
    }
}

}  // namespace
