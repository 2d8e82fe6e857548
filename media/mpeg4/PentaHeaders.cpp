// The Penta library's bit reader and its video object, VOL, GOV and VOP
// header parsers (ISO/IEC 14496-2 clause 6.2).
#include <cstring>

#include "media/mpeg4/Mpeg4Primitives.h"
#include "media/mpeg4/PentaInternal.h"

namespace penta {

namespace {

constexpr uint32_t kUserDataCode = 0x000001B2;
constexpr uint32_t kGovCode = 0x000001B3;
constexpr uint32_t kVopCode = 0x000001B6;

enum Refusal {
    REFUSE_NO_VOL = 101,
    REFUSE_UNSUPPORTED = 102,
    REFUSE_SCALABILITY = 103,
    REFUSE_USER_DATA = 104,
    REFUSE_COMPLEXITY = 108,
};

int32_t Refuse(Context* ctx, int reason) {
    ctx->lastRefusal = reason;
    return 1;
}

// user_data(): the start code and every byte up to the next start code.
void SkipUserData(Reader* rd) {
    while (ByteAligned(rd) && ShowBits(rd, 32) == kUserDataCode) {
        SkipBits(rd, 32);
        while (!ReaderAtEnd(rd) && ShowBits(rd, 24) != 0x000001) SkipBits(rd, 8);
    }
}

void ReadMatrix(Reader* rd, const uint8_t* zigzag, uint8_t* matrix) {
    int last = 0, k = 0;
    for (; k < 64; ++k) {
        const int v = int(GetBits(rd, 8));
        if (v == 0) break;
        last = v;
        matrix[zigzag[k]] = uint8_t(v);
    }
    for (; k < 64; ++k) matrix[zigzag[k]] = uint8_t(last);
}

// The VOL fields from random_accessible_vol up to fixed_vop_time_increment.
void ReadVolStart(Reader* rd, Vol* v) {
    v->randomAccessible = GetBit(rd);
    v->typeIndication = int32_t(GetBits(rd, 8));
    v->isIdentifier = GetBit(rd);
    if (v->isIdentifier) {
        v->verid = int32_t(GetBits(rd, 4));
        v->priority = int32_t(GetBits(rd, 3));
    } else {
        v->verid = 1;
        v->priority = 1;
    }
    v->aspectRatio = int32_t(GetBits(rd, 4));
    if (v->aspectRatio == 15) SkipBits(rd, 16);  // par_width, par_height
    v->controlParameters = GetBit(rd);
    if (v->controlParameters) {
        v->chromaFormat = int32_t(GetBits(rd, 2));
        v->lowDelay = GetBit(rd);
        v->vbvParameters = GetBit(rd);
        if (v->vbvParameters) {
            v->firstHalfBitRate = int32_t(GetBits(rd, 15));
            SkipBits(rd, 1);
            v->latterHalfBitRate = int32_t(GetBits(rd, 15));
            SkipBits(rd, 1);
            v->firstHalfVbvBuffer = int32_t(GetBits(rd, 15));
            SkipBits(rd, 1);
            v->latterHalfVbvBuffer = int32_t(GetBits(rd, 3));
            v->firstHalfVbvOccupancy = int32_t(GetBits(rd, 11));
            SkipBits(rd, 1);
            v->latterHalfVbvOccupancy = int32_t(GetBits(rd, 15));
            SkipBits(rd, 1);
        }
    }
    v->shape = int32_t(GetBits(rd, 2));
    SkipBits(rd, 1);
    v->timeIncrementResolution = int32_t(GetBits(rd, 16));
    SkipBits(rd, 1);
    v->fixedVopRate = GetBit(rd);
    if (v->fixedVopRate) v->fixedVopTimeIncrement = int32_t(GetBits(rd, TimeIncrementBits(v->timeIncrementResolution)));
}

// A video object start code (00 00 01 00 to 1F) at the reader, then the VOL
// start code (00 00 01 20 to 2F), user data between them skipped. 0: no
// video object here; -1: no VOL after it; 1: the reader is past the VOL code.
int EnterVol(Reader* rd, int32_t* layerId) {
    if ((ShowBits(rd, 32) & ~0x1Fu) != 0x00000100) return 0;
    SkipBits(rd, 32);
    SkipUserData(rd);
    const uint32_t code = ShowBits(rd, 32);
    if ((code & ~0x0Fu) != 0x00000120) return -1;
    *layerId = int32_t(code & 0x0F);
    SkipBits(rd, 32);
    return 1;
}

}  // namespace

// --- bit reader ---

void ReaderStart(Reader* rd, const uint8_t* data, int32_t size) {
    rd->data = data;
    rd->size = size > 0 ? size : 0;
    rd->pos = 0;
    rd->bit = 0;
}

uint32_t ShowBits(const Reader* rd, int n) {
    if (n <= 0) return 0;
    uint64_t w = 0;
    for (int k = 0; k < 5; ++k) {
        const int64_t p = int64_t(rd->pos) + k;
        w = (w << 8) | ((p < rd->size) ? rd->data[p] : 0u);
    }
    // 40 bits: drop the offset bits, keep n
    return uint32_t((w >> (40 - rd->bit - n)) & ((n == 32) ? 0xFFFFFFFFull : ((1ull << n) - 1)));
}

void SkipBits(Reader* rd, int n) {
    const int64_t bits = int64_t(rd->bit) + n;
    const int64_t pos = int64_t(rd->pos) + bits / 8;
    // stay at most one byte past the end so positions never overflow
    if (pos > int64_t(rd->size)) {
        rd->pos = rd->size;
        rd->bit = 0;
        return;
    }
    rd->pos = int32_t(pos);
    rd->bit = int32_t(bits % 8);
}

uint32_t GetBits(Reader* rd, int n) {
    const uint32_t v = ShowBits(rd, n);
    SkipBits(rd, n);
    return v;
}

bool ReaderAtEnd(const Reader* rd) { return rd->pos >= rd->size; }

bool ByteAligned(const Reader* rd) { return rd->bit == 0; }

// --- headers ---

int TimeIncrementBits(int resolution) {
    int n = 1;
    while (n < 16 && (1 << n) < resolution) ++n;
    return n;
}

void NextStartCode(Reader* rd) {
    if (rd->bit) {
        SkipBits(rd, 8 - rd->bit);
        return;
    }
    // the stuffing byte next_start_code() writes at a byte boundary
    if (ShowBits(rd, 8) == 0x7F) SkipBits(rd, 8);
}

uint32_t NextBitsAligned(const Reader* rd, int n) {
    // a 0x7F byte here is data, not stuffing: the caller has passed the
    // stuffing already, and skipping it would take a macroblock for it
    Reader r = *rd;
    if (r.bit) SkipBits(&r, 8 - r.bit);
    return ShowBits(&r, n);
}

int ParseVol(Context* ctx, WorkArea* work, Reader* rd) {
    Vol& v = ctx->vol;
    const int enter = EnterVol(rd, &v.layerId);
    if (enter == 0) return 0;
    if (enter < 0) return Refuse(ctx, REFUSE_NO_VOL);
    ReadVolStart(rd, &v);
    // only rectangular pictures are decoded: the VOPs of other shapes carry
    // fields (and lack others, such as the fcodes) that the macroblock layer
    // does not handle
    if (v.shape != 0) return Refuse(ctx, REFUSE_UNSUPPORTED);
    SkipBits(rd, 1);
    const int w = int(GetBits(rd, 13));
    SkipBits(rd, 1);
    const int h = int(GetBits(rd, 13));
    SkipBits(rd, 1);
    ctx->picWidth = w;
    ctx->picHeight = h;
    v.interlaced = GetBit(rd);
    v.obmcDisable = GetBit(rd);
    v.spriteEnable = int32_t(GetBits(rd, v.verid == 1 ? 1 : 2));
    // sprites and sample depths other than 8 bits are not decoded
    if (v.spriteEnable) return Refuse(ctx, REFUSE_UNSUPPORTED);
    v.not8Bit = GetBit(rd);
    if (v.not8Bit) {
        v.quantPrecision = int32_t(GetBits(rd, 4));
        v.bitsPerPixel = int32_t(GetBits(rd, 4));
        return Refuse(ctx, REFUSE_UNSUPPORTED);
    }
    v.quantPrecision = 5;
    v.bitsPerPixel = 8;
    v.quantType = GetBit(rd);
    if (v.quantType) {
        // a matrix this VOL does not load is the default one, whatever an
        // earlier stream loaded
        v.loadIntraMatrix = GetBit(rd);
        if (v.loadIntraMatrix)
            ReadMatrix(rd, work->zigzag, work->intraMatrix);
        else
            std::memcpy(work->intraMatrix, mpeg4::kDefaultIntraMatrix, 64);
        v.loadNonIntraMatrix = GetBit(rd);
        if (v.loadNonIntraMatrix)
            ReadMatrix(rd, work->zigzag, work->nonIntraMatrix);
        else
            std::memcpy(work->nonIntraMatrix, mpeg4::kDefaultNonIntraMatrix, 64);
    }
    v.quarterSample = v.verid != 1 ? GetBit(rd) : 0;
    v.complexityEstimationDisable = GetBit(rd);
    GetBit(rd);  // resync_marker_disable: markers are never looked for
    v.resyncMarkerDisable = 1;
    v.dataPartitioned = GetBit(rd);
    if (v.dataPartitioned) return Refuse(ctx, REFUSE_UNSUPPORTED);
    v.reversibleVlc = 0;
    if (v.verid != 1) {
        // version 2: newpred and reduced resolution VOPs are not decoded
        if (GetBit(rd)) return Refuse(ctx, REFUSE_UNSUPPORTED);
        if (GetBit(rd)) return Refuse(ctx, REFUSE_UNSUPPORTED);
    }
    v.scalability = GetBit(rd);
    if (v.scalability) return Refuse(ctx, REFUSE_SCALABILITY);
    NextStartCode(rd);
    SkipUserData(rd);
    return 1;
}

int ParseGov(Context* ctx, Reader* rd) {
    NextStartCode(rd);
    SkipUserData(rd);
    if (ShowBits(rd, 32) != kGovCode) return 1;
    SkipBits(rd, 32);
    ctx->gov.timeCode = int32_t(GetBits(rd, 18));
    ctx->gov.closedGov = GetBit(rd);
    ctx->gov.brokenLink = GetBit(rd);
    NextStartCode(rd);
    SkipUserData(rd);
    return 1;
}

int ParseVopHeader(Context* ctx, Reader* rd) {
    NextStartCode(rd);
    SkipUserData(rd);
    if (ShowBits(rd, 32) != kVopCode) return 0;
    SkipBits(rd, 32);
    const Vol& v = ctx->vol;
    Vop& p = ctx->vop;
    // a refused VOL of another shape leaves its shape behind
    if (v.shape != 0) return Refuse(ctx, REFUSE_UNSUPPORTED);
    p.codingType = int32_t(GetBits(rd, 2));
    while (GetBit(rd)) ++p.moduloTimeBase;  // reads past the end give 0
    SkipBits(rd, 1);
    p.timeIncrement = int32_t(GetBits(rd, TimeIncrementBits(v.timeIncrementResolution)));
    SkipBits(rd, 1);
    p.coded = GetBit(rd);
    if (!p.coded) {
        NextStartCode(rd);
        return 1;
    }
    p.roundingType = p.codingType == VOP_P ? GetBit(rd) : 0;
    if (!v.complexityEstimationDisable) return Refuse(ctx, REFUSE_COMPLEXITY);
    p.intraDcVlcThr = int32_t(GetBits(rd, 3));
    if (v.interlaced) {
        p.topFieldFirst = GetBit(rd);
        p.alternateVerticalScan = GetBit(rd);
    } else {
        p.topFieldFirst = 1;
        p.alternateVerticalScan = 0;
    }
    p.quant = int32_t(GetBits(rd, v.quantPrecision));
    // a quantiser of 0 would divide by zero in the predictors
    if (p.quant == 0) return Refuse(ctx, REFUSE_UNSUPPORTED);
    if (p.codingType != VOP_I) {
        p.fcodeForward = int32_t(GetBits(rd, 3));
        if (p.fcodeForward == 0) return Refuse(ctx, REFUSE_UNSUPPORTED);
    }
    if (p.codingType == VOP_B) {
        p.fcodeBackward = int32_t(GetBits(rd, 3));
        if (p.fcodeBackward == 0) return Refuse(ctx, REFUSE_UNSUPPORTED);
    }
    return 1;
}

int ProbeVol(Reader* rd, int* width, int* height) {
    Vol v{};
    if (EnterVol(rd, &v.layerId) <= 0) return 0;
    ReadVolStart(rd, &v);
    if (v.shape != 0) return 0;
    SkipBits(rd, 1);
    *width = int(GetBits(rd, 13));
    SkipBits(rd, 1);
    *height = int(GetBits(rd, 13));
    return 1;
}

}  // namespace penta
