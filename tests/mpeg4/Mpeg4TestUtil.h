#pragma once
// Helpers of the MPEG-4 decoder tests: a bit writer for hand-built streams,
// a minimal VOL / VOP writer, and the reference decoder (libavcodec's mpeg4
// and h263 decoders with the integer IDCT, one thread, bit-exact).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/motion_vector.h>
#include <libavutil/opt.h>
}

namespace m4test {

class BitWriter {
public:
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) PutBit((value >> i) & 1);
    }
    void PutBits(const char* s) {
        for (; *s; ++s)
            if (*s == '0' || *s == '1') PutBit(*s == '1');
    }
    void PutBit(int b) {
        if (bit_ == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= uint8_t(0x80 >> bit_);
        bit_ = (bit_ + 1) & 7;
    }
    // next_start_code(): a 0 then 1s up to the byte boundary.
    void Stuff() {
        PutBit(0);
        while (bit_) PutBit(1);
    }
    void StartCode(uint8_t code) {
        while (bit_) PutBit(0);
        bytes_.insert(bytes_.end(), {0, 0, 1, code});
    }
    int BitCount() const { return int(bytes_.size() * 8) - (bit_ ? 8 - bit_ : 0); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int bit_ = 0;
};

struct VolOptions {
    int width = 16, height = 16;
    int resolution = 25;
    int quantType = 0;
    int dataPartitioned = 0;
    int resyncDisable = 1;
    int interlaced = 0;
    int obmcDisable = 1;
    int lowDelay = 1;  // 0: the stream may hold B-VOPs
    // Version 2 (advanced simple object) with its sprite and quarter-sample
    // fields; version 1 writes the one-bit sprite_enable and no such fields.
    int verid = 1;
    int ownVerid = 1;  // 0: a version other than 1 left to the visual object header
    int spriteEnable = 0;  // 1 static, 2 GMC
    int points = 0, accuracy = 0, brightness = 0;
    int spriteWidth = 0, spriteHeight = 0, spriteLeft = 0, spriteTop = 0;
    int quarterSample = 0;
    // knobs for refused headers
    int chromaFormat = 1, shape = 0, not8Bit = 0, scalability = 0, widthMarker = 1;
    std::vector<int> intraMatrix;  // loaded intra matrix, zigzag order (quantType 1)
};

inline int BitsFor(int v) {
    int n = 1;
    while ((1 << n) <= v) ++n;
    return n;
}

// Video object start code and a VOL.
inline void WriteVol(BitWriter& w, const VolOptions& o) {
    w.StartCode(0x00);
    w.StartCode(0x20);
    w.PutBit(0);        // random_accessible_vol
    if (o.verid == 1) {
        w.Put(1, 8);    // simple object
        w.PutBit(0);    // is_object_layer_identifier
    } else {
        w.Put(0x11, 8); // advanced simple object
        w.PutBit(uint32_t(o.ownVerid));  // is_object_layer_identifier
        if (o.ownVerid) {
            w.Put(uint32_t(o.verid), 4);
            w.Put(1, 3);  // priority
        }
    }
    w.Put(1, 4);        // aspect ratio 1:1
    w.PutBit(1);        // vol_control_parameters
    w.Put(uint32_t(o.chromaFormat), 2);
    w.PutBit(uint32_t(o.lowDelay));  // low_delay
    w.PutBit(0);        // no vbv parameters
    w.Put(uint32_t(o.shape), 2);
    w.PutBit(1);
    w.Put(uint32_t(o.resolution), 16);
    w.PutBit(1);
    w.PutBit(0);        // fixed_vop_rate
    w.PutBit(uint32_t(o.widthMarker));
    w.Put(uint32_t(o.width), 13);
    w.PutBit(1);
    w.Put(uint32_t(o.height), 13);
    w.PutBit(1);
    w.PutBit(uint32_t(o.interlaced));
    w.PutBit(uint32_t(o.obmcDisable));
    w.Put(uint32_t(o.spriteEnable), o.verid == 1 ? 1 : 2);
    if (o.spriteEnable == 1 || o.spriteEnable == 2) {
        if (o.spriteEnable == 1) {
            w.Put(uint32_t(o.spriteWidth), 13);
            w.PutBit(1);
            w.Put(uint32_t(o.spriteHeight), 13);
            w.PutBit(1);
            w.Put(uint32_t(o.spriteLeft) & 0x1FFF, 13);
            w.PutBit(1);
            w.Put(uint32_t(o.spriteTop) & 0x1FFF, 13);
            w.PutBit(1);
        }
        w.Put(uint32_t(o.points), 6);
        w.Put(uint32_t(o.accuracy), 2);
        w.PutBit(uint32_t(o.brightness));
        if (o.spriteEnable == 1) w.PutBit(0);  // low_latency_sprite_enable
    }
    w.PutBit(uint32_t(o.not8Bit));
    if (o.not8Bit) w.Put(0x58, 8);  // quant precision 5, 8 bits
    w.PutBit(uint32_t(o.quantType));
    if (o.quantType) {
        w.PutBit(o.intraMatrix.empty() ? 0 : 1);
        for (int v : o.intraMatrix) w.Put(uint32_t(v), 8);
        w.PutBit(0);
    }
    if (o.verid != 1) w.PutBit(uint32_t(o.quarterSample));
    w.PutBit(1);        // complexity_estimation_disable
    w.PutBit(uint32_t(o.resyncDisable));
    w.PutBit(uint32_t(o.dataPartitioned));
    if (o.dataPartitioned) w.PutBit(0);  // reversible_vlc
    if (o.verid != 1) {
        w.PutBit(0);    // newpred_enable
        w.PutBit(0);    // reduced_resolution_vop_enable
    }
    w.PutBit(uint32_t(o.scalability));
    w.Stuff();
}

// A coded VOP's start code, type and time; after the rounding type (P-VOPs
// only): intra_dc_vlc_thr, the interlaced flags and vop_quant.
inline void WriteVopStart(BitWriter& w, const VolOptions& o, int codingType, int timeIncrement, int rounding,
                          int dcVlcThr, int quant) {
    w.StartCode(0xB6);
    w.Put(uint32_t(codingType), 2);
    w.PutBit(0);  // modulo_time_base
    w.PutBit(1);
    w.Put(uint32_t(timeIncrement), BitsFor(o.resolution - 1));
    w.PutBit(1);
    w.PutBit(1);  // vop_coded
    if (codingType == 1) w.PutBit(uint32_t(rounding));
    w.Put(uint32_t(dcVlcThr), 3);
    if (o.interlaced) {
        w.PutBit(0);
        w.PutBit(0);
    }
    w.Put(uint32_t(quant), 5);
}

// VOP header of a coded I-VOP up to and including vop_quant.
inline void WriteIVopHeader(BitWriter& w, const VolOptions& o, int dcVlcThr, int quant, int timeIncrement = 0) {
    WriteVopStart(w, o, 0, timeIncrement, 0, dcVlcThr, quant);
}

// VOP header of a coded P-VOP up to and including vop_fcode_forward.
inline void WritePVopHeader(BitWriter& w, const VolOptions& o, int quant, int fcode, int timeIncrement,
                            int rounding = 0) {
    WriteVopStart(w, o, 1, timeIncrement, rounding, 0, quant);
    w.Put(uint32_t(fcode), 3);
}

// VOP header of a coded B-VOP up to and including vop_fcode_backward.
inline void WriteBVopHeader(BitWriter& w, const VolOptions& o, int quant, int fcodeForward, int fcodeBackward,
                            int timeIncrement) {
    WriteVopStart(w, o, 2, timeIncrement, 0, 0, quant);
    w.Put(uint32_t(fcodeForward), 3);
    w.Put(uint32_t(fcodeBackward), 3);
}

// One motion vector difference component with f_code 1 (-32..32 half samples).
inline void PutMvd(BitWriter& w, int d) {
    static const uint8_t kCode[33] = {1, 1, 1, 1, 3, 5, 4, 3, 11, 10, 9, 17, 16, 15, 14, 13, 12,
                                      11, 10, 9, 8, 7, 6, 5, 4, 7, 6, 5, 4, 3, 2, 3, 2};
    static const uint8_t kLen[33] = {1, 2, 3, 4, 6, 7, 7, 7, 9, 9, 9, 10, 10, 10, 10, 10, 10,
                                     10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12};
    const int m = d < 0 ? -d : d;
    w.Put(kCode[m], kLen[m]);
    if (m) w.PutBit(d < 0 ? 1 : 0);
}

// Intra DC differential with its size code.
inline void PutDcDiff(BitWriter& w, int diff, bool luma) {
    static const char* const kLuma[5] = {"011", "11", "10", "010", "001"};
    static const char* const kChroma[5] = {"11", "10", "01", "001", "0001"};
    int size = 0;
    for (int a = diff < 0 ? -diff : diff; a; a >>= 1) ++size;
    w.PutBits(luma ? kLuma[size] : kChroma[size]);
    if (size) w.Put(uint32_t(diff > 0 ? diff : diff + (1 << size) - 1), size);
}

struct Planes {
    int width = 0, height = 0;
    std::vector<uint8_t> y, cb, cr;  // packed, chroma (w+1)/2 x (h+1)/2
};

// libavcodec's decoder as the reference.
class RefDecoder {
public:
    // exportVectors: each picture comes with the motion vectors the decoder
    // keeps for it (its public export of them).
    explicit RefDecoder(bool h263 = false, int idct = FF_IDCT_INT, bool lowDelay = true, bool exportVectors = false) {
        const AVCodec* codec = avcodec_find_decoder(h263 ? AV_CODEC_ID_H263 : AV_CODEC_ID_MPEG4);
        ctx_ = avcodec_alloc_context3(codec);
        if (exportVectors) av_opt_set(ctx_, "flags2", "+export_mvs", 0);
        ctx_->idct_algo = idct;
        ctx_->thread_count = 1;
        ctx_->flags |= AV_CODEC_FLAG_BITEXACT | (lowDelay ? AV_CODEC_FLAG_LOW_DELAY : 0);
        ctx_->workaround_bugs = 0;
        ok_ = avcodec_open2(ctx_, codec, nullptr) == 0;
        pkt_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~RefDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&ctx_);
    }
    RefDecoder(const RefDecoder&) = delete;
    RefDecoder& operator=(const RefDecoder&) = delete;
    bool ok() const { return ok_; }
    // Decodes one packet; true with the picture when one comes out.
    bool Decode(const std::vector<uint8_t>& data, Planes* out, std::vector<AVMotionVector>* vectors = nullptr) {
        std::vector<uint8_t> padded(data);
        padded.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        pkt_->data = padded.data();
        pkt_->size = int(data.size());
        if (avcodec_send_packet(ctx_, pkt_) < 0) return false;
        if (avcodec_receive_frame(ctx_, frame_) < 0) return false;
        Take(out);
        if (vectors) TakeVectors(vectors);
        av_frame_unref(frame_);
        return true;
    }
    // Ends the stream: the pictures the decoder still holds for reordering.
    void Flush(std::vector<Planes>* out) {
        if (avcodec_send_packet(ctx_, nullptr) < 0) return;
        while (avcodec_receive_frame(ctx_, frame_) >= 0) {
            out->emplace_back();
            Take(&out->back());
            av_frame_unref(frame_);
        }
    }

private:
    void TakeVectors(std::vector<AVMotionVector>* out) {
        out->clear();
        const AVFrameSideData* sd = av_frame_get_side_data(frame_, AV_FRAME_DATA_MOTION_VECTORS);
        if (!sd) return;
        const auto* mv = reinterpret_cast<const AVMotionVector*>(sd->data);
        out->assign(mv, mv + sd->size / sizeof(AVMotionVector));
    }
    void Take(Planes* out) {
        const int w = frame_->width, h = frame_->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
        out->width = w;
        out->height = h;
        out->y.resize(size_t(w) * h);
        out->cb.resize(size_t(cw) * ch);
        out->cr.resize(size_t(cw) * ch);
        for (int r = 0; r < h; ++r) std::memcpy(&out->y[size_t(r) * w], frame_->data[0] + r * frame_->linesize[0], w);
        for (int r = 0; r < ch; ++r) {
            std::memcpy(&out->cb[size_t(r) * cw], frame_->data[1] + r * frame_->linesize[1], cw);
            std::memcpy(&out->cr[size_t(r) * cw], frame_->data[2] + r * frame_->linesize[2], cw);
        }
    }
    AVCodecContext* ctx_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool ok_ = false;
};

}  // namespace m4test

