/*
 * Decodes H.264 into a YV12 buffer of the decoder's own, optionally smooths its luma plane with a
 * sigma filter, and then converts the picture into the caller's buffer in the display's pixel
 * format. Init must come first: it opens the kit's stream, sizes the YV12 and filter buffers and
 * registers m_OutputFrame as the kit's output, and Decode then points that frame at the YV12
 * planes before each feed. The filter works in place on the luma plane but reads only from its
 * padded 16-bit copy. Close releases the stream and the converter; Decode reopens only the
 * converter, so a closed decoder needs Init again before it can decode.
 */
#include "media/H264NRDecoder.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "media/H264Decoder.h"
#include "platform/Debug.h"
#include "platform/ParallelFor.h"

// Allocation uses nothrow, so the result is nullptr when memory runs out and the caller has to
// check it.
CVideoDecoder* CreateH264NRDecoder() { return new (std::nothrow) CH264NRDecoder(); }

namespace {

// The picture border the filter leaves alone, and the smallest side it works on.
constexpr int kBorder = 14;
// This is 29, the smallest side that leaves a pixel outside the 14-pixel border: a side of 29
// filters only index 14.
constexpr int kMinSide = 2 * kBorder + 1;

// trunc(8192 / n) for n = 1 to 23.
constexpr int kReciprocal[24] = {0,    8192, 4096, 2730, 2048, 1638, 1365, 1170, 1024, 910, 819, 744,
                                 682,  630,  585,  546,  512,  481,  455,  431,  409,  390, 372, 356};

struct Tap {
    int dy, dx;
};
// The 23 window positions around the pixel.
constexpr Tap kWindow[23] = {
    {-2, -7}, {-2, -1}, {-2, 1}, {-2, 7},                    //
    {-1, -4}, {-1, -1}, {-1, 0}, {-1, 1}, {-1, 4},           //
    {0, -6},  {0, -1},  {0, 0},  {0, 1},  {0, 6},            //
    {1, -4},  {1, -1},  {1, 0},  {1, 1},  {1, 4},            //
    {2, -7},  {2, -1},  {2, 1},  {2, 7},
};

// One output pixel from the padded plane; p points at the pixel's own sample.
inline BYTE SigmaFilterPixel(const int16_t* p, ptrdiff_t ps, int strength) {
    // Reads the padded sample dy rows and dx columns away from the pixel; ps is the padded row
    // pitch of width + 14.
    auto a = [&](int dy, int dx) { return int(p[dy * ps + dx]); };
    // A 3x3 weighted mean with weights 1 2 1 / 2 4 2 / 1 2 1; the weights add up to 16, so the
    // shift by 4 divides by their sum.
    const int m = (a(-1, -1) + 2 * a(-1, 0) + a(-1, 1) + 2 * (a(0, -1) + 2 * a(0, 0) + a(0, 1)) + a(1, -1) +
                   2 * a(1, 0) + a(1, 1)) >>
                  4;
    // The reference is halfway between the mean and the pixel itself, and the accepted range is 9
    // * strength either side of it; for example strength 2, pixel 100 and mean 104 give ref 102
    // and a range of 84..120.
    const int ref = (m + a(0, 0)) >> 1;
    const int lo = ref - 9 * strength, hi = ref + 9 * strength;
    int n = 0, sum = 0;
    // The window includes the centre tap and reaches 2 rows and 7 columns either way, which is why
    // the padded copy adds 2 rows and 7 columns on each side.
    for (const Tap& t : kWindow) {
        const int s = a(t.dy, t.dx);
        if (s >= lo && s <= hi) ++n, sum += s;
    }
    // When no tap falls in range (the pixel is far from its mean), the result is the 3x3 mean m
    // unchanged, since kReciprocal[1] * m >> 13 is m.
    if (n == 0) return BYTE((kReciprocal[1] * m) >> 13);
    // The average is a multiply by the truncated reciprocal, which can land just below sum / n: n
    // = 3 and sum = 300 give 2730 * 300 >> 13 = 99, not 100. At most 23 samples of 255 make a sum
    // of 5865, which fits int16_t.
    return BYTE((kReciprocal[n] * int(int16_t(sum))) >> 13);
}

void SigmaFilterRow(const SigmaFilterParams& params, const SigmaFilterAlloc& alloc, BYTE* luma, int stride, int y) {
    // prow is the padded sample of picture row y, column 0: padded row y + 2, column 7, so prow +
    // x addresses pixel (y, x).
    const ptrdiff_t ps = alloc.width + 14;
    const int16_t* prow = alloc.padded.data() + (y + 2) * ps + 7;
    BYTE* out = luma + ptrdiff_t(y) * stride;
    // params.width bounds the loop while alloc.width sets the pitch; SigmaFilterFrame reallocates
    // until the two agree before any row runs.
    for (int x = kBorder; x < params.width - kBorder; ++x) out[x] = SigmaFilterPixel(prow + x, ps, params.strength);
}

}  // namespace

