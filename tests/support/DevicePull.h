#pragma once
// A sound device the test plays: bytes are pulled from the manual device in
// pieces as a device takes them, and at each notification passed the
// renderer's feed is given its turn before the device goes on.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "media/AudioRenderer.h"
#include "platform/DirectSound.h"

namespace testsupport {

// Plays the device on from *pos to `to`, what it took appended to *heard;
// false when the feed did not take its turn.
inline bool PlayDeviceTo(lumivo::ManualAudioBackend& device, CDSAudioRenderer& r, int64_t* pos, int64_t to,
                         std::vector<uint8_t>* heard) {
    const int block = r.GetBlockBytes();
    const int64_t ring = int64_t{block} * CDSAudioRenderer::kBlockCount;
    while (*pos < to) {
        const int n = static_cast<int>(std::min<int64_t>(256, to - *pos));
        bool note = false;
        for (int k = 0; k < CDSAudioRenderer::kBlockCount; ++k)
            note = note || ((k * block + block / 2 - 1) - *pos % ring + ring) % ring < n;
        const int before = r.GetFeedTurns();
        const std::vector<uint8_t> b = device.Pull(n);
        heard->insert(heard->end(), b.begin(), b.end());
        *pos += n;
        if (!note)
            continue;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (r.GetFeedTurns() <= before) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

}  // namespace testsupport
