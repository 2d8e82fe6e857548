// libFuzzer target: one MPEG-4 Part 2 frame through the Penta decoder
// wrapper. The first input byte picks whether the decoder starts fresh, the
// frame type, the deinterlacer, the post-filter and the output format, so
// that headers, every VOP type with earlier headers, the filters and every
// writer are reached.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/Media.h"
#include "media/mpeg4/PentaDecoder.h"
#include "media/mpeg4/PentaLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int kFormats[] = {PIXFMT_BGRA, PIXFMT_BGR3, PIXFMT_R565, PIXFMT_YV12};
    static CPentaDecoder* dec = new CPentaDecoder();
    static int format = -1;
    static std::vector<uint8_t> out;
    if (size < 2 || size > (1u << 20)) return 0;
    const uint8_t mode = data[0], extra = data[1];
    const int want = kFormats[(mode >> 6) & 3];
    const int w = (extra & 1) ? 170 : 176, h = (extra & 1) ? 98 : 144;
    if ((mode & 7) == 0 || want != format || dec->GetWidth() != w) {
        dec->Init(w, h, want);
        format = want;
    }
    {
        // the post-filter acts on the instance opened last, which is this one
        std::lock_guard<std::recursive_mutex> lock(MediaLibraryLock());
        int32_t level = (extra >> 1) & 0x7F;
        if (level > 100) level = 0;
        PentaCommand(1, PENTA_CMD_POSTFILTER, &level, nullptr);
    }
    out.assign(size_t(w) * h * 4, 0);
    int outLen = 0;
    dec->SetDeinterlace(mode & 8 ? TRUE : FALSE);
    dec->Decode(data + 2, int(size - 2), w, h, (mode & 16) ? 1 : 2, 0, out.data(), &outLen, out.size());
    int32_t probed = 0;
    PentaProbeBlock pb{data + 2, int32_t(size - 2)};
    PentaCommand(1, PENTA_CMD_PROBE, &pb, &probed);
    return 0;
}
