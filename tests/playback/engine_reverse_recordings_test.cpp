// Reverse play of recordings as cameras write them: large pictures and long
// groups, a sound record after every picture, both header layouts, on the
// real loaders. The fake media library keeps the pictures cheap; the size in
// the headers is what the engine plans its memory with.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <tuple>

#include "engine_harness.h"
#include "playback/PlayState.h"
#include "platform/PictureMemory.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kFps = 30;

struct Size {
    int width, height;
};

// At least 8 s, and two whole groups.
int RecordingSeconds(int group) { return std::max(8, (2 * group + kFps - 1) / kFps); }

std::vector<RecFrame> SizedClip(int seconds, int group, Size size, int codec) {
    std::vector<RecFrame> clip = NumberedClip(seconds, kFps, group, true);
    for (RecFrame& f : clip) {
        if (!f.audio) {
            f.width = size.width;
            f.height = size.height;
            f.codec = codec;
        }
    }
    return clip;
}

// H.264 pictures are kept in the decoder's 4:2:0 planes and written a few
// frames after theirs is fed (the library decodes several at once);
// Motion-JPEG ones in the display's format, at once.
const std::string& Recording(int format, int group, Size size, int codec = REC_VIDEO_H264) {
    static TempDir dir;
    static std::map<std::tuple<int, int, int, int, int>, std::string> paths;
    std::string& path = paths[{format, group, size.width, size.height, codec}];
    if (path.empty()) {
        path = dir.File(std::to_string(format) + "_" + std::to_string(group) + "_" + std::to_string(size.width) +
                        "x" + std::to_string(size.height) + "_" + std::to_string(codec) + ".dat");
        EXPECT_TRUE(WriteRecording(path, format, SizedClip(RecordingSeconds(group), group, size, codec)));
    }
    return path;
}

// An engine on a loader of the recording, rendered as the playback thread
// renders it; notes the most bytes reverse play held at once.
class Player {
public:
    Player(const std::string& path, int format, bool atEnd) : useClock_(&clock), loader_(MakeLoader(format)) {
        EXPECT_TRUE(loader_->Open(path));
        if (atEnd)
            loader_->ReserveFrameData();
        engine = std::make_unique<CLumivo>(&window_, MakeFrameSource(loader_.get()), api);
        baseBlocks_ = lumivo::GetPictureMemoryCounts().live;
        baseBytes_ = lumivo::GetPictureMemoryCounts().liveBytes;
        lumivo::ResetPictureMemoryPeak();
    }
    ~Player() { engine.reset(); }

    void Turn() {
        clock.Advance(11);
        if (engine->ReverseRender() == -1)
            engine->ForwardRender();
        peakQueued = std::max(peakQueued, engine->QueuedPictureBytes());
        peakBlocks = std::max(peakBlocks, lumivo::GetPictureMemoryCounts().live - baseBlocks_);
    }
    // Turns until cond holds or limit turns ran.
    template <class Cond>
    bool RunUntil(Cond cond, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (cond())
                return true;
            Turn();
        }
        return cond();
    }
    int OnScreen() const { return api.shown.empty() ? -1 : api.shown.back().second; }
    // The most bytes of picture memory live at once since the engine was made,
    // within a turn too.
    int64_t PeakLiveBytes() const { return lumivo::GetPictureMemoryCounts().peakBytes - baseBytes_; }

    lumivo::ManualClock clock{5000};
    TimedMediaApi api;
    std::unique_ptr<CLumivo> engine;
    int64_t peakQueued = 0;
    long peakBlocks = 0;

private:
    ClockInUse useClock_;
    FakeVideoWindow window_{960, 540};
    std::unique_ptr<CSDCardLoader> loader_;
    long baseBlocks_ = 0;
    int64_t baseBytes_ = 0;
};

enum class Way { Reverse1x, ReverseHalf, PreviousFrame };

const char* WayName(Way w) {
    switch (w) {
    case Way::Reverse1x: return "reverse 1x";
    case Way::ReverseHalf: return "reverse 1/2";
    case Way::PreviousFrame: return "Previous Frame";
    }
    return "";
}

}  // namespace