// Resets every field first, so strength starts at 0 until Decode sets it from the noise level.
void SigmaFilterInit(SigmaFilterParams* params, int width, int height) {
    *params = SigmaFilterParams{};
    params->enable = 1;
    params->width = width;
    params->height = height;
}

bool SigmaFilterAllocate(SigmaFilterAlloc* alloc, int width, int height) {
    // A size below 1 leaves no buffer and still counts as success.
    if (width < 1 || height < 1) {
        alloc->padded.clear();
        alloc->width = alloc->height = 0;
        return true;
    }
    // On failure the sizes are set to zero, so the next SigmaFilterFrame sees a mismatch and tries
    // to allocate again.
    try {
        alloc->padded.assign((size_t(width) + 14) * (size_t(height) + 4), 0);
    } catch (const std::bad_alloc&) {
        alloc->padded.clear();
        alloc->width = alloc->height = 0;
        return false;
    }
    alloc->width = width;
    alloc->height = height;
    return true;
}

void SigmaFilterFrame(const SigmaFilterParams& params, SigmaFilterAlloc* alloc, BYTE* luma, int stride,
                      bool parallel) {
    const int w = params.width, h = params.height;
    // Frames with a null plane, a side under 29, or a stride shorter than a row are left as they
    // are.
    if (!luma || w < kMinSide || h < kMinSide || stride < w) return;
    // Buffers are reallocated only when the size changes; if allocation fails, the picture is left
    // unfiltered.
    if ((alloc->width != w || alloc->height != h) && !SigmaFilterAllocate(alloc, w, h)) return;
    // Shifted by 2 rows and 7 columns; coordinates clamped to leave out the
    // four outermost rows and columns.
    const ptrdiff_t ps = w + 14;
    // Rows map to clamp(r - 2, 4, h - 5) and columns to clamp(c - 7, 4, w - 5). Filtered pixels
    // lie at least 14 from each edge and reach only 2 rows and 7 columns away, so every sample
    // they read is at least 7 inside the picture and is never changed by the clamp.
    for (int r = 0; r < h + 4; ++r) {
        const BYTE* src = luma + ptrdiff_t(std::clamp(r - 2, 4, h - 5)) * stride;
        int16_t* dst = alloc->padded.data() + r * ps;
        for (int c = 0; c < w + 14; ++c) dst[c] = src[std::clamp(c - 7, 4, w - 5)];
    }
    const SigmaFilterAlloc& a = *alloc;
    // Each pixel reads only the padded copy and writes only its own byte.
    lumivo::ParallelFor(kBorder, h - kBorder, parallel,
                        [&](int y) { SigmaFilterRow(params, a, luma, stride, y); });
}

// The converter is opened here with no allocator; if that fails, Decode tries again before
// converting.
CH264NRDecoder::CH264NRDecoder() : m_nOptions(kH264Options), m_pPicConv(PicConvOpen(nullptr)) {}

CH264NRDecoder::~CH264NRDecoder() { Close(); }

