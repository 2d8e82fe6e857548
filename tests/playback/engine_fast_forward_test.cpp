// Fast forward on the real loaders, over recordings laid out as cameras
// write them and on into the next recording: every step shows a key frame,
// from wherever fast play starts, at the pace of the speed's label.
#include <gtest/gtest.h>

#include <algorithm>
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
