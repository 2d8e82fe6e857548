#pragma once
// Where one H.264 picture ends and the next begins, by the stream's own
// syntax: the parameter sets met so far and the slice header fields that
// tell primary coded pictures apart (ITU-T H.264 7.4.1.2.4), and which two
// fields make one frame (a complementary field pair, 3.30).
#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/WinTypes.h"

// The fields of a slice header that differ between primary coded pictures.
struct H264SliceKey {
    bool known = false;  // parsed with its parameter sets
    uint32_t firstMb = 0;
    uint32_t sliceType = 0;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
    uint32_t ppsId = 0;
    uint32_t frameNum = 0;
    bool field = false;
    bool bottom = false;
    bool nonReference = false;  // nal_ref_idc 0
    bool idr = false;
    uint32_t idrPicId = 0;
    uint32_t pocLsb = 0;
    int32_t deltaPocBottom = 0;
    int32_t deltaPoc[2] = {0, 0};
};

// The parameter set fields a slice header needs.
struct H264SeqSyntax {
    uint32_t log2MaxFrameNum = 4;
    uint32_t pocType = 0;
    uint32_t log2MaxPocLsb = 4;
    bool deltaPocAlwaysZero = false;
    bool frameMbsOnly = true;
    bool separateColourPlanes = false;
};
struct H264PicSyntax {
    uint32_t spsId = 0;
    bool bottomFieldPocPresent = false;
};

// The sequence and picture parameter sets met, by their ids (the last of
// each id stands).
class H264ParameterSets {
public:
    // A NAL unit (nal[0] its header byte): a parameter set is noted; false
    // for one that does not parse.
    bool Note(const BYTE* nal, size_t size);
    // The key of a slice NAL unit (types 1, 2, 5); known false when its
    // parameter sets were never met or its header is cut short.
    H264SliceKey Key(const BYTE* nal, size_t size) const;
    void Clear() {
        m_seq.clear();
        m_pic.clear();
    }

private:
    std::map<uint32_t, H264SeqSyntax> m_seq;
    std::map<uint32_t, H264PicSyntax> m_pic;
};

// NAL unit types that, after a picture's slices, begin the next access unit.
bool H264StartsAccessUnit(int nalType);
// Whether the slice b belongs to another primary coded picture than the
// slice a before it.
bool H264OtherPicture(const H264SliceKey& a, const H264SliceKey& b);
// Whether the picture of slice b is the second field of the frame whose
// first field holds slice a: the two fields of one frame, one picture.
bool H264SecondField(const H264SliceKey& a, const H264SliceKey& b);
// Whether slice b, after slice a, begins another picture to show: another
// primary coded picture that is not the second field of a's.
bool H264NewShownPicture(const H264SliceKey& a, const H264SliceKey& b);
