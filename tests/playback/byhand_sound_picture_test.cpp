// By hand, on the wall clock (set LUMIVO_WALL_CLOCK_CHECKS, with PulseAudio
// running and SDL_AUDIODRIVER=pulseaudio): a flash-and-tone card, ten
// pictures a second, the first of each second "white", a 1 kHz tone in the
// sound record after it, played at 1x as the playback thread does (a turn a
// millisecond). The sound goes through the media library's own decoding and
// renderer to PulseAudio and is recorded back from the null sink's monitor
// with parec; the picture's time is when the engine hands it to the library.
// Prints, per second, the tone's start minus its picture's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "engine_harness.h"
#include "media/Media.h"
#include "platform/VideoWindow.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

uint8_t MulawOf(int16_t pcm) {
    constexpr int kBias = 0x84;
    int sign = (pcm >> 8) & 0x80;
    int v = sign ? -int(pcm) : int(pcm);
    v = std::min(v, 32635) + kBias;
    int exponent = 7;
    for (int mask = 0x4000; (v & mask) == 0 && exponent > 0; mask >>= 1)
        --exponent;
    const int mantissa = (v >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | (exponent << 4) | mantissa));
}

// G.726 at 32 kbit/s, codes most significant bits first, from libavcodec's encoder.
std::vector<uint8_t> G726Of(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ADPCM_G726);
    if (!codec)
        return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 8000;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    ctx->bit_rate = 32000;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    const int per = ctx->frame_size > 0 ? ctx->frame_size : 800;
    for (size_t at = 0; at < pcm.size(); at += size_t(per)) {
        frame->nb_samples = int(std::min<size_t>(size_t(per), pcm.size() - at));
        frame->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&frame->ch_layout, 1);
        frame->sample_rate = 8000;
        av_frame_get_buffer(frame, 0);
        std::memcpy(frame->data[0], pcm.data() + at, size_t(frame->nb_samples) * 2);
        avcodec_send_frame(ctx, frame);
        av_frame_unref(frame);
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            out.insert(out.end(), pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

class NullWindow : public lumivo::IVideoWindow {
public:
    void GetClientSize(int* w, int* h) const override {
        *w = 176;
        *h = 144;
    }
    void Present(const uint8_t*, int, int, int) override {}
};

// Pictures noted on the wall clock; sound through a real media object.
class WallApi : public FakeMediaApi {
public:
    WallApi() {
        ::MediaInitialize();
        real_ = ::MediaCreate(&window_, &window_);
        ::MediaSetVolume(real_, 100);
    }
    ~WallApi() override {
        ::MediaDestroy(real_);
        ::MediaUninitialize();
    }
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) override {
        if (pixels && len >= 4) {
            int32_t n = 0;
            std::memcpy(&n, pixels, 4);
            if (n % 10 == 0) {
                std::lock_guard<std::mutex> g(m_);
                white.push_back({NowMs(), phase});
            }
        }
        return FakeMediaApi::MediaDrawDecodedVideo(h, pixels, len, width, height, codec);
    }
    int MediaDecodeAudio(HMEDIA, const BYTE* data, int len, int codec) override {
        return ::MediaDecodeAudio(real_, data, len, codec);
    }
    int MediaOpenAudio(HMEDIA, int codec) override { return ::MediaOpenAudio(real_, codec); }
    int MediaResetAudio(HMEDIA, BOOL silence) override { return ::MediaResetAudio(real_, silence); }
    struct White {
        double ms;
        std::string phase;
    };
    std::vector<White> Whites() {
        std::lock_guard<std::mutex> g(m_);
        return white;
    }
    void SetPhase(const std::string& p) {
        std::lock_guard<std::mutex> g(m_);
        phase = p;
    }

private:
    NullWindow window_;
    HMEDIA real_ = 0;
    std::mutex m_;
    std::vector<White> white;
    std::string phase;
};

// parec from the null sink's monitor: each read's samples timed by when it came.
class Recorder {
public:
    Recorder() {
        pipe_ = popen("parec --device=nullsink.monitor --latency-msec=5 --format=s16le --rate=8000 --channels=1 --raw",
                      "r");
        if (pipe_)
            thread_ = std::thread([this] { Run(); });
    }
    ~Recorder() {
        stop_ = true;
        if (pipe_) {
            thread_.join();
            pclose(pipe_);
        }
    }
    bool ok() const { return pipe_ != nullptr; }
    // Times at which a tone starts after at least 300 ms of quiet.
    std::vector<double> ToneStarts() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<double> out;
        double quietSince = -1e9;
        bool inTone = false;
        for (size_t i = 0; i < samples_.size(); ++i) {
            const bool loud = std::abs(int(samples_[i])) > 3000;
            if (loud && !inTone && times_[i] - quietSince >= 300)
                out.push_back(times_[i]);
            if (loud) {
                inTone = true;
                quietSince = times_[i];
            } else if (times_[i] - quietSince > 30) {
                inTone = false;
            }
        }
        return out;
    }

private:
    void Run() {
        std::vector<int16_t> buf(40);  // 5 ms
        while (!stop_) {
            const size_t n = fread(buf.data(), 2, buf.size(), pipe_);
            const double t = NowMs();
            if (n == 0)
                break;
            std::lock_guard<std::mutex> g(m_);
            for (size_t i = 0; i < n; ++i) {
                samples_.push_back(buf[i]);
                times_.push_back(t - double(n - 1 - i) / 8.0);
            }
        }
    }
    FILE* pipe_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<int16_t> samples_;
    std::vector<double> times_;
};

}  // namespace

