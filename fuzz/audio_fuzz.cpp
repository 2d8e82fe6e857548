// Feeds each audio decoder with arbitrary packets: the first byte picks the
// decoder and its mode, the rest is the packet. Output buffers are exactly
// 12 bytes per input byte, so any write past them is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "media/AudioDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t sel = data[0];
    const uint8_t* in = data + 1;
    const int len = static_cast<int>(size - 1);
    std::unique_ptr<CAudioDecoder> d;
    switch (sel % 10) {
        case 0: d = std::make_unique<CG711IPcamDecoder>(); break;
        case 1: d = std::make_unique<CPCMDecoder>(); break;
        case 2: d = std::make_unique<CNotDecode>(); break;
        case 3: d = std::make_unique<CDVIADPCMDecoder>(); break;
        case 4: d = std::make_unique<CG711UDecoder>(); break;
        case 5: d = std::make_unique<CG726Decoder>(); break;
        case 6: d = std::make_unique<CG723Decoder>(); break;
        case 7: d = std::make_unique<CIMAADPCMDecoder>(); break;
        case 8: d = std::make_unique<CADPCMDecoder>(32); break;
        default: d = std::make_unique<CADPCMDecoder>(64); break;
    }
    static const int kModes[8] = {1, 2, 3, 5, 16, 1, 2, 0};
    d->Init();
    d->SetMode(kModes[(sel / 10) % 8]);
    std::vector<uint8_t> out(static_cast<size_t>(len) * kAudioOutBytesPerInByte);
    int outLen = -1;
    // Twice: the stateful decoders carry their state into the second packet.
    for (int pass = 0; pass < 2; ++pass) {
        if (d->Decode(in, len, out.data(), &outLen) == MEDIA_OK &&
            (outLen < 0 || outLen > len * kAudioOutBytesPerInByte))
            abort();
    }
    return 0;
}
