#pragma once
// Helpers of the Penta library tests: buffers for one open instance, its
// last decoded picture as planes, and libavcodec's mpeg4 decoder with the
// AP-922 integer inverse DCT as the reference.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/mpeg4/PentaInternal.h"
#include "mpeg4/Mpeg4TestUtil.h"
#include "support/Ap922Idct.h"
#include "support/TestData.h"

namespace pentatest {

// The seven buffers of one instance, sized by QUERY_SIZES.
class Instance {
public:
    Instance(int width, int height, int format = PENTA_FMT_RGB32) {
        open_.width = width;
        open_.height = height;
        open_.format = format;
        querySizes_ = PentaCommand(1, PENTA_CMD_QUERY_SIZES, &open_, &sizes_);
        if (querySizes_ != PENTA_OK) return;
        const uint32_t sz[7] = {sizes_.frameStore0, sizes_.frameStore1, sizes_.frameStore2, sizes_.outputBuffer,
                                sizes_.context, sizes_.workArea, sizes_.reader};
        uint8_t** ptr[7] = {&open_.frameStore0, &open_.frameStore1, &open_.frameStore2, &open_.outputBuffer,
                            &open_.context, &open_.workArea, &open_.reader};
        for (int i = 0; i < 7; ++i) {
            buffers_[i].assign(sz[i], 0);
            *ptr[i] = buffers_[i].data();
        }
    }
    int Open(const int32_t* hold = nullptr) {
        return PentaCommand(1, PENTA_CMD_OPEN, &open_, const_cast<int32_t*>(hold));
    }
    // One decode call; out may be null (then nothing is written).
    int Decode(const std::vector<uint8_t>& data, uint8_t* out = nullptr, int stride = 0, int write = 0) {
        PentaDecodeBlock db{out, data.data(), int32_t(data.size()), write, stride ? stride : open_.width};
        return PentaCommand(1, PENTA_CMD_DECODE, &db, &open_);
    }
    // The picture the last VOP decoded into, visible part.
    m4test::Planes Decoded() const {
        const penta::Context* c = penta::g_penta.ctx;
        const penta::Picture& p =
            (c->vop.codingType == penta::VOP_B || c->refHold) ? penta::g_penta.cur : penta::g_penta.bwd;
        return Take(p);
    }
    m4test::Planes Take(const penta::Picture& p) const {
        const penta::Context* c = penta::g_penta.ctx;
        m4test::Planes out;
        const int w = open_.width, h = open_.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
        out.width = w;
        out.height = h;
        out.y.resize(size_t(w) * h);
        out.cb.resize(size_t(cw) * ch);
        out.cr.resize(size_t(cw) * ch);
        for (int r = 0; r < h; ++r) std::memcpy(&out.y[size_t(r) * w], p.y0 + r * c->lumaPitch, w);
        for (int r = 0; r < ch; ++r) {
            std::memcpy(&out.cb[size_t(r) * cw], p.cb0 + r * c->chromaPitch, cw);
            std::memcpy(&out.cr[size_t(r) * cw], p.cr0 + r * c->chromaPitch, cw);
        }
        return out;
    }
    PentaOpenBlock& block() { return open_; }
    const PentaBufferSizes& sizes() const { return sizes_; }
    int querySizesResult() const { return querySizes_; }

private:
    PentaOpenBlock open_{};
    PentaBufferSizes sizes_{};
    std::vector<uint8_t> buffers_[7];
    int querySizes_ = 0;
};

using testsupport::kAp922IdctAlgo;

// libavcodec's mpeg4 decoder with the AP-922 integer inverse DCT; with low
// delay frames come out in decode order, else in display order.
class Ap922Ref : public m4test::RefDecoder {
public:
    explicit Ap922Ref(bool lowDelay = true) : RefDecoder(false, kAp922IdctAlgo, lowDelay) {}
};

inline std::vector<std::vector<uint8_t>> Frames(const std::string& name) {
    return testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + name));
}

}  // namespace pentatest
