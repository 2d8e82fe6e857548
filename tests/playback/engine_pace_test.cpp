// Speeds and single steps on built recordings of both header layouts, with
// and without sound, on the engine's clock: the recording time that passes
// on screen against the wall time, and the pictures each step shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "engine_harness.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kFps = 10;
constexpr int kKeyInterval = 5;

// Video frames numbered from 0 in their payloads, a key frame every five;
// with sound, an 800-byte audio frame after every video frame (as a camera
// writing 100 ms sound blocks at 10 frames a second does).
std::vector<RecFrame> Frames(int seconds, bool sound) { return NumberedClip(seconds, kFps, kKeyInterval, sound); }

class Recordings {
public:
    static const std::string& Path(int format, bool sound) {
        static Recordings all;
        return all.paths_[{format, sound}];
    }

private:
    Recordings() {
        // 64x for a dozen seconds each way needs some 800 s of recording.
        for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
            for (bool sound : {false, true}) {
                const std::string path = dir_.File(std::string(LayoutName(format)) + (sound ? "-sound" : "") + ".dat");
                EXPECT_TRUE(WriteRecording(path, format, Frames(800, sound)));
                paths_[{format, sound}] = path;
            }
        }
    }
    TempDir dir_;
    std::map<std::pair<int, bool>, std::string> paths_;
};

struct SpeedRun {
    double mean = 0;  // over the whole run
    double low = 0;   // slowest and fastest window
    double high = 0;
    size_t windows = 0;
};

// Plays a recording at a speed the way the playback thread does (a render
// turn every millisecond or so) and measures the recording seconds shown per wall
// second, between the first and the last picture of every window of ten
// seconds (eight pictures at the slow speeds) that starts at a picture early
// in the run.
// With a first speed, plays two seconds at it before changing to the speed measured.
SpeedRun MeasureSpeed(int format, bool sound, int speedIndex, bool backwards, int firstSpeed = -1) {
    lumivo::ManualClock clock{5000};
    lumivo::SetClock(&clock);
    auto loader = MakeLoader(format);
    EXPECT_TRUE(loader->Open(Recordings::Path(format, sound)));
    if (backwards)
        loader->ReserveFrameData();  // start at the end
    TimedMediaApi api;
    FakeVideoWindow window;
    SpeedRun out;
    {
        CLumivo engine(&window, MakeFrameSource(loader.get()), api);
        if (!backwards) {
            // The fast speeds are chosen while playing: from the first picture
            // at 1x (the frames fast play reads are then video frames).
            engine.SetPlayState(PLAY_STATE_PLAY);
            for (int turn = 0; turn < 1000 && api.shown.empty(); ++turn) {
                clock.Advance(1);
                engine.ForwardRender();
            }
            api.shown.clear();
        }
        if (firstSpeed >= 0) {
            engine.SetSpeedIndex(firstSpeed);
            engine.SetPlayState(backwards ? PLAY_STATE_REVERSE : PLAY_STATE_PLAY);
            for (uint32_t until = clock.NowMs() + 2000; clock.NowMs() != until;) {
                clock.Advance(1);
                if (engine.ReverseRender() == -1)
                    engine.ForwardRender();
            }
            api.shown.clear();
        }
        engine.SetSpeedIndex(speedIndex);
        engine.SetPlayState(backwards ? PLAY_STATE_REVERSE : PLAY_STATE_PLAY);
        const double factor = lumivo::SpeedFactor(speedIndex);
        // Slow speeds show few pictures in 10 s: their windows hold at least eight.
        const uint32_t frameMs = uint32_t(1000 / kFps / factor);
        const uint32_t windowMs = std::max<uint32_t>(10000, 8 * frameMs);
        const uint32_t startsMs = std::max<uint32_t>(2000, 2 * frameMs);
        const uint32_t start = clock.NowMs();
        const uint32_t runMs = windowMs + startsMs + frameMs;
        // The thread's turns come 1 to 3 ms apart, as a sleep of 1 ms does on a busy machine.
        for (uint32_t turn = 0; clock.NowMs() - start < runMs && !engine.IsEndOfFile(); ++turn) {
            clock.Advance(1 + turn * 7 % 3);
            if (engine.ReverseRender() == -1)
                engine.ForwardRender();
        }
        const auto& s = api.shown;
        auto speedBetween = [&](size_t a, size_t b) {
            return std::abs(s[b].second - s[a].second) / double(kFps) / ((s[b].first - s[a].first) / 1000.0);
        };
        if (s.size() >= 2) {
            out.mean = speedBetween(0, s.size() - 1);
            out.low = out.high = out.mean;  // a run too short for a whole window
            for (size_t i = 0; i < s.size() && s[i].first - start <= startsMs; ++i) {
                size_t j = i;
                while (j + 1 < s.size() && s[j + 1].first - s[i].first <= windowMs)
                    ++j;
                if (j == i || s[j].first - s[i].first < windowMs / 2)
                    continue;
                const double v = speedBetween(i, j);
                out.low = out.windows == 0 ? v : std::min(out.low, v);
                out.high = out.windows == 0 ? v : std::max(out.high, v);
                ++out.windows;
            }
        }
    }
    lumivo::SetClock(nullptr);
    return out;
}

}  // namespace

