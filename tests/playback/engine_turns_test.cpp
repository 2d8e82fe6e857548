// Speed and direction changed during reverse play, on the real loaders over
// a recording laid out as cameras write it (a sound block after every
// picture): where the pictures go on from, and how soon.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "engine_harness.h"
#include "playback/PlayState.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kFps = 10;
constexpr int kGroup = 10;
constexpr int kSeconds = 300;

// Five minutes at 10 pictures a second in groups of ten, each picture
// followed by a 100 ms sound block; the payloads carry the picture numbers.
const std::string& Recording(int format) {
    static TempDir dir;
    static std::map<int, std::string> paths;
    std::string& path = paths[format];
    if (path.empty()) {
        path = dir.File(std::to_string(format) + ".dat");
        EXPECT_TRUE(WriteRecording(path, format, NumberedClip(kSeconds, kFps, kGroup, true)));
    }
    return path;
}

// An engine on a loader standing at the end of the recording, rendered as
// the playback thread renders it.
class Player {
public:
    explicit Player(int format) : useClock_(&clock), loader_(MakeLoader(format)) {
        EXPECT_TRUE(loader_->Open(Recording(format)));
        loader_->ReserveFrameData();
        engine = std::make_unique<CLumivo>(&window_, MakeFrameSource(loader_.get()), api);
    }
    ~Player() { engine.reset(); }

    // Turns of the playback thread, 1 to 3 ms apart, for ms milliseconds or
    // until `pictures` more were drawn.
    void Run(uint32_t ms, size_t pictures = SIZE_MAX) {
        const uint32_t until = clock.NowMs() + ms;
        const size_t target = pictures == SIZE_MAX ? SIZE_MAX : api.shown.size() + pictures;
        while (clock.NowMs() < until && api.shown.size() < target && !engine->IsEndOfFile()) {
            clock.Advance(1 + turn_++ * 7 % 3);
            if (engine->ReverseRender() == -1)
                engine->ForwardRender();
        }
    }
    int OnScreen() const { return api.shown.empty() ? -1 : api.shown.back().second; }

    lumivo::ManualClock clock{5000};
    TimedMediaApi api;
    std::unique_ptr<CLumivo> engine;

private:
    ClockInUse useClock_;
    FakeVideoWindow window_;
    std::unique_ptr<CSDCardLoader> loader_;
    uint32_t turn_ = 0;
};

}  // namespace

// Reverse play slowed down after a while at a fast speed, from several
// moments: the next picture comes within one picture interval at the new
// speed, and at 1x or slower it is the picture before the one on screen,
// then every picture before it in turn.
TEST(ReverseTurns, SlowingDownGoesOnFromThePictureOnScreen) {
    struct Case {
        int from, to;
        int apart;  // frames between two pictures at the new speed
    } cases[] = {
        {3, 0, 1}, {6, 0, 1}, {6, 7, 1}, {1, 8, 1},  // to every frame: 8x to 1x, 64x to 1x, 64x to 1/1, 2x to 1/2
        {6, 3, 5 * kGroup},                          // 64x to 8x: four key frames passed over
        {3, 1, kGroup},                              // 8x to 2x: every key frame
    };
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (const Case& c : cases) {
            for (uint32_t fastMs : {1000u, 1700u, 2300u, 3100u}) {
                const std::string what = std::string(LayoutName(format)) + " " + lumivo::SpeedText(c.from) + " to " +
                                         lumivo::SpeedText(c.to) + " after " + std::to_string(fastMs) + " ms";
                Player p(format);
                p.engine->SetSpeedIndex(c.from);
                p.engine->SetPlayState(PLAY_STATE_REVERSE);
                p.Run(fastMs);
                const int onScreen = p.OnScreen();
                ASSERT_GT(onScreen, 100) << what;
                p.engine->SetSpeedIndex(c.to);
                const uint32_t changedAt = p.clock.NowMs();
                p.api.shown.clear();
                p.Run(60000, 8);
                ASSERT_FALSE(p.api.shown.empty()) << what;
                const double intervalMs = c.apart * 1000.0 / kFps / lumivo::SpeedFactor(c.to);
                EXPECT_LE(p.api.shown[0].first - changedAt, intervalMs + 3) << what;
                if (c.apart == 1) {
                    std::vector<int> expected;
                    for (int n = onScreen - 1; n >= onScreen - 8; --n)
                        expected.push_back(n);
                    EXPECT_EQ(p.api.Numbers(), expected) << what;
                } else {
                    EXPECT_LT(p.api.shown[0].second, onScreen) << what;
                    EXPECT_GE(p.api.shown[0].second, onScreen - c.apart) << what;
                }
            }
        }
    }
}

