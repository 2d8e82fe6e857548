/*
 * Turns the kit's planar YV12 pictures into a caller's planes: YV12 is copied through the kit, and
 * packed formats go through the media library's colour converters after a bounds check. A small
 * converter interface wraps this: a FourCC is looked up to an index, an empty context is opened,
 * and PicConvProcess checks a YV12 source, maps the destination index to a pixel format and calls
 * WriteH264Picture.
 */
#include "media/H264PictureConverter.h"

#include <cstring>
#include <new>

#include "media/ColorConvert.h"
#include "media/MediaTypes.h"
#include "media/VideoDecoder.h"

uint32_t WriteH264Picture(const H264Picture& src, int pixelFormat, BYTE* const plane[3], const int32_t stride[3],
                          const size_t planeBytes[3]) {
    const int w = src.width, h = src.height;
    // Both chroma planes must share one stride, because the packed converters take a single chroma
    // stride.
    if (w < 1 || h < 1 || src.stride[1] != src.stride[2]) return H264_ERR_FORMAT;
    if (pixelFormat == PIXFMT_YV12) return H264CopyYv12(src, plane, stride, planeBytes);
    const int bpp = BytesPerPixelForFormat(pixelFormat);
    if (bpp == 0) return H264_ERR_FORMAT;
    if (!plane[0]) return H264_ERR_PARAM;
    // Each of the h rows needs w * bpp bytes at stride[0]; at 640x480 with 4 bytes per pixel, that
    // is 2560 bytes per row.
    if (!H264PlaneFits(h, stride[0], size_t(w) * size_t(bpp), planeBytes[0])) return H264_ERR_SIZE;
    Yv12ToPixelFormat(pixelFormat, plane[0], stride[0], src.plane[0], src.plane[1], src.plane[2], src.stride[0],
                      src.stride[1], w, h);
    return H264_OK;
}

// The context holds no state; it exists so Open, Process and Close form a pair.
struct PicConvContext {
    int unused = 0;
};

int PicConvFormatIndex(uint32_t fourcc) {
    struct Entry {
        uint32_t fourcc;
        int index;
    };
    static constexpr Entry kFormats[] = {
        {MakeFourCC('A', 'Y', 'U', 'V'), 0}, {MakeFourCC('V', 'U', 'Y', 'A'), 1}, {MakeFourCC('U', 'Y', 'V', 'Y'), 4},
        {MakeFourCC('Y', 'U', 'Y', '2'), 5}, {MakeFourCC('Y', '2', '1', '0'), 8}, {MakeFourCC('v', '2', '1', '0'), 10},
        {MakeFourCC('Y', '4', '1', 'P'), 11}, {MakeFourCC('Y', 'V', '1', '6'), 20}, {MakeFourCC('P', '2', '1', '0'), 26},
        {MakeFourCC('P', '2', '1', '6'), 27}, {FOURCC_YV12, PICCONV_YV12}, {MakeFourCC('P', '0', '1', '0'), 37},
        {MakeFourCC('P', '0', '1', '6'), 38}, {FOURCC_BGRA, PICCONV_BGRA}, {MakeFourCC('A', 'R', 'G', 'B'), PICCONV_ARGB},
        {FOURCC_R555, PICCONV_R555}, {FOURCC_R565, PICCONV_R565}, {FOURCC_BGR3, PICCONV_BGR3},
        {FOURCC_BGR4, PICCONV_BGR4},
    };
    // A linear scan returning the first match. Only indexes with a PICCONV_* name that
    // PicConvProcess maps are convertible, so ARGB and the unnamed ones come back from it as
    // H264_ERR_FORMAT.
    for (const Entry& e : kFormats)
        if (e.fourcc == fourcc) return e.index;
    return -1;
}

PicConvContext* PicConvOpen(void* allocator) {
    // Any allocator is refused, and only the default allocation is supported.
    if (allocator) return nullptr;
    return new (std::nothrow) PicConvContext();
}

int PicConvProcess(PicConvContext* ctx, PicConvFrame* dst, const PicConvFrame* src, const PicConvSettings*) {
    if (!ctx || !dst || !src) return H264_ERR_PARAM;
    if (src->format != PICCONV_YV12 || !src->plane[0] || !src->plane[1] || !src->plane[2]) return H264_ERR_FORMAT;
    const int w = src->width, h = src->height;
    // The destination must be the source's size; a mismatch returns H264_ERR_SIZE, not a scaled
    // picture.
    if (w < 1 || h < 1 || dst->width != w || dst->height != h || src->stride[1] != src->stride[2])
        return H264_ERR_SIZE;
    int pixelFormat;
    switch (dst->format) {
    case PICCONV_YV12: pixelFormat = PIXFMT_YV12; break;
    case PICCONV_BGRA: pixelFormat = PIXFMT_BGRA; break;
    case PICCONV_BGR4: pixelFormat = PIXFMT_BGR4; break;
    case PICCONV_R555: pixelFormat = PIXFMT_R555; break;
    case PICCONV_R565: pixelFormat = PIXFMT_R565; break;
    case PICCONV_BGR3: pixelFormat = PIXFMT_BGR3; break;
    default: return H264_ERR_FORMAT;
    }
    // Source planes in YV12 order: Y, V, U.
    const H264Picture picture{w, h, {src->plane[0], src->plane[2], src->plane[1]},
                              {src->stride[0], src->stride[2], src->stride[1]}, 0, false};
    // The kit's status codes are passed back as int.
    return static_cast<int>(WriteH264Picture(picture, pixelFormat, dst->plane, dst->stride, dst->planeBytes));
}

// Deleting nullptr does nothing, so closing a failed open is harmless.
void PicConvClose(PicConvContext* ctx) { delete ctx; }
