// The ADPCM members of the audio decoder family: G.726, G.723, IMA ADPCM
// blocks and the header-based ADPCM packets.
#include <algorithm>
#include <cstdint>

#include "media/AudioDecoder.h"
#include "platform/ImaTables.h"

namespace {

inline void PutSample(BYTE* p, int v) {
    p[0] = static_cast<BYTE>(v & 0xFF);
    p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

inline int ReadS16LE(const BYTE* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }


inline int ClampIndex(int i) { return std::clamp(i, 0, 88); }
inline int ClampSample(int v) { return std::clamp(v, -32768, 32767); }

// IMA ADPCM: the difference (2|c|+1) * step / 8 uses the step of the
// current index, then the index moves.
inline int ImaExpand(int code, int& predictor, int& index) {
    const int diff = ((2 * (code & 7) + 1) * lumivo::kImaStepTable[index]) >> 3;
    predictor = ClampSample((code & 8) ? predictor - diff : predictor + diff);
    index = ClampIndex(index + lumivo::kImaIndexTable[code]);
    return predictor;
}

// The header-based ADPCM rule: the index moves first and its new step
// gives the difference (2|c|+1) * step / 8.
struct AdpcmChannel {
    int predictor;
    int index;
    int Expand(int code) {
        index = ClampIndex(index + lumivo::kImaIndexTable[code]);
        const int diff = (2 * (code & 7) + 1) * lumivo::kImaStepTable[index] / 8;
        predictor = ClampSample((code & 8) ? predictor - diff : predictor + diff);
        return predictor;
    }
};

}  // namespace

// ---- G.726 ----

CG726Decoder::CG726Decoder() { G72xReset(&m_State); }

int CG726Decoder::Init() {
    G72xReset(&m_State);
    return MEDIA_OK;
}

int CG726Decoder::Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) {
    // This member has no mode check and reports every bad argument as 2.
    if (CheckDecodeArgs(true, in, len, out) != MEDIA_OK) return MEDIA_ERR_INVALID_PARAM;
    const int bits = m_nMode == 2 ? 2 : m_nMode == 3 ? 3 : m_nMode == 5 ? 5 : 4;
    // Codes most significant bits first, unpacked a chunk at a time; a
    // partial last group gives the codes its whole bits hold.
    const int64_t codes = static_cast<int64_t>(len) * 8 / bits;
    const uint32_t mask = (1u << bits) - 1;
    uint8_t chunk[1024];
    uint32_t acc = 0;
    int have = 0;
    int pos = 0;
    int64_t done = 0;
    while (done < codes) {
        const int n = static_cast<int>(std::min<int64_t>(codes - done, sizeof chunk));
        if (bits == 4) {
            // Whole bytes: high nibble first.
            for (int k = 0; k < n; k += 2) {
                chunk[k] = static_cast<uint8_t>(in[pos] >> 4);
                chunk[k + 1] = static_cast<uint8_t>(in[pos++] & 15);
            }
        } else {
            for (int k = 0; k < n; ++k) {
                if (have < bits) {
                    acc = (acc << 8) | in[pos++];
                    have += 8;
                }
                have -= bits;
                chunk[k] = static_cast<uint8_t>((acc >> have) & mask);
            }
        }
        G72xDecodeCodes(&m_State, chunk, static_cast<size_t>(n), bits, out + 2 * done);
        done += n;
    }
    if (pOutLen) *pOutLen = static_cast<int>(2 * codes);
    return MEDIA_OK;
}

// ---- G.723 (24 kbit/s) ----

CG723Decoder::CG723Decoder() { G72xReset(&m_State); }

int CG723Decoder::Init() {
    G72xReset(&m_State);
    return MEDIA_OK;
}

