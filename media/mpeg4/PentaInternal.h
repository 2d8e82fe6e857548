#pragma once
// Inside the Penta library: the layouts of the context, work area and reader
// buffers, the module state and the routines the command layer drives.
#include <cstdint>
#include <cstring>

#include "media/mpeg4/PentaLib.h"

namespace penta {

constexpr int kStoreCols = kPentaMaxMbCols + 2;  // one macroblock of border each side
constexpr int kStoreRows = kPentaMaxMbRows + 2;
constexpr int kQuantMapRow = 46;
constexpr int kLumaBlockCols = 2 * kPentaMaxMbCols + 2;
constexpr int kLumaBlockRows = 2 * kPentaMaxMbRows + 2;

enum VopType { VOP_I = 0, VOP_P = 1, VOP_B = 2, VOP_S = 3 };

enum MbType : int8_t {
    MB_INTER = 0,
    MB_INTER_Q = 1,
    MB_INTER4V = 2,
    MB_INTRA = 3,
    MB_INTRA_Q = 4,
    MB_BAD = 7,
    MB_NOT_CODED = -1,
    // B-VOP types
    MB_DIRECT = 6,
    MB_INTERPOLATE = 7,
    MB_BACKWARD = 8,
    MB_FORWARD = 9,
};

// Intra predictors of one 8x8 block: DC, the quantiser it was coded with
// (0 for the border), the first row's and first column's AC values.
struct IntraPred {
    int16_t dc;
    int16_t qp;
    int16_t row[7];
    int16_t col[7];
};

struct Vol {
    int32_t layerId, randomAccessible, typeIndication, isIdentifier, verid, priority;
    int32_t aspectRatio, controlParameters, chromaFormat, lowDelay, vbvParameters;
    int32_t firstHalfBitRate, latterHalfBitRate, firstHalfVbvBuffer, latterHalfVbvBuffer;
    int32_t firstHalfVbvOccupancy, latterHalfVbvOccupancy;
    int32_t shape, timeIncrementResolution, fixedVopRate, fixedVopTimeIncrement;
    int32_t interlaced, obmcDisable, spriteEnable, not8Bit, quantPrecision, bitsPerPixel;
    int32_t quantType, loadIntraMatrix, loadNonIntraMatrix, quarterSample;
    int32_t complexityEstimationDisable, resyncMarkerDisable, dataPartitioned, reversibleVlc, scalability;
};

struct Gov {
    int32_t timeCode, closedGov, brokenLink;
};

struct Vop {
    int32_t codingType, moduloTimeBase, timeIncrement, coded, roundingType;
    int32_t intraDcVlcThr, topFieldFirst, alternateVerticalScan, quant;
    int32_t fcodeForward, fcodeBackward;
};

// The current macroblock's header.
struct MbHeader {
    int32_t mcbpc, type, cbpc, acPred, cbpy, cbp, dquant, dctType;
    int32_t fieldPred, fieldSelect[4];  // forward top, forward bottom, backward top, backward bottom
    int32_t modb, predDirection, quant;
};

struct Context {
    Vol vol;
    Gov gov;
    Vop vop;
    int32_t picWidth, picHeight;  // the VOL's (or open's) picture size, used by the writers

    // geometry of the open
    int32_t openWidth, openHeight;
    int32_t mbCols, mbRows, mbCount;
    int32_t lumaPitch, lumaPadHeight, chromaPitch, chromaPadHeight;

    int32_t mbIndex, mbX, mbY;
    MbHeader mb;

    int8_t mbTypeMap[kStoreRows][kStoreCols];
    int16_t mv[kStoreRows][kStoreCols][4][2];
    uint8_t fieldPredMap[kStoreRows][kStoreCols];
    uint8_t quantMap[kPentaMaxMbRows][kQuantMapRow];
    uint8_t pNotCoded[kPentaMaxMbCols * kPentaMaxMbRows];
    uint8_t pFieldPred[kPentaMaxMbCols * kPentaMaxMbRows];
    IntraPred lumaPred[kLumaBlockRows][kLumaBlockCols];
    IntraPred chromaPred[2][kStoreRows][kStoreCols];
    int16_t bPred[4][2];  // forward top, forward bottom, backward top, backward bottom

    uint8_t clipSample[1024];  // index + 384
    int16_t clipCoef[1024];    // index + 512

