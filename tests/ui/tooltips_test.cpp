// The top-bar and timeline buttons carry their whole tooltip text, however
// long a language makes it.
#include <gtest/gtest.h>

#include "support/MainWindowFixture.h"

namespace {

using testsupport::MainWindowFixture;

class Tooltips : public MainWindowFixture<> {
protected:
    void TearDown() override {
        lumivo::SetUiStringSource({});
        MainWindowFixture::TearDown();
    }
};

TEST_F(Tooltips, ButtonsShowTheirWholeText) {
    const struct {
        int id;
        UINT text;
    } tips[] = {
        {CLumivoDlg::IDC_FULLSCREEN, 1313}, {CLumivoDlg::IDC_FIT_SCREEN, 1335},  {CLumivoDlg::IDC_SOUND, 1303},
        {CLumivoDlg::IDC_CAPTURE, 1304},    {CLumivoDlg::IDC_PRINT, 1305},       {CLumivoDlg::IDC_DEINTERLACE, 1312},
        {CLumivoDlg::IDC_OSD, 1328},        {CLumivoDlg::IDC_ABOUT, 1301},       {CLumivoDlg::IDC_MINIMUM, 1324},
        {CLumivoDlg::IDC_MAXIMUM, 1325},    {CLumivoDlg::IDC_CLOSE, 1326},       {CLumivoDlg::IDC_ZOOM_IN, 1314},
        {CLumivoDlg::IDC_ZOOM_OUT, 1315},   {CLumivoDlg::IDC_ZOOM_RESET, 1316},
    };
    // Texts of 20 to 60 characters, as a language may give them.
    lumivo::SetUiStringSource([](lumivo::LANGID, UINT id) {
        if (id == 1313 || id == 1326 || id == 1316)
            return QString("Text %1 that a language makes longer than thirty-one characters").arg(id);
        if (id == 1304)
            return QString("Exactly thirty-two characters ok");
        return QString();
    });
    ASSERT_TRUE(dlg->OnInitDialog());
    for (const auto& t : tips)
        EXPECT_EQ(dlg->Control(t.id)->toolTip(), lumivo::LoadUiString(t.text)) << t.id;
    EXPECT_EQ(dlg->Control(CLumivoDlg::IDC_CAPTURE)->toolTip().size(), 32);
}

}  // namespace
