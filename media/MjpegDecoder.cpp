/*
 * Decodes Motion-JPEG frames for the video decoder family. Init sets up the JPEG library
 * properties for one picture size and pixel format, and Decode then accepts only frames of exactly
 * that size. Decode reads the whole picture either straight into the caller's buffer or into a
 * row-padded scratch block. From the scratch block it packs the rows or converts them to 16-bit
 * pixels, and it runs DeinterlaceBlend when m_bDeinterlace is set. One recursive mutex serialises
 * Init, Close, Decode and destruction, because they all share m_JpegProps.
 */
#include "media/MjpegDecoder.h"

#include <cstring>
#include <new>
#include <vector>

CVideoDecoder* CreateMjpegDecoder() { return new (std::nothrow) CMjpegDecoder(); }

CMjpegDecoder::CMjpegDecoder() { std::memset(&m_JpegProps, 0, sizeof m_JpegProps); }

CMjpegDecoder::~CMjpegDecoder() {
    std::lock_guard<std::recursive_mutex> lock(m_csJpeg);
    JpegFree(&m_JpegProps);
}

int CMjpegDecoder::Init(int width, int height, int pixelFormat) {
    std::lock_guard<std::recursive_mutex> lock(m_csJpeg);
    // The earlier library state is passed to JpegFree before the properties are zeroed, so a
    // repeated Init starts from the same cleared state as the constructor.
    JpegFree(&m_JpegProps);
    std::memset(&m_JpegProps, 0, sizeof m_JpegProps);
    if (JpegInit(&m_JpegProps) != JPEG_OK) return MEDIA_ERR_DECODER_INIT;
    m_JpegProps.inputFileName = nullptr;
    m_nPixelFormat = pixelFormat;
    m_nWidth = width;
    m_nHeight = height;
    return MEDIA_OK;
}

void CMjpegDecoder::Close() {
    std::lock_guard<std::recursive_mutex> lock(m_csJpeg);
    JpegFree(&m_JpegProps);
}

namespace {

// B, G, R rows (srcStride apart) into 16-bit little-endian pixels.
template <bool Is565>
void BgrTo16(BYTE* out, const BYTE* block, size_t srcStride, int width, int height) {
    for (int r = 0; r < height; ++r) {
        const BYTE* s = block + srcStride * size_t(r);
        BYTE* d = out + size_t(r) * size_t(width) * 2;
        for (int x = 0; x < width; ++x, s += 3) {
            const unsigned b = s[0], g = s[1], rr = s[2];
            // For example, pure red (r=255, g=0, b=0) gives 31<<11 = 0xF800 in 565, stored as
            // bytes 00 F8. In 555 it gives 31<<10 = 0x7C00, stored as 00 7C; the top bit stays 0.
            const unsigned v = Is565 ? ((rr >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                     : ((rr >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            d[2 * x] = BYTE(v);
            d[2 * x + 1] = BYTE(v >> 8);
        }
    }
}

}  // namespace

int CMjpegDecoder::Decode(const BYTE* data, int len, int width, int height, int /*frameType*/, int /*pitch*/,
                          BYTE* out, int* pOutLen, size_t outCapacity) {
    std::lock_guard<std::recursive_mutex> lock(m_csJpeg);
    if (!data || !out || !pOutLen) return MEDIA_ERR_INVALID_PARAM;
    if (len < 1) return MEDIA_ERR_INVALID_SIZE;
    // The caller's buffer was sized for the picture the decoder was set up for.
    if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide || width != m_nWidth ||
        height != m_nHeight)
        return MEDIA_ERR_INVALID_SIZE;

    // The 16-bit formats are still decoded as 3-channel B, G, R and converted afterwards. Only
    // BGR4 and BGRA ask the library for four channels.
    const bool fourChannels = m_nPixelFormat == PIXFMT_BGR4 || m_nPixelFormat == PIXFMT_BGRA;
    const bool sixteenBits = m_nPixelFormat == PIXFMT_R565 || m_nPixelFormat == PIXFMT_R555;
    const int channels = fourChannels ? 4 : 3;
    const size_t w = size_t(width), h = size_t(height);
    // Every format leaves out packed rows (the display copies rows of width pixels).
    const size_t outBytes = w * h * (sixteenBits ? 2 : size_t(channels));
    // For 640x480 this is 921600 bytes for 3 channels, 1228800 for 4 and 614400 for the 16-bit
    // formats.
    if (outBytes > outCapacity) return MEDIA_ERR_INVALID_SIZE;

    const size_t rowBytes = size_t(channels) * w;
    // Rounds each library row up to a multiple of 4 bytes. Width 641 at 3 channels gives 1923
    // bytes, padded to 1924. Width 640 gives 1920, which needs no padding and so takes the direct
    // path.
    const size_t paddedRow = (rowBytes + 3) & ~size_t(3);

    m_JpegProps.inputBuffer = data;
    m_JpegProps.inputSize = size_t(len);
    m_JpegProps.jpegWidth = width;
    m_JpegProps.jpegHeight = height;
    m_JpegProps.jpegChannels = 3;
    m_JpegProps.outputWidth = width;
    m_JpegProps.outputHeight = height;
    m_JpegProps.outputChannels = channels;
    // Ask for B, G, R, A directly: the same bytes as the library's R, G, B, A
    // order with bytes 0 and 2 swapped, without the extra pass.
    m_JpegProps.outputColor = fourChannels ? JPEG_COLOR_BGRA : JPEG_COLOR_BGR;

    int rc;
    if (!sixteenBits && paddedRow == rowBytes) {
        // The library's padded rows are already the packed output rows.
        m_JpegProps.outputBuffer = out;
        m_JpegProps.outputCapacity = outBytes;
        m_JpegProps.outputPadding = 0;
        rc = JpegRead(&m_JpegProps, JPEG_READ_WHOLE);
        if (rc == JPEG_ERR_SIZE) return MEDIA_ERR_INVALID_SIZE;
    } else {
        std::vector<BYTE> block;
        try {
            // A failed scratch allocation is reported as a decode error instead of letting the
            // exception leave Decode.
            block.assign(paddedRow * h, 0);
        } catch (const std::bad_alloc&) {
            return MEDIA_ERR_VIDEO_DECODE;
        }
        m_JpegProps.outputBuffer = block.data();
        m_JpegProps.outputCapacity = block.size();
        m_JpegProps.outputPadding = int(paddedRow - rowBytes);
        rc = JpegRead(&m_JpegProps, JPEG_READ_WHOLE);
        if (rc == JPEG_ERR_SIZE) return MEDIA_ERR_INVALID_SIZE;
        if (m_nPixelFormat == PIXFMT_R565)
            BgrTo16<true>(out, block.data(), paddedRow, width, height);
        else if (m_nPixelFormat == PIXFMT_R555)
            BgrTo16<false>(out, block.data(), paddedRow, width, height);
        else
            for (size_t r = 0; r < h; ++r) std::memcpy(out + r * rowBytes, block.data() + r * paddedRow, rowBytes);
    }
    // After a completed read, the properties stop pointing at the caller's input and at the output
    // or scratch block.
    m_JpegProps.outputBuffer = nullptr;
    m_JpegProps.inputBuffer = nullptr;
    *pOutLen = int(outBytes);
    if (m_bDeinterlace) DeinterlaceBlend(width, m_nPixelFormat, out, height);
    return rc == JPEG_OK ? MEDIA_OK : MEDIA_ERR_VIDEO_DECODE;
}