// Every label, forwards and backwards, both layouts, with and without
// sound: the recording time shown advances at the label's factor, within
// 2 % over any ten seconds.
TEST(PlaySpeed, RecordingTimeAdvancesAtTheLabelsFactor) {
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (bool sound : {false, true}) {
            for (bool backwards : {false, true}) {
                for (int index = 0; index < lumivo::kSpeedCount; ++index) {
                    const SpeedRun r = MeasureSpeed(format, sound, index, backwards);
                    const double factor = lumivo::SpeedFactor(index);
                    std::printf("%-8s %-5s %-8s %-7s -> %8.4f x (windows %.4f to %.4f)\n", LayoutName(format),
                                sound ? "sound" : "-", backwards ? "backward" : "forward",
                                lumivo::SpeedText(index).c_str(), r.mean, r.low, r.high);
                    const std::string what = std::string(LayoutName(format)) + (sound ? " sound " : " ") +
                                             (backwards ? "backward " : "forward ") + lumivo::SpeedText(index);
                    EXPECT_GT(r.windows, 0u) << what;
                    EXPECT_GE(r.low, 0.98 * factor) << what;
                    EXPECT_LE(r.high, 1.02 * factor) << what;
                }
            }
        }
    }
}

// A speed changed while playing holds from the change on: the pictures
// already queued by reverse play at 1x are shown at 2x too.
TEST(PlaySpeed, ChangedWhilePlaying) {
    struct Case {
        bool backwards;
        int from, to;
    } cases[] = {{true, 0, 1}, {true, 1, 3}, {true, 3, 0}, {true, 6, 8}, {false, 1, 2}, {false, 4, 6}, {false, 6, 3}};
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (bool sound : {false, true}) {
            for (const Case& c : cases) {
                const SpeedRun r = MeasureSpeed(format, sound, c.to, c.backwards, c.from);
                const double factor = lumivo::SpeedFactor(c.to);
                const std::string what = std::string(LayoutName(format)) + (sound ? " sound" : "") +
                                         (c.backwards ? " backward " : " forward ") + lumivo::SpeedText(c.from) +
                                         " to " + lumivo::SpeedText(c.to);
                EXPECT_GT(r.windows, 0u) << what;
                EXPECT_GE(r.low, 0.98 * factor) << what;
                EXPECT_LE(r.high, 1.02 * factor) << what;
            }
        }
    }
}