namespace {

// Two recordings of a card, one after the other in time: G.711 in the
// 176-byte layout (800-byte records) or G.726 in the 300-byte layout
// (400-byte records), each record 100 ms.
std::vector<std::string> WriteCard(const TempDir& dir, bool g726, int seconds) {
    std::vector<std::string> paths;
    for (int part = 0; part < 2; ++part) {
        ClipSpec clip;
        clip.start = LocalTime(2024, 3, 5, 14, 30, 0) + part * seconds;
        clip.seconds = seconds;
        clip.fps = 10;
        clip.keyInterval = 10;
        clip.audio = true;
        clip.audioPerSecond = 10;
        clip.audioCodec = g726 ? REC_AUDIO_G726 : REC_AUDIO_G711;
        std::vector<int16_t> pcm;
        for (int i = 0; i < seconds * 10; ++i) {
            std::vector<uint8_t> p(64, 0);
            std::memcpy(p.data(), &i, 4);
            clip.video.push_back(std::move(p));
            for (int k = 0; k < 800; ++k)
                pcm.push_back(i % 10 == 0 ? int16_t(16000 * std::sin(2 * M_PI * 1000 * k / 8000.0)) : 0);
        }
        if (g726) {
            const std::vector<uint8_t> coded = G726Of(pcm);
            clip.sound = SplitBlocks(coded, 400);
        } else {
            for (size_t at = 0; at < pcm.size(); at += 800) {
                std::vector<uint8_t> s(800);
                for (size_t k = 0; k < 800; ++k)
                    s[k] = MulawOf(pcm[at + k]);
                clip.sound.push_back(std::move(s));
            }
        }
        const std::string path = dir.File((g726 ? "g726_" : "g711_") + std::to_string(part) + ".dat");
        EXPECT_TRUE(WriteRecording(path, g726 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA, MakeClip(clip)));
        paths.push_back(path);
    }
    return paths;
}

}  // namespace

TEST(ByHandSound, ToneMinusPictureOnTheWallClock) {
    if (std::getenv("LUMIVO_WALL_CLOCK_CHECKS") == nullptr)
        GTEST_SKIP() << "a wall-clock check: set LUMIVO_WALL_CLOCK_CHECKS, with PulseAudio and a null sink";
    lumivo::SetClock(nullptr);
    TempDir dir;
    constexpr int kSeconds = 11;
    for (bool g726 : {false, true}) {
        const std::vector<std::string> paths = WriteCard(dir, g726, kSeconds);
        const int format = g726 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA;
        Recorder rec;
        ASSERT_TRUE(rec.ok());
        std::unique_ptr<CSDCardLoader> loader = MakeLoader(format);
        ASSERT_TRUE(loader->Open(paths[0]));
        // A search: the card from its third second.
        std::tm t{};
        SecondsToCalendar(LocalTime(2024, 3, 5, 14, 30, 2), &t);
        loader->SeekSearchTime(t);
        WallApi api;
        testsupport::FakeVideoWindow window(176, 144);
        CLumivo engine(&window, MakeFrameSource(loader.get()), api);
        engine.SetOpenRecording(paths[0]);
        engine.SetRecordingAudioCodec(g726 ? REC_AUDIO_G726 : REC_AUDIO_G711);
        bool moved = false;
        auto play = [&](double ms) {
            const double until = NowMs() + ms;
            while (NowMs() < until) {
                engine.ForwardRender();
                if (engine.IsEndOfFile() && !moved) {
                    // As the panel goes on into the next recording.
                    moved = true;
                    api.SetPhase("into the next recording");
                    engine.ResetCurrentFrame();
                    engine.ClearEndOfFile();
                    loader = MakeLoader(format);
                    EXPECT_TRUE(loader->Open(paths[1]));
                    engine.SetFrameSource(MakeFrameSource(loader.get()));
                    engine.SetOpenRecording(paths[1]);
                    engine.SetRecordingAudioCodec(g726 ? REC_AUDIO_G726 : REC_AUDIO_G711);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        api.SetPhase("Search, then Play");
        engine.SetPlayState(PLAY_STATE_PLAY);
        play(2600);
        engine.SetPlayState(PLAY_STATE_PAUSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        api.SetPhase("Pause, then Play");
        engine.SetPlayState(PLAY_STATE_PLAY);
        play(1500);
        api.SetPhase("x4");
        engine.SetSpeedIndex(2);
        play(500);
        api.SetPhase(moved ? "into the next recording" : "x4, then x1");
        engine.SetSpeedIndex(0);
        play(7000);
        engine.SetPlayState(PLAY_STATE_PAUSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::vector<double> tones = rec.ToneStarts();
        std::vector<double> diffs;
        std::printf("%s card\n", g726 ? "G.726 300-byte" : "G.711 176-byte");
        const std::vector<WallApi::White> whites = api.Whites();
        for (const WallApi::White& w : whites) {
            if (w.phase == "x4")
                continue;  // no sound at x4
            double best = 1e9;
            for (double tone : tones)
                if (std::abs(tone - w.ms) < std::abs(best))
                    best = tone - w.ms;
            if (std::abs(best) < 400) {
                diffs.push_back(best);
                std::printf("  %-26s white picture at %6.0f ms: tone %+4.0f ms\n", w.phase.c_str(),
                            w.ms - whites.front().ms, best);
            } else {
                std::printf("  %-26s white picture at %6.0f ms: no tone within 400 ms\n", w.phase.c_str(),
                            w.ms - whites.front().ms);
            }
        }
        ASSERT_FALSE(diffs.empty());
        std::sort(diffs.begin(), diffs.end());
        std::printf("  tone minus picture: %zu seconds, from %+.0f to %+.0f ms, median %+.0f ms\n", diffs.size(),
                    diffs.front(), diffs.back(), diffs[diffs.size() / 2]);
    }
}
