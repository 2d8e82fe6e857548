// The text lines over the picture, as the panel's buttons change speed and
// direction: a new speed shows at once, on the picture already on screen,
// and every picture carries its own time.
#include <gtest/gtest.h>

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

    int fps = 1;
};

// Each press shows its speed on the picture on screen straight away, before
// the next picture (one a second: at the slow speeds many seconds away).
TEST_F(PanelOsdText, ANewSpeedShowsAtOnceOnThePictureOnScreen) {
    PlayRecording(60, 1);
    struct Press {
        int button;
        const char* speed;
    };
    const Press presses[] = {
        {CPlaybackDlg::IDC_FAST_FORWARD, "2 x"},  {CPlaybackDlg::IDC_FAST_FORWARD, "4 x"},
        {CPlaybackDlg::IDC_PAUSE, nullptr},       {CPlaybackDlg::IDC_SLOW_FORWARD, "1/1 x"},
        {CPlaybackDlg::IDC_SLOW_FORWARD, "1/2 x"}, {CPlaybackDlg::IDC_SLOW_FORWARD, "1/4 x"},
        {CPlaybackDlg::IDC_SLOW_FORWARD, "1/8 x"}, {CPlaybackDlg::IDC_SLOW_FORWARD, "1/16 x"},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.speed ? p.speed : "pause");
        const size_t redraws = media.Redraws().size();
        const size_t onScreen = Pictures().size() - 1;  // the picture on screen at the press
        Click(p.button);
        if (p.speed == nullptr) {
            ASSERT_TRUE(PumpUntil([&] { return State() == PLAY_STATE_PAUSE; }));
            continue;
        }
        ASSERT_EQ(Player().GetSpeedText(), p.speed);
        // The picture on screen was drawn again, with the new speed and its own
        // time. Play goes on meanwhile, so the picture redrawn is the one on
        // screen at the press or one shown since.
        const std::vector<std::vector<std::string>> after = media.Redraws();
        ASSERT_GT(after.size(), redraws) << "the screen still shows the old speed";
        EXPECT_TRUE(HasLine(after[redraws], std::string("Speed:") + p.speed));
        const std::vector<FakeMediaApi::Draw> shown = Pictures();
        bool ownTime = false;
        for (size_t i = onScreen; i < shown.size(); ++i)
            ownTime = ownTime || HasLine(after[redraws], lumivo::FormatTimeLine(TimeOf(shown[i]), "1.dat"));
        EXPECT_TRUE(ownTime) << (after[redraws].empty() ? std::string("no text") : after[redraws].front());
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