namespace {

class FrameSteps : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        lumivo::SetClock(&clock);
        const int format = GetParam();
        const std::string path = dir.File("1.dat");
        ASSERT_TRUE(WriteRecording(path, format, Frames(4, true)));
        loader = MakeLoader(format);
        ASSERT_TRUE(loader->Open(path));
        engine = std::make_unique<CLumivo>(&window, MakeFrameSource(loader.get()), api);
    }
    void TearDown() override {
        engine.reset();
        lumivo::SetClock(nullptr);
    }
    // One press of Next Frame or Previous Frame, rendered as the playback
    // thread renders it, a few milliseconds after the last one: turn by turn
    // until the step is done (reverse play may decode a group over a few
    // turns before it shows the step).
    void Press(int state) {
        engine->SetPlayState(state);
        for (int turn = 0; turn < 100 && engine->GetPlayState() == state; ++turn) {
            clock.Advance(3);
            if (engine->ReverseRender() == -1)
                engine->ForwardRender();
            engine->FinishStep();
        }
        ASSERT_EQ(engine->GetPlayState(), PLAY_STATE_PAUSE);
    }
    std::vector<int> Presses(int state, int n) {
        const size_t before = api.shown.size();
        for (int i = 0; i < n; ++i)
            Press(state);
        const std::vector<int> all = api.Numbers();
        return std::vector<int>(all.begin() + long(before), all.end());
    }

    TempDir dir;
    lumivo::ManualClock clock{5000};
    TimedMediaApi api;
    FakeVideoWindow window;
    std::unique_ptr<CSDCardLoader> loader;
    std::unique_ptr<CLumivo> engine;
};

std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1)
        out.push_back(n);
    return out;
}

}  // namespace

// Steps forward, back and forward again over audio frames and key frames:
// each press shows one picture, the neighbour of the one on screen.
TEST_P(FrameSteps, EachPressShowsTheNeighbouringPicture) {
    EXPECT_EQ(Presses(PLAY_STATE_STEP_FORWARD, 26), Range(0, 25));
    EXPECT_EQ(Presses(PLAY_STATE_STEP_BACKWARD, 9), Range(24, 16));
    EXPECT_EQ(Presses(PLAY_STATE_STEP_FORWARD, 9), Range(17, 25));
    EXPECT_EQ(Presses(PLAY_STATE_STEP_BACKWARD, 2), Range(24, 23));
    EXPECT_EQ(Presses(PLAY_STATE_STEP_FORWARD, 1), Range(24, 24));
}

// Paused after play at 1x, the first step back shows the picture before
// the one on screen.
TEST_P(FrameSteps, StepsAfterPlayGoOnFromThePictureShown) {
    engine->SetPlayState(PLAY_STATE_PLAY);
    for (int turn = 0; turn < 100000 && (api.shown.empty() || api.shown.back().second < 17); ++turn) {
        clock.Advance(1);
        engine->ForwardRender();
    }
    ASSERT_EQ(api.shown.back().second, 17);
    engine->SetPlayState(PLAY_STATE_PAUSE);
    EXPECT_EQ(Presses(PLAY_STATE_STEP_BACKWARD, 4), Range(16, 13));
    EXPECT_EQ(Presses(PLAY_STATE_STEP_FORWARD, 6), Range(14, 19));
    EXPECT_EQ(Presses(PLAY_STATE_STEP_BACKWARD, 1), Range(18, 18));
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameSteps, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300");
                         });