// Play pressed during reverse play, or after a pause in it, at 1x and after
// 64x: forward play goes on with the picture after the one on screen.
TEST(ReverseTurns, PlayGoesOnAfterThePictureOnScreen) {
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (bool fastFirst : {false, true}) {
            for (bool pause : {false, true}) {
                for (uint32_t reverseMs : {1500u, 2600u, 4100u}) {
                    const std::string what = std::string(LayoutName(format)) + (fastFirst ? " 64x then" : "") +
                                             " 1x reverse for " + std::to_string(reverseMs) + " ms" +
                                             (pause ? ", paused" : "");
                    Player p(format);
                    if (fastFirst) {
                        p.engine->SetSpeedIndex(6);
                        p.engine->SetPlayState(PLAY_STATE_REVERSE);
                        p.Run(1500);
                        p.engine->SetSpeedIndex(0);
                    }
                    p.engine->SetPlayState(PLAY_STATE_REVERSE);
                    p.Run(reverseMs);
                    const int onScreen = p.OnScreen();
                    ASSERT_GT(onScreen, 100) << what;
                    if (pause)
                        p.engine->SetPlayState(PLAY_STATE_PAUSE);
                    // Play, as the panel does it with a recording open.
                    p.engine->SetSpeedIndex(0);
                    p.engine->ClearFrameQueues();
                    p.engine->SetPlayState(PLAY_STATE_PLAY);
                    p.api.shown.clear();
                    p.Run(10000, 12);
                    std::vector<int> expected;
                    for (int n = onScreen + 1; n <= onScreen + 12; ++n)
                        expected.push_back(n);
                    EXPECT_EQ(p.api.Numbers(), expected) << what;
                }
            }
        }
    }
}

// Previous Frame after a pause in fast reverse play: each press shows the
// picture before the one on screen, not the key frames fast play queued.
TEST(ReverseTurns, StepsAfterFastReverseShowTheNeighbouringPictures) {
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (int speed : {3, 6}) {
            const std::string what = std::string(LayoutName(format)) + " " + lumivo::SpeedText(speed);
            Player p(format);
            p.engine->SetSpeedIndex(speed);
            p.engine->SetPlayState(PLAY_STATE_REVERSE);
            p.Run(1700);
            const int onScreen = p.OnScreen();
            ASSERT_GT(onScreen, 100) << what;
            p.engine->SetPlayState(PLAY_STATE_PAUSE);
            p.api.shown.clear();
            for (int i = 0; i < 3; ++i) {
                p.engine->SetPlayState(PLAY_STATE_STEP_BACKWARD);
                for (int turn = 0; turn < 100 && p.engine->GetPlayState() == PLAY_STATE_STEP_BACKWARD; ++turn) {
                    p.Run(3, 1);
                    p.engine->FinishStep();
                }
            }
            EXPECT_EQ(p.api.Numbers(), (std::vector<int>{onScreen - 1, onScreen - 2, onScreen - 3})) << what;
        }
    }
}

// Reverse play made faster, a step of the Fast button at a time or straight
// to a speed, and slowed from one speed of key pictures to another, at
// several moments: the first picture after the change is already the new
// speed's step back (the key pictures it passes over counted from the
// picture on screen), due that step's time after the picture before it, and
// so is every picture after it.
TEST(ReverseTurns, ChangedSpeedMovesByItsOwnStepFromTheFirstPicture) {
    struct Case {
        int from, to;
    } cases[] = {
        {0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6},  // the Fast button, 1x to 64x
        {0, 2}, {1, 3}, {0, 4},                          // straight to a speed
        {3, 2}, {4, 2},                                  // slower, still key pictures alone
    };
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (const Case& c : cases) {
            for (uint32_t fastMs : {700u, 1300u, 2100u}) {
                const std::string what = std::string(LayoutName(format)) + " " + lumivo::SpeedText(c.from) + " to " +
                                         lumivo::SpeedText(c.to) + " after " + std::to_string(fastMs) + " ms";
                Player p(format);
                p.engine->SetSpeedIndex(c.from);
                p.engine->SetPlayState(PLAY_STATE_REVERSE);
                p.Run(fastMs);
                ASSERT_FALSE(p.api.shown.empty()) << what;
                int before = p.OnScreen();
                uint32_t drawnAt = p.api.shown.back().first;
                p.engine->SetSpeedIndex(c.to);
                const uint32_t changedAt = p.clock.NowMs();
                p.api.shown.clear();
                p.Run(60000, 6);
                ASSERT_GE(p.api.shown.size(), 3u) << what;
                const int passed = lumivo::ReverseKeyFramesPassed(c.to);
                const double factor = lumivo::SpeedFactor(c.to);
                for (size_t i = 0; i < p.api.shown.size(); ++i) {
                    // The newest key picture before the one on screen, then as many more as the speed passes over.
                    const int want = ((before - 1) / kGroup - passed) * kGroup;
                    if (want < 0)
                        break;  // the recording's start: its first picture comes sooner
                    const auto [at, number] = p.api.shown[i];
                    EXPECT_EQ(number, want) << what << ", picture " << i << " after " << before;
                    const double stepMs = (before - want) * 1000.0 / kFps / factor;
                    const double due = std::max(drawnAt + stepMs, double(i == 0 ? changedAt : drawnAt));
                    EXPECT_NEAR(double(at), due, 3.5) << what << ", picture " << i << " after " << before;
                    before = number;
                    drawnAt = at;
                }
            }
        }
    }
}
