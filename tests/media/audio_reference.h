/*
 * Decodes audio packets through libavcodec to give reference samples for comparison with other
 * decoders. The constructor sets up and opens a decoder for 8000 Hz mono, and ok() reports whether
 * that open succeeded. Decode sends one packet and gathers every frame it yields as 16-bit
 * samples. ToSamples turns little-endian byte pairs into samples.
 */
#pragma once
// Reference audio decodes through libavcodec's public API, for comparing our
// decoders sample for sample on the same packets.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <cstring>
#include <vector>

namespace audiotest {

class ReferenceAudioDecoder {
public:
    // bitsPerCodedSample: G.726 code size; blockAlign: IMA block bytes.
    ReferenceAudioDecoder(AVCodecID id, int bitsPerCodedSample = 0, int blockAlign = 0) {
        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec) return;
        ctx_ = avcodec_alloc_context3(codec);
        ctx_->sample_rate = 8000;
        av_channel_layout_default(&ctx_->ch_layout, 1);
        ctx_->bits_per_coded_sample = bitsPerCodedSample;
        ctx_->block_align = blockAlign;
        // The bit rate follows the code size: 4-bit codes at 8000 Hz give 32000.
        if (bitsPerCodedSample) ctx_->bit_rate = 8000LL * bitsPerCodedSample;
        // On a failed open the context is freed and nulled, so ok() turns false.
        if (avcodec_open2(ctx_, codec, nullptr) < 0) avcodec_free_context(&ctx_);
        pkt_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~ReferenceAudioDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&pkt_);
        avcodec_free_context(&ctx_);
    }
    bool ok() const { return ctx_ != nullptr; }

    // Samples of one packet (16-bit, mono).
    std::vector<int16_t> Decode(const std::vector<uint8_t>& packet) {
        std::vector<int16_t> out;
        // libavcodec wants zeroed padding past the packet end, but the size still counts only the
        // real bytes.
        std::vector<uint8_t> padded(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(padded.data(), packet.data(), packet.size());
        pkt_->data = padded.data();
        pkt_->size = static_cast<int>(packet.size());
        if (avcodec_send_packet(ctx_, pkt_) < 0) return out;
        // One packet may yield several frames, so frames are taken until none is ready.
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            const int16_t* s = reinterpret_cast<const int16_t*>(frame_->data[0]);
            out.insert(out.end(), s, s + frame_->nb_samples);
            av_frame_unref(frame_);
        }
        return out;
    }

private:
    AVCodecContext* ctx_ = nullptr;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
};

inline std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes, int len) {
    // An odd len drops its last byte, so a len of 5 gives 2 samples.
    std::vector<int16_t> s(static_cast<size_t>(len) / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
}

}  // namespace audiotest
