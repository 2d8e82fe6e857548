// Reverse play of a full-HD H.264 recording with 30-frame groups through the
// real media library, beside forward play of the same recording: pictures
// drawn per second (paced at 1x, and flat out with pacing defeated) and the
// peak resident memory of each run. "after 1st" is the rate once the first
// group is on screen: reverse play must decode a whole group before it can
// show the group's newest picture. The reverse start is then set against
// plain libavcodec decoding the same group on one thread: the time until
// reverse play draws its first picture, from a fresh engine at the end of the
// recording, beside the time that decoding alone takes (warm: in this
// process after the playbacks), and the first start of a fresh process
// beside a fresh process decoding and converting the group to BGRA (cold).
//
// Last, rows for long groups and large pictures (1920x1080 in groups of 60,
// 3840x2160 in groups of 30 and of 250) and for 1920x1080 with B-frames
// (IBBP in groups of 30, whole and cut one NAL unit a record), and for field pictures (352x288
// and 720x576 IBBP, every frame two fields, each field a record): pictures per second at 1x and flat
// out beside forward play of the same recording, decodes per picture shown,
// peak memory beside forward play, the longest turn (the playback thread
// holds the panel's and the engine's locks through each) and, at 1x, how
// evenly the pictures come: the 95th percentile of the distance between the
// times from one picture to the next and the frame interval, and the longest
// time from one picture to the next after the first, in frame intervals.
//
//   bench_reverse_play [seconds=10] [stream.h264]
//   bench_reverse_play --shapes    (the long-group and field rows alone)
//   bench_reverse_play --fields    (the field row alone)
//   bench_reverse_play --heavy [seconds]    (the rows of a 1080p stream at about 30 Mbit/s alone)
//   bench_reverse_play --shape width height group seconds [bframes [nal]]    (one such row; nal: cut one
//                                                                             NAL unit a record)
// Without a stream, one is made with the ffmpeg command-line tool.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/EnginePlay.h"
#include "media/MediaObject.h"
#include "playback/Lumivo.h"
#include "recording/SDCardLoaderMirex.h"
#include "support/FakeVideoWindow.h"

