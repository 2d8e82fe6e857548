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
    // The order tovra, mirex, tovra switches the layout both ways, and the third open checks that
    // the panel changes back to the first loader type after the second. The three opens match the
    // count of 3 checked at the end.
    const Case cases[] = {{tovra, RECORDING_FORMAT_TOVRA}, {mirex, RECORDING_FORMAT_MIREX},
                          {tovra, RECORDING_FORMAT_TOVRA}};
    host.playList = {tovra, mirex};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The play list is {tovra, mirex}, so index 0 opens the 176-byte recording and index 1 the
        // 300-byte one.
        host.selection = c.path == tovra ? 0 : 1;
        // Stops whatever the previous case left playing before OnPlay opens the next selection.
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
        // The player keeps only the part after the last '/'. If a path had no slash, npos + 1
        // wraps to 0 and the whole path is expected.
        EXPECT_EQ(Player().GetFileName(), c.path.substr(c.path.rfind('/') + 1));
        EXPECT_EQ(State(), PLAY_STATE_PLAY);
        EXPECT_EQ(panel->CurrentLayout(), CPlaybackDlg::LAYOUT_PLAYING);
        // Waiting for a decoded picture shows that the opened loader really feeds playback.
        EXPECT_TRUE(PumpUntil([&] { return media.VideoDecodeCalls() > 0; }));
    }
    // None of the three opens may show a message. One video reset is counted per open.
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
    // These are a missing file, a directory, a device that reads as empty, random bytes and an
    // empty file. Each one must be refused.
    const Case cases[] = {
        {dir.File("missing.dat"), true},
        {dir.path(), true},
        {"/dev/null", true},
        {garbage, true},  // opens, but no frame in it reads: it cannot be played
        {empty, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        host.playList = {c.path};
        host.selection = 0;
        // Clearing the notifier first lets the size check count only this case's message.
        notifier.Clear();
        panel->OnStop();
        const bool played = panel->OnPlay();
        EXPECT_EQ(played, !c.refused);
        if (c.refused) {
            ASSERT_EQ(notifier.shown.size(), 1u);
            // A refusal shows exactly one message with these two text entries. Afterwards the
            // panel holds no loader and stays idle.
            EXPECT_EQ(notifier.shown[0].text, Text(1361));
            EXPECT_EQ(notifier.shown[0].caption, Text(1370));
            EXPECT_EQ(panel->Loader(), nullptr);
            EXPECT_EQ(State(), PLAY_STATE_IDLE);
        } else {
            // Playback ends at once, without a picture.
            EXPECT_TRUE(PumpUntil([&] { return State() == PLAY_STATE_PAUSE || State() == PLAY_STATE_STOP; }));
            EXPECT_EQ(media.VideoDecodeCalls(), 0);
        }
    }
}

// The second on-screen line names the open recording's sound from its first
// picture on, before any of its audio frames is read, and never that of the
// recording played before.
TEST_F(PanelOpen, TheOnScreenTextNamesTheRecordingsSoundFromItsFirstPicture) {
    const LocalSeconds start = LocalTime(2024, 3, 5, 10, 0, 0);
    // Three seconds of pictures, then sound and one more second.
    const auto write = [&](const std::string& name, int format, int audioCodec) {
        std::vector<RecFrame> frames;
        for (int i = 0; i < 20; ++i) {
            // A negative codec writes no sound record at all, which is how the mute case gets an
            // empty audio part.
            if (i == 15 && audioCodec >= 0) {
                RecFrame a;
                a.audio = true;
                a.time = start + 3;
                a.codec = audioCodec;
                a.payload = DummyPayload(800, 99);
                frames.push_back(a);
            }
            RecFrame v;
            // i / 5 gives five pictures a second: pictures 0 to 4 fall at start and 15 to 19 at
            // start + 3. The single sound record goes just before picture 15, so twelve or more
            // pictures come before it.
            v.time = start + i / 5;
            v.payload = DummyPayload(200, uint32_t(i));
            frames.push_back(v);
        }
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteRecording(path, format, frames));
        return path;
    };
    struct Case {
        std::string path;
        const char* audio;  // the audio part of the line, "" for none
    };
    const Case cases[] = {
        {write("g726.dat", RECORDING_FORMAT_MIREX, REC_AUDIO_G726), "/AUDIO:G.726 "},
        {write("g711.dat", RECORDING_FORMAT_TOVRA, REC_AUDIO_G711), "/AUDIO:G.711 "},
        {write("mute.dat", RECORDING_FORMAT_MIREX, -1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        host.playList = {c.path};
        host.selection = 0;
        panel->OnStop();
        // Clears the fake's records so that decode counts and audio packets belong to this case
        // alone.
        media.ClearRecords();
        ASSERT_TRUE(panel->OnPlay());
        ASSERT_TRUE(PumpUntil([&] { return media.VideoDecodeCalls() > 0; }));
        // Pausing right after the first picture keeps playback from reaching the sound record at
        // second 3.
        panel->OnPause();
        std::string line;
        ASSERT_TRUE(PumpUntil([&] {
            // The visible item at y 27 is taken as the second line. If several sit there, the last
            // one iterated wins.
            for (const auto& [id, item] : media.OsdItems())
                if (item.visible && item.y == 27)
                    line = item.text;
            // rfind with position 0 is a starts-with test.
            return line.rfind("VIDEO:MJPEG(176x144)", 0) == 0;
        }));
        // The audio part carries its own trailing space, so only an empty one needs a separator.
        // That gives "VIDEO:MJPEG(176x144)/AUDIO:G.726 Speed:1 x" or "VIDEO:MJPEG(176x144) Speed:1
        // x".
        EXPECT_EQ(line, std::string("VIDEO:MJPEG(176x144)") + c.audio + (*c.audio ? "" : " ") + "Speed:1 x");
        // No audio packet reached the media layer, so the audio name could not have come from
        // decoding a sound frame.
        EXPECT_TRUE(media.AudioPackets().empty());
    }
}

}  // namespace
