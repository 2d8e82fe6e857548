/*
 * Decodes camera voice frames to 16-bit little-endian PCM. HI_VOICE_DecReset stamps a caller-owned
 * state block with a marker and the decoder type, and HI_VOICE_DecodeFrame needs that to have
 * happened: it reads the block back, then expands the payload after the 4-byte frame header. G.711
 * mu-law gives one sample per byte; DVI4 gives one per nibble, and its predictor and step index
 * start afresh from each frame's own block header.
 */
#include "platform/HiVoice.h"
#include "platform/ImaTables.h"

#include <cstring>

namespace {

constexpr uint32_t kStateMagic = 0x56434448;  // marks a state block that was reset

struct DecState {
    uint32_t magic;
    int32_t type;
};

inline void PutSample(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Inverts the stored bits, rebuilds the magnitude from mantissa and exponent, and removes the 132
// bias: 0xFF gives 0, 0x80 gives (252 << 7) - 132 = 32124, and 0x00 gives -32124.
int MulawToLinear(uint8_t u) {
    const int v = static_cast<uint8_t>(~u);
    const int t = (((v & 0x0F) << 3) + 132) << ((v >> 4) & 7);
    return (v & 0x80) ? 132 - t : t - 132;
}


// One DVI4 (IMA) code: the step of the current index, then the index moves.
inline int DviStep(int code, int& predictor, int& index) {
    const int step = lumivo::kImaStepTable[index];
    // Example: step 16 and code 5 give diff = 2 + 16 + 4 = 22; bit 8 of the code would make it
    // subtract instead.
    int diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    predictor += (code & 8) ? -diff : diff;
    if (predictor > 32767) predictor = 32767;
    if (predictor < -32768) predictor = -32768;
    index += lumivo::kImaIndexTable[code];
    if (index < 0) index = 0;
    if (index > 88) index = 88;
    return predictor;
}

}  // namespace

int HI_VOICE_DecReset(void* pState, int type) {
    if (!pState || (type != HI_VOICE_DEC_G711U && type != HI_VOICE_DEC_DVI4)) return -1;
    const DecState st{kStateMagic, type};
    std::memcpy(pState, &st, sizeof st);
    return 0;
}

int HI_VOICE_DecodeFrame(void* pState, const uint8_t* pFrame, uint8_t* pOut, int16_t* pCount) {
    if (!pState || !pFrame || !pOut || !pCount || *pCount < 0 || *pCount > 255) return -1;
    DecState st;
    std::memcpy(&st, pState, sizeof st);
    if (st.magic != kStateMagic) return -1;
    const int words = *pCount;
    const uint8_t* payload = pFrame + HI_VOICE_FRAME_HEADER;
    const int bytes = 2 * words;
    if (st.type == HI_VOICE_DEC_G711U) {
        for (int i = 0; i < bytes; ++i) PutSample(pOut + 2 * i, MulawToLinear(payload[i]));
        *pCount = static_cast<int16_t>(bytes);
        return 0;
    }
    if (st.type != HI_VOICE_DEC_DVI4) return -1;
    // DVI4 block: predictor (16-bit big-endian), step index, reserved byte,
    // then 4-bit codes, the first sample in the high nibble.
    if (bytes < 4) return -1;
    int predictor = static_cast<int16_t>((payload[0] << 8) | payload[1]);
    int index = payload[2] > 88 ? 88 : payload[2];
    int n = 0;
    // Each code byte after the block header yields two samples: 80 words make 160 bytes, leaving
    // 156 code bytes and 312 samples.
    for (int i = 4; i < bytes; ++i) {
        const uint8_t b = payload[i];
        PutSample(pOut + 2 * n++, DviStep(b >> 4, predictor, index));
        PutSample(pOut + 2 * n++, DviStep(b & 15, predictor, index));
    }
    *pCount = static_cast<int16_t>(n);
    return 0;
}
