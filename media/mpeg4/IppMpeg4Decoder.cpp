#include "media/mpeg4/IppMpeg4Decoder.h"

#include <cstring>
#include <new>

#include "media/ColorConvert.h"
#include "media/mpeg4/Mpeg4Decoder.h"

using namespace mpeg4;

namespace {

void Release(Mpeg4Decoder*& dec) {
    if (!dec) return;
    Mpeg4Close(dec);
    delete dec;
    dec = nullptr;
}

// The visible planes packed one behind the other: Y rows of w, then Cb and
// Cr rows of (w + 1) / 2, (h + 1) / 2 rows each.
bool CopyYv12Planes(const Mpeg4Frame& f, int w, int h, uint8_t* buf) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    uint8_t* cb = buf + size_t(w) * size_t(h);
    uint8_t* cr = cb + size_t(cw) * size_t(ch);
    return CopyRoi8u(f.y, f.yStep, buf, w, w, h) == 0 && CopyRoi8u(f.cb, f.cbStep, cb, cw, cw, ch) == 0 &&
           CopyRoi8u(f.cr, f.crStep, cr, cw, cw, ch) == 0;
}

}  // namespace

namespace {

// Every odd row but the last becomes blend(row above, row below); the rows
// read are never written, so the work is done in place.
template <class Blend>
void BlendOddRows(BYTE* pixels, int height, int rowStep, Blend blend) {
    for (int k = 0; k <= height / 2 - 2; ++k) {
        const BYTE* a = pixels + size_t(2 * k) * size_t(rowStep);
        blend(pixels + size_t(2 * k + 1) * size_t(rowStep), a, a + 2 * size_t(rowStep));
    }
}

// The line blend on 16-bit pixels: each colour field is the truncated mean of
// the two rows, the mask clearing the lowest bit of every field.
void DeinterlaceBlend16(BYTE* pixels, int height, int rowStep, int width, uint16_t mask) {
    if (height < 4 || width <= 0) return;
    BlendOddRows(pixels, height, rowStep, [&](BYTE* mid, const BYTE* a, const BYTE* b) {
        for (int x = 0; x < width; ++x) {
            const unsigned pa = unsigned(a[2 * x]) | unsigned(a[2 * x + 1]) << 8;
            const unsigned pb = unsigned(b[2 * x]) | unsigned(b[2 * x + 1]) << 8;
            const unsigned m = ((pa & mask) >> 1) + ((pb & mask) >> 1);
            mid[2 * x] = BYTE(m);
            mid[2 * x + 1] = BYTE(m >> 8);
        }
    });
}

}  // namespace

int DeinterlaceBlend32(int pixelFormat, BYTE* pixels, int height, int rowStep, int rowBytes) {
    if (!pixels) return 0;
    if (pixelFormat != PIXFMT_R555 && pixelFormat != PIXFMT_R565 && pixelFormat != PIXFMT_BGR4 &&
        pixelFormat != PIXFMT_BGRA)
        return 1;
    if (height < 4 || rowBytes <= 0) return 1;
    BlendOddRows(pixels, height, rowStep, [&](BYTE* mid, const BYTE* a, const BYTE* b) {
        for (int i = 0; i < rowBytes; ++i) mid[i] = BYTE((a[i] >> 1) + (b[i] >> 1));
    });
    return 1;
}

CIppMpeg4Decoder::CIppMpeg4Decoder() { InitColorConverters(); }

CIppMpeg4Decoder::~CIppMpeg4Decoder() { Release(m_pMpeg4Decoder); }

int CIppMpeg4Decoder::Init(int width, int height, int pixelFormat) {
    Release(m_pMpeg4Decoder);
    Mpeg4Decoder* dec = new (std::nothrow) Mpeg4Decoder();
    if (!dec) return MEDIA_ERR_DECODER_INIT;
    if (!Mpeg4AllocPlanes(dec) || !Mpeg4Open(dec)) {
        Release(dec);
        return MEDIA_ERR_DECODER_INIT;
    }
    m_pMpeg4Decoder = dec;
    m_nCreateWidth = width;
    m_nCreateHeight = height;
    m_nPixelFormat = pixelFormat;
    return MEDIA_OK;
}