namespace {

using bench::CountingApi;
using bench::kFps;
using bench::kGroup;
using bench::kHeight;
using bench::kWidth;
using bench::RushingClock;

long ReadStatusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

// Starts a fresh peak: the allocator hands back what earlier runs freed, and
// the kernel forgets the high-water mark of the resident set.
void ResetPeak() {
    malloc_trim(0);
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

struct Result {
    long drawn = 0;
    double seconds = 0;
    double firstMs = 0;     // until the first picture
    double steadyRate = 0;  // pictures per second after the first group
    long peakMb = 0;
    double longestGapMs = 0;  // paced: the longest time from one picture to the next after the first
    long longestGapAt = 0;    // the picture after it (1 the second shown)
    double laterGapMs = 0;    // the same from the second picture on: past the first decode
    long laterGapAt = 0;
};

// Opens the recording as the panel does for the direction played.
void OpenToPlay(CSDCardLoaderMirex& loader, const std::string& path, bool reverse) {
    if (!loader.Open(path)) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    if (reverse)
        loader.ReserveFrameData();
}

// The playback thread's turns until the recording ends; the seconds they
// took from *start, and the longest turn (the panel holds its lock and the
// engine's through each) in *longestMs.
double PlayToTheEnd(CLumivo& engine, bool reverse, bool paced, bench::Clock::time_point* start,
                    double* longestMs = nullptr) {
    engine.SetPlayState(reverse ? PLAY_STATE_REVERSE : PLAY_STATE_PLAY);
    const auto t0 = *start = bench::Clock::now();
    double longest = 0;
    while (!engine.IsEndOfFile() && engine.GetPlayState() != PLAY_STATE_STOP) {
        const auto turn = bench::Clock::now();
        if (engine.ReverseRender() == -1)
            engine.ForwardRender();
        longest = std::max(longest, bench::Seconds(turn) * 1e3);
        if (paced)
            lumivo::SystemClock().SleepMs(1);  // the playback thread's turn
    }
    if (longestMs)
        *longestMs = longest;
    return bench::Seconds(t0);
}

Result Play(const std::string& path, bool reverse, bool paced) {
    // Every engine of a run before this one is gone: the render slots count from the first again.
    ResetRenderSlotsForTest();
    ResetPeak();
    RushingClock rushing;
    if (!paced)
        lumivo::SetClock(&rushing);
    Result res;
    {
        testsupport::FakeVideoWindow window(kWidth / 2, kHeight / 2);
        CountingApi api(lumivo::RealMediaApi());
        CSDCardLoaderMirex loader;
        OpenToPlay(loader, path, reverse);
        CLumivo engine(&window, MakeFrameSource(&loader), api);
        api.noteTimes = paced;
        bench::Clock::time_point t0;
        res.seconds = PlayToTheEnd(engine, reverse, paced, &t0);
        res.drawn = api.drawn;
        for (size_t i = 1; i < api.times.size(); ++i) {
            const double gap = bench::Seconds(api.times[i - 1], api.times[i]) * 1e3;
            if (gap > res.longestGapMs) {
                res.longestGapMs = gap;
                res.longestGapAt = long(i);
            }
            if (i >= 2 && gap > res.laterGapMs) {
                res.laterGapMs = gap;
                res.laterGapAt = long(i);
            }
        }
        if (api.drawn > kGroup) {
            res.firstMs = bench::Seconds(t0, api.first) * 1e3;
            res.steadyRate = (api.drawn - kGroup) / bench::Seconds(api.afterGroup, api.last);
        }
    }
    res.peakMb = ReadStatusKb("VmHWM") / 1024;
    lumivo::SetClock(nullptr);
    return res;
}

// Seconds from a fresh engine's reverse start at the end of the recording
// until its first picture is drawn, pacing defeated; with again, the same for
// a second start after the recording was opened once more in that engine.
double ReverseStartSeconds(const std::string& path, bool again = false) {
    // Every engine of a run before this one is gone: the render slots count from the first again.
    ResetRenderSlotsForTest();
    RushingClock rushing;
    lumivo::SetClock(&rushing);
    double seconds = 0;
    {
        testsupport::FakeVideoWindow window(kWidth / 2, kHeight / 2);
        CountingApi api(lumivo::RealMediaApi());
        CSDCardLoaderMirex loader;
        auto open = [&] {
            if (!loader.Open(path)) {
                std::fprintf(stderr, "cannot open %s\n", path.c_str());
                std::exit(1);
            }
            loader.ReserveFrameData();
        };
        open();
        CLumivo engine(&window, MakeFrameSource(&loader), api);
        auto start = [&] {
            api.drawn = 0;
            const auto t0 = bench::Clock::now();
            engine.SetPlayState(PLAY_STATE_REVERSE);
            while (api.drawn == 0 && !engine.IsEndOfFile())
                engine.ReverseRender();
            return bench::Seconds(t0, api.first);
        };
        seconds = start();
        if (again) {
            // As the panel opens a recording.
            engine.SetPlayState(PLAY_STATE_IDLE);
            open();
            engine.ResetCurrentFrame();
            engine.ClearFrameQueues();
            engine.ClearEndOfFile();
            engine.SetOpenRecording(path);
            seconds = start();
        }
    }
    lumivo::SetClock(nullptr);
    return seconds;
}

// The newest group of the recording: the one reverse play decodes first.
std::vector<std::vector<uint8_t>> NewestGroup(const std::vector<std::vector<uint8_t>>& aus) {
    const size_t frames = aus.size() / kFps * kFps;
    return bench::PaddedCopies(std::vector<std::vector<uint8_t>>(aus.begin() + long(frames - kGroup),
                                                                 aus.begin() + long(frames)),
                               AV_INPUT_BUFFER_PADDING_SIZE);
}

// One fresh process of this program: "--cold-start rec" times the first
// reverse start, "--cold-reference stream" plain decoding with BGRA conversion
// of the newest group; the milliseconds on standard output.
double ColdRunMs(const char* mode, const std::string& file) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return -1;
    exe[n] = 0;
    const std::string cmd = std::string("'") + exe + "' " + mode + " '" + file + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return -1;
    double ms = -1;
    if (std::fscanf(p, "%lf", &ms) != 1)
        ms = -1;
    pclose(p);
    return ms;
}

int ColdChild(const std::string& mode, const std::string& file) {
    if (mode == "--cold-start") {
        MediaInitialize();
        const double s = ReverseStartSeconds(file);
        MediaUninitialize();
        std::printf("%.3f\n", s * 1e3);
        return 0;
    }
    const auto group = NewestGroup(testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(file)));
    std::printf("%.3f\n", bench::PlainSeconds(group, true, false, nullptr) * 1e3);
    return 0;
}

