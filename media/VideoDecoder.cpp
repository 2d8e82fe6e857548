#include "media/VideoDecoder.h"

#include <climits>
#include <cstdint>
#include <cstring>

int BytesPerPixelForFormat(int pixelFormat) {
    switch (pixelFormat) {
    case PIXFMT_R555:
    case PIXFMT_R565:
        return 2;
    case PIXFMT_BGR3:
        return 3;
    case PIXFMT_BGR4:
    case PIXFMT_BGRA:
        return 4;
    default:
        return 0;
    }
}

int FrameBytesForFormat(int pixelFormat, int width, int height) {
    if (width < 1 || height < 1) return 0;
    const long long pixels = static_cast<long long>(width) * height;
    long long bytes = 0;
    if (pixelFormat == PIXFMT_YV12)
        bytes = pixels * 3 / 2;
    else
        bytes = pixels * BytesPerPixelForFormat(pixelFormat);
    return bytes > INT_MAX ? 0 : static_cast<int>(bytes);
}

namespace {

// Channel-wise truncated mean of two rows: the mask clears the lowest bit of
// every colour field, so the halves add without carries between channels.
void BlendRow(BYTE* dst, const BYTE* a, const BYTE* b, size_t rowBytes, uint64_t mask64, size_t lane) {
    size_t i = 0;
    for (; i + 8 <= rowBytes; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        const uint64_t r = ((x & mask64) >> 1) + ((y & mask64) >> 1);
        std::memcpy(dst + i, &r, 8);
    }
    // The bytes past the last 8-byte group, one pixel lane at a time.
    const uint64_t laneMask = lane == 4 ? 0xFFFFFFFFull : 0xFFFFull;
    for (; i + lane <= rowBytes; i += lane) {
        uint64_t x = 0, y = 0;
        std::memcpy(&x, a + i, lane);
        std::memcpy(&y, b + i, lane);
        const uint64_t m = mask64 & laneMask;
        const uint64_t r = ((x & m) >> 1) + ((y & m) >> 1);
        std::memcpy(dst + i, &r, lane);
    }
}

}  // namespace

int DeinterlaceBlend(int width, int pixelFormat, BYTE* pixels, int height) {
    if (!pixels) return 0;
    if (height < 400 || width < 1) return 1;
    uint64_t mask;
    size_t lane;
    switch (pixelFormat) {
    case PIXFMT_BGRA:
        mask = 0xFEFEFEFEFEFEFEFEull;
        lane = 4;
        break;
    case PIXFMT_R565:
        mask = 0xF7DEF7DEF7DEF7DEull;
        lane = 2;
        break;
    case PIXFMT_R555:
        mask = 0x7BDE7BDE7BDE7BDEull;
        lane = 2;
        break;
    default:
        return 1;
    }
    const size_t rowBytes = static_cast<size_t>(width) * lane;
    // Even rows never change and odd rows are built only from even rows, so
    // the blend can work in place. The last odd row stays as it is.
    for (int k = 0; k <= height / 2 - 2; ++k) {
        BYTE* above = pixels + static_cast<size_t>(2 * k) * rowBytes;
        BYTE* row = above + rowBytes;
        BlendRow(row, above, row + rowBytes, rowBytes, mask, lane);
    }
    return 1;
}
