/*
 * Converts the picture to RGB888, then fills a zeroed buffer with the 54-byte file and info
 * headers followed by the pixel rows, each row padded to a multiple of four bytes.
 */
#pragma once
// A picture as the snapshot image the renderer hands out: a complete 24-bit
// bottom-up BMP file in one block.
#include <QImage>
#include <vector>

#include "platform/WinTypes.h"

namespace testsupport {

inline std::vector<BYTE> MakeSnapshotBmp(const QImage& picture) {
    const QImage img = picture.convertToFormat(QImage::Format_RGB888);
    const int w = img.width(), h = img.height();
    // Rows are padded up to a multiple of four bytes: a width of 5 gives 15 bytes, rounded to 16.
    const int stride = (w * 3 + 3) & ~3;
    std::vector<BYTE> out(54 + size_t(stride) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = BYTE(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    out[26] = 1;
    out[28] = 24;
    for (int y = 0; y < h; ++y) {
        // Output row 0 comes from the image's last row.
        const uchar* src = img.constScanLine(h - 1 - y);
        BYTE* dst = out.data() + 54 + size_t(stride) * y;
        for (int x = 0; x < w; ++x) {
            // BMP stores each pixel as blue, green, red, so red and blue swap places.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return out;
}

}  // namespace testsupport