// At 1x, at 1/2 and by Previous Frame every picture before the one on screen
// is shown once, newest first, down to the first, whatever the picture size
// and the group length; the pictures held stay within the engine's bound.
TEST(ReverseSpans, EveryPictureOnceNewestFirstWithinTheBound) {
    const Size sizes[] = {{1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    const int groups[] = {30, 60, 120, 250};
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (int codec : {REC_VIDEO_H264, REC_VIDEO_MJPEG}) {
            for (const Size& size : sizes) {
                for (int group : groups) {
                    const std::string& path = Recording(format, group, size, codec);
                    const int pictures = RecordingSeconds(group) * kFps;
                    for (bool fromEnd : {true, false}) {
                        for (Way way : {Way::Reverse1x, Way::ReverseHalf, Way::PreviousFrame}) {
                            const std::string what = std::string(LayoutName(format)) +
                                                     (codec == REC_VIDEO_H264 ? " H.264 " : " Motion-JPEG ") +
                                                     std::to_string(size.width) + "x" + std::to_string(size.height) +
                                                     " groups of " + std::to_string(group) + ", " + WayName(way) +
                                                     " from " + (fromEnd ? "the end" : "the middle of a group");
                            SCOPED_TRACE(what);
                            Player p(path, format, fromEnd);
                            int onScreen = pictures;  // nothing shown: from the last picture on
                            if (!fromEnd) {
                                // Played forwards to the middle of the second group, then paused.
                                const int target = group + group / 2 + 3;
                                p.engine->SetPlayState(PLAY_STATE_PLAY);
                                ASSERT_TRUE(p.RunUntil([&] { return p.OnScreen() >= target; }, 20 * pictures));
                                p.engine->SetPlayState(PLAY_STATE_PAUSE);
                                onScreen = p.OnScreen();
                                ASSERT_EQ(onScreen, target);
                            }
                            p.api.shown.clear();
                            p.api.ClearRecords();
                            if (way == Way::PreviousFrame) {
                                for (int press = 0; press < onScreen && p.OnScreen() != 0; ++press) {
                                    // The playback thread turns until the step is shown.
                                    p.engine->SetPlayState(PLAY_STATE_STEP_BACKWARD);
                                    for (int turn = 0; turn < 1000 &&
                                                       p.engine->GetPlayState() == PLAY_STATE_STEP_BACKWARD;
                                         ++turn) {
                                        p.Turn();
                                        p.engine->FinishStep();
                                    }
                                }
                            } else {
                                p.engine->SetSpeedIndex(way == Way::Reverse1x ? 0 : 8);
                                p.engine->SetPlayState(PLAY_STATE_REVERSE);
                                p.RunUntil([&] { return p.engine->IsEndOfFile(); }, 200 * pictures);
                                EXPECT_TRUE(p.engine->IsEndOfFile());
                            }
                            std::vector<int> expected;
                            for (int n = onScreen - 1; n >= 0; --n)
                                expected.push_back(n);
                            const std::vector<int> shown = p.api.Numbers();
                            EXPECT_EQ(shown.size(), expected.size());
                            EXPECT_TRUE(shown == expected) << "first difference at " << [&] {
                                size_t i = 0;
                                while (i < shown.size() && i < expected.size() && shown[i] == expected[i])
                                    ++i;
                                return std::to_string(i) + ": " +
                                       (i < shown.size() ? std::to_string(shown[i]) : "none") + " for " +
                                       (i < expected.size() ? std::to_string(expected[i]) : "none");
                            }();
                            // Each inter frame decoded right after the frame it refers to.
                            int prev = -100;
                            int wrong = 0;
                            for (const auto& d : p.api.Decodes()) {
                                if (d.refused)
                                    continue;
                                const int n = FakeFrameSource::FrameNumber(d.data);
                                if (d.frameType == MEDIA_FRAME_INTER && n != prev + 1)
                                    ++wrong;
                                prev = n;
                            }
                            EXPECT_EQ(wrong, 0) << "inter frames decoded against the wrong picture";
                            EXPECT_LE(p.peakQueued, CLumivo::kReverseCapBytes);
                            EXPECT_LE(p.PeakLiveBytes(), CLumivo::kReverseCapBytes) << p.peakBlocks << " buffers";
                        }
                    }
                }
            }
        }
    }
}

// Fast reverse from the end of a minute at 10 pictures a second: every
// picture a key frame older than the one before, down to the first picture
// of the recording, whatever number of key frames the last step had left to
// pass over.
TEST(ReverseSpans, FastReverseEndsOnTheFirstPicture) {
    constexpr int kSlowFps = 10;
    constexpr int kMinute = 60;
    static TempDir dir;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (int group : {10, 30}) {
            const std::string path =
                dir.File(std::to_string(format) + "_fast_" + std::to_string(group) + ".dat");
            ASSERT_TRUE(WriteRecording(path, format, NumberedClip(kMinute, kSlowFps, group, true)));
            for (int speed = 1; speed <= 6; ++speed) {
                SCOPED_TRACE(std::string(LayoutName(format)) + " groups of " + std::to_string(group) + " at " +
                             lumivo::SpeedText(speed));
                Player p(path, format, true);
                p.engine->SetSpeedIndex(speed);
                p.engine->SetPlayState(PLAY_STATE_REVERSE);
                p.RunUntil([&] { return p.engine->IsEndOfFile(); }, 1000000);
                ASSERT_TRUE(p.engine->IsEndOfFile());
                const std::vector<int> shown = p.api.Numbers();
                ASSERT_FALSE(shown.empty());
                EXPECT_EQ(shown.back(), 0) << "stopped at " << shown.back();
                for (size_t i = 0; i < shown.size(); ++i) {
                    EXPECT_EQ(shown[i] % group, 0) << "picture " << shown[i] << " is no key frame";
                    if (i > 0) {
                        EXPECT_LT(shown[i], shown[i - 1]);
                    }
                }
            }
        }
    }
}

