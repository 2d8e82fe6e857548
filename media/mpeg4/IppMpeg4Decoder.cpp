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

int DeinterlaceBlend32(int pixelFormat, BYTE* pixels, int height, int rowStep, int rowBytes) {
    if (!pixels) return 0;
    if (pixelFormat != PIXFMT_R555 && pixelFormat != PIXFMT_R565 && pixelFormat != PIXFMT_BGR4 &&
        pixelFormat != PIXFMT_BGRA)
        return 1;
    if (height < 4 || rowBytes <= 0) return 1;
    for (int k = 0; k <= height / 2 - 2; ++k) {
        const BYTE* a = pixels + size_t(2 * k) * size_t(rowStep);
        const BYTE* b = a + 2 * size_t(rowStep);
        BYTE* mid = pixels + size_t(2 * k + 1) * size_t(rowStep);
        // rows 2k and 2k + 2 are not written by this loop, so in place is safe
        for (int i = 0; i < rowBytes; ++i) mid[i] = BYTE((a[i] >> 1) + (b[i] >> 1));
    }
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
    const int64_t packedRow = int64_t(w) * 4;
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
    Yv12ToBgr32(out, int(rowStep), buf, cb, cb + cw * ch, w, int(cw), w, h, FALSE);
    AlignedFree(buf);
    *pOutLen = int(packedRow * h);
    if (m_bDeinterlace) DeinterlaceBlend32(m_nPixelFormat, out, h, int(rowStep), int(packedRow));
    m_nWidth = w;
    m_nHeight = h;
    return MEDIA_OK;
}
