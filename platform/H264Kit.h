#pragma once
// H.264 decoder kit: a decoder stream driven by control ids, fed with the
// bytes of one record at a time: an access unit, or a part of one (parameter
// sets alone, an SEI, one slice of several) as recorders cut them; the kit
// puts each picture together from its records. Each picture is handed out as planar
// YV12: copied into a registered output frame of FourCC "YV12", or lent as
// the decoder's own planes for the caller to convert into a packed format.
// Backed by libavcodec: one thread; or, in thread mode 1, several access
// units decoded at once on several threads. Pictures come out in display
// order, each with the tag its access unit was fed with: a stream with
// B-frames gives a unit's picture during a later feed, or with a FLUSH.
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
// (height + 1) / 2. planeBytes bounds what may be written into each plane;
// a picture that would not fit is refused.
struct H264OutputFrame {
    uint32_t width;
    uint32_t height;
    uint32_t fourcc;
    uint32_t tag;  // GET_PICTURE: the tag of the picture taken
    BYTE* plane[3];
    int32_t stride[3];
    size_t planeBytes[3];
};

// A decoded picture lent by the kit: Y, U and V planes, 4:2:0 (chroma
// (width + 1) / 2 x (height + 1) / 2), valid until the next feed, control or
// release of the stream.
struct H264Picture {
    int width;
    int height;
    const BYTE* plane[3];
    int32_t stride[3];
    uint32_t tag;  // the tag its access unit was fed with
    // The decoder met damage in it and concealed it (thread mode 1 conceals
    // otherwise than mode 0 does).
    bool damaged;
};

struct H264Stream;

enum : uint32_t {
    H264_CTRL_RESET = 0x10000,
    H264_CTRL_SET_OUTPUT = 0x10001,
    H264_CTRL_SET_OPTIONS = 0x10002,
    H264_CTRL_GET_STATE = 0x10003,
    H264_CTRL_GET_PICTURE = 0x10007,
    H264_CTRL_LEND_PICTURE = 0x10008,
    H264_CTRL_SET_TAG = 0x10009,
    H264_CTRL_FLUSH = 0x10010,
    H264_CTRL_CLEAR_DAMAGE = 0x10011,
    H264_CTRL_OPTION_85 = 0x10085,
    H264_CTRL_OPTION_89 = 0x10089,
    H264_CTRL_OPTION_8A = 0x1008A,
    H264_CTRL_OPTION_8D = 0x1008D,
    H264_CTRL_THREAD_COUNT = 0x101B5,
    H264_CTRL_THREAD_MODE = 0x101B7,
};

// THREAD_MODE (taking effect, as THREAD_COUNT does, when the codec opens
// with the first access unit): 0, a unit's picture is ready once the unit is
// ended, unless the stream reorders its pictures (B-frames); 1, up to
// THREAD_COUNT units are decoded at once on as many threads, so a picture may
// come out while later units are fed; 2, as 1 from an IDR unit, as 0 from
// any other (a codec that starts again after a FLUSH at the other kind opens
// afresh, given the parameter sets met before). In every mode the pictures
// still held come out with a FLUSH, after which decoding starts again at a
// key unit.
// The pictures wait in display order, each lent once, with the tag that
// SET_TAG gave its unit before it was ended.
// Flags in the GET_STATE word: a decoded picture waits for GET_PICTURE; the
// codec holds pictures back for reordering, or a picture waits to be whole
// (they come out with later records or a FLUSH).
constexpr uint32_t H264_STATE_PICTURE_READY = 0x600000;
constexpr uint32_t H264_STATE_HOLDING = 0x1;
// The codec met damage (a unit refused, a picture concealed) since the flag
// was cleared with CLEAR_DAMAGE.
constexpr uint32_t H264_STATE_DAMAGED = 0x2;
// The open codec decodes several units at once.
constexpr uint32_t H264_STATE_SEVERAL_THREADS = 0x4;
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

// GET_PICTURE (pointer: an H264OutputFrame, or the registered one) copies the
// waiting picture into a frame of FourCC "YV12"; other FourCCs are refused
// with H264_ERR_FORMAT. LEND_PICTURE (pointer: an H264Picture) lends it
// instead, its tag filled in even when the picture is refused. Either takes
// the picture, written or not: the state query then shows none until the
// next access unit (in thread mode 1, until the next picture waits).

// Whether rows of rowBytes, stride bytes apart, fit into a plane of capacity bytes.
bool H264PlaneFits(int rows, int32_t stride, size_t rowBytes, size_t capacity);
// Copies a picture into YV12 planes (Y, V, U; bounds in planeBytes), every
// bound checked first: H264_OK, H264_ERR_PARAM or H264_ERR_SIZE.
uint32_t H264CopyYv12(const H264Picture& src, BYTE* const plane[3], const int32_t stride[3],
                      const size_t planeBytes[3]);

// What a piece of an H.264 stream (a record) holds.
struct H264UnitInfo {
    bool nal = false;            // a NAL unit at all
    bool slices = false;         // slices of a picture
    bool pictureStart = false;   // among them a picture's first slice
    bool idr = false;            // an IDR slice
    bool intra = false;          // I slices only
    bool bidirectional = false;  // B slices only
    bool reference = false;      // a slice of a picture that later pictures may refer to
    // Its first slice is of the second field of a frame coded as two fields:
    // the frame's picture began with the first. Told from the parameter
    // sets met in the records scanned so far (those of the record first)
    // and the parity of the first field of an IDR frame met (top first
    // until one is).
    bool secondField = false;
    // Its first slice is of a frame's first field: its second follows, and
    // the units ahead of that one begin an access unit, not a picture.
    bool firstField = false;
    bool parameterSets = false;  // a sequence or picture parameter set
    bool delimiter = false;      // an access unit delimiter
};
H264UnitInfo H264ScanUnit(const BYTE* data, size_t len);

// Opens a stream (all three arguments must be null: no allocator, no callbacks).
H264Stream* H264StreamOpen(void* allocator, void* callbacks, void* reserved);
uint32_t H264StreamControl(H264Stream* stream, uint32_t value, uint32_t id, void* ptr, uint32_t size);
// Takes bytes of the current record; returns how many it took (0 when the
// record would grow beyond what the kit holds: it is then dropped).
// (nullptr, 0) ends the record. Units ahead of a picture's slices (a
// delimiter, parameter sets, SEI) wait for them. Where a picture ends is
// the stream's own rule (H.264 7.4.1.2.4), never the records': a slice of
// another primary coded picture, or the units that begin the next access
// unit; a frame coded as two fields is one picture, its second field joining
// the first. A picture is decoded once it is whole: when a record starts
// the next picture, at once when its slices reach as far as earlier
// pictures' did, when a record holds the whole unit (the units ahead of the
// slices with them) and nothing showed otherwise yet (should more of its
// slices follow, a first picture not yet out is decoded again whole), or
// with a FLUSH. Its picture then carries the tag of the record of its first
// slice and is ready at once in a stream without
// B-frames. (A damaged unit can leave the decoder holding pictures back in
// such a stream; the kit then starts it afresh at the next IDR unit, so
// that from there on every unit again gives its own picture.) With no bytes
// pending, (nullptr, 0) returns 1 while the stream holds input that only a
// FLUSH would drain (a picture waiting to be whole counts), else 0.
size_t H264StreamFeed(H264Stream* stream, const BYTE* bytes, size_t len);
int H264StreamDone(H264Stream* stream, int reserved);
void H264StreamFree(H264Stream* stream);