#include "media/mpeg4/Mpeg4Decoder.h"

namespace m4test {

// Our decoder core with its planes, for tests that look at the YUV planes.
class CoreDecoder {
public:
    CoreDecoder() {
        ok_ = mpeg4::Mpeg4AllocPlanes(&dec_) && mpeg4::Mpeg4Open(&dec_);
    }
    ~CoreDecoder() { mpeg4::Mpeg4Close(&dec_); }
    CoreDecoder(const CoreDecoder&) = delete;
    CoreDecoder& operator=(const CoreDecoder&) = delete;
    bool ok() const { return ok_; }
    mpeg4::Mpeg4Context* ctx() { return dec_.context; }
    int Decode(const std::vector<uint8_t>& data) {
        return mpeg4::Mpeg4DecodeFrame(data.data(), int(data.size()), dec_.context);
    }
    // The picture to show, visible part only.
    Planes Picture() {
        mpeg4::Mpeg4Context* c = dec_.context;
        return Visible(c, c->afterB ? c->bwd : *c->show);
    }
    // The visible part of a picture slot.
    static Planes Visible(const mpeg4::Mpeg4Context* c, const mpeg4::Mpeg4Frame& f) {
        Planes p;
        const int w = c->width, h = c->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
        p.width = w;
        p.height = h;
        p.y.resize(size_t(w) * h);
        p.cb.resize(size_t(cw) * ch);
        p.cr.resize(size_t(cw) * ch);
        for (int r = 0; r < h; ++r) std::memcpy(&p.y[size_t(r) * w], f.y + r * f.yStep, w);
        for (int r = 0; r < ch; ++r) {
            std::memcpy(&p.cb[size_t(r) * cw], f.cb + r * f.cbStep, cw);
            std::memcpy(&p.cr[size_t(r) * cw], f.cr + r * f.crStep, cw);
        }
        return p;
    }

private:
    mpeg4::Mpeg4Decoder dec_;
    bool ok_ = false;
};

// Splits a short-header stream before each picture start code.
inline std::vector<std::vector<uint8_t>> SplitH263Pictures(const std::vector<uint8_t>& s) {
    std::vector<size_t> cuts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80) cuts.push_back(i);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < cuts.size(); ++k) {
        const size_t end = k + 1 < cuts.size() ? cuts[k + 1] : s.size();
        out.emplace_back(s.begin() + long(cuts[k]), s.begin() + long(end));
    }
    return out;
}

// Index of the first differing sample of two planes and the largest difference.
struct PlaneDiff {
    long first = -1;
    int maxAbs = 0;
};
inline PlaneDiff Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    PlaneDiff d;
    if (a.size() != b.size()) {
        d.first = 0;
        d.maxAbs = 256;
        return d;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const int diff = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        if (diff && d.first < 0) d.first = long(i);
        if (diff > d.maxAbs) d.maxAbs = diff;
    }
    return d;
}

}  // namespace m4test
