// libFuzzer target: a run of MPEG-4 Part 2 (or short-header) frames through
// one decoder wrapper made for this input alone, so that every crash
// reproduces from its own file. Input: a control byte (bit 0 deinterlace,
// bits 1-2 pixel format), the recording's width and height (16 bits each,
// big-endian), then the stream, cut before each VOP start code and each
// short-video-header marker.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/mpeg4/IppMpeg4Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 20)) return 0;
    static const int kFormats[] = {PIXFMT_BGRA, PIXFMT_BGR4, PIXFMT_R565, PIXFMT_BGR3};
    const uint8_t control = data[0];
    const int w = ((data[1] << 8) | data[2]) % 1300 + 1;
    const int h = ((data[3] << 8) | data[4]) % 1040 + 1;
    CIppMpeg4Decoder dec;
    if (dec.Init(w, h, kFormats[(control >> 1) & 3]) != MEDIA_OK) return 0;
    dec.SetDeinterlace(control & 1 ? TRUE : FALSE);
    std::vector<BYTE> out(size_t(w) * size_t(h) * 4);

    const uint8_t* p = data + 5;
    const size_t n = size - 5;
    size_t start = 0;
    int frames = 0;
    auto feed = [&](size_t end) {
        if (end > start && frames++ < 64) {
            int len = 0;
            dec.Decode(p + start, int(end - start), w, h, 1, 0, out.data(), &len, out.size());
        }
        start = end;
    };
    for (size_t i = 1; i + 4 <= n; ++i) {
        const bool vop = p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6;
        const bool shortHeader = p[i] == 0 && p[i + 1] == 0 && (p[i + 2] & 0xFC) == 0x80;
        if (vop || shortHeader) feed(i);
    }
    feed(n);
    dec.Close();
    return 0;
}
