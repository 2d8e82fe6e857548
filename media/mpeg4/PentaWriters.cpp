// The Penta library's output: the picture to show, the optional post-filter,
// and the writers for packed 4:2:2, planar 4:2:0 and four RGB depths.
#include <algorithm>
#include <cstring>

#include "media/mpeg4/PentaInternal.h"

namespace penta {

namespace {

inline int16_t Sat(int v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline uint8_t ClampPixel(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int MulHi(int a, int k) { return (int32_t(int16_t(a)) * k) >> 16; }

struct Rgb {
    uint8_t r, g, b;
};

// Fixed point YUV to RGB (constants in 1/8192, high half of the products).
inline Rgb Convert(int y, int u, int v) {
    const int yy = MulHi(std::max(y - 16, 0) * 8, 9576);
    const int uu = (u - 128) * 8, vv = (v - 128) * 8;
    return {ClampPixel(Sat(yy + MulHi(vv, 13123))),
            ClampPixel(Sat(yy + Sat(MulHi(uu, -3218) + MulHi(vv, -6686)))),
            ClampPixel(Sat(yy + MulHi(uu, 16591)))};
}

// Walks the source rows in the writer's order: top-down for a positive
// height, bottom-up for a negative one; the chroma row moves after every
// odd row counted from the first row written.
struct RowWalk {
    const uint8_t *y, *cb, *cr;
    int yStep, cStep, rows;
    RowWalk(const uint8_t* y0, int yPitch, const uint8_t* cb0, const uint8_t* cr0, int cPitch, int height) {
        rows = height < 0 ? -height : height;
        if (height < 0) {
            y = y0 + (rows - 1) * yPitch;
            const int c = rows / 2 - 1 < 0 ? 0 : rows / 2 - 1;
            cb = cb0 + c * cPitch;
            cr = cr0 + c * cPitch;
            yStep = -yPitch;
            cStep = -cPitch;
        } else {
            y = y0, cb = cb0, cr = cr0;
            yStep = yPitch;
            cStep = cPitch;
        }
    }
    void Next(int j) {
        y += yStep;
        if (j & 1) cb += cStep, cr += cStep;
    }
};

template <int Bpp, typename Pack>
void WriteRgb(const uint8_t* y, int yPitch, const uint8_t* cb, const uint8_t* cr, int cPitch, uint8_t* dst, int width,
              int height, int stride, Pack pack) {
    RowWalk walk(y, yPitch, cb, cr, cPitch, height);
    const int pixels = (width / 8) * 8;
    for (int j = 0; j < walk.rows; ++j, walk.Next(j - 1)) {
        uint8_t* d = dst + size_t(j) * size_t(stride) * Bpp;
        for (int i = 0; i < pixels; ++i) pack(d + i * Bpp, Convert(walk.y[i], walk.cb[i / 2], walk.cr[i / 2]));
    }
}

void PutRgb32(uint8_t* d, Rgb c) { d[0] = c.b, d[1] = c.g, d[2] = c.r, d[3] = 0; }
void PutRgb24(uint8_t* d, Rgb c) { d[0] = c.b, d[1] = c.g, d[2] = c.r; }
void PutWord(uint8_t* d, unsigned w) { d[0] = uint8_t(w), d[1] = uint8_t(w >> 8); }
void PutRgb555(uint8_t* d, Rgb c) { PutWord(d, ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3)); }
void PutRgb565(uint8_t* d, Rgb c) { PutWord(d, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); }

void WriterRgb32(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                 int s) {
    WriteRgb<4>(y, yp, cb, cr, cp, d, w, h, s, PutRgb32);
}
void WriterRgb24(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                 int s) {
    WriteRgb<3>(y, yp, cb, cr, cp, d, w, h, s, PutRgb24);
}
void WriterRgb555(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                  int s) {
    WriteRgb<2>(y, yp, cb, cr, cp, d, w, h, s, PutRgb555);
}
void WriterRgb565(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                  int s) {
    WriteRgb<2>(y, yp, cb, cr, cp, d, w, h, s, PutRgb565);
}

template <bool Uyvy>
void WritePacked(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* dst, int w, int h,
                 int stride) {
    RowWalk walk(y, yp, cb, cr, cp, h);
    const int rows = (walk.rows / 2) * 2;
    for (int j = 0; j < rows; ++j, walk.Next(j - 1)) {
        uint8_t* d = dst + size_t(j) * size_t(stride) * 2;
        for (int i = 0; i < w / 2; ++i, d += 4) {
            const uint8_t y0 = walk.y[2 * i], y1 = walk.y[2 * i + 1], u = walk.cb[i], v = walk.cr[i];
            if (Uyvy)
                d[0] = u, d[1] = y0, d[2] = v, d[3] = y1;
            else
                d[0] = y0, d[1] = u, d[2] = y1, d[3] = v;
        }
    }
}

void WriterYuyv(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                int s) {
    WritePacked<false>(y, yp, cb, cr, cp, d, w, h, s);
}
void WriterUyvy(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* d, int w, int h,
                int s) {
    WritePacked<true>(y, yp, cb, cr, cp, d, w, h, s);
}

void WriterYv12(const uint8_t* y, int yp, const uint8_t* cb, const uint8_t* cr, int cp, uint8_t* dst, int w, int h,
                int stride) {
    const int rows = h < 0 ? -h : h;
    const size_t lumaBytes = size_t(stride) * size_t(rows);
    uint8_t* dCr = dst + lumaBytes;
    uint8_t* dCb = dst + lumaBytes * 5 / 4;
    RowWalk walk(y, yp, cb, cr, cp, h);
    for (int j = 0; j < rows; ++j, walk.Next(j - 1)) {
        std::memcpy(dst + size_t(j) * size_t(stride), walk.y, size_t(w));
        if (!(j & 1) && j / 2 < rows / 2) {
            std::memcpy(dCr + size_t(j / 2) * size_t(stride / 2), walk.cr, size_t(w / 2));
            std::memcpy(dCb + size_t(j / 2) * size_t(stride / 2), walk.cb, size_t(w / 2));
        }
    }
}

}  // namespace

Writer WriterFor(int32_t format) {
    switch (format) {
    case PENTA_FMT_YUYV:
        return WriterYuyv;
    case PENTA_FMT_UYVY:
        return WriterUyvy;
    case PENTA_FMT_YV12:
        return WriterYv12;
    case PENTA_FMT_RGB32_BOTTOMUP:
    case PENTA_FMT_RGB32:
        return WriterRgb32;
    case PENTA_FMT_RGB24_BOTTOMUP:
    case PENTA_FMT_RGB24:
        return WriterRgb24;
    case PENTA_FMT_RGB555_BOTTOMUP:
    case PENTA_FMT_RGB555:
        return WriterRgb555;
    case PENTA_FMT_RGB565_BOTTOMUP:
    case PENTA_FMT_RGB565:
        return WriterRgb565;
    default:
        return nullptr;
    }
}

void SelectWriter(Context* ctx, int32_t format) {
    if (format >= PENTA_FMT_YUYV && format <= PENTA_FMT_RGB565) ctx->writer = format;
    ctx->direction = (format >= PENTA_FMT_RGB32_BOTTOMUP && format <= PENTA_FMT_RGB565_BOTTOMUP) ? -1 : 1;
}

void WriteOutput(uint8_t* output, int32_t stride, int32_t writeOutput) {
    Context* c = g_penta.ctx;
    const Picture& pic = (c->vop.codingType == VOP_B || c->refHold) ? g_penta.cur : g_penta.fwd;
    if (!writeOutput || !output) return;
    const Writer writer = WriterFor(c->writer);
    if (!writer) return;
    // the stream's size, kept within the planes and the caller's buffer
    const int w = std::min(c->picWidth, c->openWidth), h = std::min(c->picHeight, c->openHeight);
    if (w <= 0 || h <= 0 || stride < w) return;
    if (c->postFilterOn && g_penta.pfY) {
        const uint8_t* const src[3] = {pic.y0, pic.cb0, pic.cr0};
        uint8_t* const dst[3] = {g_penta.pfY, g_penta.pfCb, g_penta.pfCr};
        PentaPostFilter(src, c->lumaPitch, dst, c->openWidth, c->openWidth, c->openHeight, &c->quantMap[0][0],
                        kQuantMapRow, c->postFilterMask);
        writer(g_penta.pfY, c->openWidth, g_penta.pfCb, g_penta.pfCr, c->openWidth / 2, output, w,
               c->direction * h, stride);
        return;
    }
    writer(pic.y0, c->lumaPitch, pic.cb0, pic.cr0, c->chromaPitch, output, w, c->direction * h, stride);
}

}  // namespace penta
