// The time over each picture after reverse play, through the main window's
// Time Search: reverse at 1x, 2x and 4x from the middle of a recording
// (Fast Backward while playing) and from its end (Slow Backward, pressed
// again for 2x and 4x), then Pause, the text lines off and on, Play and
// single steps. Every picture, drawn or drawn again, is under its own second.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/LumivoDlg.h"
#include "platform/Clock.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "support/CardBuilder.h"
#include "support/HeldClock.h"
#include "support/MainWindowFixture.h"
#include "support/PanelTestKit.h"
#include "ui/controls/PngButton.h"

using namespace testsupport;
using D = CLumivoDlg;

namespace {

constexpr int kFps = 10;
constexpr int kPictures = 300;  // thirty seconds from 10:00:00
constexpr uint8_t kMark = 0xC5;

struct TimeCase {
    int format;
    int presses;      // 1x, 2x, 4x
    bool fromTheEnd;  // Slow Backward from the paused end; else Fast Backward while playing
};

class PictureTimeTest : public ShownMainWindowFixture<>, public ::testing::WithParamInterface<TimeCase> {
protected:
    void SetUp() override {
        lumivo::SetClock(&clock);
        ShownMainWindowFixture::SetUp();
    }
    void TearDown() override {
        ShownMainWindowFixture::TearDown();
        lumivo::SetClock(nullptr);
    }

    void Press(int id) {
        CPngButton* b = dlg->PlaybackPanel()->Button(id);
        ASSERT_TRUE(b->isVisible()) << id;
        b->click();
    }
    // The picture numbers drawn, in order.
    std::vector<int> Drawn() {
        std::vector<int> frames;
        for (const auto& d : media.Draws())
            if (d.pixels.size() == 200 && d.pixels[0] == kMark)
                frames.push_back(d.pixels[1] | d.pixels[2] << 8);
        return frames;
    }
    bool Run(const std::function<bool()>& cond) {
        return PumpUntil([&] {
            clock.now += 20;
            return cond();
        });
    }
    std::string Tail() {
        std::string t;
        const std::vector<int> d = Drawn();
        for (size_t i = d.size() > 60 ? d.size() - 60 : 0; i < d.size(); ++i)
            t += " " + std::to_string(d[i]);
        return t;
    }
    bool Paused() { return Player().GetPlayState() == PLAY_STATE_PAUSE; }
    // Lets the step under way end and what it posted land.
    void Settle() {
        WaitForTheStepUnderWay(*dlg->PlaybackPanel());
        ASSERT_TRUE(DeliverPostedEvents());
    }

    // "10:00:ss" of picture n.
    static std::string SecondOf(int n) {
        char text[16];
        std::snprintf(text, sizeof text, "10:00:%02d", n / kFps);
        return text;
    }
    // The first text line over a picture: the one naming the recording.
    static std::string TimeLine(const std::vector<std::string>& osd) {
        for (const std::string& line : osd)
            if (line.find(".dat") != std::string::npos)
                return line;
        return {};
    }

    // Every picture drawn, and every redraw of the picture on screen, under
    // the picture's own second (text lines switched off are not looked at).
    void ExpectEveryPictureUnderItsOwnSecond() {
        const std::vector<std::string> calls = media.Calls();
        const std::vector<FakeMediaApi::Draw> draws = media.Draws();
        const std::vector<std::vector<std::string>> redraws = media.Redraws();
        size_t d = 0, r = 0;
        int onScreen = -1;
        int wrong = 0, checked = 0;
        for (const std::string& call : calls) {
            std::vector<std::string> osd;
            std::string what;
            if ((call == "MediaDrawDecodedVideo" || call == "MediaDrawKeptVideo") && d < draws.size()) {
                const FakeMediaApi::Draw& draw = draws[d++];
                if (draw.pixels.size() != 200 || draw.pixels[0] != kMark)
                    continue;  // nothing drawn: the picture on screen stays
                onScreen = draw.pixels[1] | draw.pixels[2] << 8;
                osd = draw.osd;
                what = "picture " + std::to_string(onScreen);
            } else if (call == "MediaShowLastVideo" && r < redraws.size()) {
                osd = redraws[r++];
                what = "picture " + std::to_string(onScreen) + " drawn again";
            } else {
                continue;
            }
            const std::string line = TimeLine(osd);
            if (onScreen < 0 || line.empty())
                continue;
            ++checked;
            if (line.find(" " + SecondOf(onScreen) + " ") == std::string::npos && ++wrong <= 12)
                ADD_FAILURE() << what << " (" << SecondOf(onScreen) << ") under \"" << line << "\"";
        }
        EXPECT_EQ(wrong, 0) << "of " << checked << " pictures";
        EXPECT_GT(checked, 30);
    }

