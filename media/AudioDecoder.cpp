/*
 * Decodes audio packets for the plain members of the audio decoder family: μ-law bytes expanded
 * through a table built at compile time, a straight copy, and packets of voice-library frames.
 * Each Decode runs CheckDecodeArgs first and writes nothing on its failure. Output is 16-bit
 * little-endian samples, two bytes per μ-law byte, or whatever the voice library gives per frame.
 */
#include "media/AudioDecoder.h"

#include <array>
#include <climits>
#include <cstring>

#include "platform/HiVoice.h"

namespace {

// Largest packet whose output size still fits an int at 12 bytes per byte.
constexpr int kMaxPacketBytes = INT_MAX / kAudioOutBytesPerInByte;

// Each code is inverted, then its low four bits and its exponent (bits 4-6) rebuild the magnitude,
// and bit 7 picks the sign: 0xFF gives (0+132)<<0 - 132 = 0, and 0x00 gives 132 - ((120+132)<<7) =
// -32124.
constexpr std::array<int16_t, 256> MakeMulawTable() {
    std::array<int16_t, 256> t{};
    for (int u = 0; u < 256; ++u) {
        const int v = ~u & 0xFF;
        const int m = (((v & 0x0F) << 3) + 132) << ((v >> 4) & 7);
        t[u] = static_cast<int16_t>((v & 0x80) ? 132 - m : m - 132);
    }
    return t;
}
constexpr std::array<int16_t, 256> kMulaw = MakeMulawTable();

// The caller must supply room for 2*len bytes of output.
void ExpandMulaw(const BYTE* in, int len, BYTE* out) {
    for (int i = 0; i < len; ++i) {
        const uint16_t s = static_cast<uint16_t>(kMulaw[in[i]]);
        out[2 * i] = static_cast<BYTE>(s & 0xFF);
        out[2 * i + 1] = static_cast<BYTE>(s >> 8);
    }
}

// A packet of voice-library frames. Every frame must lie wholly inside the
// packet; one that does not, or that the library refuses, fails the packet.
int DecodeVoiceFrames(void* state, int type, const BYTE* in, int len, BYTE* out, int* pOutLen) {
    // The decoder state is reset for each packet, so no state carries from one packet into the
    // next.
    if (HI_VOICE_DecReset(state, type) != 0) return MEDIA_ERR_INVALID_SIZE;
    int used = 0;
    int total = 0;
    while (used < len) {
        const int left = len - used;
        if (left < HI_VOICE_FRAME_HEADER) return MEDIA_ERR_INVALID_SIZE;
        const BYTE* frame = in + used;
        // The third header byte counts the 16-bit words after the header; with 80 words a frame
        // spans the header plus 160 bytes.
        const int words = frame[2];
        const int frameBytes = HI_VOICE_FRAME_HEADER + 2 * words;
        if (frameBytes > left) return MEDIA_ERR_INVALID_SIZE;
        // count goes in as the frame's word count, and its value after the call gives the samples
        // added, two bytes each.
        int16_t count = static_cast<int16_t>(words);
        if (HI_VOICE_DecodeFrame(state, frame, out + total, &count) != 0) return MEDIA_ERR_INVALID_SIZE;
        total += 2 * count;
        used += frameBytes;
    }
    *pOutLen = total;
    return MEDIA_OK;
}

}  // namespace

int CAudioDecoder::Init() { return MEDIA_OK; }

int CAudioDecoder::SetMode(int mode) {
    m_nMode = mode;
    return MEDIA_OK;
}

void CAudioDecoder::Close() {}

// Checks run as mode, then pointers, then length, so a bad mode is reported even when a pointer is
// null; the length cap keeps every output size within an int.
int CAudioDecoder::CheckDecodeArgs(bool modeAccepted, const BYTE* in, int len, const BYTE* out) const {
    if (!modeAccepted) return MEDIA_ERR_AUDIO_MODE;
    if (!in || !out) return MEDIA_ERR_INVALID_PARAM;
    if (len < 1 || len > kMaxPacketBytes) return MEDIA_ERR_INVALID_SIZE;
    return MEDIA_OK;
}

int CG711IPcamDecoder::Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) {
    const int st = CheckDecodeArgs(m_nMode == 1 || m_nMode == 2, in, len, out);
    if (st != MEDIA_OK) return st;
    ExpandMulaw(in, len, out);
    if (pOutLen) *pOutLen = 2 * len;
    return MEDIA_OK;
}

int CPCMDecoder::Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) {
    const int st = CheckDecodeArgs(m_nMode == 1 || m_nMode == 2, in, len, out);
    if (st != MEDIA_OK) return st;
    ExpandMulaw(in, len, out);
    if (pOutLen) *pOutLen = 2 * len;
    return MEDIA_OK;
}

// Only mode 1 is accepted, and the output is a byte-for-byte copy.
int CNotDecode::Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) {
    const int st = CheckDecodeArgs(m_nMode == 1, in, len, out);
    if (st != MEDIA_OK) return st;
    std::memcpy(out, in, static_cast<size_t>(len));
    if (pOutLen) *pOutLen = len;
    return MEDIA_OK;
}

CDVIADPCMDecoder::CDVIADPCMDecoder() { std::memset(m_State, 0, sizeof m_State); }

int CDVIADPCMDecoder::Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) {
    const int st = CheckDecodeArgs(m_nMode == 1 || m_nMode == 2, in, len, out);
    if (st != MEDIA_OK) return st;
    int total = 0;
    const int r = DecodeVoiceFrames(m_State, HI_VOICE_DEC_DVI4, in, len, out, &total);
    // On failure *pOutLen is left unchanged, although frames decoded before the failing one may
    // already be in out.
    if (r == MEDIA_OK && pOutLen) *pOutLen = total;
    return r;
}

CG711UDecoder::CG711UDecoder() { std::memset(m_State, 0, sizeof m_State); }

int CG711UDecoder::Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) {
    const int st = CheckDecodeArgs(m_nMode == 1 || m_nMode == 2, in, len, out);
    if (st != MEDIA_OK) return st;
    int total = 0;
    const int r = DecodeVoiceFrames(m_State, HI_VOICE_DEC_G711U, in, len, out, &total);
    if (r == MEDIA_OK && pOutLen) *pOutLen = total;
    return r;
}
