// The text lines over the picture, as the panel's buttons change speed and
// direction: a new speed shows at once, on the picture already on screen,
// and every picture carries its own time.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "playback/OsdText.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "support/PanelTestKit.h"
#include "ui/controls/PngButton.h"

using namespace testsupport;

namespace {

const LocalSeconds kStart = LocalTime(2024, 3, 5, 10, 0, 0);

class PanelOsdText : public PanelTestBase {
protected:
    // A recording of `seconds` seconds at fps pictures a second, every one a
    // key picture, played from the play list with the Play button.
    void PlayRecording(int seconds, int fps) {
        this->fps = fps;
        host.playList = {Recording(1, RECORDING_FORMAT_MIREX, kStart, seconds, fps)};
        StartPlaying();
    }
    // The same as a camera writes it: a sound record after every picture, a
    // key picture every `keyInterval`.
    void PlayCameraRecording(int seconds, int fps, int keyInterval) {
        this->fps = fps;
        ClipSpec clip = CameraClip(1, kStart, seconds);
        clip.fps = fps;
        clip.keyInterval = keyInterval;
        clip.audioPerSecond = fps;
        clip.video = NumberedPictures(1, seconds * fps);
        const std::string path = dir.File("1.dat");
        ASSERT_TRUE(WriteRecording(path, RECORDING_FORMAT_MIREX, MakeClip(clip)));
        host.playList = {path};
        StartPlaying();
    }
    void StartPlaying() {
        host.selection = 0;
        panel->show();
        Click(CPlaybackDlg::IDC_PLAY);
        ASSERT_TRUE(PumpUntil([&] { return !Pictures().empty(); }));
    }
    // A press and release of a panel button, as the mouse gives them.
    void Click(int id) {
        CPngButton* b = panel->Button(id);
        ASSERT_TRUE(b->isVisible()) << "button " << id;
        SendLeftClick(b, QPointF(b->width() / 2.0, b->height() / 2.0));
    }
    // The draws that showed a picture of the recording.
    std::vector<FakeMediaApi::Draw> Pictures() {
        std::vector<FakeMediaApi::Draw> out;
        for (const FakeMediaApi::Draw& d : media.Draws())
            if (RecordingOfPicture(d.pixels) == 1)
                out.push_back(d);
        return out;
    }
    LocalSeconds TimeOf(const FakeMediaApi::Draw& d) const { return kStart + d.pixels[1] / fps; }
    static bool HasLine(const std::vector<std::string>& osd, const std::string& text) {
        for (const std::string& line : osd)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The texts the visible text items hold now.
    std::vector<std::string> OsdNow() {
        std::vector<std::string> out;
        for (const auto& [id, item] : media.OsdItems())
            if (item.visible)
                out.push_back(item.text);
        return out;
    }

    int fps = 1;
};

// Each press shows its speed on the picture on screen straight away, before
// the next picture, with that picture's own time; the next picture, which in
// fast play over long groups comes after frames read past the picture on
// screen, carries its own time. The playback thread waits while a
// press is checked, so the picture on screen is the one at the press.
TEST_F(PanelOsdText, ANewSpeedShowsAtOnceOnThePictureOnScreen) {
    // A key picture every 10 s: from 4x up most steps stop short of one.
    PlayCameraRecording(50, 5, 50);
    struct Press {
        int button;
        const char* speed;
        bool pastThePicture;  // pressed while the frame read last lies in a later second
    };
    const Press presses[] = {
        {CPlaybackDlg::IDC_FAST_FORWARD, "2 x", false},    {CPlaybackDlg::IDC_FAST_FORWARD, "4 x", false},
        {CPlaybackDlg::IDC_FAST_FORWARD, "8 x", true},     {CPlaybackDlg::IDC_FAST_FORWARD, "16 x", true},
        {CPlaybackDlg::IDC_PAUSE, nullptr, false},         {CPlaybackDlg::IDC_SLOW_FORWARD, "1/1 x", false},
        {CPlaybackDlg::IDC_SLOW_FORWARD, "1/2 x", false},  {CPlaybackDlg::IDC_SLOW_FORWARD, "1/4 x", false},
        {CPlaybackDlg::IDC_SLOW_FORWARD, "1/8 x", false},  {CPlaybackDlg::IDC_SLOW_FORWARD, "1/16 x", false},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.speed ? p.speed : "pause");
        if (p.speed == nullptr) {
            Click(p.button);
            ASSERT_TRUE(PumpUntil([&] { return State() == PLAY_STATE_PAUSE; }));
            WaitForTheStepUnderWay(*panel);
            continue;
        }
        // Between two steps, and in fast play once the frame read last is
        // of a later second than the picture on screen.
        std::unique_lock<std::recursive_mutex> turn(panel->PlaybackLock(), std::defer_lock);
        ASSERT_TRUE(PumpUntil([&] {
            turn.lock();
            const LocalSeconds shown = TimeOf(Pictures().back());
            if (!p.pastThePicture || Player().GetLastFrameTime() > shown)
                return true;
            turn.unlock();
            return false;
        })) << "no frame read past the picture on screen";
        const FakeMediaApi::Draw onScreen = Pictures().back();
        const LocalSeconds readLast = Player().GetLastFrameTime();
        const size_t redraws = media.Redraws().size();
        Click(p.button);
        ASSERT_EQ(Player().GetSpeedText(), p.speed);
        // The picture on screen was drawn again, with the new speed and its own time.
        const std::vector<std::vector<std::string>> after = media.Redraws();
        ASSERT_GT(after.size(), redraws) << "the screen still shows the old speed";
        EXPECT_TRUE(HasLine(after[redraws], std::string("Speed:") + p.speed));
        EXPECT_TRUE(HasLine(after[redraws], lumivo::FormatTimeLine(TimeOf(onScreen), "1.dat")))
            << (after[redraws].empty() ? std::string("no text") : after[redraws].front());
        // The lines stay those of the picture on screen: a redraw before the
        // next picture shows it under its own time.
        const std::vector<std::string> now = OsdNow();
        EXPECT_TRUE(HasLine(now, lumivo::FormatTimeLine(TimeOf(onScreen), "1.dat")))
            << (now.empty() ? std::string("no text") : now.front()) << ", the frame read last at "
            << readLast - kStart << " s, the picture on screen at " << TimeOf(onScreen) - kStart << " s";
        EXPECT_TRUE(HasLine(now, std::string("Speed:") + p.speed));
        const size_t pictures = Pictures().size();
        turn.unlock();
        if (!p.pastThePicture)
            continue;
        // The next picture, of the second read last or later, is drawn under
        // its own time, not the one the redraw showed.
        ASSERT_TRUE(PumpUntil([&] { return Pictures().size() > pictures; }));
        const FakeMediaApi::Draw next = Pictures()[pictures];
        EXPECT_GE(TimeOf(next), readLast);
        EXPECT_TRUE(HasLine(next.osd, lumivo::FormatTimeLine(TimeOf(next), "1.dat")))
            << (next.osd.empty() ? std::string("no text") : next.osd.front()) << ", the frame read last at "
            << readLast - kStart << " s, the picture on screen at " << TimeOf(onScreen) - kStart << " s";
        EXPECT_TRUE(HasLine(next.osd, std::string("Speed:") + p.speed));
    }
}

// Forward and backward, each picture is drawn with its own second in the
// first line, also the first picture of each new second.
TEST_F(PanelOsdText, EachPictureCarriesItsOwnTime) {
    PlayRecording(6, 4);
    ASSERT_TRUE(PumpUntil([&] { return Pictures().size() >= 10; }));
    Click(CPlaybackDlg::IDC_PAUSE);
    ASSERT_TRUE(PumpUntil([&] { return State() == PLAY_STATE_PAUSE; }));
    WaitForTheStepUnderWay(*panel);
    const size_t forward = Pictures().size();
    Click(CPlaybackDlg::IDC_SLOW_BACKWARD);
    ASSERT_EQ(State(), PLAY_STATE_REVERSE);
    ASSERT_TRUE(PumpUntil([&] { return Pictures().size() >= forward + 8; }));
    Click(CPlaybackDlg::IDC_PAUSE);
    WaitForTheStepUnderWay(*panel);

    const std::vector<FakeMediaApi::Draw> shown = Pictures();
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE((i < forward ? "forward picture " : "backward picture ") + std::to_string(shown[i].pixels[1]));
        EXPECT_TRUE(HasLine(shown[i].osd, lumivo::FormatTimeLine(TimeOf(shown[i]), "1.dat")))
            << (shown[i].osd.empty() ? std::string("no text") : shown[i].osd.front());
    }
}

}  // namespace
