#pragma once
// Pictures of the H.264 kit in the display's format: the kit hands out
// planar YV12, and the media library's colour converters write it into the
// packed formats. Also the picture converter that the noise-reduced H.264
// decoder drives (a YV12 source into any output format).
#include <cstddef>
#include <cstdint>

#include "platform/H264Kit.h"

// Writes a picture into planes of a PIXFMT_* format: packed formats into
// plane 0 with stride 0; YV12 as Y, V, U into planes 0, 1, 2, chroma
// (width + 1) / 2 x (height + 1) / 2. Every bound is checked first.
// H264_OK, or H264_ERR_PARAM (a plane missing), H264_ERR_SIZE (does not fit),
// H264_ERR_FORMAT (a format it cannot write).
uint32_t WriteH264Picture(const H264Picture& src, int pixelFormat, BYTE* const plane[3], const int32_t stride[3],
                          const size_t planeBytes[3]);

// The picture converter: planar YV12 (index 28) into packed formats.
enum : int {
    PICCONV_YV12 = 28,
    PICCONV_BGRA = 43,
    PICCONV_ARGB = 44,
    PICCONV_R555 = 45,
    PICCONV_R565 = 46,
    PICCONV_BGR3 = 48,
    PICCONV_BGR4 = 49,
};

struct PicConvFrame {
    int format;  // PICCONV_* index
    int width;
    int height;
    int32_t stride[3];
    BYTE* plane[3];
    size_t planeBytes[3];  // bounds of each plane (destination only)
    uint32_t flags;
};

struct PicConvSettings {
    uint32_t reserved[8];
};

struct PicConvContext;

// Index of a FourCC in the converter's format list, -1 when it has none.
int PicConvFormatIndex(uint32_t fourcc);
PicConvContext* PicConvOpen(void* allocator);
// Converts src into dst; 0 on success.
int PicConvProcess(PicConvContext* ctx, PicConvFrame* dst, const PicConvFrame* src, const PicConvSettings* settings);
void PicConvClose(PicConvContext* ctx);
