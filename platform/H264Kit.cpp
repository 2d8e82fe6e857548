#include "platform/H264Kit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include "media/ColorConvert.h"
#include "media/MediaTypes.h"

namespace {

// An access unit larger than this is not a camera frame; the kit stops taking bytes.
constexpr size_t kMaxAccessUnit = 64u << 20;

int PixelFormatForFourCC(uint32_t fourcc) {
    switch (fourcc) {
    case FOURCC_R555: return PIXFMT_R555;
    case FOURCC_R565: return PIXFMT_R565;
    case FOURCC_BGR3: return PIXFMT_BGR3;
    case FOURCC_BGR4: return PIXFMT_BGR4;
    case FOURCC_BGRA: return PIXFMT_BGRA;
    case FOURCC_YV12: return PIXFMT_YV12;
    default: return PIXFMT_NONE;
    }
}

int BytesPerPixel(int pixelFormat) {
    switch (pixelFormat) {
    case PIXFMT_R555:
    case PIXFMT_R565: return 2;
    case PIXFMT_BGR3: return 3;
    case PIXFMT_BGR4:
    case PIXFMT_BGRA: return 4;
    default: return 0;
    }
}

// Whether rows-1 strides plus one row of rowBytes fit into capacity.
bool Fits(int rows, int32_t stride, size_t rowBytes, size_t capacity) {
    if (rows < 1 || stride < 0 || static_cast<size_t>(stride) < rowBytes) return false;
    const unsigned long long need =
        static_cast<unsigned long long>(rows - 1) * static_cast<unsigned long long>(stride) + rowBytes;
    return need <= capacity;
}

struct Planes {
    const BYTE* y;
    const BYTE* u;
    const BYTE* v;
    int yStride;
    int uvStride;
};

// Packed or planar write of a YV12 picture (chroma (w + 1) / 2 x (h + 1) / 2)
// into planes described by a FourCC; checks every bound first.
uint32_t WriteYv12Picture(const Planes& src, int w, int h, int pixelFormat, BYTE* const plane[3],
                          const int32_t stride[3], const size_t planeBytes[3]) {
    if (pixelFormat == PIXFMT_YV12) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        if (!plane[0] || !plane[1] || !plane[2]) return H264_ERR_PARAM;
        if (!Fits(h, stride[0], size_t(w), planeBytes[0]) || !Fits(ch, stride[1], size_t(cw), planeBytes[1]) ||
            !Fits(ch, stride[2], size_t(cw), planeBytes[2]))
            return H264_ERR_SIZE;
        for (int r = 0; r < h; ++r)
            std::memcpy(plane[0] + ptrdiff_t(r) * stride[0], src.y + ptrdiff_t(r) * src.yStride, size_t(w));
        for (int r = 0; r < ch; ++r) {
            std::memcpy(plane[1] + ptrdiff_t(r) * stride[1], src.v + ptrdiff_t(r) * src.uvStride, size_t(cw));
            std::memcpy(plane[2] + ptrdiff_t(r) * stride[2], src.u + ptrdiff_t(r) * src.uvStride, size_t(cw));
        }
        return H264_OK;
    }
    const int bpp = BytesPerPixel(pixelFormat);
    if (bpp == 0) return H264_ERR_FORMAT;
    if (!plane[0]) return H264_ERR_PARAM;
    if (!Fits(h, stride[0], size_t(w) * size_t(bpp), planeBytes[0])) return H264_ERR_SIZE;
    Yv12ToPixelFormat(pixelFormat, plane[0], stride[0], src.y, src.u, src.v, src.yStride, src.uvStride, w, h);
    return H264_OK;
}

// Rows blended with their neighbours: every odd row but the last becomes the
// mean of the rows above and below.
void BlendPlane(std::vector<BYTE>& dst, const BYTE* src, int stride, int w, int h) {
    dst.resize(size_t(w) * size_t(h));
    for (int r = 0; r < h; ++r) std::memcpy(&dst[size_t(r) * w], src + ptrdiff_t(r) * stride, size_t(w));
    for (int r = 1; r + 1 < h; r += 2) {
        BYTE* row = &dst[size_t(r) * w];
        const BYTE* a = row - w;
        const BYTE* b = row + w;
        for (int x = 0; x < w; ++x) row[x] = BYTE((a[x] + b[x] + 1) >> 1);
    }
}

}  // namespace

struct H264Stream {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;  // the newest decoded picture
    AVFrame* work = nullptr;
    std::vector<BYTE> pending;   // bytes of the access unit being fed
    bool ready = false;          // picture waits for GET_PICTURE
    bool needsDrain = false;     // packets went in since the last flush
    uint32_t options = 0;
    int threads = 1;
    H264OutputFrame* output = nullptr;
    std::vector<BYTE> blended[3];

