#pragma once
// H.264 decoder kit: a decoder stream driven by control ids, fed with the
// bytes of one access unit at a time, delivering each picture into a
// registered output frame in the frame's FourCC; and a picture converter from
// planar YV12 into packed formats. Backed by libavcodec (one thread, low
// delay); the conversions are the media library's colour converters
// (media/ColorConvert.h), so a program using this kit links lumivo_media.
#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

constexpr uint32_t FOURCC_R555 = MakeFourCC('R', '5', '5', '5');
constexpr uint32_t FOURCC_R565 = MakeFourCC('R', '5', '6', '5');
constexpr uint32_t FOURCC_BGR3 = MakeFourCC('B', 'G', 'R', '3');
constexpr uint32_t FOURCC_BGR4 = MakeFourCC('B', 'G', 'R', '4');
constexpr uint32_t FOURCC_BGRA = MakeFourCC('B', 'G', 'R', 'A');
constexpr uint32_t FOURCC_YV12 = MakeFourCC('Y', 'V', '1', '2');
constexpr uint32_t FOURCC_RAW = MakeFourCC('R', 'A', 'W', ' ');

// Where the kit writes a picture. Packed formats use plane 0 and stride 0;
// YV12 uses Y, V, U in planes 0, 1, 2, chroma (width + 1) / 2 x
// (height + 1) / 2. planeBytes bounds what the kit may write into each plane;
// a picture that would not fit is refused.
struct H264OutputFrame {
    uint32_t width;
    uint32_t height;
    uint32_t fourcc;
    uint32_t reserved;
    BYTE* plane[3];
    int32_t stride[3];
    size_t planeBytes[3];
};

struct H264Stream;

enum : uint32_t {
    H264_CTRL_RESET = 0x10000,
    H264_CTRL_SET_OUTPUT = 0x10001,
    H264_CTRL_SET_OPTIONS = 0x10002,
    H264_CTRL_GET_STATE = 0x10003,
    H264_CTRL_GET_PICTURE = 0x10007,
    H264_CTRL_FLUSH = 0x10010,
    H264_CTRL_OPTION_85 = 0x10085,
    H264_CTRL_OPTION_89 = 0x10089,
    H264_CTRL_OPTION_8A = 0x1008A,
    H264_CTRL_OPTION_8D = 0x1008D,
    H264_CTRL_THREAD_COUNT = 0x101B5,
    H264_CTRL_THREAD_MODE = 0x101B7,
};

// Flag in the GET_STATE word: a decoded picture waits for GET_PICTURE.
constexpr uint32_t H264_STATE_PICTURE_READY = 0x600000;
// Option bits that ask for deinterlaced pictures (rows blended).
constexpr uint32_t H264_OPTION_DEINTERLACE = 0xF00;

// Control results besides the state word.
enum : uint32_t {
    H264_OK = 0,
    H264_ERR_PARAM = 1,       // unknown id, missing pointer or stream
    H264_ERR_NO_PICTURE = 2,  // nothing waiting
    H264_ERR_SIZE = 3,        // the picture's size differs from the output frame's, or does not fit its planes
    H264_ERR_FORMAT = 4,      // the output FourCC or the picture's sampling cannot be written
};

// Opens a stream (all three arguments must be null: no allocator, no callbacks).
H264Stream* H264StreamOpen(void* allocator, void* callbacks, void* reserved);
uint32_t H264StreamControl(H264Stream* stream, uint32_t value, uint32_t id, void* ptr, uint32_t size);
// Takes bytes of the current access unit; returns how many it took (0 when
// the access unit would grow beyond what the kit holds: it is then dropped). (nullptr, 0) ends
// the access unit and decodes it: its picture is ready at once. With no bytes
// pending, (nullptr, 0) returns 1 while the stream holds input that only a
// FLUSH would drain, else 0.
size_t H264StreamFeed(H264Stream* stream, const BYTE* bytes, size_t len);
int H264StreamDone(H264Stream* stream, int reserved);
void H264StreamFree(H264Stream* stream);

// Picture converter: planar YV12 (index 28) into packed formats.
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