int CG723Decoder::Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) {
    const int st = CheckDecodeArgs(m_nMode == 1 || m_nMode == 2, in, len, out);
    if (st != MEDIA_OK) return st;
    // 3-bit codes least significant bits first, unpacked a chunk at a time.
    const int64_t codes = static_cast<int64_t>(len) * 8 / 3;
    uint8_t chunk[1024];
    uint32_t acc = 0;
    int have = 0;
    int pos = 0;
    int64_t done = 0;
    while (done < codes) {
        const int n = static_cast<int>(std::min<int64_t>(codes - done, sizeof chunk));
        for (int k = 0; k < n; ++k) {
            if (have < 3) {
                acc |= static_cast<uint32_t>(in[pos++]) << have;
                have += 8;
            }
            chunk[k] = static_cast<uint8_t>(acc & 7);
            acc >>= 3;
            have -= 3;
        }
        G72xDecodeCodes(&m_State, chunk, static_cast<size_t>(n), 3, out + 2 * done);
        done += n;
    }
    // Two bytes per sample decoded.
    if (pOutLen) *pOutLen = static_cast<int>(2 * codes);
    return MEDIA_OK;
}

// ---- IMA ADPCM blocks ----

int CIMAADPCMDecoder::Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) {
    const int st = CheckDecodeArgs(m_nMode == 1 || m_nMode == 2, in, len, out);
    if (st != MEDIA_OK) return st;
    constexpr int kBlock = 256;
    constexpr int kSamples = 505;
    const int blockBytes = kBlock * m_nMode;
    const int blocks = len / blockBytes;
    int written = 0;
    if (m_nMode == 1) {
        for (int b = 0; b < blocks; ++b) {
            const BYTE* blk = in + b * blockBytes;
            BYTE* o = out + written;
            int predictor = ReadS16LE(blk);
            int index = ClampIndex(blk[2]);
            PutSample(o, predictor);
            int n = 1;
            for (int i = 4; i < kBlock; ++i) {
                PutSample(o + 2 * n++, ImaExpand(blk[i] & 15, predictor, index));
                PutSample(o + 2 * n++, ImaExpand(blk[i] >> 4, predictor, index));
            }
            written += 2 * kSamples;
        }
    }
    if (pOutLen) *pOutLen = written;
    return MEDIA_OK;
}

// ---- header-based ADPCM ----

CADPCMDecoder::CADPCMDecoder(int headerSize) : m_nHeaderSize(headerSize) {}

int CADPCMDecoder::Init() {
    if (m_nHeaderSize < 8) m_nHeaderSize = 8;
    return MEDIA_OK;
}

int CADPCMDecoder::Decode(const BYTE* in, int len, BYTE* out, int* pOutLen) {
    const int st = CheckDecodeArgs(m_nMode == 1 || m_nMode == 2, in, len, out);
    if (st != MEDIA_OK) return st;
    const int h = std::max(m_nHeaderSize, 8);
    // A packet shorter than its header holds no state to decode from.
    if (len < h) return MEDIA_ERR_INVALID_SIZE;
    const BYTE* hdr = in + h - 8;
    AdpcmChannel a{ReadS16LE(hdr), ClampIndex(hdr[2])};
    AdpcmChannel b{ReadS16LE(hdr + 4), ClampIndex(hdr[6])};
    // Whole groups of 8 bytes only; a partial last group is not decoded.
    const int groups = (len - h) / 8;
    int n = 0;
    for (int g = 0; g < groups; ++g) {
        const BYTE* d = in + h + 8 * g;
        if (m_nMode == 1) {
            for (int i = 0; i < 8; ++i) {
                PutSample(out + 2 * n++, b.Expand(d[i] & 15));
                PutSample(out + 2 * n++, b.Expand(d[i] >> 4));
            }
        } else {
            for (int i = 0; i < 4; ++i) {
                PutSample(out + 2 * n++, a.Expand(d[i] & 15));
                PutSample(out + 2 * n++, b.Expand(d[4 + i] & 15));
                PutSample(out + 2 * n++, a.Expand(d[i] >> 4));
                PutSample(out + 2 * n++, b.Expand(d[4 + i] >> 4));
            }
        }
    }
    if (pOutLen) *pOutLen = 2 * n;
    return MEDIA_OK;
}
