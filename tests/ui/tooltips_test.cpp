// The top-bar and timeline buttons carry their whole tooltip text, however
// long a language makes it.
#include <gtest/gtest.h>

#include "app/MainWindowTooltips.h"
#include "support/MainWindowFixture.h"

namespace {

using testsupport::MainWindowFixture;

class Tooltips : public MainWindowFixture<> {
protected:
    // Clears the string source the test installed before the fixture's own teardown runs, so the
    // stub does not outlive this test.
    void TearDown() override {
        lumivo::SetUiStringSource(nullptr);
        MainWindowFixture::TearDown();
    }
};

// The id is part of the text, so each control's expected tooltip differs from the others, and
// every result is well past 31 characters.
QString LongText(UINT id) {
    return QString("Text %1 that a language makes longer than thirty-one characters").arg(id);
}

TEST_F(Tooltips, ButtonsShowTheirWholeText) {
    // Texts of 20 to 60 characters, as a language may give them.
    lumivo::SetUiStringSource([](lumivo::LANGID, UINT id) {
        // Three ids get long text and 1304 gets exactly 32 characters; any other id loads as an
        // empty string.
        if (id == 1313 || id == 1326 || id == 1316)
            return LongText(id);
        if (id == 1304)
            return QString("Exactly thirty-two characters ok");
        return QString();
    });
    ASSERT_TRUE(dlg->OnInitDialog());
    ASSERT_FALSE(MainWindowTooltips().empty());
    // Each listed button's tooltip must equal its loaded string; streaming the control id names
    // the failing button.
    for (const ButtonTooltip& t : MainWindowTooltips())
        EXPECT_EQ(dlg->Control(t.control)->toolTip(), lumivo::LoadUiString(t.text)) << t.control;
    EXPECT_EQ(dlg->Control(CLumivoDlg::IDC_FULLSCREEN)->toolTip(), LongText(1313));
    EXPECT_EQ(dlg->Control(CLumivoDlg::IDC_CLOSE)->toolTip(), LongText(1326));
    EXPECT_EQ(dlg->Control(CLumivoDlg::IDC_ZOOM_RESET)->toolTip(), LongText(1316));
    EXPECT_EQ(dlg->Control(CLumivoDlg::IDC_CAPTURE)->toolTip(), "Exactly thirty-two characters ok");
}

}  // namespace