// The media library behind a seam that also counts the video decodes.
class DecodeCountingApi : public CountingApi {
public:
    using CountingApi::CountingApi;
    long decodes = 0;
    int MediaDecodeVideoInto(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index,
                             BYTE* pic, int capacity, int* size) override {
        ++decodes;
        return CountingApi::MediaDecodeVideoInto(h, d, len, w, ht, type, codec, index, pic, capacity, size);
    }
    int MediaRunDecodeVideo(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index,
                            BYTE* pic, int capacity, int* size) override {
        ++decodes;
        return CountingApi::MediaRunDecodeVideo(h, d, len, w, ht, type, codec, index, pic, capacity, size);
    }
    int MediaDecodeVideoTagged(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index,
                               uint32_t tag, BYTE* pic, int capacity, int* size, uint32_t* picTag,
                               BOOL* held) override {
        ++decodes;
        return CountingApi::MediaDecodeVideoTagged(h, d, len, w, ht, type, codec, index, tag, pic, capacity, size,
                                                   picTag, held);
    }
    int MediaRunDecodeVideoShown(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index,
                                 BYTE* pic, int capacity, int* size, int* shown) override {
        ++decodes;
        return CountingApi::MediaRunDecodeVideoShown(h, d, len, w, ht, type, codec, index, pic, capacity, size, shown);
    }
};

struct Shape {
    int width, height, group, seconds;
    int bframes = 0;  // between references
    testsupport::H264Cut cut = testsupport::H264Cut::WholeUnit;
    // A field-coded stream of tests/data (every frame two fields, each its
    // own access unit), repeated to the seconds, in place of one made here.
    const char* fieldStream = nullptr;
    int fps = kFps;  // as the camera writes them
};

// The frames of a field-coded stream: its access units two a frame,
// repeated to the count.
std::vector<std::vector<uint8_t>> FieldFrames(const std::string& file, size_t count) {
    const auto once = testsupport::JoinFieldPairs(testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(file)));
    std::vector<std::vector<uint8_t>> frames;
    while (!once.empty() && frames.size() < count)
        frames.insert(frames.end(), once.begin(), once.begin() + long(std::min(once.size(), count - frames.size())));
    return frames;
}

