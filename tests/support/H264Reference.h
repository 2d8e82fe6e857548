#pragma once
// libavcodec's own pictures of an H.264 stream, the reference the decoders
// and the engine are checked against: one thread, default settings, drained
// at the end, in display order.
//
// Fed whole access units one a packet, or the records a recorder cut them
// into (records): then a packet may hold part of a picture (a slice of
// several, parameter sets alone), which libavcodec takes as chunks of the
// stream.
#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/WinTypes.h"

namespace testsupport {

struct ReferencePicture {
    int w = 0, h = 0;
    std::vector<BYTE> y, u, v;  // tight planes, chroma (w + 1) / 2 wide
    int unit = -1;              // the access unit (or record) it came from: of its first slice
};

inline std::vector<ReferencePicture> DecodeH264Reference(const std::vector<std::vector<uint8_t>>& aus,
                                                         bool records = false) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    if (records)
        ctx->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    std::vector<ReferencePicture> pics;
    if (avcodec_open2(ctx, codec, nullptr) != 0) {
        avcodec_free_context(&ctx);
        return pics;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    auto take = [&] {
        while (avcodec_receive_frame(ctx, f) == 0) {
            ReferencePicture p;
            p.w = f->width, p.h = f->height;
            p.unit = int(f->pts);
            const int cw = (p.w + 1) / 2, ch = (p.h + 1) / 2;
            for (int r = 0; r < p.h; ++r)
                p.y.insert(p.y.end(), f->data[0] + r * f->linesize[0], f->data[0] + r * f->linesize[0] + p.w);
            for (int r = 0; r < ch; ++r) {
                p.u.insert(p.u.end(), f->data[1] + r * f->linesize[1], f->data[1] + r * f->linesize[1] + cw);
                p.v.insert(p.v.end(), f->data[2] + r * f->linesize[2], f->data[2] + r * f->linesize[2] + cw);
            }
            pics.push_back(std::move(p));
        }
    };
    for (size_t i = 0; i < aus.size(); ++i) {
        std::vector<uint8_t> padded(aus[i].size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::copy(aus[i].begin(), aus[i].end(), padded.begin());
        pkt->data = padded.data();
        pkt->size = int(aus[i].size());
        pkt->pts = int64_t(i);
        avcodec_send_packet(ctx, pkt);
        take();
    }
    avcodec_send_packet(ctx, nullptr);
    take();
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return pics;
}

}  // namespace testsupport
