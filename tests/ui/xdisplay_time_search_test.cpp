// A time search on a real X server, taken as a user takes it: real clicks on
// the Time Search caption, the folder button (the folder dialog answers
// through its seam), the calendar's day and the Search button; the screen is
// read back afterwards. Without an X server or xdotool the tests skip.
#include <gtest/gtest.h>

#include <QImage>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>

#include "app/LumivoDlg.h"
#include "playback/MediaApi.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "platform/qt/QtVideoWindow.h"
#include "recording/RecordingFormat.h"
#include "support/ByHand.h"
#include "support/CardBuilder.h"
#include "support/ForwardingMediaApi.h"
#include "support/PanelTestKit.h"
#include "support/RealLibraryServices.h"
#include "support/RecordingBuilder.h"
#include "support/ScreenKit.h"
#include "support/TestData.h"
#include "ui/controls/PngButton.h"

using namespace testsupport;

namespace {

struct CardCase {
    const char* name;
    int codec;
    const char* intra;  // the key picture
    const char* inter;  // inter pictures after it, or none
    int width, height;
    int audioCodec;
    const char* sound;
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class TimeSearchByHand : public ByHand, public ::testing::WithParamInterface<CardCase> {};

TEST_P(TimeSearchByHand, SearchShowsTheFirstPicturePaused) {
    const CardCase& c = GetParam();
    // Four seconds at 5 pictures a second, a key picture each second, a
    // sound record after every picture, as the cameras write them.
    CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
    ClipSpec clip = FirstPictureClip(LocalTime(2013, 10, 4, 10, 0, 0), c.intra, c.codec, c.width, c.height);
    ASSERT_FALSE(clip.video[0].empty()) << c.intra;
    clip.seconds = 4;
    clip.fps = 5;
    clip.keyInterval = 5;
    if (c.inter != nullptr) {
        const auto inter = FixturePayloads(c.inter);
        for (size_t i = 1; i < inter.size() && clip.video.size() < 5; ++i)
            clip.video.push_back(inter[i]);
    }
    AddCameraSound(&clip, c.audioCodec, c.sound);
    b.AddClip(1, RECORDING_FORMAT_MIREX, clip);
    b.Finish();

    RealLibraryServices services;
    services.folder = b.Folder().substr(0, b.Folder().size() - 1);  // as the dialog answers
    CLumivoDlg dlg(&services);
    SearchByHand(dlg, services);
    if (HasFatalFailure())
        return;
    CLumivo* player = dlg.PlaybackPanel()->Player();
    ASSERT_TRUE(PumpUntil([&] { return player->GetPlayState() == PLAY_STATE_PAUSE; }));
    EXPECT_TRUE(services.messages.empty());

    // The screen shows the paused picture in the video area (below the text
    // lines), not a black area.
    QImage shot;
    QRect area;
    const bool shown = AwaitLitVideoArea(dlg.VideoWindow(), &shot, &area);
    if (const char* out = std::getenv("LUMIVO_SCREENSHOT_DIR"))
        shot.save(QString("%1/time_search_%2.png").arg(out, c.name));
    EXPECT_TRUE(shown) << "the video area at " << area.x() << "," << area.y() << " " << area.width() << "x"
                       << area.height() << " stays black";
    dlg.close();
}

INSTANTIATE_TEST_SUITE_P(
    Cards, TimeSearchByHand,
    ::testing::Values(
        CardCase{"Mpeg4G726_720x576", REC_VIDEO_MPEG4, "mpeg4_intra_720x576.m4v", "mpeg4_p_720x576.m4v", 720, 576,
                 REC_AUDIO_G726, "audio_8k_g726_32k.g726"},
        CardCase{"MjpegG711_720x576", REC_VIDEO_MJPEG, "mjpeg_720x576.mjpeg", nullptr, 720, 576, REC_AUDIO_G711,
                 "audio_8k.ulaw"},
        CardCase{"Mpeg4G726_352x240", REC_VIDEO_MPEG4, "mpeg4_352x240.m4v", nullptr, 352, 240, REC_AUDIO_G726,
                 "audio_8k_g726_32k.g726"}),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The real library, noting when each picture is drawn (on the playback thread).
class DrawClockApi : public ForwardingMediaApi {
public:
    DrawClockApi() : ForwardingMediaApi(lumivo::RealMediaApi()) {}
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        return Note(ForwardingMediaApi::MediaDrawDecodedVideo(h, p, len, w, ht, codec));
    }
    int MediaDrawKeptVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        return Note(ForwardingMediaApi::MediaDrawKeptVideo(h, p, len, w, ht, codec));
    }
    size_t Drawn() {
        std::lock_guard<std::mutex> hold(lock_);
        return times_.size();
    }
    // Pictures a second and the longest time in ms from one picture to the
    // next, of the pictures drawn from the from-th on.
    std::pair<double, double> RateAndLongestGap(size_t from) {
        std::lock_guard<std::mutex> hold(lock_);
        double longest = 0;
        for (size_t i = from + 1; i < times_.size(); ++i)
            longest = std::max(longest, std::chrono::duration<double, std::milli>(times_[i] - times_[i - 1]).count());
        const double ms = times_.size() > from + 1
                              ? std::chrono::duration<double, std::milli>(times_.back() - times_[from]).count()
                              : 0;
        return {ms > 0 ? double(times_.size() - from - 1) * 1000.0 / ms : 0, longest};
    }
private:
    int Note(int status) {
        if (status == MEDIA_OK) {
            std::lock_guard<std::mutex> hold(lock_);
            times_.push_back(std::chrono::steady_clock::now());
        }
        return status;
    }
    std::mutex lock_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

bool Press(CLumivoDlg& dlg, int id) { return Click(CentreOf(dlg.PlaybackPanel()->Button(id))); }

// Presses a panel button; the pictures a second and the longest gap over ms
// of the state it began, from its first second on.
std::pair<double, double> AfterPress(CLumivoDlg& dlg, DrawClockApi& media, int id, int ms) {
    EXPECT_TRUE(Press(dlg, id));
    PumpFor(1000);
    const size_t from = media.Drawn();
    PumpFor(ms);
    return media.RateAndLongestGap(from);
}

}  // namespace

// Cards of field pictures (every frame two fields, IBBP, groups of 25 at 25
// frames a second) cut into records as cameras cut them, a sound record after
// every picture, taken by hand: Play and reverse play show 25 pictures a
// second, fast play both ways key pictures, and every Next Frame and
// Previous Frame press one picture. The 720x576 card is meant for one core
// (taskset -c 0), where reverse decodes the group before on the same core.
// Timed by the wall clock, as a user sees it: taken on an idle machine when
// LUMIVO_WALL_CLOCK_CHECKS is set, never among the suite's held-clock tests.
struct FieldCard {
    const char* name;
    const char* stream;
    int width, height;
    H264Cut cut;
};

class FieldsByHand : public ByHand, public ::testing::WithParamInterface<FieldCard> {};

TEST_P(FieldsByHand, FieldPicturesPlayAtTheirRateBothWays) {
    const FieldCard& c = GetParam();
    if (std::getenv("LUMIVO_WALL_CLOCK_CHECKS") == nullptr)
        GTEST_SKIP() << "a wall-clock check: set LUMIVO_WALL_CLOCK_CHECKS on an idle machine";
    // Forty seconds: the stream's frames, over and over.
    const auto frames = JoinFieldPairs(FixturePayloads(c.stream));
    ASSERT_GE(frames.size(), 50u);
    CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
    ClipSpec clip = H264Clip(LocalTime(2013, 10, 4, 10, 0, 0), 40, 25, 25, c.width, c.height, frames);  // cycled
    clip.keysFromStream = true;
    clip.cut = c.cut;
    AddCameraSound(&clip, REC_AUDIO_G711, "audio_8k.ulaw");
    b.AddClip(1, RECORDING_FORMAT_MIREX, clip);
    b.Finish();

    RealLibraryServices services;
    DrawClockApi media;
    CLumivoDlg dlg(&services, &media);
    SearchToFirstPicture(dlg, services, b);
    if (HasFatalFailure())
        return;
    CLumivo* player = dlg.PlaybackPanel()->Player();
    auto press = [&](int id) { return Click(CentreOf(dlg.PlaybackPanel()->Button(id))); };
    // Pictures a second over three seconds of the state the press began,
    // from its first second on.
    auto rateAfter = [&](int id) {
        EXPECT_TRUE(press(id));
        PumpFor(1000);
        const size_t from = media.Drawn();
        PumpFor(3000);
        return double(media.Drawn() - from) / 3.0;
    };
    const double play = rateAfter(CPlaybackDlg::IDC_PLAY);
    EXPECT_TRUE(press(CPlaybackDlg::IDC_FAST_FORWARD));
    const double fastForward = rateAfter(CPlaybackDlg::IDC_FAST_FORWARD);  // 4x: key pictures
    const double reverse = rateAfter(CPlaybackDlg::IDC_FAST_BACKWARD);     // reverse at 1x
    const double fastBack = rateAfter(CPlaybackDlg::IDC_FAST_BACKWARD);    // 2x: key pictures
    const int backIndex = player->GetSpeedIndex();
    std::printf("field pictures by hand (%s): play %.2f, reverse %.2f pictures a second; fast reverse (speed index "
                "%d) %.2f, fast play 4x %.2f key pictures a second\n", c.name, play, reverse, backIndex, fastBack,
                fastForward);
    EXPECT_NEAR(play, 25, 25 * 0.05);
    EXPECT_NEAR(reverse, 25, 25 * 0.05);
    // Fast play at 4x shows the key pictures, one a second of recording
    // (four a second); fast reverse shows them at its own pace.
    EXPECT_NEAR(fastForward, 4, 1);
    EXPECT_GT(fastBack, 1);
    ASSERT_TRUE(press(CPlaybackDlg::IDC_PAUSE));
    PumpFor(500);
    for (int id : {CPlaybackDlg::IDC_NEXT_FRAME, CPlaybackDlg::IDC_PREVIOUS_FRAME}) {
        std::vector<size_t> perPress;
        for (int i = 0; i < 20; ++i) {
            const size_t before = media.Drawn();
            ASSERT_TRUE(press(id));
            PumpFor(400);
            perPress.push_back(media.Drawn() - before);
        }
        std::printf("%s: pictures each press %s\n", id == CPlaybackDlg::IDC_NEXT_FRAME ? "Next Frame" : "Previous Frame",
                    ::testing::PrintToString(perPress).c_str());
        EXPECT_EQ(perPress, std::vector<size_t>(20, 1u));
    }
    dlg.close();
}

INSTANTIATE_TEST_SUITE_P(
    Cards, FieldsByHand,
    ::testing::Values(FieldCard{"FieldARecord", "h264_paff_b2_352x288.h264", 352, 288, H264Cut::EachFieldFirstKey},
                      FieldCard{"EachNalDelimitersApartFirstKey", "h264_paff_b2_352x288.h264", 352, 288,
                                H264Cut::EachNalDelimitersApartFirstKey},
                      FieldCard{"EachNalDelimitersApartEveryKey", "h264_paff_b2_352x288.h264", 352, 288,
                                H264Cut::EachNalDelimitersApartEveryKey},
                      FieldCard{"FieldARecord720x576", "h264_paff_b2_720x576.h264", 720, 576,
                                H264Cut::EachFieldFirstKey}),
    [](const ::testing::TestParamInfo<FieldCard>& info) { return std::string(info.param.name); });

// A 1080p card at about 30 Mbit/s (groups of 30 at 30 pictures a second)
// played and reversed at 1x by hand: reverse shows as many pictures a second
// as Play, with no stall where a group starts. Run on one core (taskset -c 0),
// where the group before is decoded on the same core as the pictures drawn.
// Timed by the wall clock: taken when LUMIVO_WALL_CLOCK_CHECKS is set.
TEST_F(ByHand, HeavyPicturesReverseAtPlaysRate) {
    if (std::getenv("LUMIVO_WALL_CLOCK_CHECKS") == nullptr)
        GTEST_SKIP() << "a wall-clock check: set LUMIVO_WALL_CLOCK_CHECKS on an idle machine";
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "needs the ffmpeg command-line tool";
    RealLibraryServices services;
    DrawClockApi media;
    CLumivoDlg dlg(&services, &media);
    constexpr int kFps = 30, kSeconds = 20;
    const std::string stream = dir.File("heavy.h264");
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=" +
        std::to_string(kSeconds) +
        ",noise=alls=10:allf=t -c:v libx264 -preset veryfast -bf 0 -pix_fmt yuv420p "
        "-x264-params aud=1:keyint=30:min-keyint=30:scenecut=0 -b:v 30M -maxrate 30M -bufsize 30M -f h264 '" +
        stream + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto aus = SplitH264AccessUnits(ReadFileBytes(stream));
    ASSERT_EQ(aus.size(), size_t(kSeconds * kFps));
    CardBuilder b(dir.File("card"), DB_LAYOUT_SQLT3);
    b.AddClip(1, RECORDING_FORMAT_MIREX,
              H264Clip(LocalTime(2013, 10, 4, 10, 0, 0), kSeconds, kFps, 30, 1920, 1080, aus));
    b.Finish();
    SearchToFirstPicture(dlg, services, b);
    if (HasFatalFailure())
        return;
    // Six seconds of each.
    const auto play = AfterPress(dlg, media, CPlaybackDlg::IDC_PLAY, 6000);
    const auto reverse = AfterPress(dlg, media, CPlaybackDlg::IDC_FAST_BACKWARD, 6000);
    std::printf("1080p at 30 Mbit/s by hand: play %.2f pictures a second, longest gap %.0f ms; reverse at 1x %.2f "
                "pictures a second, longest gap %.0f ms; ratio reverse / play %.2f\n",
                play.first, play.second, reverse.first, reverse.second, reverse.first / play.first);
    EXPECT_GE(reverse.first, 0.97 * play.first);
    EXPECT_LE(reverse.second, 2 * 1000.0 / kFps) << "no stall at a group's start";
    ASSERT_TRUE(Press(dlg, CPlaybackDlg::IDC_PAUSE));
    PumpFor(500);
    dlg.close();
}
