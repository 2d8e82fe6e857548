#pragma once
// Sprite warping and global motion compensation (ISO/IEC 14496-2 sprite
// decoding): the warping context of a VOP, warped prediction of luminance
// and chrominance, the global vector of a macroblock, and the brightness
// change of a static sprite.
#include <cstdint>

#include "media/mpeg4/Mpeg4Primitives.h"

namespace mpeg4 {

struct Mpeg4WarpRect {
    int left, top, width, height;
};

// Which area of a reference plane a warped prediction may read, relative to
// the plane's first visible sample (the visible area and its border).
struct Mpeg4WarpWindow {
    int left, top, width, height;
};

// The warp of one VOP. Sample positions are affine in the VOP's sample
// coordinates, in 1/s sample units (s = 2 << accuracy):
//   F(i, j) = (fa * i + fb * j + f0) >> shift, G likewise.
struct Mpeg4WarpContext {
    int points = 0;     // 0..4
    int rho = 1;        // log2 s
    int rounding = 0;
    int quarter = 0;
    int fcode = 1;
    int perspective = 0;
    int64_t lumaF[3] = {}, lumaG[3] = {};  // fa, fb, f0
    int lumaShift = 0;
    int64_t chromaF[3] = {}, chromaG[3] = {};
    int chromaShift = 0;
    // perspective (4 points): F = (a i + b j + c) / (g i + h j + dd), in 1/s units
    int64_t pa = 0, pb = 0, pc = 0, pd = 0, pe = 0, pf = 0, pg = 0, ph = 0, pdd = 0;
    int vopWidth = 0, vopHeight = 0;
    int refLeft = 0, refTop = 0;  // the reference's first visible sample, in VOP coordinates
};

size_t WarpGetSize();
// Sets up the warp from the VOP's warping point codes. mode: 1 static
// sprite, 2 GMC. 0, or -5 for parameters outside the standard's range.
int WarpInit(Mpeg4WarpContext* w, const int du[4], const int dv[4], int points, int mode, int accuracy,
             int rounding, int quarterSample, int fcode, const Mpeg4WarpRect& reference, const Mpeg4WarpRect& vop);
// Warped prediction of the width x height luminance block whose top-left
// sample is (x, y) in the VOP; ref points at the reference's first visible
// sample. Reads stay inside the window.
void WarpLuma(const Mpeg4WarpContext* w, const uint8_t* ref, int refStep, const Mpeg4WarpWindow& window, uint8_t* dst,
              int dstStep, int x, int y, int width, int height);
// The same for both chrominance planes; (x, y), width and height in
// chrominance samples.
void WarpChroma(const Mpeg4WarpContext* w, const uint8_t* refCb, int refCbStep, const uint8_t* refCr, int refCrStep,
                const Mpeg4WarpWindow& window, uint8_t* dstCb, int dstCbStep, uint8_t* dstCr, int dstCrStep, int x,
                int y, int width, int height);
// The vector of a GMC macroblock: the mean displacement of its luminance
// samples in half (or quarter) samples, within the f_code range.
Mpeg4Mv CalcGlobalMv(const Mpeg4WarpContext* w, int mbx, int mby);
// Luminance scaled by (1 + factor / 100), rounded and clipped.
void ChangeSpriteBrightness(uint8_t* y, int step, int width, int height, int factor);

}  // namespace mpeg4
