// Fast forward on the real loaders, over recordings laid out as cameras
// write them and on into the next recording: every step shows a key frame,
// from wherever fast play starts, at the pace of the speed's label; and
// where key frames are far apart or missing, the time still moves at that
// pace in short steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "engine_harness.h"
#include "playback/PlayState.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kFps = 10;
constexpr int kFiles = 3;
constexpr int kFileSeconds = 20;
constexpr int kFileFrames = kFps * kFileSeconds;

struct Layout {
    int format;
    int sound;  // audio frames after every picture
    int group;  // a key frame every `group` pictures
};

std::string Describe(const Layout& l) {
    static const char* const kSound[] = {"V", "V A", "V A A"};
    return std::string(LayoutName(l.format)) + " " + kSound[l.sound] + " groups of " + std::to_string(l.group);
}

// One recording of a series: its pictures numbered on from the files before
// it in their payloads, each followed by `sound` 100 ms sound blocks.
std::vector<RecFrame> File(const Layout& l, int file) {
    ClipSpec clip;
    clip.start = LocalTime(2024, 3, 5, 14, 30, 0) + file * kFileSeconds;
    clip.seconds = kFileSeconds;
    clip.fps = kFps;
    clip.keyInterval = l.group;
    clip.audio = l.sound > 0;
    clip.audioPerSecond = kFps;
    clip.codec = REC_VIDEO_H264;
    clip.width = 16;
    clip.height = 16;
    for (int i = 0; i < kFileFrames; ++i) {
        std::vector<uint8_t> p(32, 0);
        const int n = file * kFileFrames + i;
        std::memcpy(p.data(), &n, 4);
        clip.video.push_back(p);
    }
    std::vector<RecFrame> out;
    for (const RecFrame& f : MakeClip(clip)) {
        out.push_back(f);
        if (f.audio && l.sound == 2)
            out.push_back(f);
    }
    return out;
}

const std::vector<std::string>& Series(const Layout& l) {
    static TempDir dir;
    static std::map<std::tuple<int, int, int>, std::vector<std::string>> all;
    auto& paths = all[{l.format, l.sound, l.group}];
    if (paths.empty()) {
        for (int file = 0; file < kFiles; ++file) {
            paths.push_back(dir.File(std::to_string(l.format) + "-" + std::to_string(l.sound) + "-" +
                                     std::to_string(l.group) + "-" + std::to_string(file) + ".dat"));
            EXPECT_TRUE(WriteRecording(paths.back(), l.format, File(l, file)));
        }
    }
    return paths;
}

struct FastRun {
    int before = -1;        // the picture on screen when the speed changed
    uint32_t beforeAt = 0;  // and when it was drawn
    uint32_t pressedAt = 0;
    std::vector<std::pair<uint32_t, int>> shown;  // pictures at the fast speed
    int reversePicture = -1;                      // the first picture of a reverse press after
    int decodesBeforeReversePicture = 0;
};

