#pragma once
// What the playback benchmarks share: a full-HD H.264 recording made with the
// ffmpeg command-line tool, the real media library behind a counting seam, a
// clock that never makes pacing wait, and the plain libavcodec work that the
// engine is set against.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <QtGui/QImage>

#include "bench/BenchUtil.h"
#include "media/Media.h"
#include "playback/MediaApi.h"
#include "platform/Clock.h"
#include "support/ForwardingMediaApi.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

namespace bench {

constexpr int kWidth = 1920, kHeight = 1080, kFps = 30, kGroup = 30;
// The video window: half the picture each way.
constexpr int kWindowWidth = kWidth / 2, kWindowHeight = kHeight / 2;

// Forwards to the media library and notes when pictures are drawn.
class CountingApi : public testsupport::ForwardingMediaApi {
public:
    explicit CountingApi(lumivo::IMediaApi& real) : ForwardingMediaApi(real) {}
    long drawn = 0;
    Clock::time_point first, afterGroup, last;
    std::vector<Clock::time_point> times;  // of every picture drawn, when noting them
    bool noteTimes = false;
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        const int s = ForwardingMediaApi::MediaDrawDecodedVideo(h, p, len, w, ht, codec);
        if (s == MEDIA_OK)
            Drawn();
        return s;
    }
    int MediaDrawKeptVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        const int s = ForwardingMediaApi::MediaDrawKeptVideo(h, p, len, w, ht, codec);
        if (s == MEDIA_OK)
            Drawn();
        return s;
    }

private:
    void Drawn() {
        const auto now = Clock::now();
        if (++drawn == 1)
            first = now;
        if (drawn == kGroup)
            afterGroup = now;
        last = now;
        if (noteTimes)
            times.push_back(now);
    }
};

// A clock that has always moved on far enough: pacing never waits.
class RushingClock : public lumivo::IClock {
public:
    uint32_t NowMs() override { return now += 100000; }
    void SleepMs(uint32_t) override {}

private:
    uint32_t now = 1;
};

// The ffmpeg options for libx264 of closed groups with that many B-frames
// between references (none: a stream without them).
inline std::string BFrameOptions(int bframes) {
    return "-bf " + std::to_string(bframes) + (bframes > 0 ? " -x264-params open-gop=0:b-adapt=0:b-pyramid=0:" : " -x264-params ");
}

// An Annex B stream of the given length in 30-frame groups, made with the
// ffmpeg command-line tool; with B-frames when bframes is above 0.
inline std::string MakeStream(const std::string& dir, int seconds, int bframes = 0) {
    const std::string out = dir + "/bench_1080p_bf" + std::to_string(bframes) + ".h264";
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=%dx%d:rate=%d:duration=%d "
                  "-c:v libx264 -preset veryfast -g %d -pix_fmt yuv420p "
                  "%saud=1:keyint=%d:min-keyint=%d:scenecut=0 -crf 26 -f h264 '%s'",
                  kWidth, kHeight, kFps, seconds, kGroup, BFrameOptions(bframes).c_str(), kGroup, kGroup, out.c_str());
    if (std::system(cmd) != 0) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        std::exit(1);
    }
    return out;
}

// A heavy stream as cameras write at their best quality: about 30 Mbit/s
// (moving noise over the pattern, the rate held by the encoder), 30-frame
// groups without B-frames.
inline std::string MakeHeavyStream(const std::string& dir, int seconds) {
    const std::string out = dir + "/bench_1080p_30mbit.h264";
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=%dx%d:rate=%d:duration=%d,"
                  "noise=alls=10:allf=t -c:v libx264 -preset veryfast -bf 0 -g %d -pix_fmt yuv420p "
                  "-x264-params aud=1:keyint=%d:min-keyint=%d:scenecut=0 -b:v 30M -maxrate 30M -bufsize 30M "
                  "-f h264 '%s'",
                  kWidth, kHeight, kFps, seconds, kGroup, kGroup, kGroup, out.c_str());
    if (std::system(cmd) != 0) {
        std::fprintf(stderr, "could not make the stream with ffmpeg\n");
        std::exit(1);
    }
    return out;
}

