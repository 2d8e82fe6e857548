// Decodes fuzz bytes as one Motion-JPEG frame. Input: one control byte (output
// format and deinterlace flag), then the frame. The decoder is set up for the
// size the frame's header gives (bounded), and once more for a wrong size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/MjpegDecoder.h"
#include "platform/JpegLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static const int kFormats[] = {PIXFMT_BGRA, PIXFMT_BGR4, PIXFMT_BGR3, PIXFMT_R565, PIXFMT_R555, PIXFMT_NONE};
    const uint8_t control = data[0];
    const int format = kFormats[(control & 0x7) % 6];
    const BYTE* frame = data + 1;
    const int len = static_cast<int>(size - 1);

    JpegProperties probe;
    std::memset(&probe, 0, sizeof probe);
    int w = 64, h = 48;
    if (JpegInit(&probe) == JPEG_OK) {
        probe.inputBuffer = frame;
        probe.inputSize = size_t(len);
        if (JpegRead(&probe, JPEG_READ_HEADER) == JPEG_OK && probe.jpegWidth > 0 && probe.jpegHeight > 0 &&
            probe.jpegWidth <= 1024 && probe.jpegHeight <= 1024) {
            w = probe.jpegWidth;
            h = probe.jpegHeight;
        }
        JpegFree(&probe);
    }
    for (int pass = 0; pass < 2; ++pass) {
        const int pw = pass ? w + 8 : w;
        CMjpegDecoder d;
        d.Init(pw, h, format);
        d.SetDeinterlace(control & 0x8 ? TRUE : FALSE);
        std::vector<BYTE> out(size_t(pw) * size_t(h) * 4);
        int outLen = 0;
        d.Decode(frame, len, pw, h, 1, 0, out.data(), &outLen, out.size());
    }
    return 0;
}
