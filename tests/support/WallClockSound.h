#pragma once
// Sound against picture on the wall clock: the sound of flash-and-tone cards
// (a 1 kHz tone in the sound record after each second's first picture,
// silence in the rest) coded as cameras code it, and a recorder of what
// PulseAudio's null sink plays, each read timed on CLOCK_MONOTONIC. Used by
// the checks by hand (LUMIVO_WALL_CLOCK_CHECKS, PulseAudio with a null sink
// named "nullsink"). Header-only: it needs libavcodec, which the test
// executables link.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "recording/FrameRecord.h"

namespace testsupport {

// Milliseconds on CLOCK_MONOTONIC, the clock every figure is taken on.
inline double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// G.711 mu-law of one linear sample.
inline uint8_t MulawOf(int16_t pcm) {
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

// G.726 at 32 kbit/s, codes most significant bits first, from libavcodec's
// encoder; empty when it is missing.
inline std::vector<uint8_t> G726Of(const std::vector<int16_t>& pcm) {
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

// The sound records of a flash-and-tone recording of `seconds` seconds at ten
// pictures a second, one after each picture, 100 ms (800 samples at 8 kHz)
// each: the one after each second's first picture a 1 kHz tone, the rest
// silence. G.711 mu-law (800 bytes a record) or G.726 at 32 kbit/s (400
// bytes, one stream through the whole recording, as its state runs on).
inline std::vector<std::vector<uint8_t>> FlashToneSound(int seconds, int audioCodec) {
    std::vector<int16_t> pcm;
    for (int i = 0; i < seconds * 10; ++i)
        for (int k = 0; k < 800; ++k)
            pcm.push_back(i % 10 == 0 ? int16_t(16000 * std::sin(2 * M_PI * 1000 * k / 8000.0)) : 0);
    std::vector<std::vector<uint8_t>> records;
    if (audioCodec == REC_AUDIO_G726) {
        const std::vector<uint8_t> coded = G726Of(pcm);
        for (size_t at = 0; at + 400 <= coded.size(); at += 400)
            records.emplace_back(coded.begin() + long(at), coded.begin() + long(at + 400));
    } else {
        for (size_t at = 0; at < pcm.size(); at += 800) {
            std::vector<uint8_t> s(800);
            for (size_t k = 0; k < 800; ++k)
                s[k] = MulawOf(pcm[at + k]);
            records.push_back(std::move(s));
        }
    }
    return records;
}

// A stretch of loud sound in a recording, on the wall clock.
struct SoundRun {
    double start = 0, end = 0;  // ms
    int peak = 0;
};

// Runs of samples louder than `level`, a run going on over gaps of up to
// 5 ms (a tone's zero crossings), from the samples with their times.
inline std::vector<SoundRun> LoudRuns(const std::vector<int16_t>& samples, const std::vector<double>& times,
                                      int level) {
    std::vector<SoundRun> runs;
    for (size_t i = 0; i < samples.size(); ++i) {
        const int a = std::abs(int(samples[i]));
        if (a <= level)
            continue;
        if (runs.empty() || times[i] - runs.back().end > 5)
            runs.push_back({times[i], times[i], a});
        runs.back().end = times[i];
        runs.back().peak = std::max(runs.back().peak, a);
    }
    return runs;
}

// parec from the null sink's monitor (8 kHz, mono), each read timed on
// CLOCK_MONOTONIC as it comes.
class ParecRecorder {
public:
    ParecRecorder() {
        pipe_ = popen("parec --device=nullsink.monitor --latency-msec=5 --format=s16le --rate=8000 --channels=1 --raw 2>/dev/null",
                      "r");
        if (pipe_)
            thread_ = std::thread([this] { Run(); });
    }
    ~ParecRecorder() {
        stop_ = true;
        if (pipe_) {
            thread_.join();
            pclose(pipe_);
        }
    }
    ParecRecorder(const ParecRecorder&) = delete;
    ParecRecorder& operator=(const ParecRecorder&) = delete;
    bool ok() const { return pipe_ != nullptr; }
    // Whether any sound has come yet (parec has started).
    bool Started() {
        std::lock_guard<std::mutex> g(m_);
        return !samples_.empty();
    }
    // The samples and their times. A read comes when parec delivers it, a
    // little late at times: each sample's time is taken from the read, of
    // those within a second either side, that came soonest for its place in
    // the stream, so a late delivery does not cut a tone into pieces.
    void Snapshot(std::vector<int16_t>* samples, std::vector<double>* times) {
        std::lock_guard<std::mutex> g(m_);
        *samples = samples_;
        times->assign(samples_.size(), 0);
        const size_t window = 200;  // reads, about a second
        for (size_t k = 0; k < reads_.size(); ++k) {
            double zero = 1e300;  // when sample 0 would have been played
            for (size_t j = k > window ? k - window : 0; j < std::min(reads_.size(), k + window); ++j)
                zero = std::min(zero, reads_[j].time - double(reads_[j].end - 1) / 8.0);
            for (size_t i = k > 0 ? reads_[k - 1].end : 0; i < reads_[k].end; ++i)
                (*times)[i] = zero + double(i) / 8.0;
        }
    }
    // The tones: runs of 40 ms or more above a quarter of the loudest
    // sample recorded (the player's volume scales them).
    std::vector<SoundRun> Tones() {
        std::vector<int16_t> samples;
        std::vector<double> times;
        Snapshot(&samples, &times);
        return TonesOf(samples, times);
    }
    static std::vector<SoundRun> TonesOf(const std::vector<int16_t>& samples, const std::vector<double>& times) {
        int loudest = 0;
        for (int16_t s : samples)
            loudest = std::max(loudest, std::abs(int(s)));
        std::vector<SoundRun> tones;
        for (const SoundRun& r : LoudRuns(samples, times, std::max(loudest / 4, 300)))
            if (r.end - r.start >= 40)
                tones.push_back(r);
        return tones;
    }
    // Times at which a tone starts after at least 300 ms of quiet.
    std::vector<double> ToneStarts() {
        std::vector<double> out;
        double lastEnd = -1e9;
        for (const SoundRun& t : Tones()) {
            if (t.start - lastEnd >= 300)
                out.push_back(t.start);
            lastEnd = t.end;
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
            samples_.insert(samples_.end(), buf.begin(), buf.begin() + long(n));
            reads_.push_back({samples_.size(), t});
        }
    }
    FILE* pipe_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<int16_t> samples_;
    struct Read {
        size_t end;  // samples so far
        double time;
    };
    std::vector<Read> reads_;
};

}  // namespace testsupport
