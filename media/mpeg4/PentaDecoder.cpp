/*
 * Wraps the Penta library behind the video decoder interface. Init maps the display format to a
 * library format and asks the library for seven buffer sizes. It then allocates zeroed buffers
 * into the open block and opens the decoder. Decode checks the caller's buffer against the opened
 * picture size and drives the library until a frame is shown, then may blend the rows afterwards.
 * Every library call and buffer change runs under the media library's recursive lock, which lets
 * Init call Close and the destructor call CloseLocked while already holding it.
 */
#include "media/mpeg4/PentaDecoder.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "media/Media.h"

namespace {

// Yields null instead of throwing, so Init can turn a failed allocation into an error code.
uint8_t* Allocate(uint32_t bytes) {
    uint8_t* p = new (std::nothrow) uint8_t[bytes];
    if (p) std::fill(p, p + bytes, uint8_t(0));
    return p;
}

}  // namespace

CPentaDecoder::CPentaDecoder() = default;

CPentaDecoder::~CPentaDecoder() {
    std::lock_guard<std::recursive_mutex> lock(MediaLibraryLock());
    CloseLocked();
}

// Any format not listed here falls back to RGB32, which DisplayFormatFor maps to BGRA, so only the
// four listed formats come back unchanged.
int CPentaDecoder::LibraryFormatFor(int pixelFormat) {
    switch (pixelFormat) {
    case PIXFMT_R555:
        return PENTA_FMT_RGB555;
    case PIXFMT_R565:
        return PENTA_FMT_RGB565;
    case PIXFMT_BGR3:
        return PENTA_FMT_RGB24;
    case PIXFMT_YV12:
        return PENTA_FMT_YV12;
    default:
        return PENTA_FMT_RGB32;
    }
}

int CPentaDecoder::DisplayFormatFor(int libraryFormat) {
    switch (libraryFormat) {
    case PENTA_FMT_RGB555:
        return PIXFMT_R555;
    case PENTA_FMT_RGB565:
        return PIXFMT_R565;
    case PENTA_FMT_RGB24:
        return PIXFMT_BGR3;
    case PENTA_FMT_YV12:
        return PIXFMT_YV12;
    default:
        return PIXFMT_BGRA;
    }
}

// Each pointer is nulled after its delete, so a second call, such as Close followed by a failing
// Init, deletes only null.
void CPentaDecoder::FreeBuffers() {
    uint8_t** buffers[] = {&m_openBlock.frameStore0, &m_openBlock.frameStore1, &m_openBlock.frameStore2,
                           &m_openBlock.outputBuffer, &m_openBlock.context,     &m_openBlock.workArea,
                           &m_openBlock.reader};
    for (uint8_t** b : buffers) {
        delete[] *b;
        *b = nullptr;
    }
}

// The library is told to close before the buffers it was opened with are freed.
void CPentaDecoder::CloseLocked() {
    PentaCommand(uint32_t(m_nHandle), PENTA_CMD_CLOSE, nullptr, nullptr);
    FreeBuffers();
    m_bOpen = false;
}

void CPentaDecoder::Close() {
    std::lock_guard<std::recursive_mutex> lock(MediaLibraryLock());
    CloseLocked();
}

