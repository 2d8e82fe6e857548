#pragma once
// Motion vectors of predicted pictures: decoding with the median predictor,
// clipping to the padded reference, chrominance vectors, and overlapped
// motion compensation.
#include <cstdint>

#include "media/mpeg4/Mpeg4Decoder.h"

namespace mpeg4 {

// Rectangle a predicted block must stay inside, relative to the first
// visible sample of its plane: the decoded macroblocks and the border.
struct Mpeg4ClipWindow {
    int left, top, width, height;
};
inline Mpeg4ClipWindow LumaWindow(const Mpeg4Context* ctx) {
    if (Mpeg4PadsFromPictureSize(ctx)) return {-16, -16, ctx->vol.width + 32, ctx->vol.height + 32};
    return {-16, -16, ctx->mbw * 16 + 32, ctx->mbh * 16 + 32};
}
inline Mpeg4ClipWindow ChromaWindow(const Mpeg4Context* ctx) {
    if (Mpeg4PadsFromPictureSize(ctx)) return {-8, -8, (ctx->vol.width + 1) / 2 + 16, (ctx->vol.height + 1) / 2 + 16};
    return {-8, -8, ctx->mbw * 8 + 16, ctx->mbh * 8 + 16};
}

int Median3(int a, int b, int c);
// One motion vector difference component (f_code range): 0, or -5 for an
// invalid code.
int DecodeMvComponent(Mpeg4BitReader* bs, int fcode, int* d);
// Adds a decoded difference to the prediction in mv and wraps it into range.
int DecodeMv(Mpeg4BitReader* bs, int fcode, Mpeg4Mv* mv);
// Median prediction of block `block` (0..3) of the macroblock at (mbx, mby):
// candidates outside the picture or before `packetFirst` (the first
// macroblock of the current video packet) are not available. `own` holds the
// vectors of the macroblock's blocks decoded so far.
Mpeg4Mv PredictMv(const Mpeg4Context* ctx, int mbx, int mby, int block, int packetFirst, const int16_t own[4][2]);
// One vector for the macroblock (all four records), four vectors, or two field
// vectors (the record gets their frame form). 0 or -5.
int DecodeMv1(Mpeg4Context* ctx, Mpeg4MbInfo* rec, int mbx, int mby, int packetFirst);
int DecodeMv4(Mpeg4Context* ctx, Mpeg4MbInfo* rec, int mbx, int mby, int packetFirst);
int DecodeMvField(Mpeg4Context* ctx, Mpeg4MbInfo* rec, int mbx, int mby, int packetFirst, Mpeg4Mv* top,
                  Mpeg4Mv* bottom);
// H.263 prediction with GOB boundaries, f_code 1; the vector goes to the record.
int DecodeMvShortHeader(int gobFirstRow, int mby, Mpeg4Context* ctx, Mpeg4MbInfo* rec, int mbx);

// Clipping: the block of size x size at (x, y) stays inside the window.
Mpeg4Mv ClipMvSized(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv, int size);
Mpeg4Mv ClipMvSizedQuarter(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv, int size);
inline Mpeg4Mv ClipMv(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv) { return ClipMvSized(w, x, y, mv, 8); }
inline Mpeg4Mv ClipMvQuarter(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv) {
    return ClipMvSizedQuarter(w, x, y, mv, 8);
}
void ClipMv4(const Mpeg4ClipWindow& w, int x, int y, const Mpeg4Mv in[4], Mpeg4Mv out[4]);
void ClipMv4Quarter(const Mpeg4ClipWindow& w, int x, int y, const Mpeg4Mv in[4], Mpeg4Mv out[4]);
Mpeg4Mv ClipMvField(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv);
Mpeg4Mv ClipMvFieldQuarter(const Mpeg4ClipWindow& w, int x, int y, Mpeg4Mv mv);

// Chrominance vectors (half samples).
inline int ChromaHalf(int c) { return (c >> 1) | (c & 1); }
Mpeg4Mv ChromaMvFromLuma(Mpeg4Mv quarter);
Mpeg4Mv ChromaMvFromFour(const Mpeg4Mv mv[4]);
Mpeg4Mv ChromaMvFromFourQuarter(const Mpeg4Mv mv[4]);

// Prediction of a w x h luminance block at (x, y) of the plane from a
// reference plane with a clipped vector (half or quarter samples).
void PredictLuma(const uint8_t* refPlane, int refStep, uint8_t* dst, int dstStep, int x, int y, Mpeg4Mv v, int w,
                 int h, bool quarter, int rnd);
// An 8-wide chrominance block of `rows` rows at (x, y), half samples.
void PredictChroma(const uint8_t* ref, int refStep, uint8_t* dst, int dstStep, int x, int y, Mpeg4Mv c, int rows,
                   int rnd);

// The clipped luminance vectors and the chrominance vector of a
// frame-predicted macroblock: one vector (mv[0]) or four.
struct InterMb {
    Mpeg4Mv luma[4];  // clipped
    Mpeg4Mv chroma;   // clipped, half samples
};
InterMb FrameVectors(const Mpeg4Context* ctx, const Mpeg4Mv mv[4], int mbx, int mby, bool four);
InterMb FrameVectors(const Mpeg4Context* ctx, const Mpeg4MbInfo& rec, int mbx, int mby, bool four);

// Where a macroblock's prediction is written: its first sample in each plane.
struct Mpeg4MbTarget {
    uint8_t* y;
    uint8_t* cb;
    uint8_t* cr;
    int yStep, cStep;
};
// The macroblock's place in the current slot.
Mpeg4MbTarget CurrentMb(Mpeg4Context* ctx, int mbx, int mby);
// Frame prediction of a whole macroblock (luminance and chrominance) from ref.
void PredictFrameMb(const Mpeg4Context* ctx, const Mpeg4Frame& ref, const Mpeg4MbTarget& dst, int mbx, int mby,
                    const InterMb& m, bool four, int rnd);
// Field prediction of a macroblock from ref: the top field (even rows) from
// the reference field selTop names (0 top, 1 bottom), the bottom field from
// selBottom; the field vectors are clipped here.
void PredictFieldMb(const Mpeg4Context* ctx, const Mpeg4Frame& ref, const Mpeg4MbTarget& dst, int mbx, int mby,
                    Mpeg4Mv top, Mpeg4Mv bottom, int selTop, int selBottom, int rnd);
// Adds a macroblock's coded residual blocks (cbp bits 5..2 luminance, with a
// field DCT as fields; bits 1, 0 chrominance) to the current slot.
void AddLumaResidual(Mpeg4Frame& cur, int mbx, int mby, int cbp, const int16_t* res, int dct);
void AddChromaResidual(Mpeg4Frame& cur, int mbx, int mby, int cbp, const int16_t* res);
// A macroblock copied from the forward slot at the same place (luminance too
// when luma is set).
void CopyNotCoded(Mpeg4Context* ctx, int mbx, int mby, bool luma);

// Direct mode of a B macroblock from its co-located record (colType 2: four
// vectors): forward and backward vectors for the four blocks. modbCode 2
// reads no delta vector; otherwise a delta is read with f_code 1. 0 or -5.
int ComputeDirectMv(Mpeg4Context* ctx, const Mpeg4MbInfo* col, Mpeg4Mv fwd[4], Mpeg4Mv bwd[4], int trb, int trd,
                    int modbCode, int colType);
// Field direct mode from a field-predicted co-located macroblock: its forward
// field references and field vectors give the four field vectors.
int ComputeDirectMvField(Mpeg4Context* ctx, int selTop, int selBottom, Mpeg4Mv colTop, Mpeg4Mv colBottom,
                         Mpeg4Mv* fwdTop, Mpeg4Mv* fwdBottom, Mpeg4Mv* bwdTop, Mpeg4Mv* bwdBottom, int trb, int trd,
                         int modbCode);

// Overlapped motion compensation of a macroblock's luminance from the forward
// slot, then its coded residual blocks (cbpy bit 8 for block 0 .. 1 for 3).
struct Mpeg4WarpContext;
// The macroblocks of a P-VOP, or with gmc those of a GMC S-VOP (the P-VOP
// syntax with mcsel and global-motion macroblocks). 0, or -5.
int Mpeg4DecodePredictedMbs(Mpeg4Context* ctx, const Mpeg4WarpContext* gmc);

void ReconstructMbObmc(Mpeg4Context* ctx, int mby, const Mpeg4MbInfo* rec, const Mpeg4Mv mv[4], int mbx,
                       const Mpeg4ClipWindow& window, int cbpy, const int16_t* residual, int dctType);

}  // namespace mpeg4
