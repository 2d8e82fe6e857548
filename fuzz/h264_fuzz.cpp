// Feeds fuzz bytes to the H.264 decoders as a run of records. Input: one
// control byte (output format, plain or noise-reduced decoder, noise level,
// deinterlace, how the stream is cut), then an Annex B stream cut before each
// access unit delimiter, or before every NAL unit as some recorders cut it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/H264Decoder.h"
#include "media/H264NRDecoder.h"
#include "platform/ParallelFor.h"

// The noise filter's parallel loop runs on this thread alone: a team of
// workers would spin idle on every core between inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumivo::SetParallelWorkers(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const int kFormats[] = {PIXFMT_BGRA, PIXFMT_R565, PIXFMT_BGR3, PIXFMT_YV12};
    const uint8_t control = data[0];
    const int format = kFormats[control & 0x3];
    std::unique_ptr<CVideoDecoder> d(control & 0x4 ? static_cast<CVideoDecoder*>(new CH264NRDecoder)
                                                   : static_cast<CVideoDecoder*>(new CH264Decoder));
    const int w = 176, h = 144;
    d->Init(w, h, format);
    d->SetNoiseLevel((control >> 3) & 0x3);
    d->SetDeinterlace(control & 0x20 ? TRUE : FALSE);
    std::vector<BYTE> out(size_t(w) * h * 4);

    const uint8_t* p = data + 1;
    const size_t n = size - 1;
    const bool eachNal = (control & 0x40) != 0;
    size_t start = 0;
    int units = 0;
    auto feed = [&](size_t end) {
        if (end > start && units++ < (eachNal ? 256 : 64)) {
            int len = 0;
            d->Decode(p + start, int(end - start), w, h, 1, 0, out.data(), &len, out.size());
        }
        start = end;
    };
    for (size_t i = 1; i + 5 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1 && (eachNal || (p[i + 4] & 0x1F) == 9))
            feed(i);
    feed(n);
    d->Close();
    return 0;
}
