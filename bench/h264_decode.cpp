// H.264 to BGRA: CH264Decoder beside plain libavcodec decoding plus a
// libswscale conversion of the same stream, one thread each.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "media/H264Decoder.h"
#include "bench/BenchUtil.h"
#include "support/TestData.h"

// Times H.264 decoding to BGRA two ways over the same access units: CH264Decoder, and libavcodec
// decoding followed by a libswscale YUV420P-to-BGRA conversion, each on one thread. Width and
// height come from the command line only when both are given, otherwise 352x240. Each side runs
// once untimed before BestMs, and the times printed are per access unit; a ratio above 1 means
// ours took less time.
int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "h264_352x240.h264";
    const int w = argc > 3 ? std::atoi(argv[2]) : 352, h = argc > 3 ? std::atoi(argv[3]) : 240;
    const auto aus = testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + name));
    if (aus.empty()) {
        std::fprintf(stderr, "no access units in %s\n", name.c_str());
        return 1;
    }
    // Each packet points into a padded copy, but its size stays the unpadded length of the unit.
    auto padded = bench::PaddedCopies(aus, AV_INPUT_BUFFER_PADDING_SIZE);
    std::vector<BYTE> out(size_t(w) * h * 4), ref(size_t(w) * h * 4);
    int oursPictures = 0, refPictures = 0;

    auto runOurs = [&] {
        CH264Decoder d;
        d.Init(w, h, PIXFMT_BGRA);
        for (const auto& au : aus) {
            int len = 0;
            // Only MEDIA_OK results count, and the counter keeps adding across the warm-up and
            // every timed run, so the printed counts are totals over all runs.
            oursPictures += d.Decode(au.data(), int(au.size()), w, h, 1, 0, out.data(), &len, out.size()) == MEDIA_OK;
        }
    };
    // One conversion context serves every run; it expects the decoder to give YUV420P at w x h.
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    auto runRef = [&] {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* pkt = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        uint8_t* dst[1] = {ref.data()};
        const int dstStride[1] = {w * 4};
        for (size_t i = 0; i < aus.size(); ++i) {
            pkt->data = padded[i].data();
            pkt->size = int(aus[i].size());
            avcodec_send_packet(ctx, pkt);
            while (avcodec_receive_frame(ctx, f) == 0) {
                // Every picture overwrites the same ref buffer.
                sws_scale(sws, f->data, f->linesize, 0, h, dst, dstStride);
                ++refPictures;
            }
        }
        av_frame_free(&f);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
    };
    runOurs();
    runRef();
    double oursMs, refMs;
    bench::BestMs(runOurs, runRef, 15, 6, &oursMs, &refMs);
    oursMs /= double(aus.size());
    refMs /= double(aus.size());
    sws_freeContext(sws);
    std::printf("H.264 %dx%d to BGRA, per frame: ours %.3f ms, libavcodec + libswscale %.3f ms, ratio %.2fx "
                "(reference time / ours); pictures %d / %d\n",
                w, h, oursMs, refMs, refMs / oursMs, oursPictures, refPictures);
    return 0;
}
