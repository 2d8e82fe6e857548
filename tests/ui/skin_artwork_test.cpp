// The committed skin pictures as the buttons show them: the panel captions
// carry their arrow in the text only, and the Today buttons' magnifier
// stands clear of the word.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>

#include "res/Language.h"
#include "support/QtTestApp.h"
#include "ui/controls/SimpleButton.h"
#include "ui/controls/SkinDraw.h"

namespace {

// The caption's "▲" or "▼" is its only arrow: the skin is a plain bar whose
// rows are one colour from edge to edge, away from the rounded ends.
TEST(SkinArtwork, PanelTabHoldsNoArrow) {
    testsupport::EnsureQtApp();
    const QImage tab = lumivo::LoadSkinBitmap(151);
    ASSERT_EQ(tab.size(), QSize(275, 28));
    for (int y = 4; y <= 23; ++y) {
        const QColor row = tab.pixelColor(8, y);
        for (int x = 8; x <= 266; ++x)
            ASSERT_EQ(tab.pixelColor(x, y), row) << "x " << x << " y " << y;
    }
}

// The Today buttons stretch skin 205 to 77 x 23 and write their text after
// leading blanks: the magnifier's last column and the word's first have
// blank columns between them, in each language.
TEST(SkinArtwork, TodayMagnifierStandsClearOfTheWord) {
    testsupport::EnsureQtApp();
    using namespace lumivo;
    for (const LANGID lang : {LANG_RES_ENGLISH, LANG_RES_KOREAN, LANG_RES_GERMAN, LANG_RES_JAPANESE}) {
        SCOPED_TRACE(lang);
        SetSystemLanguageSource([lang] { return lang; });
        SelectUiLanguage();
        QWidget owner;
        auto* button = new CSimpleButton(&owner);
        button->SetBitmap(205, 4);
        button->setGeometry(198, 244, 77, 23);
        const QImage plain = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        button->SetButtonText(LoadUiString(1355));
        const QImage text = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(plain.size(), QSize(77, 23));

        // The magnifier: light pixels of the bare skin in its left part.
        int glyphRight = -1;
        for (int x = 0; x < 30; ++x)
            for (int y = 0; y < plain.height(); ++y)
                if (plain.pixelColor(x, y).lightness() > 200)
                    glyphRight = std::max(glyphRight, x);
        // The word: what the text changed.
        int textLeft = plain.width();
        for (int x = 0; x < plain.width(); ++x)
            for (int y = 0; y < plain.height(); ++y)
                if (plain.pixel(x, y) != text.pixel(x, y))
                    textLeft = std::min(textLeft, x);
        ASSERT_GE(glyphRight, 0) << "the magnifier is drawn";
        ASSERT_LT(textLeft, plain.width()) << "the word is drawn";
        EXPECT_GE(textLeft - glyphRight, 3) << "magnifier ends at " << glyphRight << ", word starts at " << textLeft;
    }
    SetSystemLanguageSource({});
    SelectUiLanguage();
}

}  // namespace
