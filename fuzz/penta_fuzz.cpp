// libFuzzer target: a run of MPEG-4 Part 2 frames through one Penta decoder
// wrapper made for this input alone, so that every crash reproduces from its
// own file. Input: a control byte (bit 0 deinterlace, bits 1-2 pixel format,
// bit 3 every frame passed as a key frame, else only the first), the
// post-filter level (above 100: off), the recording's width and height (16
// bits each, big-endian, brought into the sizes the library holds), then the
// stream, cut before each VOP start code. The stream's start is probed too.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/Media.h"
#include "media/mpeg4/PentaDecoder.h"
#include "media/mpeg4/PentaLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > (1u << 20)) return 0;
    static const int kFormats[] = {PIXFMT_BGRA, PIXFMT_BGR3, PIXFMT_R565, PIXFMT_YV12};
    const uint8_t control = data[0];
    const int32_t level = data[1] > 100 ? 0 : data[1];
    const int w = 16 + ((data[2] << 8) | data[3]) % (16 * kPentaMaxMbCols - 15);
    const int h = 16 + ((data[4] << 8) | data[5]) % (16 * kPentaMaxMbRows - 15);
    CPentaDecoder dec;
    if (dec.Init(w, h, kFormats[(control >> 1) & 3]) != MEDIA_OK) return 0;
    dec.SetDeinterlace(control & 1 ? TRUE : FALSE);
    {
        // the post-filter acts on the instance opened last, which is this one
        std::lock_guard<std::recursive_mutex> lock(MediaLibraryLock());
        int32_t l = level;
        PentaCommand(1, PENTA_CMD_POSTFILTER, &l, nullptr);
    }
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);

    const uint8_t* p = data + 6;
    const size_t n = size - 6;
    size_t start = 0;
    int frames = 0;
    auto feed = [&](size_t end) {
        if (end > start && frames < 64) {
            int len = 0;
            const int type = (frames == 0 || (control & 8)) ? 1 : 2;
            dec.Decode(p + start, int(end - start), w, h, type, 0, out.data(), &len, out.size());
            ++frames;
        }
        start = end;
    };
    for (size_t i = 1; i + 4 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6) feed(i);
    feed(n);
    dec.Close();

    int32_t probed = 0;
    PentaProbeBlock pb{p, int32_t(n)};
    PentaCommand(1, PENTA_CMD_PROBE, &pb, &probed);
    return 0;
}