    ~H264Stream() { CloseCodec(); }

    void CloseCodec() {
        avcodec_free_context(&ctx);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&work);
        pending.clear();
        ready = false;
        needsDrain = false;
    }

    bool EnsureOpen() {
        if (ctx) return true;
        // Damaged frames are normal on a card; the codec's own complaints
        // stay quiet unless debugging output is asked for.
        static std::once_flag quiet;
        std::call_once(quiet, [] {
            if (!std::getenv("LUMIVO_DEBUG")) av_log_set_level(AV_LOG_QUIET);
        });
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec) return false;
        ctx = avcodec_alloc_context3(codec);
        packet = av_packet_alloc();
        picture = av_frame_alloc();
        work = av_frame_alloc();
        if (!ctx || !packet || !picture || !work) {
            CloseCodec();
            return false;
        }
        ctx->thread_count = std::max(1, threads);
        // Every access unit must give its picture when it is decoded: the
        // media library counts a frame without one as lost.
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            CloseCodec();
            return false;
        }
        return true;
    }

    // Collects every picture the codec has ready; the newest stays.
    void Receive() {
        while (avcodec_receive_frame(ctx, work) == 0) {
            av_frame_unref(picture);
            av_frame_move_ref(picture, work);
            ready = true;
        }
    }

    void DecodePending() {
        if (pending.empty() || !EnsureOpen()) {
            pending.clear();
            return;
        }
        const size_t n = pending.size();
        pending.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        av_packet_unref(packet);
        packet->data = pending.data();
        packet->size = static_cast<int>(n);
        if (avcodec_send_packet(ctx, packet) == 0) needsDrain = true;
        packet->data = nullptr;
        packet->size = 0;
        pending.clear();
        Receive();
    }

    void Flush() {
        if (ctx && needsDrain) {
            if (avcodec_send_packet(ctx, nullptr) == 0) Receive();
            avcodec_flush_buffers(ctx);
        }
        needsDrain = false;
    }

    uint32_t WritePicture(H264OutputFrame* of) {
        if (!of) return H264_ERR_PARAM;
        if (!ready) return H264_ERR_NO_PICTURE;
        ready = false;
        const AVFrame* f = picture;
        if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) return H264_ERR_FORMAT;
        const int w = f->width, h = f->height;
        if (w < 1 || h < 1 || static_cast<uint32_t>(w) != of->width || static_cast<uint32_t>(h) != of->height)
            return H264_ERR_SIZE;
        Planes src{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1]};
        if (f->linesize[1] != f->linesize[2]) return H264_ERR_FORMAT;
        if (options & H264_OPTION_DEINTERLACE) {
            const int cw = (w + 1) / 2, ch = (h + 1) / 2;
            BlendPlane(blended[0], f->data[0], f->linesize[0], w, h);
            BlendPlane(blended[1], f->data[1], f->linesize[1], cw, ch);
            BlendPlane(blended[2], f->data[2], f->linesize[2], cw, ch);
            src = Planes{blended[0].data(), blended[1].data(), blended[2].data(), w, cw};
        }
        const int pixelFormat = PixelFormatForFourCC(of->fourcc);
        if (pixelFormat == PIXFMT_NONE) return H264_ERR_FORMAT;
        return WriteYv12Picture(src, w, h, pixelFormat, of->plane, of->stride, of->planeBytes);
    }
};

H264Stream* H264StreamOpen(void* allocator, void* callbacks, void* reserved) {
    if (allocator || callbacks || reserved) return nullptr;
    return new (std::nothrow) H264Stream();
}

uint32_t H264StreamControl(H264Stream* s, uint32_t value, uint32_t id, void* ptr, uint32_t size) {
    if (!s) return H264_ERR_PARAM;
    switch (id) {
    case H264_CTRL_RESET:
        s->CloseCodec();
        return H264_OK;
    case H264_CTRL_SET_OPTIONS:
        s->options = value;
        return H264_OK;
    case H264_CTRL_THREAD_MODE:
    case H264_CTRL_OPTION_85:
    case H264_CTRL_OPTION_89:
    case H264_CTRL_OPTION_8A:
    case H264_CTRL_OPTION_8D:
        // Settings of the original kit that this decoder has no use for.
        return H264_OK;
    case H264_CTRL_THREAD_COUNT:
        // Takes effect when the codec opens with the first access unit.
        s->threads = value < 1 ? 1 : (value > 16 ? 16 : static_cast<int>(value));
        return H264_OK;
    case H264_CTRL_SET_OUTPUT:
        if (ptr && size < sizeof(uint32_t) * 3) return H264_ERR_PARAM;
        s->output = static_cast<H264OutputFrame*>(ptr);
        return H264_OK;
    case H264_CTRL_GET_STATE:
        return s->ready ? H264_STATE_PICTURE_READY : 0;
    case H264_CTRL_GET_PICTURE:
        return s->WritePicture(ptr ? static_cast<H264OutputFrame*>(ptr) : s->output);
    case H264_CTRL_FLUSH:
        s->Flush();
        return H264_OK;
    default:
        return H264_ERR_PARAM;
    }
}