int CPentaDecoder::Init(int width, int height, int pixelFormat) {
    std::lock_guard<std::recursive_mutex> lock(MediaLibraryLock());
    // Releases the previous open's buffers; the recursive lock lets Close lock again here.
    Close();
    m_openBlock.width = width;
    m_openBlock.height = height;
    m_openBlock.format = LibraryFormatFor(pixelFormat);
    m_openBlock.reserved = 0;
    m_nWidth = width;
    m_nHeight = height;
    m_nPixelFormat = pixelFormat;
    // writeOutput starts at 0, so the first Decode after Init makes an extra priming pass.
    m_decodeBlock = PentaDecodeBlock{nullptr, nullptr, 0, 0, width};
    // On failure the sizes are zeroed so BufferSizes() reports none.
    if (PentaCommand(uint32_t(m_nHandle), PENTA_CMD_QUERY_SIZES, &m_openBlock, &m_bufferSizes) != PENTA_OK) {
        m_bufferSizes = PentaBufferSizes{};
        return MEDIA_ERR_DECODER_INIT;
    }
    const uint32_t sizes[] = {m_bufferSizes.frameStore0,  m_bufferSizes.frameStore1, m_bufferSizes.frameStore2,
                              m_bufferSizes.outputBuffer, m_bufferSizes.context,     m_bufferSizes.workArea,
                              m_bufferSizes.reader};
    uint8_t** buffers[] = {&m_openBlock.frameStore0, &m_openBlock.frameStore1, &m_openBlock.frameStore2,
                           &m_openBlock.outputBuffer, &m_openBlock.context,     &m_openBlock.workArea,
                           &m_openBlock.reader};
    // The sizes and buffers arrays must list the seven buffers in the same order.
    for (int i = 0; i < 7; ++i) {
        *buffers[i] = Allocate(sizes[i]);
        if (!*buffers[i]) {
            FreeBuffers();
            return MEDIA_ERR_DECODER_INIT;
        }
    }
    // Any failure frees every buffer and leaves m_bOpen false.
    if (PentaCommand(uint32_t(m_nHandle), PENTA_CMD_OPEN, &m_openBlock, nullptr) != PENTA_OK) {
        FreeBuffers();
        return MEDIA_ERR_DECODER_INIT;
    }
    m_bOpen = true;
    return MEDIA_OK;
}

int CPentaDecoder::Decode(const BYTE* data, int len, int width, int height, int frameType, int pitch, BYTE* out,
                          int* pOutLen, size_t outCapacity) {
    {
        std::lock_guard<std::recursive_mutex> lock(MediaLibraryLock());
        if (!data || !out || !pOutLen) return MEDIA_ERR_INVALID_PARAM;
        if (len <= 0) return MEDIA_ERR_INVALID_SIZE;
        if (!m_bOpen) return MEDIA_ERR_VIDEO_DECODE;
        const int displayFormat = DisplayFormatFor(m_openBlock.format);
        // A pitch of 0 or below means packed rows: with width 320, the stride is 320.
        const int stride = pitch > 0 ? pitch : width;
        // the writers fill stride x open height pixels at most
        if (stride < m_openBlock.width) return MEDIA_ERR_INVALID_SIZE;
        // The products are 64-bit so large strides cannot overflow. For example, YV12 with stride
        // 320 and open height 240 needs 320*240*3/2 = 115200 bytes.
        const uint64_t need = displayFormat == PIXFMT_YV12
                                  ? uint64_t(stride) * uint64_t(m_openBlock.height) * 3 / 2
                                  : uint64_t(stride) * uint64_t(m_openBlock.height) *
                                        uint64_t(BytesPerPixelForFormat(displayFormat));
        if (need > outCapacity) return MEDIA_ERR_INVALID_SIZE;
        bool key = frameType == 1;
        m_decodeBlock.output = out;
        m_decodeBlock.data = data;
        m_decodeBlock.size = len;
        m_decodeBlock.stride = stride;
        // Right after open, with writeOutput 0, the first call only sets writeOutput and clears
        // key, giving two calls. A later key frame also takes two calls, and any other frame takes
        // one.
        for (;;) {
            ++m_nDecodeCalls;
            if (PentaCommand(uint32_t(m_nHandle), PENTA_CMD_DECODE, &m_decodeBlock, &m_openBlock) != PENTA_OK)
                return MEDIA_ERR_VIDEO_DECODE;
            // the library shows the reference before an I- or P-VOP: the first
            // pass after open only primes it, and a key frame is decoded again
            // so that it shows itself
            if (m_decodeBlock.writeOutput == 0) {
                m_decodeBlock.writeOutput = 1;
                key = false;
                continue;
            }
            if (key) {
                key = false;
                continue;
            }
            break;
        }
        *pOutLen = FrameBytesForFormat(displayFormat, m_openBlock.width, m_openBlock.height);
    }
    // the blend walks packed rows of the size it is given; keep it in the buffer
    if (m_bDeinterlace && uint64_t(FrameBytesForFormat(m_nPixelFormat, width, height)) <= outCapacity)
        DeinterlaceBlend(width, m_nPixelFormat, out, height);
    // MEDIA_OK is returned even when the blend was skipped because the buffer is smaller than the
    // width and height given.
    return MEDIA_OK;
}
