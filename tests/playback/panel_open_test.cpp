// Opening a recording: the header layout chooses the loader; what cannot be
// read as a recording is refused.
#include <gtest/gtest.h>

#include "playback/PlaybackDlg.h"
#include "playback/PlayState.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/PanelTestKit.h"

using namespace testsupport;

namespace {

class PanelOpen : public PanelTestBase {};

TEST_F(PanelOpen, LayoutChoosesTheLoader) {
    const LocalSeconds start = LocalTime(2024, 3, 5, 10, 0, 0);
    const std::string tovra = Recording(1, RECORDING_FORMAT_TOVRA, start, 5, 5);
    const std::string mirex = Recording(2, RECORDING_FORMAT_MIREX, start, 5, 5);
    // The panel starts with an unopened loader of the 300-byte layout.
    ASSERT_NE(panel->Loader(), nullptr);
    EXPECT_NE(dynamic_cast<CSDCardLoaderMirex*>(panel->Loader()), nullptr);
    EXPECT_FALSE(panel->Loader()->m_bOpen);

    struct Case {
        const std::string& path;
        int format;
    };
    const Case cases[] = {{tovra, RECORDING_FORMAT_TOVRA}, {mirex, RECORDING_FORMAT_MIREX},
                          {tovra, RECORDING_FORMAT_TOVRA}};
    host.playList = {tovra, mirex};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        host.selection = c.path == tovra ? 0 : 1;
        panel->OnStop();
        ASSERT_TRUE(panel->OnPlay());
        ASSERT_NE(panel->Loader(), nullptr);
        EXPECT_EQ(panel->FileFormat(), c.format);
        EXPECT_EQ(panel->Loader()->m_nFormat, c.format);
        if (c.format == RECORDING_FORMAT_TOVRA)
            EXPECT_NE(dynamic_cast<CSDCardLoaderTovra*>(panel->Loader()), nullptr);
        else
            EXPECT_NE(dynamic_cast<CSDCardLoaderMirex*>(panel->Loader()), nullptr);
        EXPECT_TRUE(panel->Loader()->m_bOpen);
        EXPECT_EQ(panel->FilePath(), c.path);
        EXPECT_EQ(Player().GetFileName(), c.path.substr(c.path.rfind('/') + 1));
        EXPECT_EQ(State(), PLAY_STATE_PLAY);
        EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_PLAYING);
        EXPECT_TRUE(PumpUntil([&] { return media.CountCalls("MediaDecodeVideo") > 0; }));
    }
    EXPECT_TRUE(notifier.shown.empty());
    EXPECT_EQ(host.resetVideoCount, 3);
}

TEST_F(PanelOpen, WhatIsNotARecordingFileIsRefused) {
    const std::string garbage = dir.File("7.dat");
    ASSERT_TRUE(WriteFileBytes(garbage, DummyPayload(1000, 7)));
    const std::string empty = dir.File("8.dat");
    ASSERT_TRUE(WriteFileBytes(empty, {}));
    struct Case {
        std::string path;
        bool refused;
    };
    const Case cases[] = {
        {dir.File("missing.dat"), true},
        {dir.path(), true},
        {"/dev/null", true},
        {garbage, false},  // opens; its first read finds no frame
        {empty, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        host.playList = {c.path};
        host.selection = 0;
        notifier.Clear();
        panel->OnStop();
        const bool played = panel->OnPlay();
        EXPECT_EQ(played, !c.refused);
        if (c.refused) {
            ASSERT_EQ(notifier.shown.size(), 1u);
            EXPECT_EQ(notifier.shown[0].text, Text(1361));
            EXPECT_EQ(notifier.shown[0].caption, Text(1370));
            EXPECT_EQ(panel->Loader(), nullptr);
            EXPECT_EQ(State(), PLAY_STATE_IDLE);
        } else {
            // Playback ends at once, without a picture.
            EXPECT_TRUE(PumpUntil([&] { return State() == PLAY_STATE_PAUSE || State() == PLAY_STATE_STOP; }));
            EXPECT_EQ(media.CountCalls("MediaDecodeVideo"), 0);
        }
    }
}

}  // namespace
