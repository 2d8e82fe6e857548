// Reverse play of a full-HD H.264 recording with 30-frame groups through the
// real media library, beside forward play of the same recording: pictures
// drawn per second (paced at 1x, and flat out with pacing defeated) and the
// peak resident memory of each run. "after 1st" is the rate once the first
// group is on screen: reverse play must decode a whole group before it can
// show the group's newest picture. The reverse start is then set against
// plain libavcodec decoding the same group on one thread: the time until
// reverse play draws its first picture, from a fresh engine at the end of the
// recording, beside the time that decoding alone takes.
//
//   bench_reverse_play [seconds=10] [stream.h264]
// Without a stream, one is made with the ffmpeg command-line tool.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "bench/BenchUtil.h"
#include "media/Media.h"
#include "playback/Lumivo.h"
#include "playback/MediaApi.h"
#include "platform/Clock.h"
#include "recording/SDCardLoaderMirex.h"
#include "support/FakeVideoWindow.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFps = 30, kGroup = 30;

// Forwards to the media library and counts the pictures actually drawn.
class CountingApi : public lumivo::IMediaApi {
public:
    explicit CountingApi(lumivo::IMediaApi& real) : r(real) {}
    long drawn = 0;
    bench::Clock::time_point first, afterGroup, last;
    HMEDIA MediaCreate(HWND v, HWND m) override { return r.MediaCreate(v, m); }
    void MediaDestroy(HMEDIA h) override { r.MediaDestroy(h); }
    int MediaDecodeVideo(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index, BYTE** pic,
                         int* size) override {
        return r.MediaDecodeVideo(h, d, len, w, ht, type, codec, index, pic, size);
    }
    int MediaDecodeVideoInto(HMEDIA h, const BYTE* d, int len, int w, int ht, int type, int codec, int index,
                             BYTE* pic, int capacity, int* size) override {
        return r.MediaDecodeVideoInto(h, d, len, w, ht, type, codec, index, pic, capacity, size);
    }
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        const int s = r.MediaDrawDecodedVideo(h, p, len, w, ht, codec);
        if (s == MEDIA_OK) {
            const auto now = bench::Clock::now();
            if (++drawn == 1)
                first = now;
            if (drawn == kGroup)
                afterGroup = now;
            last = now;
        }
        return s;
    }
    void MediaShowLastVideo(HMEDIA h) override { r.MediaShowLastVideo(h); }
    void MediaFillVideo(HMEDIA h, COLORREF c) override { r.MediaFillVideo(h, c); }
    void MediaSetDisplayRect(HMEDIA h, RECT rc) override { r.MediaSetDisplayRect(h, rc); }
    void MediaSetDrawFromMemory(HMEDIA h, BOOL on) override { r.MediaSetDrawFromMemory(h, on); }
    void MediaSetVolume(HMEDIA h, int v) override { r.MediaSetVolume(h, v); }
    int MediaGetVolume(HMEDIA h) override { return r.MediaGetVolume(h); }
    void MediaSetDeinterlace(HMEDIA h, BOOL on) override { r.MediaSetDeinterlace(h, on); }
    OsdId MediaAddOsdText(HMEDIA h, const char* t, int y, BOOL vis) override { return r.MediaAddOsdText(h, t, y, vis); }
    OsdId MediaSetOsdText(HMEDIA h, OsdId id, const char* t, BOOL vis, int x, int y, int w, int ht,
                          COLORREF c) override {
        return r.MediaSetOsdText(h, id, t, vis, x, y, w, ht, c);
    }
    void MediaRemoveOsd(HMEDIA h, OsdId id) override { r.MediaRemoveOsd(h, id); }
    int MediaDecodeAudio(HMEDIA h, const BYTE* d, int len, int codec) override {
        return r.MediaDecodeAudio(h, d, len, codec);
    }
    int MediaGetSnapshot(HMEDIA h, BYTE** bmp) override { return r.MediaGetSnapshot(h, bmp); }
    void MediaFreeBuffer(BYTE* b) override { r.MediaFreeBuffer(b); }

private:
    lumivo::IMediaApi& r;
};

// A clock that has always moved on far enough: pacing never waits.
class RushingClock : public lumivo::IClock {
public:
    uint32_t NowMs() override { return now += 100000; }
    void SleepMs(uint32_t) override {}

private:
    uint32_t now = 1;
};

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
};

