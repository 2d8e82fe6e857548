#pragma once
// JPEG library: baseline JPEG (ITU-T T.81) decoding of a whole picture from a
// memory buffer into rows of B, G, R (or four channels) padded to a multiple
// of 4 bytes, driven by one properties block. Backed by libjpeg-turbo.
#include <cstddef>

#include "platform/WinTypes.h"

enum : int {
    JPEG_OK = 0,
    JPEG_ERR_PARAM = 1,        // missing buffer, bad sizes, block not initialised
    JPEG_ERR_MEMORY = 2,
    JPEG_ERR_HEADER = 3,       // no picture header could be read
    JPEG_ERR_SIZE = 4,         // the picture's size differs from the expected one, or exceeds the output
    JPEG_ERR_UNSUPPORTED = 5,  // not a baseline/extended sequential picture, or a colour model we cannot convert
    JPEG_ERR_DATA = 6,         // damaged or truncated entropy data (what was decoded is kept)
};

// Colour order of the output rows.
enum : int {
    JPEG_COLOR_BGR = 1,   // 3 channels: B, G, R
    JPEG_COLOR_RGBA = 2,  // 4 channels: R, G, B, A (the library's 4-channel order)
    JPEG_COLOR_BGRA = 3,  // 4 channels: B, G, R, A
};

// JpegRead modes.
enum : int {
    JPEG_READ_HEADER = 1,  // fill the JPEG width, height and channels only
    JPEG_READ_WHOLE = 3,   // decode the whole picture into the output block
};

struct JpegProperties {
    // Input: a file name (unused: memory input only, must be null) or a buffer.
    const char* inputFileName;
    const BYTE* inputBuffer;
    size_t inputSize;
    // The expected picture: a JPEG whose header gives another size is refused
    // (JPEG_ERR_SIZE) before anything is written. 0 accepts any size.
    int jpegWidth;
    int jpegHeight;
    int jpegChannels;
    // Output block: outputHeight rows of outputChannels x outputWidth bytes,
    // each followed by outputPadding bytes that are not written.
    BYTE* outputBuffer;
    size_t outputCapacity;  // bytes the block can take; never written past
    int outputWidth;
    int outputHeight;
    int outputPadding;
    int outputChannels;
    int outputColor;  // JPEG_COLOR_*
    // Library state, owned between JpegInit and JpegFree.
    void* state;
};

// Prepares a zeroed block for use. Returns JPEG_OK or an error.
int JpegInit(JpegProperties* props);
// Releases what JpegInit set up; the block may be initialised again.
int JpegFree(JpegProperties* props);
// Reads the input by mode. A Motion-JPEG frame without Huffman tables is read
// with the standard tables of T.81 Annex K.
int JpegRead(JpegProperties* props, int mode);