// A recording of the shape made with the ffmpeg command-line tool, a sound
// record after every picture as cameras write them.
std::string MakeShapedRecording(const std::string& dir, const Shape& shape) {
    const std::string name = std::to_string(shape.width) + "x" + std::to_string(shape.height) + "_g" +
                             std::to_string(shape.group) + "_bf" + std::to_string(shape.bframes) + "_cut" +
                             std::to_string(int(shape.cut));
    const std::string stream = shape.fieldStream ? testsupport::DataDir() + "/" + shape.fieldStream
                                                 : dir + "/" + name + ".h264";
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=%dx%d:rate=%d:duration=%d "
                  "-c:v libx264 -preset veryfast -g %d -pix_fmt yuv420p "
                  "%saud=1:keyint=%d:min-keyint=%d:scenecut=0 -crf 26 -f h264 '%s'",
                  shape.width, shape.height, kFps, shape.seconds, shape.group,
                  bench::BFrameOptions(shape.bframes).c_str(), shape.group, shape.group, stream.c_str());
    if (!shape.fieldStream && std::system(cmd) != 0) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        std::exit(1);
    }
    const auto aus = shape.fieldStream ? FieldFrames(stream, size_t(shape.seconds * shape.fps))
                                       : testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(stream));
    testsupport::ClipSpec clip = testsupport::H264Clip(testsupport::LocalTime(2024, 3, 5, 10, 0, 0),
                                                       int(aus.size()) / shape.fps, shape.fps, shape.group, shape.width,
                                                       shape.height, aus);
    clip.audio = true;
    clip.audioPerSecond = shape.fps;
    clip.cut = shape.cut;
    clip.keysFromStream = shape.cut != testsupport::H264Cut::WholeUnit;
    const std::string rec = dir + "/" + name + ".dat";
    testsupport::WriteRecording(rec, RECORDING_FORMAT_MIREX, testsupport::MakeClip(clip));
    return rec;
}

struct ShapedResult {
    long drawn = 0;
    long decodes = 0;
    double seconds = 0;
    double firstMs = 0;     // until the first picture
    double steadyRate = 0;  // pictures per second from the first picture on
    long peakMb = 0;
    double longestTurnMs = 0;
    // How far the times between pictures lie from the frame interval: the
    // 95th percentile, in ms.
    double spreadMs = 0;
    double longestGapMs = 0;  // from one picture to the next, after the first
};

double SpreadMs(const std::vector<bench::Clock::time_point>& times, int fps) {
    std::vector<double> off;
    for (size_t i = 1; i < times.size(); ++i)
        off.push_back(std::abs(bench::Seconds(times[i - 1], times[i]) * 1e3 - 1000.0 / fps));
    if (off.empty())
        return 0;
    std::sort(off.begin(), off.end());
    return off[std::min(off.size() - 1, off.size() * 95 / 100)];
}

ShapedResult PlayShaped(const std::string& path, bool reverse, bool paced, int fps) {
    // Every engine of a run before this one is gone: the render slots count from the first again.
    ResetRenderSlotsForTest();
    ResetPeak();
    RushingClock rushing;
    if (!paced)
        lumivo::SetClock(&rushing);
    ShapedResult res;
    {
        testsupport::FakeVideoWindow window(960, 540);
        DecodeCountingApi api(lumivo::RealMediaApi());
        CSDCardLoaderMirex loader;
        OpenToPlay(loader, path, reverse);
        CLumivo engine(&window, MakeFrameSource(&loader), api);
        api.noteTimes = paced;
        bench::Clock::time_point t0;
        res.seconds = PlayToTheEnd(engine, reverse, paced, &t0, &res.longestTurnMs);
        res.drawn = api.drawn;
        res.decodes = api.decodes;
        res.spreadMs = SpreadMs(api.times, fps);
        for (size_t i = 1; i < api.times.size(); ++i)
            res.longestGapMs = std::max(res.longestGapMs, bench::Seconds(api.times[i - 1], api.times[i]) * 1e3);
        if (api.drawn > 0)
            res.firstMs = bench::Seconds(t0, api.first) * 1e3;
        if (api.drawn > 1)
            res.steadyRate = (api.drawn - 1) / bench::Seconds(api.first, api.last);
    }
    res.peakMb = ReadStatusKb("VmHWM") / 1024;
    lumivo::SetClock(nullptr);
    return res;
}