void CIppMpeg4Decoder::Close() { Release(m_pMpeg4Decoder); }

int CIppMpeg4Decoder::Decode(const BYTE* data, int len, int /*width*/, int /*height*/, int /*frameType*/, int pitch,
                             BYTE* out, int* pOutLen, size_t outCapacity) {
    if (!pOutLen) return MEDIA_ERR_INVALID_PARAM;
    *pOutLen = 0;
    if (!m_pMpeg4Decoder || !m_pMpeg4Decoder->context) return MEDIA_ERR_VIDEO_DECODE;
    if (!data || len <= 0) return MEDIA_ERR_VIDEO_DECODE;
    // a packetised elementary stream header of 32 bytes in front of the picture
    if (len >= 4 && data[2] == 0x01 && (data[3] & 0xF0) == 0xE0) {
        if (len <= 32) return MEDIA_ERR_VIDEO_DECODE;
        data += 32;
        len -= 32;
    }
    Mpeg4Context* ctx = m_pMpeg4Decoder->context;
    if (Mpeg4DecodeFrame(data, len, ctx) != MPEG4_DECODED) return MEDIA_ERR_VIDEO_DECODE;
    const Mpeg4Frame* pic = ctx->afterB ? &ctx->bwd : ctx->show;
    if (!pic || !pic->y) return MEDIA_ERR_VIDEO_DECODE;

    const int w = ctx->width, h = ctx->height;
    if (w != m_nCreateWidth || h != m_nCreateHeight || w <= 0 || h <= 0) return MEDIA_ERR_INVALID_SIZE;
    if (!out) return MEDIA_ERR_INVALID_PARAM;
    // Pictures go out in the display's format when it is a 16- or 24-bit
    // one; otherwise as 32-bit B, G, R, 0.
    const int format = m_nPixelFormat;
    const bool packedDisplay = format == PIXFMT_R555 || format == PIXFMT_R565 || format == PIXFMT_BGR3;
    const int64_t packedRow = int64_t(w) * (packedDisplay ? BytesPerPixelForFormat(format) : 4);
    const int64_t rowStep = pitch > 0 ? pitch : packedRow;
    if (rowStep < packedRow) return MEDIA_ERR_INVALID_PARAM;
    if (uint64_t(rowStep) * uint64_t(h - 1) + uint64_t(packedRow) > outCapacity) return MEDIA_ERR_INVALID_SIZE;

    const size_t cw = size_t(w + 1) / 2, ch = size_t(h + 1) / 2;
    const size_t bytes = size_t(w) * size_t(h) + 2 * cw * ch;
    uint8_t* buf = static_cast<uint8_t*>(AlignedMalloc(bytes));
    if (!buf) return MEDIA_ERR_VIDEO_DECODE;
    if (!CopyYv12Planes(*pic, w, h, buf)) {
        AlignedFree(buf);
        return MEDIA_ERR_VIDEO_DECODE;
    }
    const uint8_t* cb = buf + size_t(w) * size_t(h);
    if (packedDisplay)
        Yv12ToPixelFormat(format, out, int(rowStep), buf, cb, cb + cw * ch, w, int(cw), w, h);
    else
        Yv12ToBgr32(out, int(rowStep), buf, cb, cb + cw * ch, w, int(cw), w, h, FALSE);
    AlignedFree(buf);
    *pOutLen = int(packedRow * h);
    if (m_bDeinterlace) {
        if (format == PIXFMT_R565 || format == PIXFMT_R555)
            DeinterlaceBlend16(out, h, int(rowStep), w, format == PIXFMT_R565 ? 0xF7DE : 0x7BDE);
        else
            DeinterlaceBlend32(format, out, h, int(rowStep), int(packedRow));
    }
    m_nWidth = w;
    m_nHeight = h;
    return MEDIA_OK;
}