namespace {

// A fake media library that notes the clock at every sound record handed to it.
class SoundTimesApi : public TimedMediaApi {
public:
    std::vector<uint32_t> sounds;
    int MediaDecodeAudio(HMEDIA h, const BYTE* data, int len, int codec) override {
        sounds.push_back(lumivo::TimeGetTime());
        return TimedMediaApi::MediaDecodeAudio(h, data, len, codec);
    }
};

// 60 s of sound records only, ten 100 ms blocks a second, from the first
// (`firstSecondRecords` in the first second: a recording that starts
// within a second).
std::string SoundOnlyRecording(const TempDir& dir, int format, int firstSecondRecords) {
    std::vector<RecFrame> frames;
    const LocalSeconds start = LocalTime(2024, 3, 5, 14, 30, 0);
    for (int i = kFps - firstSecondRecords; i < 60 * kFps; ++i) {
        RecFrame a;
        a.audio = true;
        a.time = start + i / kFps;
        a.codec = REC_AUDIO_G711;
        a.payload = DummyPayload(TOVRA_AUDIO_BYTES, uint32_t(i));
        frames.push_back(std::move(a));
    }
    const std::string path = dir.File(std::to_string(format) + "-" + std::to_string(firstSecondRecords) + ".dat");
    EXPECT_TRUE(WriteRecording(path, format, frames));
    return path;
}

}  // namespace

// A recording of sound records only plays at the label's pace from its
// first record, both layouts: at 1x the recording time moves a second a
// second and every record reaches the sound renderer in time and no sooner
// than its 20 blocks can hold; at the other labels the time moves at their
// factor.
TEST(PlaySpeed, SoundRecordsOnlyGoAtTheLabelsPace) {
    TempDir dir;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (int firstSecond : {kFps, 3}) {
            const std::string path = SoundOnlyRecording(dir, format, firstSecond);
            for (int speed : {0, 1, 7, 8, 10, 13}) {
                const std::string what = std::string(LayoutName(format)) + " " + lumivo::SpeedText(speed) + ", " +
                                         std::to_string(firstSecond) + " records in the first second";
                lumivo::ManualClock clock{5000};
                ClockInUse useClock(&clock);
                auto loader = MakeLoader(format);
                ASSERT_TRUE(loader->Open(path));
                SoundTimesApi api;
                FakeVideoWindow window;
                CLumivo engine(&window, MakeFrameSource(loader.get()), api);
                const double factor = lumivo::SpeedFactor(speed);
                // Ten seconds, or at the slow speeds four seconds of recording.
                const uint32_t runMs = uint32_t(std::max(10000.0, 4000 / factor));
                engine.SetSpeedIndex(speed);
                engine.SetPlayState(PLAY_STATE_PLAY);
                const uint32_t start = clock.NowMs();
                LocalSeconds first = -1, second = -1;
                uint32_t firstAt = 0, lastAt = 0;
                for (uint32_t turn = 0; clock.NowMs() - start < runMs && !engine.IsEndOfFile(); ++turn) {
                    clock.Advance(1 + turn * 7 % 3);
                    const LocalSeconds t = engine.ForwardRender();
                    if (t == -1)
                        continue;
                    if (first < 0)
                        first = t;
                    if (t > second) {
                        second = t;
                        lastAt = clock.NowMs();
                        if (firstAt == 0 && t > first)
                            firstAt = lastAt;
                    }
                }
                ASSERT_GT(lastAt, firstAt) << what;
                const double v = double(second - first - 1) / ((lastAt - firstAt) / 1000.0);
                EXPECT_NEAR(v, factor, 0.02 * factor) << what << ": " << second - first << " s in " << runMs << " ms";
                if (lumivo::PlaysSound(speed)) {
                    // 100 ms of sound each; the renderer holds 2 s of them.
                    int early = 0, late = 0, firstEarly = -1, firstLate = -1;
                    for (size_t i = 0; i < api.sounds.size(); ++i) {
                        const double due = start + double(i) * 100;
                        if (api.sounds[i] + 1900 < due && early++ == 0)
                            firstEarly = int(i);
                        if (api.sounds[i] > due + 150 && late++ == 0)
                            firstLate = int(i);
                    }
                    EXPECT_EQ(early, 0) << what << ": sound records handed over sooner than the renderer holds, from "
                                        << firstEarly;
                    EXPECT_EQ(late, 0) << what << ": sound records handed over late, from " << firstLate;
                    EXPECT_GE(api.sounds.size(), size_t(runMs / 100 - 2)) << what;
                }
            }
        }
    }
}