void ShapedRows(const std::string& dir, const std::vector<Shape>& only = {}) {
    std::vector<Shape> shapes = {{1920, 1080, 60, 10},
                                 {3840, 2160, 30, 4},
                                 {3840, 2160, 250, 17},
                                 {1920, 1080, 30, 10, 2},
                                 {1920, 1080, 30, 10, 2, testsupport::H264Cut::EachNalFirstKey},
                                 {352, 288, 25, 10, 2, testsupport::H264Cut::EachFieldFirstKey,
                                  "h264_paff_b2_352x288.h264", 25},
                                 {720, 576, 25, 10, 2, testsupport::H264Cut::EachFieldFirstKey,
                                  "h264_paff_b2_720x576.h264", 25}};
    if (!only.empty())
        shapes = only;
    for (const Shape& shape : shapes) {
        const std::string rec = MakeShapedRecording(dir, shape);
        bench::PrintHeader((std::to_string(shape.width) + "x" + std::to_string(shape.height) + " H.264 in groups of " +
                            std::to_string(shape.group) +
                            (shape.bframes > 0 ? " with " + std::to_string(shape.bframes) + " B-frames between references" : "") +
                            (shape.cut != testsupport::H264Cut::WholeUnit ? std::string(", ") + testsupport::H264CutName(shape.cut) : "") +
                            (shape.fieldStream ? ", field pictures (two fields a frame)" : "") +
                            ", " + std::to_string(shape.seconds * shape.fps) +
                            " pictures at " + std::to_string(shape.fps) + " fps, a sound record after each; reference: "
                            "forward play of the same recording")
                               .c_str());
        std::printf("%-18s %8s %8s %10s %9s %9s %9s %8s %9s %9s %9s\n", "run", "pictures", "seconds", "pictures/s",
                    "after 1st", "decodes/p", "first ms", "peak MB", "turn ms", "spread ms", "gap ms");
        ShapedResult rows[4];
        const char* names[4] = {"forward 1x", "reverse 1x", "forward flat out", "reverse flat out"};
        for (int i = 0; i < 4; ++i) {
            rows[i] = PlayShaped(rec, i % 2 == 1, i < 2, shape.fps);
            std::printf("%-18s %8ld %8.2f %10.1f %9.1f %9.2f %9.0f %8ld %9.0f", names[i], rows[i].drawn,
                        rows[i].seconds, rows[i].drawn / rows[i].seconds, rows[i].steadyRate,
                        rows[i].drawn > 0 ? double(rows[i].decodes) / rows[i].drawn : 0, rows[i].firstMs,
                        rows[i].peakMb, rows[i].longestTurnMs);
            if (i < 2)
                std::printf(" %9.1f %9.0f", rows[i].spreadMs, rows[i].longestGapMs);
            std::printf("\n");
        }
        auto rate = [](const ShapedResult& r) { return r.drawn / r.seconds; };
        std::printf("reverse at 1x: %ld of %ld pictures shown, longest gap after the first %.1f frame intervals "
                    "(goal 2 or less; forward %.1f)\n",
                    rows[1].drawn, rows[0].drawn, rows[1].longestGapMs * shape.fps / 1000.0,
                    rows[0].longestGapMs * shape.fps / 1000.0);
        std::printf("reverse / forward at 1x: %.2f pictures/s ratio (goal 0.95 or more; %.2f from the first picture "
                    "on), %.2f memory ratio\n",
                    rate(rows[1]) / rate(rows[0]), rows[1].steadyRate / rows[0].steadyRate,
                    double(rows[1].peakMb) / double(rows[0].peakMb));
        std::printf("reverse / forward flat out: %.2f pictures/s ratio, %.2f memory ratio\n",
                    rate(rows[3]) / rate(rows[2]), double(rows[3].peakMb) / double(rows[2].peakMb));
    }
}

