#pragma once
// The Penta block reconstruction's forms by processor level. PentaIdct,
// PentaStoreBlock, PentaAddBlock, PentaDequantH263 and the deblocking filters
// run the forms that SelectReconPaths chose for lumivo::ActiveSimdLevel();
// every form gives the bytes of the scalar one.
#include <cstdint>

namespace penta {

// The AP-922 row pass's coefficients: per row pair (C4, C2, C6, C1, C3, C5,
// C7) in 1/16384 units, the table of each row, and each row's rounding term.
extern const int32_t kPentaRowTable[4][7];
extern const int kPentaRowOfTable[8];
extern const int32_t kPentaRounder[8];

// Chooses the forms for the active level; each decode command calls it, so a
// forced level holds from the next picture on. Returns the level's name.
const char* SelectReconPaths();

// H.263 inverse quantisation in place: every non-zero level l from index
// first (0 or 1) on becomes 2 * qp * l + a (l > 0) or 2 * qp * l - a, a = qp
// for odd qp and qp - 1 for even, truncated to 16 bits.
void PentaDequantH263(int16_t* coef, int qp, int first);
// Deblocking flatness counts: pairs of neighbours whose difference is at
// most 1. Rows: the 7 pairs of 8 samples from p in each of 4 rows. Columns:
// the 8 vertical pairs between rows -4 and 4 of the 8 columns from p.
int PentaFlatRows(const uint8_t* p, int pitch);
int PentaFlatColumns(const uint8_t* p, int pitch);

// The scalar forms, the reference of the others.
void PentaIdctScalar(int16_t* coef);
void PentaStoreBlockScalar(const int16_t* coef, uint8_t* dst, int pitch);
void PentaAddBlockScalar(const int16_t* coef, uint8_t* dst, int pitch);
void PentaDequantH263Scalar(int16_t* coef, int qp, int first);
int PentaFlatRowsScalar(const uint8_t* p, int pitch);
int PentaFlatColumnsScalar(const uint8_t* p, int pitch);

#if defined(__SSE2__)
void PentaIdctSse2(int16_t* coef);
void PentaStoreBlockSse2(const int16_t* coef, uint8_t* dst, int pitch);
void PentaAddBlockSse2(const int16_t* coef, uint8_t* dst, int pitch);
void PentaDequantH263Sse2(int16_t* coef, int qp, int first);
int PentaFlatRowsSse2(const uint8_t* p, int pitch);
int PentaFlatColumnsSse2(const uint8_t* p, int pitch);
// AVX2 (the processor must have it): the row pass on eight rows at once, and
// the inverse quantisation sixteen values at a time.
void PentaIdctAvx2(int16_t* coef);
void PentaDequantH263Avx2(int16_t* coef, int qp, int first);
#endif

}  // namespace penta
