#pragma once
// The real media library behind a seam that keeps the snapshot image after
// every picture drawn, so that a test compares what was on screen.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/Media.h"
#include "support/ForwardingMediaApi.h"

namespace testsupport {

// The bytes of a snapshot image the library handed out, which is freed.
inline std::vector<BYTE> TakeSnapshotImage(BYTE* bmp) {
    std::vector<BYTE> out;
    if (bmp != nullptr) {
        uint32_t size = 0;
        std::memcpy(&size, bmp + 2, 4);
        out.assign(bmp, bmp + size);
        MediaFreeBuffer(bmp);
    }
    return out;
}

class SnapshotPerDrawApi : public ForwardingMediaApi {
public:
    SnapshotPerDrawApi() : ForwardingMediaApi(lumivo::RealMediaApi()) {}
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        return Keep(h, ForwardingMediaApi::MediaDrawDecodedVideo(h, p, len, w, ht, codec));
    }
    int MediaDrawKeptVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        return Keep(h, ForwardingMediaApi::MediaDrawKeptVideo(h, p, len, w, ht, codec));
    }
    std::vector<std::vector<BYTE>> snapshots;

private:
    int Keep(HMEDIA h, int status) {
        if (status == MEDIA_OK) {
            BYTE* bmp = nullptr;
            if (::MediaGetSnapshot(h, &bmp) == 1)
                snapshots.push_back(TakeSnapshotImage(bmp));
        }
        return status;
    }
};

}  // namespace testsupport
