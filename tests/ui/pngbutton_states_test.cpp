/*
 * Checks that a PNG-backed button paints the matching 29-pixel slice of a four-picture strip over
 * its background brush for each state. It also checks that the button decodes an image once per
 * id, drops its image when a load fails, and passes on tooltips and clicks. Each check grabs the
 * button's pixels and compares them with an image built here on its own: the brush, then the
 * state's slice drawn over it. Each fixture test starts from a fresh owner widget holding one
 * button, already loaded with image 167, brushed and placed. The owner's unique_ptr deletes the
 * button with it.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "res/Skins.h"
#include "support/QtTestApp.h"
#include "ui/controls/PngButton.h"

namespace {

// The fixture's button and Expected both use this brush, so transparent pixels of a picture come
// out the same colour on both sides of a comparison.
const QColor kBrush(0x76, 0x76, 0x76);

// The playback panel's images, each a strip of four 29 x 29 pictures.
const UINT kPanelImages[] = {167, 188, 189, 190, 191, 193, 194, 195, 196, 197, 198};

QImage Strip(UINT id) {
    lumivo::InitSkinResources();
    QImage img(lumivo::PngResourcePath(id));
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What a 29 x 29 button shows: its brush, then the state's picture over it.
QImage Expected(UINT id, int state) {
    QImage out(29, 29, QImage::Format_ARGB32_Premultiplied);
    out.fill(kBrush);
    QPainter p(&out);
    // The state picks the slice: state 2 copies x 58 to 86 of the 116-wide strip.
    p.drawImage(QPoint(0, 0), Strip(id), QRect(state * 29, 0, 29, 29));
    p.end();
    // Converting to RGB32 drops alpha, and Shown does the same, so the comparison covers only
    // visible colour.
    return out.convertToFormat(QImage::Format_RGB32);
}

QImage Shown(CPngButton& button) {
    return button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void Hover(CPngButton& button, bool in) {
    if (in) {
        // The point (5, 5) lies inside the 29 x 29 button, and sendEvent delivers the event at
        // once, so IsHover can be read on the next line.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&button, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&button, &leave);
    }
}

class PngButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApp();
        owner = std::make_unique<QWidget>();
        owner->resize(400, 80);
        button = new CPngButton(owner.get());
        button->LoadPngImage(167);
        button->SetBackgroundBrush(kBrush);
        // Only x comes from here: the geometry test expects (151, 22), so the button itself sets y
        // = 22.
        button->SetPosition(151);
    }
    std::unique_ptr<QWidget> owner;
    CPngButton* button = nullptr;
};

TEST(PngButtonImages, EveryPanelImageIsAFourStateStripWithAlpha) {
    for (UINT id : kPanelImages) {
        lumivo::InitSkinResources();
        const QImage img(lumivo::PngResourcePath(id));
        ASSERT_FALSE(img.isNull()) << id;
        // A width of 116 is four pictures of 29 pixels each.
        EXPECT_EQ(img.size(), QSize(116, 29)) << id;
        EXPECT_TRUE(img.hasAlphaChannel()) << id;
        // The four pictures differ from each other.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_NE(img.copy(a * 29, 0, 29, 29), img.copy(b * 29, 0, 29, 29)) << id;
    }
}

TEST_F(PngButtonTest, LoadSetsGeometryOfTheStrip) {
    EXPECT_TRUE(button->IsImageLoaded());
    EXPECT_EQ(button->CurrentImageId(), 167u);
    EXPECT_EQ(button->StateCount(), 4);
    EXPECT_EQ(button->StateWidth(), 29);
    EXPECT_EQ(button->ImageHeight(), 29);
    EXPECT_EQ(button->geometry(), QRect(151, 22, 29, 29));
}

TEST_F(PngButtonTest, DrawsThePictureOfEachState) {
    owner->show();
    EXPECT_EQ(button->CurrentStateIndex(), CPngButton::STATE_NORMAL);
    EXPECT_EQ(Shown(*button), Expected(167, 0));

    Hover(*button, true);
    EXPECT_TRUE(button->IsHover());
    EXPECT_EQ(Shown(*button), Expected(167, 1));

    button->setDown(true);  // pressed wins over hover
    EXPECT_EQ(Shown(*button), Expected(167, 2));

    button->setEnabled(false);  // disabled wins over pressed
    EXPECT_EQ(Shown(*button), Expected(167, 3));
    button->setEnabled(true);
    button->setDown(false);

    Hover(*button, false);  // leaving clears the hover at once
    EXPECT_FALSE(button->IsHover());
    EXPECT_EQ(Shown(*button), Expected(167, 0));

    // The state follows the enabled state inherited from the parent, so the owner alone selects
    // picture 3.
    owner->setEnabled(false);  // the button itself stays enabled
    EXPECT_EQ(button->CurrentStateIndex(), CPngButton::STATE_DISABLED);
    EXPECT_EQ(Shown(*button), Expected(167, 3));
    owner->setEnabled(true);
    EXPECT_EQ(Shown(*button), Expected(167, 0));
}

TEST_F(PngButtonTest, SameIdLoadsOnceAndAnotherIdReplacesTheImage) {
    EXPECT_EQ(button->ImageLoadCount(), 1);
    button->LoadPngImage(167);
    EXPECT_EQ(button->ImageLoadCount(), 1);
    button->LoadPngImage(191);
    EXPECT_EQ(button->ImageLoadCount(), 2);
    EXPECT_EQ(button->CurrentImageId(), 191u);
    EXPECT_EQ(Shown(*button), Expected(191, 0));
}

TEST_F(PngButtonTest, MissingImageDrawsOnlyTheBrush) {
    // Id 192 lies between 191 and 193 in kPanelImages and is not among them.
    button->LoadPngImage(192);  // no such image
    EXPECT_FALSE(button->IsImageLoaded());
    QImage brushOnly(29, 29, QImage::Format_RGB32);
    brushOnly.fill(kBrush);
    EXPECT_EQ(Shown(*button), brushOnly);
    // The old image is gone for good; loading it again decodes it again.
    button->LoadPngImage(167);
    EXPECT_TRUE(button->IsImageLoaded());
    // The count is 1 from SetUp, the failed load of 192 adds nothing, and reloading 167 adds one.
    EXPECT_EQ(button->ImageLoadCount(), 2);
}

TEST_F(PngButtonTest, TooltipShowsTheLastText) {
    EXPECT_TRUE(button->toolTip().isEmpty());
    button->SetToolTipText(QStringLiteral("Play/Pause"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Play/Pause"));
    button->SetToolTipText(QStringLiteral("Fast Forward"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Fast Forward"));
}

TEST_F(PngButtonTest, ClickReachesTheOwner) {
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    button->click();
    EXPECT_EQ(clicks, 1);
    // A disabled button's click() does not emit clicked, so the count stays at 1.
    button->setEnabled(false);
    button->click();
    EXPECT_EQ(clicks, 1);
}

}  // namespace