// A recording of the 300-byte layout holding the access units, whole seconds
// of them, cut into records as the recorder cuts them.
inline long WriteH264Recording(const std::string& path, const std::vector<std::vector<uint8_t>>& aus,
                               testsupport::H264Cut cut = testsupport::H264Cut::WholeUnit) {
    const int seconds = int(aus.size()) / kFps;
    testsupport::ClipSpec clip =
        testsupport::H264Clip(testsupport::LocalTime(2024, 3, 5, 10, 0, 0), seconds, kFps, kGroup, kWidth, kHeight, aus);
    clip.cut = cut;
    clip.keysFromStream = cut != testsupport::H264Cut::WholeUnit;
    testsupport::WriteRecording(path, RECORDING_FORMAT_MIREX, testsupport::MakeClip(clip));
    return long(seconds) * kFps;
}

// Plain libavcodec on one thread, low delay unless the stream has B-frames,
// as a user would run it; each
// picture optionally converted to BGRA into one buffer with libswscale, and
// that scaled to the window by nearest pixel as the renderer scales (QImage's
// fast scaling: far quicker than libswscale's for packed pixels).
class PlainDecoder {
public:
    PlainDecoder(bool convert, bool scale, bool lowDelay = true) : convert_(convert), scale_(scale) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx_ = avcodec_alloc_context3(codec);
        ctx_->thread_count = 1;
        if (lowDelay)
            ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(ctx_, codec, nullptr);
        pkt_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (convert_)
            bgra_.resize(size_t(kWidth) * kHeight * 4);
    }
    ~PlainDecoder() {
        sws_freeContext(toBgra_);
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&ctx_);
    }
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    // au carries AV_INPUT_BUFFER_PADDING_SIZE zero bytes after its data; nullptr drains.
    void Decode(const std::vector<uint8_t>* au) {
        if (au) {
            pkt_->data = const_cast<uint8_t*>(au->data());
            pkt_->size = int(au->size() - AV_INPUT_BUFFER_PADDING_SIZE);
            avcodec_send_packet(ctx_, pkt_);
        } else {
            avcodec_send_packet(ctx_, nullptr);
        }
        while (avcodec_receive_frame(ctx_, frame_) == 0)
            Picture();
    }
    int pictures = 0;

private:
    void Picture() {
        ++pictures;
        if (!convert_)
            return;
        const int w = frame_->width, h = frame_->height;
        toBgra_ = sws_getCachedContext(toBgra_, w, h, AVPixelFormat(frame_->format), w, h, AV_PIX_FMT_BGRA,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[1] = {bgra_.data()};
        const int dstStride[1] = {w * 4};
        sws_scale(toBgra_, frame_->data, frame_->linesize, 0, h, dst, dstStride);
        if (!scale_)
            return;
        const QImage picture(bgra_.data(), w, h, w * 4, QImage::Format_RGB32);
        window_ = picture.scaled(kWindowWidth, kWindowHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }

    bool convert_, scale_;
    AVCodecContext* ctx_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* toBgra_ = nullptr;
    std::vector<uint8_t> bgra_;
    QImage window_;
};

// Seconds plain libavcodec takes for the padded access units, and the pictures it gave.
inline double PlainSeconds(const std::vector<std::vector<uint8_t>>& padded, bool convert, bool scale,
                           int* pictures, bool lowDelay = true) {
    const auto t0 = Clock::now();
    PlainDecoder d(convert, scale, lowDelay);
    for (const auto& au : padded)
        d.Decode(&au);
    d.Decode(nullptr);
    const double seconds = Seconds(t0);
    if (pictures)
        *pictures = d.pictures;
    return seconds;
}

}  // namespace bench