// The filter is sized before the stream opens, and its allocation result is not checked here
// because SigmaFilterFrame retries on mismatch.
int CH264NRDecoder::Init(int width, int height, int pixelFormat) {
    SigmaFilterInit(&m_Filter, width, height);
    SigmaFilterAllocate(&m_FilterBuffers, width, height);
    m_OutputFrame = H264OutputFrame{};
    // Any earlier stream is closed before a new one opens, so repeated Init calls hold only one
    // stream.
    if (m_pStream) {
        H264CloseStream(m_pStream, &m_OutputFrame);
        m_pStream = nullptr;
    }
    m_pStream = H264OpenStream(m_nOptions);
    if (!m_pStream) return -1;
    // Negative sizes count as 0; chroma planes are rounded up, so a width of 721 gives chroma
    // stride 361.
    const int w = std::max(width, 0), h = std::max(height, 0);
    const int cw = (w + 1) / 2;
    m_OutputFrame.width = uint32_t(w);
    m_OutputFrame.height = uint32_t(h);
    m_OutputFrame.fourcc = FOURCC_YV12;
    m_OutputFrame.stride[0] = w;
    m_OutputFrame.stride[1] = m_OutputFrame.stride[2] = cw;
    m_nWidth = width;
    m_nHeight = height;
    m_nPixelFormat = pixelFormat;
    // If the buffer cannot be had it stays empty, Init still returns MEDIA_OK, and each Decode
    // then fails with MEDIA_ERR_VIDEO_DECODE.
    try {
        m_Yv12.assign(size_t(w) * size_t(h) * 4, 0);
    } catch (const std::bad_alloc&) {
        m_Yv12.clear();
    }
    // Registers m_OutputFrame with the kit; its plane pointers and bounds are filled in by Decode
    // before each feed.
    H264StreamControl(m_pStream, 0, H264_CTRL_SET_OUTPUT, &m_OutputFrame, sizeof m_OutputFrame);
    return MEDIA_OK;
}

void CH264NRDecoder::SetDeinterlace(BOOL on) {
    // An unchanged setting sends nothing; otherwise the option word goes to a live stream at once,
    // or to the stream the next Init opens.
    if (on == m_bDeinterlace) return;
    m_bDeinterlace = on;
    m_nOptions = on ? kH264OptionsDeinterlace : kH264Options;
    if (m_pStream) H264StreamControl(m_pStream, m_nOptions, H264_CTRL_SET_OPTIONS, nullptr, 0);
}