// Plays the series at 1x from the start of its first recording up to the
// first picture and `start` records more, then at the fast speed into the
// last recording, moving on from one recording to the next as the panel
// does in Time Search; then presses reverse.
FastRun PlayFast(const Layout& l, int speed, int start) {
    const std::vector<std::string>& paths = Series(l);
    lumivo::ManualClock clock{5000};
    ClockInUse useClock(&clock);
    auto loader = MakeLoader(l.format);
    EXPECT_TRUE(loader->Open(paths[0]));
    TimedMediaApi api;
    FakeVideoWindow window;
    FastRun out;
    {
        CLumivo engine(&window, MakeFrameSource(loader.get()), api);
        engine.SetOpenRecording(paths[0]);
        size_t file = 0;
        uint32_t turn = 0;
        // One turn of the playback thread, 1 to 3 ms after the last one.
        auto render = [&] {
            clock.Advance(1 + turn++ * 7 % 3);
            LocalSeconds r = engine.ReverseRender();
            if (r == -1)
                r = engine.ForwardRender();
            if (engine.IsEndOfFile() && engine.GetPlayState() == PLAY_STATE_PLAY) {
                if (++file < paths.size() && loader->Open(paths[file])) {
                    engine.SetOpenRecording(paths[file]);
                    int audio = -1;
                    loader->ProbeFrames(&audio);
                    engine.SetRecordingAudioCodec(audio);
                    engine.ClearEndOfFile();
                } else {
                    engine.SetPlayState(PLAY_STATE_PAUSE);
                }
            }
            return r;
        };
        engine.SetPlayState(PLAY_STATE_PLAY);
        for (int reads = -1; turn < 100000 && reads < start;)
            if (render() != -1 && (reads >= 0 || !api.shown.empty()))
                ++reads;
        if (api.shown.empty())
            return out;
        out.before = api.shown.back().second;
        out.beforeAt = api.shown.back().first;
        api.shown.clear();

        engine.SetSpeedIndex(speed);
        out.pressedAt = clock.NowMs();
        const int lastFrames = (kFiles - 1) * kFileFrames + kFileFrames / 2;
        const uint32_t limit = clock.NowMs() + 2 * kFiles * kFileSeconds * 1000 / uint32_t(lumivo::SpeedFactor(speed));
        while (clock.NowMs() < limit && engine.GetPlayState() == PLAY_STATE_PLAY &&
               (api.shown.empty() || api.shown.back().second < lastFrames))
            render();
        out.shown = api.shown;

        // Reverse pressed while playing fast: at 1x.
        const size_t decodes = api.Decodes().size();
        engine.SetSpeedIndex(0);
        engine.SetPlayState(PLAY_STATE_REVERSE);
        api.shown.clear();
        for (int i = 0; i < 1000 && api.shown.empty(); ++i)
            render();
        if (!api.shown.empty())
            out.reversePicture = api.shown[0].second;
        out.decodesBeforeReversePicture = static_cast<int>(api.Decodes().size() - decodes);
    }
    return out;
}

}  // namespace

// Fast play from several starting points, over pictures with one or two
// sound blocks after each or none, in short and long groups: a picture at
// least once every key interval and k frames of recording time (k the frames
// a fast step passes over), each a key frame newer than the one before,
// also in the recordings moved on to; the recording time shown advances at
// the label's factor; and reverse pressed then starts before the picture
// on screen.
TEST(FastForward, EveryStepShowsAKeyFrameFromEveryStartingPoint) {
    std::vector<Layout> layouts;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX})
        for (int sound : {0, 1, 2})
            for (int group : {10, 30})
                layouts.push_back({format, sound, group});
    for (const Layout& l : layouts) {
        for (int speed = 2; speed <= 6; ++speed) {
            const double factor = lumivo::SpeedFactor(speed);
            const int k = lumivo::kSkipTable[speed];
            const int maxFrames = l.group + k;
            const double maxWallMs = maxFrames * 1000.0 / kFps / factor + 3;  // a turn may come 3 ms late
            double low = 1e9, high = 0;
            for (int start = 0; start <= 5; ++start) {
                const std::string what = Describe(l) + " " + lumivo::SpeedText(speed) + " from record " +
                                         std::to_string(start) + " after the first picture";
                const FastRun r = PlayFast(l, speed, start);
                if (r.before < 0 || r.shown.size() < 2) {
                    ADD_FAILURE() << what << ": " << r.shown.size() << " pictures";
                    continue;
                }
                int prev = r.before;
                uint32_t prevAt = r.pressedAt;
                std::string older, farApart, longWait, notKey;  // the pictures that are
                for (const auto& [at, n] : r.shown) {
                    const std::string pair = " " + std::to_string(prev) + "-" + std::to_string(n);
                    if (n <= prev)
                        older += pair;
                    if (n - prev > maxFrames)
                        farApart += pair;
                    if (at - prevAt > maxWallMs)
                        longWait += pair + " (" + std::to_string(at - prevAt) + " ms)";
                    if (n % kFileFrames % l.group != 0)
                        notKey += " " + std::to_string(n);
                    prev = n;
                    prevAt = at;
                }
                EXPECT_EQ(older, "") << what;
                EXPECT_EQ(farApart, "") << what;
                EXPECT_EQ(longWait, "") << what << ": at most " << maxWallMs << " ms";
                EXPECT_EQ(notKey, "") << what;
                EXPECT_GE(r.shown.back().second, (kFiles - 1) * kFileFrames) << what << ": into the last recording";
                // From the picture on screen when the speed changed.
                const auto& last = r.shown.back();
                const double v = (last.second - r.before) / double(kFps) / ((last.first - r.pressedAt) / 1000.0);
                low = std::min(low, v);
                high = std::max(high, v);
                EXPECT_NEAR(v, factor, 0.02 * factor) << what;
                EXPECT_EQ(r.reversePicture, last.second - 1) << what;
                EXPECT_LE(r.decodesBeforeReversePicture, 2 * l.group + 1) << what;
            }
            if (high > 0)
                std::printf("%-30s %-5s %8.3f to %8.3f x\n", Describe(l).c_str(), lumivo::SpeedText(speed).c_str(),
                            low, high);
        }
    }
}