namespace {

// Headers that claim other sizes than the recording's pictures: the sizes
// of key and inter frames, and one frame given another size.
struct HostileHeaders {
    const char* what;
    int group;
    Size key, inter;
    int odd;  // the frame of another size (-1: none), counted in pictures
    Size oddSize;
};

std::vector<RecFrame> HostileClip(const HostileHeaders& c) {
    std::vector<RecFrame> clip = NumberedClip(RecordingSeconds(c.group), kFps, c.group, true);
    int picture = 0;
    for (RecFrame& f : clip) {
        if (f.audio)
            continue;
        const Size& size = picture == c.odd ? c.oddSize : f.key ? c.key : c.inter;
        f.width = size.width;
        f.height = size.height;
        ++picture;
    }
    return clip;
}

bool SizeDecoded(Size s) { return s.width >= 1 && s.height >= 1 && s.width <= 8192 && s.height <= 8192; }

}  // namespace

// Reverse play holds no more than its bound, however large the pictures the
// frame headers claim and however little the key frame's header says of its
// group; a size no decoder takes makes no buffer, and every other picture is
// still shown, newest first. A picture of a refused size is not shown, nor
// are the frames after it in its group, which have no reference: the picture
// shown before them stays on screen for their time.
TEST(ReverseSpans, HeadersClaimingOtherSizesStayWithinTheBound) {
    const HostileHeaders cases[] = {
        {"320x240 key frames, 3840x2160 inter frames, groups of 250", 250, {320, 240}, {3840, 2160}, -1, {}},
        {"176x144 key frames, 3840x2160 inter frames, groups of 25", 25, {176, 144}, {3840, 2160}, -1, {}},
        {"1920x1080, one inter frame of 16384x16384", 60, {1920, 1080}, {1920, 1080}, 130, {16384, 16384}},
        {"1920x1080, one inter frame of 0x0", 60, {1920, 1080}, {1920, 1080}, 130, {0, 0}},
        {"1920x1080, one key frame of -1920x1080", 60, {1920, 1080}, {1920, 1080}, 120, {-1920, 1080}},
        {"1920x1080, one inter frame of INT_MAX x INT_MAX", 60, {1920, 1080}, {1920, 1080}, 130, {INT_MAX, INT_MAX}},
        {"3840x2160, one inter frame of 8192x8192", 30, {3840, 2160}, {3840, 2160}, 100, {8192, 8192}},
    };
    static TempDir dir;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (const HostileHeaders& c : cases) {
            SCOPED_TRACE(std::string(LayoutName(format)) + ", " + c.what);
            const std::vector<RecFrame> clip = HostileClip(c);
            const std::string path = dir.File(std::to_string(format) + "_hostile.dat");
            ASSERT_TRUE(WriteRecording(path, format, clip));
            const int pictures = RecordingSeconds(c.group) * kFps;
            Player p(path, format, true);
            p.engine->SetPlayState(PLAY_STATE_REVERSE);
            p.RunUntil([&] { return p.engine->IsEndOfFile(); }, 200 * pictures);
            EXPECT_TRUE(p.engine->IsEndOfFile());

            // Shown: every picture of a size decoded whose group up to it has
            // only such sizes.
            std::vector<int> expected;
            for (int n = pictures - 1; n >= 0; --n) {
                bool decodable = true;
                for (int k = n - n % c.group; k <= n; ++k)
                    decodable = decodable && (k != c.odd || SizeDecoded(c.oddSize));
                if (decodable)
                    expected.push_back(n);
            }
            const std::vector<int> shown = p.api.Numbers();
            EXPECT_EQ(shown.size(), expected.size());
            EXPECT_TRUE(shown == expected);
            EXPECT_LE(p.peakQueued, CLumivo::kReverseCapBytes) << p.peakQueued / (1 << 20) << " MiB queued";
            EXPECT_LE(p.PeakLiveBytes(), CLumivo::kReverseCapBytes)
                << p.PeakLiveBytes() / (1 << 20) << " MiB live, " << p.peakBlocks << " buffers";

            // Forward play decodes every picture into one buffer of the picture's size.
            Player forward(path, format, false);
            forward.engine->SetPlayState(PLAY_STATE_PLAY);
            forward.RunUntil([&] { return forward.engine->IsEndOfFile(); }, 20 * pictures);
            EXPECT_EQ(forward.api.shown.size(), expected.size());
            int64_t largest = 0;
            for (Size s : {c.key, c.inter, c.oddSize})
                if (SizeDecoded(s))
                    largest = std::max(largest, int64_t{s.width} * s.height * 4);
            EXPECT_LE(forward.PeakLiveBytes(), largest) << forward.PeakLiveBytes() / (1 << 20) << " MiB live";
        }
    }
}

