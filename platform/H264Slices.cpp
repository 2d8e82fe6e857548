/*
 * Parses H.264 NAL units just far enough to tell pictures apart. Note reads sequence and picture
 * parameter sets and keeps them by id. Key reads a slice header's leading fields through the sets
 * that slice names. The predicates at the end compare two slice keys in stream order: does the
 * second begin another primary coded picture, or is it the other field of the same frame? Note
 * must have seen a slice's sets before Key reads it; otherwise the key stays unknown and only the
 * macroblock-order test applies.
 */
#include "platform/H264Slices.h"

namespace {

// Reads the bits of a NAL unit's payload, emulation prevention bytes
// (00 00 03) skipped; every read past the end sets failed.
class BitReader {
public:
    BitReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    bool failed = false;

    uint32_t Bit() {
        if (m_bit == 8) {
            if (!NextByte()) {
                failed = true;
                return 0;
            }
        }
        // Bits come out most significant first. m_bit starts at 8, so the first call loads the
        // first byte.
        return (m_cur >> (7 - m_bit++)) & 1;
    }
    uint32_t Bits(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    // Exp-Golomb: count the zeros before the first 1, then read that many bits; the value is
    // 2^lead - 1 + rest. For example, 00101 gives lead 2 and rest 1, so the value is 4. Capping
    // lead at 31 keeps the result within 32 bits.
    uint32_t Ue() {
        int lead = 0;
        while (!failed && Bit() == 0)
            if (++lead > 31) {
                failed = true;
                return 0;
            }
        if (failed) return 0;
        const uint32_t rest = Bits(uint32_t(lead));
        return uint32_t((uint64_t(1) << lead) - 1 + rest);
    }
    // Maps 0, 1, 2, 3, 4 to 0, 1, -1, 2, -2.
    int32_t Se() {
        const uint32_t k = Ue();
        return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }

private:
    bool NextByte() {
        if (m_pos >= m_size) return false;
        // A 03 after two zero bytes is an emulation prevention byte: it is dropped and the zero
        // count restarts. A 03 that ends the buffer fails the read.
        if (m_zeros >= 2 && m_data[m_pos] == 3) {
            ++m_pos;
            m_zeros = 0;
            if (m_pos >= m_size) return false;
        }
        m_cur = m_data[m_pos++];
        m_zeros = m_cur == 0 ? m_zeros + 1 : 0;
        m_bit = 0;
        return true;
    }
    const BYTE* m_data;
    size_t m_size;
    size_t m_pos = 0;
    int m_zeros = 0;
    BYTE m_cur = 0;
    int m_bit = 8;
};

// Reads delta values only to move the reader past the list. Once next reaches 0, no more are read.
void SkipScalingList(BitReader& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size && !r.failed; ++j) {
        if (next != 0) next = (last + r.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// Profiles whose sequence parameter set carries chroma format, bit depth and scaling matrix fields
// ahead of the frame number size.
bool HighProfile(uint32_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: return true;
    default: return false;
    }
}

}  // namespace

// Returns true only for a sequence (7) or picture (8) parameter set read fully with ids and sizes
// in range. A set whose id is already stored replaces the earlier one.
bool H264ParameterSets::Note(const BYTE* nal, size_t size) {
    if (!nal || size < 2) return false;
    const int type = nal[0] & 0x1F;
    BitReader r(nal + 1, size - 1);
    if (type == 7) {
        const uint32_t profile = r.Bits(8);
        r.Bits(16);  // constraint flags, level
        const uint32_t id = r.Ue();
        H264SeqSyntax s;
        if (HighProfile(profile)) {
            const uint32_t chroma = r.Ue();
            if (chroma == 3) s.separateColourPlanes = r.Bit() != 0;
            r.Ue();   // bit depths
            r.Ue();
            r.Bit();  // transform bypass
            if (r.Bit()) {
                // Eight lists, or twelve when chroma format is 3. The first six are 4x4 (16
                // entries), the rest 8x8 (64).
                for (int i = 0; i < (chroma != 3 ? 8 : 12) && !r.failed; ++i)
                    if (r.Bit()) SkipScalingList(r, i < 6 ? 16 : 64);
            }
        }
        s.log2MaxFrameNum = r.Ue() + 4;
        s.pocType = r.Ue();
        if (s.pocType == 0) {
            s.log2MaxPocLsb = r.Ue() + 4;
        } else if (s.pocType == 1) {
            s.deltaPocAlwaysZero = r.Bit() != 0;
            r.Se();
            r.Se();
            const uint32_t cycle = r.Ue();
            if (cycle > 255) return false;
            for (uint32_t i = 0; i < cycle && !r.failed; ++i) r.Se();
        }
        r.Ue();   // reference frames
        r.Bit();  // gaps allowed
        r.Ue();   // width, height
        r.Ue();
        s.frameMbsOnly = r.Bit() != 0;
        // Checked after all reads, since a failed read returns 0 and would pass the earlier steps.
        if (r.failed || id > 31 || s.log2MaxFrameNum > 16 || s.pocType > 2 || s.log2MaxPocLsb > 16) return false;
        m_seq[id] = s;
        return true;
    }
    if (type == 8) {
        const uint32_t id = r.Ue();
        H264PicSyntax p;
        p.spsId = r.Ue();
        r.Bit();  // entropy coding mode
        p.bottomFieldPocPresent = r.Bit() != 0;
        if (r.failed || id > 255 || p.spsId > 31) return false;
        m_pic[id] = p;
        return true;
    }
    return false;
}

// Non-slice units return the default key. known is set only when the PPS and its SPS are stored
// and every field was read.
H264SliceKey H264ParameterSets::Key(const BYTE* nal, size_t size) const {
    H264SliceKey k;
    if (!nal || size < 2) return k;
    const int type = nal[0] & 0x1F;
    if (type != 1 && type != 2 && type != 5) return k;
    // nal_ref_idc is zero: no later picture refers to this one.
    k.nonReference = (nal[0] & 0x60) == 0;
    k.idr = type == 5;
    BitReader r(nal + 1, size - 1);
    k.firstMb = r.Ue();
    // Slice types 5 to 9 fold onto 0 to 4.
    k.sliceType = r.Ue() % 5;
    k.ppsId = r.Ue();
    if (r.failed) return k;
    const auto pic = m_pic.find(k.ppsId);
    if (pic == m_pic.end()) return k;
    const auto seq = m_seq.find(pic->second.spsId);
    if (seq == m_seq.end()) return k;
    const H264SeqSyntax& s = seq->second;
    if (s.separateColourPlanes) r.Bits(2);
    k.frameNum = r.Bits(s.log2MaxFrameNum);
    if (!s.frameMbsOnly) {
        k.field = r.Bit() != 0;
        if (k.field) k.bottom = r.Bit() != 0;
    }
    if (k.idr) k.idrPicId = r.Ue();
    if (s.pocType == 0) {
        k.pocLsb = r.Bits(s.log2MaxPocLsb);
        if (pic->second.bottomFieldPocPresent && !k.field) k.deltaPocBottom = r.Se();
    } else if (s.pocType == 1 && !s.deltaPocAlwaysZero) {
        k.deltaPoc[0] = r.Se();
        if (pic->second.bottomFieldPocPresent && !k.field) k.deltaPoc[1] = r.Se();
    }
    k.known = !r.failed;
    return k;
}

// SEI, parameter sets, delimiters and types 14 to 18 open an access unit when they follow a
// picture's slices.
bool H264StartsAccessUnit(int nalType) {
    return nalType == 6 || nalType == 7 || nalType == 8 || nalType == 9 || (nalType >= 14 && nalType <= 18);
}

bool H264OtherPicture(const H264SliceKey& a, const H264SliceKey& b) {
    // A picture's slices come in the order of their macroblocks (no
    // arbitrary slice order in the profiles cameras write): a slice that
    // starts no later than the one before begins another picture.
    if (b.firstMb <= a.firstMb) return true;
    if (!a.known || !b.known) return false;
    // One that starts later differs in the fields every slice of a picture
    // repeats. Of those, the ones read right after the picture parameter
    // set's id are compared: past them a damaged parameter set would have
    // the reading run into fields of the slice's own.
    return a.frameNum != b.frameNum || a.ppsId != b.ppsId || a.field != b.field || a.bottom != b.bottom ||
           a.nonReference != b.nonReference || a.idr != b.idr;
}

// b is the opposite-parity field with the same frame number and reference status, and not an IDR.
// For example, a top field with frameNum 4 followed by a bottom field with frameNum 4 counts.
bool H264SecondField(const H264SliceKey& a, const H264SliceKey& b) {
    return a.known && b.known && a.field && b.field && a.bottom != b.bottom && a.frameNum == b.frameNum && !b.idr &&
           a.nonReference == b.nonReference;
}

// True when b starts a picture that is not merely the second field of a's frame.
bool H264NewShownPicture(const H264SliceKey& a, const H264SliceKey& b) {
    return H264OtherPicture(a, b) && !H264SecondField(a, b);
}