namespace {

// Recordings with few key frames or none, as cameras write them at 10
// pictures a second with a sound record after every picture, and one of
// sound records only (ten 100 ms blocks a second).
enum class Sparse { OneKeyFrame, SoundOnly, KeyEvery250 };
constexpr int kSparseSeconds = 1400;  // 20 s at 64x, and the start at 1x

const char* SparseName(Sparse s) {
    switch (s) {
    case Sparse::OneKeyFrame: return "one key frame, then inter frames, sound after each";
    case Sparse::SoundOnly: return "sound records only";
    case Sparse::KeyEvery250: return "a key frame every 250 pictures, sound after each";
    }
    return "";
}

std::vector<RecFrame> SparseFrames(Sparse s) {
    const LocalSeconds start = LocalTime(2024, 3, 5, 14, 30, 0);
    if (s == Sparse::SoundOnly) {
        std::vector<RecFrame> out;
        for (int i = 0; i < kSparseSeconds * kFps; ++i) {
            RecFrame a;
            a.audio = true;
            a.time = start + i / kFps;
            a.codec = REC_AUDIO_G711;
            a.payload = DummyPayload(TOVRA_AUDIO_BYTES, uint32_t(i));
            out.push_back(std::move(a));
        }
        return out;
    }
    ClipSpec clip = H264Clip(start, kSparseSeconds, kFps, s == Sparse::OneKeyFrame ? 1 << 30 : 250, 16, 16, {});
    for (int i = 0; i < kSparseSeconds * kFps; ++i) {
        std::vector<uint8_t> p(32, 0);
        std::memcpy(p.data(), &i, 4);
        clip.video.push_back(p);
    }
    clip.audio = true;
    clip.audioPerSecond = kFps;
    return MakeClip(clip);
}

const std::string& SparsePath(Sparse s, int format) {
    static TempDir dir;
    static std::map<std::pair<int, int>, std::string> paths;
    std::string& path = paths[{int(s), format}];
    if (path.empty()) {
        path = dir.File(std::to_string(int(s)) + "-" + std::to_string(format) + ".dat");
        EXPECT_TRUE(WriteRecording(path, format, SparseFrames(s)));
    }
    return path;
}

// Counts the frames read with each render step.
struct CountingSource {
    FrameSource inner;
    int reads = 0;
    static FrameRecord* Read(void* self, int mode) {
        auto* c = static_cast<CountingSource*>(self);
        ++c->reads;
        return c->inner.invoker(&c->inner, mode);
    }
    FrameSource Source() {
        FrameSource s;
        s.read = &Read;
        s.object = this;
        s.invoker = &InvokeFrameSource;
        return s;
    }
};

struct SparseRun {
    double speed = 0;       // recording seconds per wall second
    int mostReads = 0;      // frames read by one step at most
    double longestMs = 0;   // the longest step, in real time
    std::vector<int> shown;  // pictures drawn at the fast speed
    int wallMs = 0;         // between the first and the last new second
    LocalSeconds moved = 0;  // recording time moved on in the 20 s
};

// Plays the first second at 1x, then 20 s at the speed; the recording time
// is taken at each step that reaches a new second.
SparseRun PlaySparse(Sparse s, int format, int speed) {
    lumivo::ManualClock clock{5000};
    ClockInUse useClock(&clock);
    auto loader = MakeLoader(format);
    EXPECT_TRUE(loader->Open(SparsePath(s, format)));
    CountingSource counting{MakeFrameSource(loader.get())};
    TimedMediaApi api;
    FakeVideoWindow window;
    SparseRun out;
    CLumivo engine(&window, counting.Source(), api);
    uint32_t turn = 0;
    auto render = [&] {
        clock.Advance(1 + turn++ * 7 % 3);
        counting.reads = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const LocalSeconds r = engine.ForwardRender();
        out.longestMs =
            std::max(out.longestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        out.mostReads = std::max(out.mostReads, counting.reads);
        return r;
    };
    engine.SetPlayState(PLAY_STATE_PLAY);
    for (uint32_t until = clock.NowMs() + 1000; clock.NowMs() < until;)
        render();
    api.shown.clear();
    out.mostReads = 0;
    out.longestMs = 0;
    engine.SetSpeedIndex(speed);
    const LocalSeconds atPress = engine.GetLastFrameTime();
    LocalSeconds second = -1, firstSecond = -1;
    uint32_t firstAt = 0, lastAt = 0;
    for (const uint32_t until = clock.NowMs() + 20000; clock.NowMs() < until && !engine.IsEndOfFile();) {
        const LocalSeconds t = render();
        if (t > second) {
            if (second >= 0 && firstSecond < 0) {
                firstSecond = t;
                firstAt = clock.NowMs();
            }
            second = t;
            lastAt = clock.NowMs();
        }
    }
    if (firstSecond >= 0 && lastAt > firstAt)
        out.speed = double(second - firstSecond) / ((lastAt - firstAt) / 1000.0);
    out.wallMs = int(lastAt - firstAt);
    out.moved = std::max<LocalSeconds>(second, atPress) - atPress;
    out.shown = api.Numbers();
    return out;
}

}  // namespace

// Where key frames are far apart or missing, fast play still moves the
// recording time at the label's pace, shows every key frame it reaches,
// and reads no more in one step than the speed covers in a short while.
TEST(FastForward, KeyFramesFarApartOrMissing) {
    for (Sparse s : {Sparse::OneKeyFrame, Sparse::SoundOnly, Sparse::KeyEvery250}) {
        for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
            for (int speed = 2; speed <= 6; ++speed) {
                const std::string what =
                    std::string(SparseName(s)) + ", " + LayoutName(format) + " " + lumivo::SpeedText(speed);
                const SparseRun r = PlaySparse(s, format, speed);
                const double factor = lumivo::SpeedFactor(speed);
                std::printf("%-52s %-8s %-5s %5lld s moved, %8.3f x over %5d ms, at most %4d reads and %6.2f ms a "
                            "step\n",
                            SparseName(s), LayoutName(format), lumivo::SpeedText(speed).c_str(),
                            static_cast<long long>(r.moved), r.speed, r.wallMs, r.mostReads, r.longestMs);
                EXPECT_GE(r.wallMs, 17000) << what;
                EXPECT_NEAR(r.speed, factor, 0.02 * factor) << what;
                // A step reads the records (a sound record after every
                // picture) the speed covers in a fifth of a second, or one
                // key interval where that comes within a second.
                const int perSecond = s == Sparse::SoundOnly ? kFps : 2 * kFps;
                const int keyInterval = s == Sparse::KeyEvery250 && 500 <= perSecond * factor ? 500 : 0;
                EXPECT_LE(r.mostReads, std::max(int(perSecond * factor / 5), keyInterval) + lumivo::kSkipTable[speed])
                    << what;
                std::string notKey;
                for (size_t i = 0; i < r.shown.size(); ++i)
                    if (r.shown[i] % 250 != 0 || (i > 0 && r.shown[i] != r.shown[i - 1] + 250))
                        notKey += " " + std::to_string(r.shown[i]);
                EXPECT_EQ(notKey, "") << what << ": every key frame reached, in turn";
                if (s == Sparse::KeyEvery250)
                    EXPECT_GE(r.shown.size(), size_t(20 * factor * kFps / 250) - 1) << what;
                else
                    EXPECT_TRUE(r.shown.empty()) << what;
            }
        }
    }
}