int CH264NRDecoder::Decode(const BYTE* data, int len, int width, int height, int /*frameType*/, int pitch,
                           BYTE* out, int* pOutLen, size_t outCapacity) {
    if (!data || !out || !pOutLen) return MEDIA_ERR_INVALID_PARAM;
    if (len < 1) return MEDIA_ERR_INVALID_SIZE;
    // The size must match the last Init, because the YV12 buffer and filter were sized for it.
    if (width != m_nWidth || height != m_nHeight) return MEDIA_ERR_INVALID_SIZE;
    if (!m_pStream || m_Yv12.empty()) return MEDIA_ERR_VIDEO_DECODE;
    const size_t w = size_t(m_nWidth), h = size_t(m_nHeight);
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    BYTE* y = m_Yv12.data();
    m_OutputFrame.plane[0] = y;
    // Y, then V, then U; at 720x480, V starts at 345600 and U at 345600 + 86400 = 432000.
    m_OutputFrame.plane[1] = y + w * h;           // V
    m_OutputFrame.plane[2] = y + w * h + cw * ch;  // U
    m_OutputFrame.planeBytes[0] = w * h;
    m_OutputFrame.planeBytes[1] = m_OutputFrame.planeBytes[2] = cw * ch;

    // Only a returned picture goes on; a frame the kit kept without output is reported as
    // MEDIA_ERR_VIDEO_DECODE.
    const H264FeedResult r = H264FeedFrame(m_pStream, &m_OutputFrame, data, len);
    if (r == H264FeedResult::SizeRefused) return MEDIA_ERR_INVALID_SIZE;
    if (r != H264FeedResult::Picture) return MEDIA_ERR_VIDEO_DECODE;

    m_Filter.width = m_nWidth;
    m_Filter.height = m_nHeight;
    // The filter runs only for a positive noise level, clamped to the int16_t maximum of 0x7FFF.
    if (m_nNoiseLevel > 0) {
        m_Filter.strength = int16_t(std::min(m_nNoiseLevel, 0x7FFF));
        const auto start = std::chrono::steady_clock::now();
        if (m_Filter.enable == 1) SigmaFilterFrame(m_Filter, &m_FilterBuffers, y, m_OutputFrame.stride[0]);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Prints the filter's elapsed milliseconds for each filtered frame.
        lumivo::DebugPrintf("====== 2DNR %d \n", int(ms));
    }

    // Opened here when missing, so a decoder that was closed can decode again.
    if (!m_pPicConv) m_pPicConv = PicConvOpen(nullptr);
    if (!m_pPicConv) return MEDIA_ERR_VIDEO_DECODE;
    // For YV12, bpp is 1 so a pitch of 0 gives a luma stride of width bytes.
    const int bpp = m_nPixelFormat == PIXFMT_YV12 ? 1 : BytesPerPixelForFormat(m_nPixelFormat);
    const int dstIndex = PicConvFormatIndex(H264FourCCForFormat(m_nPixelFormat));
    if (bpp == 0 || dstIndex < 0) return MEDIA_ERR_VIDEO_DECODE;

    PicConvFrame src{};
    src.format = PICCONV_YV12;
    src.width = m_nWidth;
    src.height = m_nHeight;
    src.stride[0] = m_OutputFrame.stride[0];
    src.stride[1] = src.stride[2] = m_OutputFrame.stride[1];
    for (int i = 0; i < 3; ++i) src.plane[i] = m_OutputFrame.plane[i];
    src.flags |= 5;
    PicConvFrame dst{};
    dst.format = dstIndex;
    dst.width = m_nWidth;
    dst.height = m_nHeight;
    // A pitch above 0 is the distance between the caller's rows.
    dst.stride[0] = pitch > 0 ? pitch : m_nWidth * bpp;
    dst.plane[0] = out;
    dst.planeBytes[0] = outCapacity;
    // At 720x480 with pitch 0: yBytes 345600, cBytes 240 * 360 = 86400, so the buffer must hold at
    // least 518400 bytes.
    if (m_nPixelFormat == PIXFMT_YV12) {
        // Packed Y, V, U as FrameBytesForFormat counts them.
        const size_t yBytes = size_t(dst.stride[0]) * h;
        const size_t cBytes = (w / 2) * (h / 2);
        if (yBytes + 2 * cBytes > outCapacity || w < 2 || h < 2) return MEDIA_ERR_INVALID_SIZE;
        dst.stride[1] = dst.stride[2] = int32_t(w / 2);
        dst.plane[1] = out + yBytes;
        dst.plane[2] = out + yBytes + cBytes;
        dst.planeBytes[0] = yBytes;
        dst.planeBytes[1] = dst.planeBytes[2] = cBytes;
    }
    dst.flags |= 5;
    PicConvSettings settings{};
    // The settings are all zero; a size error maps to MEDIA_ERR_INVALID_SIZE and any other
    // non-zero result to MEDIA_ERR_VIDEO_DECODE.
    const int rc = PicConvProcess(m_pPicConv, &dst, &src, &settings);
    if (rc == H264_ERR_SIZE) return MEDIA_ERR_INVALID_SIZE;
    if (rc != 0) return MEDIA_ERR_VIDEO_DECODE;
    *pOutLen = FrameBytesForFormat(m_nPixelFormat, m_nWidth, m_nHeight);
    return MEDIA_OK;
}

// Leaves the filter and YV12 buffers allocated; only the stream and converter are released.
void CH264NRDecoder::Close() {
    if (m_pStream) {
        H264CloseStream(m_pStream, &m_OutputFrame);
        m_pStream = nullptr;
    }
    PicConvClose(m_pPicConv);
    m_pPicConv = nullptr;
}
