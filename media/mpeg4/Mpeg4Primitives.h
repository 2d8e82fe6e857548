#pragma once
// Imaging primitives of the MPEG-4 Part 2 decoder: memory, inverse DCT,
// block copies and interpolation, averaging, overlapped motion compensation,
// inverse quantisation. Every operation returns 0 on success (the decoder
// stops the picture on anything else) unless it returns nothing.
#include <cstddef>
#include <cstdint>

namespace mpeg4 {

// Which form the block primitives run ("SSE2", with SSSE3 where the
// processor has it, or "scalar").
const char* Mpeg4BlockPath();
// Turns the processor-dependent forms beyond SSE2 on (where present) or off,
// so that tests can compare every path; returns the previous setting.
bool Mpeg4UseProcessorExtensions(bool use);

// --- memory ---------------------------------------------------------------
void* AlignedMalloc(size_t size);  // 32-byte aligned, or null
void* AlignedCalloc(size_t size);  // the same, zeroed
void AlignedFree(void* block);
void ZeroBytes(void* dst, size_t count);
void SetBytes(void* dst, uint8_t value, size_t count);
void CopyBytes(void* dst, const void* src, size_t count);
// Copies a width x height rectangle of bytes between two planes.
int CopyRoi8u(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);

// --- inverse DCT ------------------------------------------------------------
// An integer inverse DCT (13-bit constants, two extra bits between the passes)
// with 16-bit storage between and after the passes. Its DC-only result is
// (F[0][0] + 4) >> 3 everywhere; the 4x4 and 2x2 forms are the full transform
// for blocks whose non-zero coefficients lie in the top-left 4x4 or 2x2.
// Coefficients are in raster order.
void Idct8x8InPlace(int16_t* coeffs);
void Idct8x8InPlaceScalar(int16_t* coeffs);  // the reference for the vector column pass
void Idct8x8InPlace4x4(int16_t* coeffs);
void Idct8x8InPlace2x2(int16_t* coeffs);
// Transform clipped to 0..255 into an 8x8 block of dst (coeffs are consumed).
void Idct8x8To8u(int16_t* coeffs, uint8_t* dst, int dstStep);
// Same, told how many leading coefficient rows may be non-zero (1..8).
void Idct8x8To8uRows(int16_t* coeffs, int rows, uint8_t* dst, int dstStep);
// Adds an 8x8 residual to a block, clipped to 0..255.
void AddResidual8x8(const int16_t* residual, uint8_t* dst, int dstStep);
void AddResidual8x8Scalar(const int16_t* residual, uint8_t* dst, int dstStep);

// --- prediction ---------------------------------------------------------------
void Copy16x16(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep);
void Copy8x8(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep);
// Half-sample interpolation: pos bit 0 horizontal half, bit 1 vertical half;
// rounding is the VOP's rounding control (0 or 1).
// Widths 8 and 16 take the vector path; the scalar form is its reference.
void CopyHalfPel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
                 int pos, int rounding);
void CopyHalfPelScalar(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
                       int pos, int rounding);
void Copy16x16HalfPel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int pos, int rounding);
void Copy16x8HalfPel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int pos, int rounding);
void Copy8x8HalfPel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int pos, int rounding);
void Copy8x4HalfPel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int pos, int rounding);
// Quarter-sample interpolation (8-tap filter with the block's edge samples
// mirrored); pos is (y & 3) << 2 | (x & 3) of the quarter-sample vector. The
// source must be readable one row and one column past the block.
void CopyQuarterPel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
                    int pos, int rounding);
void CopyQuarterPelScalar(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
                          int pos, int rounding);
void Copy16x16QuarterPel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int pos, int rounding);
void Copy16x8QuarterPel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int pos, int rounding);
void Copy8x8QuarterPel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int pos, int rounding);
// Half-sample prediction of an 8x8 block plus a residual, clipped.
void McAdd8x8HalfPel(const uint8_t* src, int srcStep, const int16_t* residual, uint8_t* dst, int dstStep,
                     int pos, int rounding);
// dst = (dst + src + 1) >> 1
void Average16x16(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep);
void Average8x8(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep);

// Overlapped motion compensation of one 8x8 luminance block: the block's own
// prediction and those of its four neighbours' vectors (left, right, above,
// below), all in half (or quarter) sample units relative to the block at
// ref. Weights are the standard's 8x8 OBMC matrices; the sum is rounded by 4
// and divided by 8.
struct Mpeg4Mv { int x, y; };
void Obmc8x8HalfPel(const uint8_t* ref, int refStep, uint8_t* dst, int dstStep, const Mpeg4Mv own,
                    const Mpeg4Mv left, const Mpeg4Mv right, const Mpeg4Mv above, const Mpeg4Mv below,
                    int rounding);
void Obmc8x8QuarterPel(const uint8_t* ref, int refStep, uint8_t* dst, int dstStep, const Mpeg4Mv own,
                       const Mpeg4Mv left, const Mpeg4Mv right, const Mpeg4Mv above, const Mpeg4Mv below,
                       int rounding);

// --- inverse quantisation -------------------------------------------------
// A quantiser context: null matrix means H.263 quantisation, otherwise the
// MPEG method with that 64-entry weighting matrix in raster order.
struct QuantInvContext {
    int mpeg;           // 1: MPEG method with the matrix
    uint8_t matrix[64];  // raster order
};
size_t QuantInvIntraGetSize();
size_t QuantInvInterGetSize();
int QuantInvIntraInit(const uint8_t* matrix, QuantInvContext* ctx);
int QuantInvInterInit(const uint8_t* matrix, QuantInvContext* ctx);
// Standard tables the decoder shares.
int DcScaler(int quant, bool luma);  // non-linear intra DC scaler, quant 1..31
// Inverse quantisation of an intra block in place (DC by its scaler, AC by
// the context's method, saturation, mismatch control for the MPEG method).
int QuantInvIntra(int16_t* coeffs, int lastIndex, const QuantInvContext* ctx, int quant, bool luma);
// Inverse quantisation of an inter block in place.
int QuantInvInter(int16_t* coeffs, int lastIndex, const QuantInvContext* ctx, int quant);
// H.263 inverse quantisation of all 64 values in place (zeros stay zero);
// the vector form and its scalar reference.
void QuantInvH263(int16_t* coeffs, int quant);
void QuantInvH263Scalar(int16_t* coeffs, int quant);

extern const uint8_t kZigzag[64];
extern const uint8_t kAltHorizontal[64];
extern const uint8_t kAltVertical[64];
extern const uint8_t kDefaultIntraMatrix[64];     // raster order
extern const uint8_t kDefaultNonIntraMatrix[64];  // raster order

}  // namespace mpeg4