    int32_t writer, direction;
    int32_t postFilterOn, postFilterMask;
    int32_t refToggle, refHold;
    int32_t lastRefusal;  // reason of the last refused header, 0 for none
};

struct WorkArea {
    uint8_t zigzag[64];
    uint8_t altVertical[64];
    uint8_t altHorizontal[64];
    uint8_t intraMatrix[64];
    uint8_t nonIntraMatrix[64];
    uint32_t masks[33];
    uint8_t chromaRound[16];
    // decoded values (0xFF: not a code): value in the low bits, length above
    uint16_t mcbpcI[512];    // 9 bits
    uint16_t mcbpcP[512];    // 9 bits
    uint16_t cbpy[64];       // 6 bits
    uint16_t mvdShort[16];   // codes with a 1 in the first four bits, by 4 bits
    uint16_t mvdLong[256];   // after 0000, by the next 8 bits
    uint16_t tcoef[2][512 + 256];  // [intra][first 9 bits, or 8 bits after 0000]
    uint8_t lmax[2][2][64];  // [intra][last][run]
    uint8_t rmax[2][2][32];  // [intra][last][level]
};

struct Reader {
    const uint8_t* data;
    int32_t size;
    int32_t pos;  // current byte
    int32_t bit;  // 0..7
    int32_t pad;
    int16_t coef[64];
};

static_assert(sizeof(Context) <= kPentaContextBytes, "context must fit its fixed buffer");
static_assert(sizeof(WorkArea) <= kPentaWorkAreaBytes, "work area must fit its fixed buffer");
static_assert(sizeof(Reader) <= kPentaReaderBytes, "reader must fit its fixed buffer");

// One picture in a frame store: plane starts and visible origins.
struct Picture {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    uint8_t* y0;  // visible top-left samples
    uint8_t* cb0;
    uint8_t* cr0;
};

struct Module {
    Context* ctx;
    WorkArea* work;
    Reader* rd;
    uint8_t* stores[3];
    Picture cur, fwd, bwd;
    uint8_t* pfY;  // post-filter planes in the output buffer
    uint8_t* pfCb;
    uint8_t* pfCr;
    int16_t scratch[64];
};

extern Module g_penta;

// Bit reader (reads past the end of the data yield zero bits).
void ReaderStart(Reader* rd, const uint8_t* data, int32_t size);
// n: 0 to 32; inline, for the macroblock layer reads bits a few at a time.
inline uint32_t ShowBits(const Reader* rd, int n) {
    if (n <= 0) return 0;
    uint64_t w = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (int64_t(rd->pos) + 8 <= rd->size) {
        std::memcpy(&w, rd->data + rd->pos, sizeof w);
        w = __builtin_bswap64(w);  // the stream is big-endian: the next bit on top
        return uint32_t((w << rd->bit) >> (64 - n));
    }
#endif
    for (int k = 0; k < 5; ++k) {
        const int64_t p = int64_t(rd->pos) + k;
        w = (w << 8) | ((p < rd->size) ? rd->data[p] : 0u);
    }
    // 40 bits: drop the offset bits, keep n
    return uint32_t((w >> (40 - rd->bit - n)) & ((n == 32) ? 0xFFFFFFFFull : ((1ull << n) - 1)));
}
inline void SkipBits(Reader* rd, int n) {
    const int64_t bits = int64_t(rd->bit) + n;
    // forward (the usual case) by shifts; backward truncating like the division
    const int64_t pos = int64_t(rd->pos) + (bits >= 0 ? bits >> 3 : bits / 8);
    // stay at most one byte past the end so positions never overflow
    if (pos > int64_t(rd->size)) {
        rd->pos = rd->size;
        rd->bit = 0;
        return;
    }
    rd->pos = int32_t(pos);
    rd->bit = int32_t(bits >= 0 ? bits & 7 : bits % 8);
}
inline uint32_t GetBits(Reader* rd, int n) {
    const uint32_t v = ShowBits(rd, n);
    SkipBits(rd, n);
    return v;
}
inline int GetBit(Reader* rd) { return int(GetBits(rd, 1)); }
inline bool ReaderAtEnd(const Reader* rd) { return rd->pos >= rd->size; }
bool ByteAligned(const Reader* rd);

// Headers.
int ParseVol(Context* ctx, WorkArea* work, Reader* rd);
int ParseGov(Context* ctx, Reader* rd);
int ParseVopHeader(Context* ctx, Reader* rd);
int ProbeVol(Reader* rd, int* width, int* height);
void NextStartCode(Reader* rd);
uint32_t NextBitsAligned(const Reader* rd, int n);
int TimeIncrementBits(int resolution);

// Tables and set-up.
void BuildTables(WorkArea* work);
void BindPicture(Picture* pic, uint8_t* store, const Context* ctx);

// Bytes of each chroma plane in the output buffer: a quarter of the luma, or
// enough for the rounded-up chroma height that an odd picture height shows.
inline uint32_t PostFilterChromaBytes(uint32_t w, uint32_t h) {
    const uint32_t quarter = (w * h) / 4, rounded = (w / 2) * ((h + 1) / 2);
    return quarter > rounded ? quarter : rounded;
}

// VOP decoding.
void DecodeVop(uint8_t* output, int32_t stride, int32_t writeOutput);
void PadPlane(uint8_t* origin, int pitch, int width, int height, int border, int padHeight);

// Reconstruction and filters.
void PentaIdct(int16_t* coef);
void PentaStoreBlock(const int16_t* coef, uint8_t* dst, int pitch);
void PentaAddBlock(const int16_t* coef, uint8_t* dst, int pitch);
void PentaPostFilter(const uint8_t* const src[3], int srcPitch, uint8_t* const dst[3], int dstPitch, int width,
                     int height, const uint8_t* quantMap, int mapRow, int mask);
void PentaDeblockVertical(uint8_t* plane, int width, int pitch, const uint8_t* qRow, int chroma);
void PentaDeblockHorizontal(uint8_t* plane, int width, int pitch, const uint8_t* qRow, int chroma);

// Output.
void SelectWriter(Context* ctx, int32_t format);
void WriteOutput(uint8_t* output, int32_t stride, int32_t writeOutput);
using Writer = void (*)(const uint8_t* y, int yPitch, const uint8_t* cb, const uint8_t* cr, int cPitch, uint8_t* dst,
                        int width, int height, int stride);
Writer WriterFor(int32_t format);

}  // namespace penta
