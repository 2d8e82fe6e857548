#pragma once
// The Penta MPEG-4 Part 2 decoder library: rectangular 8-bit 4:2:0 streams
// with I-, P- and B-VOPs behind one command entry. The caller owns every byte
// the library works in; the library keeps the bound buffers in module state,
// so only one call may run at a time in the whole process.
#include <cstddef>
#include <cstdint>

enum : int32_t {
    PENTA_OK = 0,
    PENTA_ERR_PARAM = 2,
    PENTA_ERR_STREAM = 3,
};

enum : uint32_t {
    PENTA_CMD_DECODE = 0,
    PENTA_CMD_QUERY_SIZES = 0x4000,
    PENTA_CMD_OPEN = 0x8000,
    PENTA_CMD_CLOSE = 0x10000,
    PENTA_CMD_POSTFILTER = 0x20000,
    PENTA_CMD_SET_FORMAT = 0x40000,
    PENTA_CMD_PROBE = 0x80000,
};

// Output formats.
enum : int32_t {
    PENTA_FMT_YUYV = 1,
    PENTA_FMT_UYVY = 2,
    PENTA_FMT_YV12 = 3,
    PENTA_FMT_RGB32_BOTTOMUP = 4,
    PENTA_FMT_RGB24_BOTTOMUP = 5,
    PENTA_FMT_RGB555_BOTTOMUP = 6,
    PENTA_FMT_RGB565_BOTTOMUP = 7,
    PENTA_FMT_RGB32 = 8,
    PENTA_FMT_RGB24 = 9,
    PENTA_FMT_RGB555 = 10,
    PENTA_FMT_RGB565 = 11,
};

// Input of QUERY_SIZES and OPEN, second block of DECODE.
struct PentaOpenBlock {
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t reserved;
    uint8_t* frameStore0;  // B-VOP pictures
    uint8_t* frameStore1;  // references
    uint8_t* frameStore2;
    uint8_t* outputBuffer;  // post-filter destination planes
    uint8_t* context;
    uint8_t* workArea;
    uint8_t* reader;
};

// Input of DECODE.
struct PentaDecodeBlock {
    uint8_t* output;
    const uint8_t* data;
    int32_t size;
    int32_t writeOutput;  // 0: decode only
    int32_t stride;       // destination row length in pixels (YV12: luma)
};

// Input of PROBE: the compressed data and its length.
struct PentaProbeBlock {
    const uint8_t* data;
    int32_t size;
};

// Output of QUERY_SIZES: byte counts in the open block's buffer order.
struct PentaBufferSizes {
    uint32_t frameStore0;
    uint32_t frameStore1;
    uint32_t frameStore2;
    uint32_t outputBuffer;
    uint32_t context;
    uint32_t workArea;
    uint32_t reader;
};

// The fixed buffers' sizes are part of the interface.
constexpr uint32_t kPentaContextBytes = 723484;
constexpr uint32_t kPentaWorkAreaBytes = 11332;
constexpr uint32_t kPentaReaderBytes = 2216;
// The per-macroblock stores hold at most this many columns and rows.
constexpr int kPentaMaxMbCols = 45;
constexpr int kPentaMaxMbRows = 36;

// The library's single entry. handle must be non-zero.
int32_t PentaCommand(uint32_t handle, uint32_t command, void* input, void* output);

// The blocks keep the library's word order; pointers are pointer-sized.
static_assert(offsetof(PentaOpenBlock, frameStore0) == 4 * sizeof(int32_t), "open block: four words, then buffers");
static_assert(sizeof(PentaOpenBlock) == 4 * sizeof(int32_t) + 7 * sizeof(void*), "open block: eleven fields");
static_assert(offsetof(PentaDecodeBlock, size) == 2 * sizeof(void*), "decode block: two pointers, then words");
static_assert(sizeof(PentaBufferSizes) == 7 * sizeof(uint32_t), "seven byte counts");
