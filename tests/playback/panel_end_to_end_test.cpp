// A Motion-JPEG recording played by the panel through the real media library
// into a video window, on the wall clock.
#include <gtest/gtest.h>

#include "media/Media.h"
#include "playback/PlaybackDlg.h"
#include "playback/PlayState.h"
#include "support/PanelTestKit.h"

using namespace testsupport;

namespace {

class PanelEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApp();
        host.videoWindow = &window;
        panel = std::make_unique<CPlaybackDlg>(&host, nullptr, &notifier);
        panel->OnInitDialog();
        panel->CreatePlayer(&window);  // the real media library
        MediaInitialize();
    }
    void TearDown() override {
        panel->OnStop();
        panel->StopThread(2000);
        panel->Player()->ReleaseMedia();
        MediaUninitialize();
        panel.reset();
    }

    TempDir dir;
    FakeHost host;
    FakeNotifier notifier;
    FakeVideoWindow window{352, 288};
    std::unique_ptr<CPlaybackDlg> panel;
};

TEST_F(PanelEndToEnd, PlaysPausesAndStepsAMotionJpegRecording) {
    const auto jpegs = FixturePayloads("mjpeg_176x144.mjpeg");
    ASSERT_FALSE(jpegs.empty());
    ClipSpec clip;
    clip.start = LocalTime(2024, 3, 5, 10, 0, 0);
    clip.seconds = 10;
    clip.fps = 10;
    clip.keyInterval = 1;
    clip.video = jpegs;
    const std::string path = dir.File("1.dat");
    ASSERT_TRUE(WriteRecording(path, RECORDING_FORMAT_MIREX, MakeClip(clip)));
    host.playList = {path};
    host.selection = 0;

    ASSERT_TRUE(panel->OnPlay());
    EXPECT_TRUE(PumpUntil([&] { return window.PresentCount() > 3; })) << window.PresentCount();
    EXPECT_EQ(panel->Player()->GetPlayState(), PLAY_STATE_PLAY);
    // Real pictures: the fixture is not a flat colour.
    const FakeVideoWindow::Picture picture = window.LastPicture();
    ASSERT_GT(picture.width, 0);
    EXPECT_NE(picture.At(picture.width / 4, picture.height / 4), picture.At(picture.width * 3 / 4, picture.height * 3 / 4));

    panel->OnPause();
    WaitForTheStepUnderWay(*panel);
    ASSERT_TRUE(DeliverPostedEvents());
    const int paused = window.PresentCount();
    // A pause restarts the pacing, so a thread that kept playing would show
    // its next picture at once: watched over four frame intervals, nothing
    // more may come.
    EXPECT_FALSE(PumpUntil([&] { return window.PresentCount() != paused; }, 4 * 1000 / clip.fps));

    // The step ends in a pause under the panel's lock; once it is over and
    // all it posted has landed, it has shown exactly one picture.
    panel->OnNextFrame();
    ASSERT_TRUE(PumpUntil([&] { return panel->Player()->GetPlayState() == PLAY_STATE_PAUSE; }));
    WaitForTheStepUnderWay(*panel);
    ASSERT_TRUE(DeliverPostedEvents());
    EXPECT_EQ(window.PresentCount(), paused + 1);
    EXPECT_TRUE(notifier.shown.empty());
}

}  // namespace
