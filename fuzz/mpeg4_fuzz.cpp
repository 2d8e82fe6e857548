// libFuzzer target: one MPEG-4 Part 2 frame through the decoder wrapper. The
// first input byte picks whether the decoder starts fresh or keeps the state
// of the previous input, so that both header parsing and VOPs decoded with
// earlier headers are reached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/mpeg4/IppMpeg4Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CIppMpeg4Decoder* dec = [] {
        auto* d = new CIppMpeg4Decoder();
        d->Init(176, 144, PIXFMT_BGRA);
        return d;
    }();
    static std::vector<uint8_t> out;
    if (size < 1 || size > (1u << 20)) return 0;
    if ((data[0] & 15) == 0) dec->Init(176, 144, PIXFMT_BGRA);
    out.resize(176 * 144 * 4);
    int outLen = 0;
    dec->SetDeinterlace(data[0] & 16 ? TRUE : FALSE);
    dec->Decode(data + 1, int(size - 1), 176, 144, 1, 0, out.data(), &outLen, out.size());
    return 0;
}
