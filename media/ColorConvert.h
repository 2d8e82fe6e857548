#pragma once
// Colour-space converters between planar YV12 and packed RGB / YUV formats,
// integer BT.601 arithmetic (13 fractional bits towards RGB).
//
// Every routine takes the same ten arguments: packed-side buffer and its
// stride in bytes, Y, U and V planes, Y stride, U/V stride, width, height and
// a vertical flip flag. Towards YV12 the packed buffer is the source and the
// planes are written.
//
// Plane sizes: Y holds width x height samples, U and V (width + 1) / 2 x
// (height + 1) / 2 each (for odd sizes the last column and row have their own
// chroma sample). Packed rows hold exactly width pixels; nothing is read or
// written past these sizes. Strides may be negative.
#include "platform/WinTypes.h"

using ColorConvertFn = void (*)(BYTE* packed, int packedStride, BYTE* y, BYTE* u, BYTE* v,
                                int yStride, int uvStride, int width, int height, BOOL flip);

enum : int {
    CC_YV12_COPY = 0,
    CC_YV12_TO_UYVY_INTERLACED = 1,
    CC_YV12_TO_YUYV_INTERLACED = 2,
    CC_YV12_TO_0RGB_INTERLACED = 3,
    CC_YV12_TO_RGB0_INTERLACED = 4,
    CC_YV12_TO_0BGR_INTERLACED = 5,
    CC_YV12_TO_BGR0_INTERLACED = 6,
    CC_YV12_TO_BGR24_INTERLACED = 7,
    CC_YV12_TO_RGB565_INTERLACED = 8,
    CC_YV12_TO_RGB555_INTERLACED = 9,
    CC_YV12_TO_UYVY = 10,
    CC_YV12_TO_YUYV = 11,
    CC_YV12_TO_0RGB = 12,
    CC_YV12_TO_RGB0 = 13,
    CC_YV12_TO_0BGR = 14,
    CC_YV12_TO_BGR0 = 15,  // Yv12ToBgr32
    CC_YV12_TO_BGR24 = 16,
    CC_YV12_TO_RGB565 = 17,
    CC_YV12_TO_RGB555 = 18,
    CC_UYVY_TO_YV12_INTERLACED = 19,
    CC_YUYV_TO_YV12_INTERLACED = 20,
    CC_0RGB_TO_YV12_INTERLACED = 21,
    CC_RGB0_TO_YV12_INTERLACED = 22,
    CC_0BGR_TO_YV12_INTERLACED = 23,
    CC_BGR0_TO_YV12_INTERLACED = 24,
    CC_BGR24_TO_YV12_INTERLACED = 25,
    CC_RGB565_TO_YV12_INTERLACED = 26,
    CC_RGB555_TO_YV12_INTERLACED = 27,
    CC_UYVY_TO_YV12 = 28,
    CC_YUYV_TO_YV12 = 29,
    CC_0RGB_TO_YV12 = 30,
    CC_RGB0_TO_YV12 = 31,
    CC_0BGR_TO_YV12 = 32,
    CC_BGR0_TO_YV12 = 33,
    CC_BGR24_TO_YV12 = 34,
    CC_RGB565_TO_YV12 = 35,
    CC_RGB555_TO_YV12 = 36,
    CC_COUNT = 37,
};

// The process-wide table, filled by InitColorConverters.
extern ColorConvertFn g_ColorConverters[CC_COUNT];

// Fills the lookup tables and g_ColorConverters. Thread-safe; the work is
// done once, later calls return at once.
void InitColorConverters();

// Entry 15: YV12 to 32-bit B, G, R, 0. Needs no prior InitColorConverters.
void Yv12ToBgr32(BYTE* dst, int dstStride, const BYTE* y, const BYTE* u, const BYTE* v,
                 int yStride, int uvStride, int width, int height, BOOL flip);

// YV12 to the packed layout of a PIXFMT_* code (R555, R565, BGR3, BGR4,
// BGRA; YV12 copies the planes into dst packed as Y, V, U with strides width
// and width / 2, chroma planes of (width / 2) x (height / 2), which is what
// FrameBytesForFormat counts). Returns 0 for a format it cannot write.
// Needs no prior InitColorConverters.
BOOL Yv12ToPixelFormat(int pixelFormat, BYTE* dst, int dstStride, const BYTE* y, const BYTE* u,
                       const BYTE* v, int yStride, int uvStride, int width, int height);