size_t H264StreamFeed(H264Stream* s, const BYTE* bytes, size_t len) {
    if (!s) return 0;
    if (!bytes || len == 0) {
        if (!s->pending.empty()) {
            s->DecodePending();
            return 0;
        }
        return s->needsDrain ? 1 : 0;
    }
    if (s->pending.size() + len > kMaxAccessUnit) {
        s->pending.clear();  // the access unit is dropped whole
        return 0;
    }
    s->pending.insert(s->pending.end(), bytes, bytes + len);
    return len;
}

int H264StreamDone(H264Stream* s, int) {
    if (!s) return H264_ERR_PARAM;
    s->Flush();
    s->ready = false;
    return H264_OK;
}

void H264StreamFree(H264Stream* s) { delete s; }

struct PicConvContext {
    int unused = 0;
};

int PicConvFormatIndex(uint32_t fourcc) {
    struct Entry {
        uint32_t fourcc;
        int index;
    };
    static constexpr Entry kFormats[] = {
        {MakeFourCC('A', 'Y', 'U', 'V'), 0}, {MakeFourCC('V', 'U', 'Y', 'A'), 1}, {MakeFourCC('U', 'Y', 'V', 'Y'), 4},
        {MakeFourCC('Y', 'U', 'Y', '2'), 5}, {MakeFourCC('Y', '2', '1', '0'), 8}, {MakeFourCC('v', '2', '1', '0'), 10},
        {MakeFourCC('Y', '4', '1', 'P'), 11}, {MakeFourCC('Y', 'V', '1', '6'), 20}, {MakeFourCC('P', '2', '1', '0'), 26},
        {MakeFourCC('P', '2', '1', '6'), 27}, {FOURCC_YV12, PICCONV_YV12}, {MakeFourCC('P', '0', '1', '0'), 37},
        {MakeFourCC('P', '0', '1', '6'), 38}, {FOURCC_BGRA, PICCONV_BGRA}, {MakeFourCC('A', 'R', 'G', 'B'), PICCONV_ARGB},
        {FOURCC_R555, PICCONV_R555}, {FOURCC_R565, PICCONV_R565}, {FOURCC_BGR3, PICCONV_BGR3},
        {FOURCC_BGR4, PICCONV_BGR4},
    };
    for (const Entry& e : kFormats)
        if (e.fourcc == fourcc) return e.index;
    return -1;
}

PicConvContext* PicConvOpen(void* allocator) {
    if (allocator) return nullptr;
    return new (std::nothrow) PicConvContext();
}

int PicConvProcess(PicConvContext* ctx, PicConvFrame* dst, const PicConvFrame* src, const PicConvSettings*) {
    if (!ctx || !dst || !src) return H264_ERR_PARAM;
    if (src->format != PICCONV_YV12 || !src->plane[0] || !src->plane[1] || !src->plane[2]) return H264_ERR_FORMAT;
    const int w = src->width, h = src->height;
    if (w < 1 || h < 1 || dst->width != w || dst->height != h || src->stride[1] != src->stride[2])
        return H264_ERR_SIZE;
    int pixelFormat;
    switch (dst->format) {
    case PICCONV_YV12: pixelFormat = PIXFMT_YV12; break;
    case PICCONV_BGRA: pixelFormat = PIXFMT_BGRA; break;
    case PICCONV_BGR4: pixelFormat = PIXFMT_BGR4; break;
    case PICCONV_R555: pixelFormat = PIXFMT_R555; break;
    case PICCONV_R565: pixelFormat = PIXFMT_R565; break;
    case PICCONV_BGR3: pixelFormat = PIXFMT_BGR3; break;
    default: return H264_ERR_FORMAT;
    }
    // Source planes in YV12 order: Y, V, U.
    const Planes planes{src->plane[0], src->plane[2], src->plane[1], src->stride[0], src->stride[1]};
    return static_cast<int>(WriteYv12Picture(planes, w, h, pixelFormat, dst->plane, dst->stride, dst->planeBytes));
}

void PicConvClose(PicConvContext* ctx) { delete ctx; }