// A press during reverse play is taken at the next turn of the playback
// thread, whatever the picture size and group length, from the end of a
// recording and from two pictures into a group: no turn feeds the decoder
// more than a few frames (four), so no turn holds the locks for longer.
// Pause and Stop stop at once, and after a pause reverse play goes on with
// the picture before the one on screen.
TEST(ReverseSpans, EveryTurnDecodesAFewFramesAndAPressIsTakenAtTheNext) {
    constexpr int kFewFrames = 4;
    const Size sizes[] = {{1920, 1080}, {3840, 2160}};
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (const Size& size : sizes) {
            for (int group : {30, 250}) {
                const std::string& path = Recording(format, group, size);
                for (bool fromEnd : {true, false}) {
                    SCOPED_TRACE(std::string(LayoutName(format)) + " " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + " groups of " + std::to_string(group) +
                                 (fromEnd ? " from the end" : " from two pictures into a group"));
                    Player p(path, format, fromEnd);
                    if (!fromEnd) {
                        p.engine->SetPlayState(PLAY_STATE_PLAY);
                        ASSERT_TRUE(p.RunUntil([&] { return p.OnScreen() >= group + 2; }, 100000));
                        p.engine->SetPlayState(PLAY_STATE_PAUSE);
                        ASSERT_EQ(p.OnScreen(), group + 2);
                    }
                    p.api.shown.clear();
                    int mostFed = 0;
                    auto turn = [&] {
                        const int before = p.api.VideoDecodeCalls();
                        p.Turn();
                        mostFed = std::max(mostFed, p.api.VideoDecodeCalls() - before);
                    };
                    // Paused at the second turn, while the group is decoded, and after
                    // twelve pictures: the next turn decodes and draws nothing.
                    auto turnsUntil = [&](auto cond) {
                        for (int t = 0; t < 100000 && !cond(); ++t)
                            turn();
                    };
                    p.engine->SetPlayState(PLAY_STATE_REVERSE);
                    for (int pause : {2, -12}) {
                        int turns = 0;
                        turnsUntil([&] { return pause > 0 ? turns++ == pause : p.api.shown.size() >= size_t(-pause); });
                        p.engine->SetPlayState(PLAY_STATE_PAUSE);
                        const int decodes = p.api.VideoDecodeCalls();
                        const size_t drawn = p.api.shown.size();
                        turn();
                        EXPECT_EQ(p.api.VideoDecodeCalls(), decodes) << "paused after " << pause;
                        EXPECT_EQ(p.api.shown.size(), drawn);
                        p.engine->SetPlayState(PLAY_STATE_REVERSE);
                    }
                    turnsUntil([&] { return p.api.shown.size() >= 40 || p.engine->IsEndOfFile(); });
                    EXPECT_LE(mostFed, kFewFrames) << "frames fed in one turn";
                    const int onScreen = fromEnd ? RecordingSeconds(group) * kFps : group + 2;
                    std::vector<int> expected;
                    for (int n = onScreen - 1; n >= 0 && expected.size() < p.api.shown.size(); --n)
                        expected.push_back(n);
                    EXPECT_EQ(p.api.Numbers(), expected);
                    // Stop, as the panel does it: nothing of the group being decoded is
                    // written any more, and the next turn does nothing.
                    p.engine->ClearFrameQueues();
                    p.engine->SetPlayState(PLAY_STATE_STOP);
                    EXPECT_EQ(p.api.RunPending(), 0u);
                    const int decodes = p.api.VideoDecodeCalls();
                    p.Turn();
                    EXPECT_EQ(p.api.VideoDecodeCalls(), decodes);
                }
            }
        }
    }
}