    HeldClock clock;
};

TEST_P(PictureTimeTest, EveryPictureIsDrawnUnderItsOwnSecond) {
    const TimeCase c = GetParam();
    CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
    ClipSpec clip;
    clip.start = LocalTime(2013, 3, 4, 10, 0, 0);
    clip.fps = kFps;
    clip.seconds = kPictures / kFps;
    clip.keyInterval = kFps;
    clip.audio = true;  // a sound record after every picture
    clip.audioPerSecond = kFps;
    for (int i = 0; i < kPictures; ++i) {
        std::vector<uint8_t> payload = DummyPayload(200, uint32_t(i));
        payload[0] = kMark;
        payload[1] = uint8_t(i & 0xFF);
        payload[2] = uint8_t(i >> 8);
        clip.video.push_back(payload);
    }
    b.AddClip(1, c.format, clip);
    b.Finish();

    services.folder = b.Folder();
    dlg->SwitchTab(VIEW_TIME_SEARCH);
    dlg->OnPathSearch();
    ASSERT_EQ(services.messages.size(), 1u);
    ASSERT_EQ(services.messages[0].caption, "Success");
    PickDay(QDate(2013, 3, 4));
    dlg->OnTimeSearch();
    ASSERT_TRUE(Run([&] { return Paused() && !Drawn().empty(); }));

    // Reverse play goes back at least `frames` pictures from the one on screen.
    const auto back = [&](int frames) {
        const int from = Drawn().back();
        return Run([&] { return Drawn().back() <= from - frames || Paused(); });
    };
    Press(CPlaybackDlg::IDC_PLAY);
    if (c.fromTheEnd) {
        ASSERT_TRUE(Run([&] { return Paused() && Player().IsEndOfFile(); }));
        Settle();
        // Each press a second further back: the picture on screen is no
        // longer of the second forward play stopped in.
        for (int i = 0; i < c.presses; ++i) {
            Press(CPlaybackDlg::IDC_SLOW_BACKWARD);
            ASSERT_TRUE(back(kFps));
        }
    } else {
        ASSERT_TRUE(Run([&] { return !Drawn().empty() && Drawn().back() >= 12 * kFps; }));
        for (int i = 0; i < c.presses; ++i) {
            Press(CPlaybackDlg::IDC_FAST_BACKWARD);
            ASSERT_TRUE(back(3));
        }
    }
    ASSERT_EQ(Player().GetSpeedIndex(), c.presses - 1);
    ASSERT_TRUE(back(15));
    ASSERT_EQ(Player().GetPlayState(), PLAY_STATE_REVERSE) << "reverse play ran to the start" << Tail();

    Press(CPlaybackDlg::IDC_PAUSE);
    Settle();
    // The text lines off and on again: the picture on screen is drawn again.
    dlg->OnOsd();
    dlg->OnOsd();
    Settle();

    const size_t paused = Drawn().size();
    Press(CPlaybackDlg::IDC_PLAY);
    ASSERT_TRUE(Run([&] { return Drawn().size() >= paused + 15; }));
    Press(CPlaybackDlg::IDC_PAUSE);
    Settle();
    for (int id : {CPlaybackDlg::IDC_NEXT_FRAME, CPlaybackDlg::IDC_NEXT_FRAME, CPlaybackDlg::IDC_PREVIOUS_FRAME,
                   CPlaybackDlg::IDC_PREVIOUS_FRAME}) {
        // Counted before the press: the playback thread may draw the step
        // before this thread looks again.
        const size_t before = Drawn().size();
        Press(id);
        ASSERT_TRUE(Run([&] { return Drawn().size() > before; })) << id;
        ASSERT_TRUE(Run([&] { return Paused(); }));
        Settle();
    }
    ExpectEveryPictureUnderItsOwnSecond();
}

std::vector<TimeCase> TimeCases() {
    std::vector<TimeCase> cases;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX})
        for (bool fromTheEnd : {false, true})
            for (int presses : {1, 2, 3})
                cases.push_back({format, presses, fromTheEnd});
    return cases;
}

std::string TimeName(const ::testing::TestParamInfo<TimeCase>& info) {
    const TimeCase& c = info.param;
    static const char* const speeds[] = {"", "X1", "X2", "X4"};
    return std::string(c.format == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300") +
           (c.fromTheEnd ? "FromTheEnd" : "FromTheMiddle") + speeds[c.presses];
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureTimeTest, ::testing::ValuesIn(TimeCases()), TimeName);

}  // namespace