// Forward and reverse play of the recording, at 1x and flat out.
void PlayRows(const std::string& rec, long frames, const char* what) {
    std::printf("%dx%d H.264%s, %ld frames in groups of %d at %d fps (pacing allows %.1f fps at 1x); reference: "
                "forward play (pictures/s ratio = forward time / reverse time per picture, above 1: reverse is faster; "
                "memory ratio = reverse / forward peak); longest gap: from one picture to the next after the first, "
                "at 1x (a frame interval is %.1f ms), and from the second picture on; where a gap falls in its "
                "group of the picture order (0: the picture after it opens a group as shown)\n",
                kWidth, kHeight, what, frames, kGroup, kFps, 1000.0 / (1000 / kFps + 1), 1000.0 / kFps);
    std::printf("%-18s %8s %8s %10s %9s %9s %8s %11s\n", "run", "pictures", "seconds", "pictures/s", "after 1st",
                "first ms", "peak MB", "longest gap");
    Result rows[4];
    const char* names[4] = {"forward 1x", "reverse 1x", "forward flat out", "reverse flat out"};
    for (int i = 0; i < 4; ++i) {
        rows[i] = Play(rec, i % 2 == 1, i < 2);
        std::printf("%-18s %8ld %8.2f %10.1f %9.1f %9.0f %8ld", names[i], rows[i].drawn, rows[i].seconds,
                    rows[i].drawn / rows[i].seconds, rows[i].steadyRate, rows[i].firstMs, rows[i].peakMb);
        if (i < 2)
            std::printf(" %8.0f ms before picture %ld; from the second on %.0f ms before picture %ld (at %ld in its "
                        "group)",
                        rows[i].longestGapMs, rows[i].longestGapAt + 1, rows[i].laterGapMs, rows[i].laterGapAt + 1,
                        rows[i].laterGapAt % kGroup);
        std::printf("\n");
    }
    auto rate = [](const Result& r) { return r.drawn / r.seconds; };
    std::printf("reverse / forward at 1x: %.2f pictures/s ratio (%.2f after the first group), %.2f memory ratio, "
                "longest gap %.1f frame intervals (from the second picture on: reverse %.1f, forward %.1f)\n",
                rate(rows[1]) / rate(rows[0]), rows[1].steadyRate / rows[0].steadyRate,
                double(rows[1].peakMb) / double(rows[0].peakMb), rows[1].longestGapMs * kFps / 1000.0,
                rows[1].laterGapMs * kFps / 1000.0, rows[0].laterGapMs * kFps / 1000.0);
    std::printf("reverse / forward flat out: %.2f pictures/s ratio, %.2f memory ratio\n",
                rate(rows[3]) / rate(rows[2]), double(rows[3].peakMb) / double(rows[2].peakMb));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]).rfind("--cold-", 0) == 0)
        return ColdChild(argv[1], argv[2]);
    if (argc >= 2 && std::string(argv[1]) == "--heavy") {
        // The heavy stream's rows alone.
        testsupport::TempDir heavyDir;
        const std::string heavy = bench::MakeHeavyStream(heavyDir.path(), argc > 2 ? std::max(2, std::atoi(argv[2])) : 10);
        const std::string rec = heavyDir.File("1.dat");
        const long frames =
            bench::WriteH264Recording(rec, testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(heavy)));
        MediaInitialize();
        PlayRows(rec, frames, " at about 30 Mbit/s");
        MediaUninitialize();
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--shapes") {
        testsupport::TempDir shapesDir;
        MediaInitialize();
        ShapedRows(shapesDir.path());
        MediaUninitialize();
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--fields") {
        testsupport::TempDir shapesDir;
        MediaInitialize();
        ShapedRows(shapesDir.path(), {{352, 288, 25, 10, 2, testsupport::H264Cut::EachFieldFirstKey,
                                       "h264_paff_b2_352x288.h264", 25},
                                      {720, 576, 25, 10, 2, testsupport::H264Cut::EachFieldFirstKey,
                                       "h264_paff_b2_720x576.h264", 25}});
        MediaUninitialize();
        return 0;
    }
    if ((argc >= 6 && argc <= 8) && std::string(argv[1]) == "--shape") {
        testsupport::TempDir shapesDir;
        MediaInitialize();
        ShapedRows(shapesDir.path(), {{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                       argc >= 7 ? std::atoi(argv[6]) : 0,
                                       argc == 8 && std::string(argv[7]) == "nal" ? testsupport::H264Cut::EachNalFirstKey
                                                                                  : testsupport::H264Cut::WholeUnit}});
        MediaUninitialize();
        return 0;
    }
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    testsupport::TempDir dir;
    const std::string stream = argc > 2 ? argv[2] : bench::MakeStream(dir.path(), seconds);
    const auto aus = testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(stream));
    if (aus.size() < size_t(kGroup)) {
        std::fprintf(stderr, "too few access units in %s\n", stream.c_str());
        return 1;
    }
    const std::string rec = dir.File("1.dat");
    const long frames = bench::WriteH264Recording(rec, aus);

    // Cold first: each run a fresh process, before this one has warmed anything.
    constexpr int kTrials = 5;
    std::vector<double> coldOurs, coldPlain;
    for (int i = 0; i < kTrials; ++i) {
        coldOurs.push_back(ColdRunMs("--cold-start", rec));
        coldPlain.push_back(ColdRunMs("--cold-reference", stream));
    }
    std::sort(coldOurs.begin(), coldOurs.end());
    std::sort(coldPlain.begin(), coldPlain.end());

    MediaInitialize();
    PlayRows(rec, frames, "");
    {
        // The heavy stream: a group's start must not stop the pictures.
        const std::string heavy = bench::MakeHeavyStream(dir.path(), seconds);
        const std::string heavyRec = dir.File("2.dat");
        PlayRows(heavyRec, bench::WriteH264Recording(heavyRec, testsupport::SplitH264AccessUnits(
                                                                   testsupport::ReadFileBytes(heavy))),
                 " at about 30 Mbit/s");
    }

    const auto group = NewestGroup(aus);
    std::vector<double> ours, again, plain;
    int pictures = 0;
    for (int i = 0; i < kTrials; ++i) {
        ours.push_back(ReverseStartSeconds(rec));
        again.push_back(ReverseStartSeconds(rec, true));
        plain.push_back(bench::PlainSeconds(group, false, false, &pictures));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(again.begin(), again.end());
    std::sort(plain.begin(), plain.end());
    bench::PrintHeader("first reverse picture from the end of the recording, median of 5");
    std::printf("warm (after the playbacks above, in this process): ours %.0f ms (%.0f-%.0f), plain libavcodec decode "
                "of its group (%d pictures, one thread) %.0f ms (%.0f-%.0f), ratio %.2f (goal 0.5 or more)\n",
                ours[kTrials / 2] * 1e3, ours.front() * 1e3, ours.back() * 1e3, pictures, plain[kTrials / 2] * 1e3,
                plain.front() * 1e3, plain.back() * 1e3, plain[kTrials / 2] / ours[kTrials / 2]);
    std::printf("again (a second start in the same engine, the recording opened once more): ours %.0f ms (%.0f-%.0f), "
                "ratio %.2f against the same plain decode\n",
                again[kTrials / 2] * 1e3, again.front() * 1e3, again.back() * 1e3, plain[kTrials / 2] / again[kTrials / 2]);
    std::printf("cold (each a fresh process): ours %.0f ms (%.0f-%.0f), plain libavcodec decode and BGRA conversion of "
                "its group %.0f ms (%.0f-%.0f), ratio %.2f (goal 0.33 or more)\n",
                coldOurs[kTrials / 2], coldOurs.front(), coldOurs.back(), coldPlain[kTrials / 2], coldPlain.front(),
                coldPlain.back(), coldPlain[kTrials / 2] / coldOurs[kTrials / 2]);
    ShapedRows(dir.path());

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory of the whole run: %ld MB\n", usage.ru_maxrss / 1024);
    MediaUninitialize();
    return 0;
}
