// Intra-only 720x576 MPEG-4 stream decoded to YV12 planes: our decoder core
// beside libavcodec's mpeg4 decoder (one thread), same frames, same run.
#include <cstdio>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "media/mpeg4/Mpeg4Decoder.h"
#include "bench/BenchUtil.h"
#include "support/TestData.h"

int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : testsupport::DataDir() + "/mpeg4_intra_720x576.m4v";
    const auto frames = testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(file));
    if (frames.empty()) {
        std::fprintf(stderr, "no frames in %s\n", file.c_str());
        return 1;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 400;
    auto padded = bench::PaddedCopies(frames, AV_INPUT_BUFFER_PADDING_SIZE);

    double best[2] = {1e9, 1e9};
    long decoded[2] = {0, 0};
    for (int trial = 0; trial < 3; ++trial) {
        // ours
        {
            mpeg4::Mpeg4Decoder dec;
            if (!mpeg4::Mpeg4AllocPlanes(&dec) || !mpeg4::Mpeg4Open(&dec)) return 1;
            long n = 0;
            const auto t0 = bench::Clock::now();
            for (int r = 0; r < rounds; ++r)
                for (const auto& f : frames)
                    n += mpeg4::Mpeg4DecodeFrame(f.data(), int(f.size()), dec.context) == mpeg4::MPEG4_DECODED;
            const double s = bench::Seconds(t0);
            if (s < best[0]) best[0] = s;
            decoded[0] = n;
            mpeg4::Mpeg4Close(&dec);
        }
        // reference
        {
            const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
            AVCodecContext* c = avcodec_alloc_context3(codec);
            c->thread_count = 1;
            c->idct_algo = FF_IDCT_INT;
            c->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_LOW_DELAY;
            if (avcodec_open2(c, codec, nullptr) < 0) return 1;
            AVPacket* pkt = av_packet_alloc();
            AVFrame* fr = av_frame_alloc();
            long n = 0;
            const auto t0 = bench::Clock::now();
            for (int r = 0; r < rounds; ++r)
                for (size_t i = 0; i < frames.size(); ++i) {
                    pkt->data = padded[i].data();
                    pkt->size = int(frames[i].size());
                    if (avcodec_send_packet(c, pkt) == 0)
                        while (avcodec_receive_frame(c, fr) == 0) {
                            ++n;
                            av_frame_unref(fr);
                        }
                }
            const double s = bench::Seconds(t0);
            if (s < best[1]) best[1] = s;
            decoded[1] = n;
            av_frame_free(&fr);
            av_packet_free(&pkt);
            avcodec_free_context(&c);
        }
    }
    const double ours = decoded[0] / best[0], ref = decoded[1] / best[1];
    std::printf("MPEG-4 intra 720x576 to YV12 (%zu frames x %d rounds, best of 3)\n", frames.size(), rounds);
    std::printf("  ours:        %8.1f fps (%ld pictures)\n", ours, decoded[0]);
    std::printf("  libavcodec:  %8.1f fps (%ld pictures, one thread, integer IDCT)\n", ref, decoded[1]);
    std::printf("  ratio:       %.2fx\n", ours / ref);
    return 0;
}
