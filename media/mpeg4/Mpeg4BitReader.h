#pragma once
// Big-endian bit reader over a buffer that the decoder pads with zero bytes.
// Reads past the data return zero bits and never leave the buffer; Overrun()
// tells whether more bits were consumed than the data hold.
#include <cstdint>
#include <cstring>

namespace mpeg4 {

// Zero bytes the decoder keeps behind the data it reads.
constexpr int kReaderPadding = 32;

struct Mpeg4BitReader {
    const uint8_t* data = nullptr;  // data start
    int64_t length = 0;             // data length in bytes (padding not counted)
    uint64_t pos = 0;               // bit position from the data start

    void Reset(const uint8_t* d, int64_t len) {
        data = d;
        length = len < 0 ? 0 : len;
        pos = 0;
    }
    // Byte that holds the next bit, and the bit offset in it (0 = MSB).
    int64_t BytePos() const { return int64_t(pos >> 3); }
    int BitOffset() const { return int(pos & 7); }
    void SetBytePos(int64_t byte) {
        if (byte < 0) byte = 0;
        if (byte > length) byte = length;
        pos = uint64_t(byte) << 3;
    }
    bool Overrun() const { return pos > uint64_t(length) * 8; }
    int64_t BitsLeft() const { return int64_t(length) * 8 - int64_t(pos); }

    // Next n bits (0..32) without advancing.
    uint32_t Show(int n) const {
        if (n == 0) return 0;
        const uint64_t idx = pos >> 3;
        if (idx + 8 > uint64_t(length) + kReaderPadding) return ShowSlow(n);
        uint64_t w;
        std::memcpy(&w, data + idx, 8);
        w = __builtin_bswap64(w) << (pos & 7);
        return uint32_t(w >> (64 - n));
    }
    uint32_t Get(int n) {
        const uint32_t v = Show(n);
        pos += uint64_t(n);
        return v;
    }
    uint32_t Get1() { return Get(1); }
    void Skip(int n) { pos += uint64_t(n); }
    void AlignToByte() { pos = (pos + 7) & ~uint64_t(7); }
    bool Aligned() const { return (pos & 7) == 0; }

private:
    uint32_t ShowSlow(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t p = pos + uint64_t(i);
            const uint64_t idx = p >> 3;
            const uint32_t bit = idx < uint64_t(length) ? (data[idx] >> (7 - (p & 7))) & 1 : 0;
            v = (v << 1) | bit;
        }
        return v;
    }
};

}  // namespace mpeg4