Result Play(const std::string& path, bool reverse, bool paced) {
    ResetPeak();
    RushingClock rushing;
    if (!paced)
        lumivo::SetClock(&rushing);
    Result res;
    {
        testsupport::FakeVideoWindow window(kWidth / 2, kHeight / 2);
        CountingApi api(lumivo::RealMediaApi());
        CSDCardLoaderMirex loader;
        if (!loader.Open(path)) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        if (reverse)
            loader.ReserveFrameData();
        CLumivo engine(&window, MakeFrameSource(&loader), api);
        engine.SetFileFormat(RECORDING_FORMAT_MIREX);
        engine.SetPlayState(reverse ? PLAY_STATE_REVERSE : PLAY_STATE_PLAY);
        const auto t0 = bench::Clock::now();
        while (!engine.IsEndOfFile() && engine.GetPlayState() != PLAY_STATE_STOP) {
            if (engine.ReverseRender() == -1)
                engine.ForwardRender();
            if (paced)
                lumivo::SystemClock().SleepMs(1);  // the playback thread's turn
        }
        res.seconds = bench::Seconds(t0);
        res.drawn = api.drawn;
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
// until its first picture is drawn, pacing defeated.
double ReverseStartSeconds(const std::string& path) {
    RushingClock rushing;
    lumivo::SetClock(&rushing);
    double seconds = 0;
    {
        testsupport::FakeVideoWindow window(kWidth / 2, kHeight / 2);
        CountingApi api(lumivo::RealMediaApi());
        CSDCardLoaderMirex loader;
        if (!loader.Open(path)) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        loader.ReserveFrameData();
        CLumivo engine(&window, MakeFrameSource(&loader), api);
        engine.SetFileFormat(RECORDING_FORMAT_MIREX);
        const auto t0 = bench::Clock::now();
        engine.SetPlayState(PLAY_STATE_REVERSE);
        while (api.drawn == 0 && !engine.IsEndOfFile())
            engine.ReverseRender();
        seconds = bench::Seconds(t0, api.first);
    }
    lumivo::SetClock(nullptr);
    return seconds;
}

// Seconds plain libavcodec takes to decode the access units, one thread.
double PlainDecodeSeconds(const std::vector<std::vector<uint8_t>>& aus, int* pictures) {
    const auto padded = bench::PaddedCopies(aus, AV_INPUT_BUFFER_PADDING_SIZE);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    *pictures = 0;
    const auto t0 = bench::Clock::now();
    for (const auto& au : padded) {
        pkt->data = const_cast<uint8_t*>(au.data());
        pkt->size = int(au.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, f) == 0)
            ++*pictures;
    }
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, f) == 0)
        ++*pictures;
    const double seconds = bench::Seconds(t0);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return seconds;
}

std::string MakeStream(const std::string& dir, int seconds) {
    const std::string out = dir + "/bench_1080p.h264";
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=%dx%d:rate=%d:duration=%d "
                  "-c:v libx264 -preset veryfast -bf 0 -g %d -pix_fmt yuv420p "
                  "-x264-params aud=1:keyint=%d:min-keyint=%d:scenecut=0 -crf 26 -f h264 '%s'",
                  kWidth, kHeight, kFps, seconds, kGroup, kGroup, kGroup, out.c_str());
    if (std::system(cmd) != 0) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        std::exit(1);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    testsupport::TempDir dir;
    const std::string stream = argc > 2 ? argv[2] : MakeStream(dir.path(), seconds);
    const auto aus = testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(stream));
    if (aus.size() < size_t(kGroup)) {
        std::fprintf(stderr, "too few access units in %s\n", stream.c_str());
        return 1;
    }
    testsupport::ClipSpec clip;
    clip.start = testsupport::LocalTime(2024, 3, 5, 10, 0, 0);
    clip.seconds = int(aus.size()) / kFps;
    clip.fps = kFps;
    clip.keyInterval = kGroup;
    clip.codec = REC_VIDEO_H264;
    clip.width = kWidth;
    clip.height = kHeight;
    clip.video = aus;
    const std::string rec = dir.File("1.dat");
    testsupport::WriteRecording(rec, RECORDING_FORMAT_MIREX, testsupport::MakeClip(clip));
    const long frames = long(clip.seconds) * kFps;

    MediaInitialize();
    std::printf("%dx%d H.264, %ld frames in groups of %d at %d fps (pacing allows %.1f fps at 1x); reference: forward "
                "play (pictures/s ratio = forward time / reverse time per picture, above 1: reverse is faster; memory "
                "ratio = reverse / forward peak)\n",
                kWidth, kHeight, frames, kGroup, kFps, 1000.0 / (1000 / kFps + 1));
    std::printf("%-18s %8s %8s %10s %9s %9s %8s\n", "run", "pictures", "seconds", "pictures/s", "after 1st", "first ms",
                "peak MB");
    Result rows[4];
    const char* names[4] = {"forward 1x", "reverse 1x", "forward flat out", "reverse flat out"};
    for (int i = 0; i < 4; ++i) {
        rows[i] = Play(rec, i % 2 == 1, i < 2);
        std::printf("%-18s %8ld %8.2f %10.1f %9.1f %9.0f %8ld\n", names[i], rows[i].drawn, rows[i].seconds,
                    rows[i].drawn / rows[i].seconds, rows[i].steadyRate, rows[i].firstMs, rows[i].peakMb);
    }
    auto rate = [](const Result& r) { return r.drawn / r.seconds; };
    std::printf("reverse / forward at 1x: %.2f pictures/s ratio (%.2f after the first group), %.2f memory ratio\n",
                rate(rows[1]) / rate(rows[0]), rows[1].steadyRate / rows[0].steadyRate,
                double(rows[1].peakMb) / double(rows[0].peakMb));
    std::printf("reverse / forward flat out: %.2f pictures/s ratio, %.2f memory ratio\n",
                rate(rows[3]) / rate(rows[2]), double(rows[3].peakMb) / double(rows[2].peakMb));

    // The group reverse play decodes first: the newest one.
    const std::vector<std::vector<uint8_t>> group(aus.begin() + (frames - kGroup), aus.begin() + frames);
    constexpr int kTrials = 5;
    std::vector<double> ours, plain;
    int pictures = 0;
    for (int i = 0; i < kTrials; ++i) {
        ours.push_back(ReverseStartSeconds(rec));
        plain.push_back(PlainDecodeSeconds(group, &pictures));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(plain.begin(), plain.end());
    const double oursS = ours[kTrials / 2], plainS = plain[kTrials / 2];
    std::printf("reverse start (median of %d): first reverse picture %.0f ms, plain libavcodec decode of its group "
                "(%d pictures, one thread) %.0f ms, ratio %.2f (decode time / our time, goal 0.33 or more)\n",
                kTrials, oursS * 1e3, pictures, plainS * 1e3, plainS / oursS);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory of the whole run: %ld MB\n", usage.ru_maxrss / 1024);
    MediaUninitialize();
    return 0;
}
