/*
 * Decodes JPEG pictures from memory with libjpeg into a caller's padded row buffer. JpegInit
 * creates the decompressor inside a heap state block kept in the properties, with hooks that turn
 * fatal errors into a longjmp and damage warnings into a flag. JpegRead checks the properties and
 * the output capacity, then ReadWithJump either reports the header's size or decodes every row.
 * Each read ends in finish or abort, so the same state serves the next read until JpegFree
 * destroys it.
 */
#include "platform/JpegLib.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// The error manager comes first, so the hooks recover the whole sink by casting cinfo->err.
struct ErrorSink {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool damaged;  // a warning that means the entropy data was broken or cut short
    // Set once the header is read, so that a jump can tell a header failure from a data failure.
    bool headerRead;
};

struct JpegState {
    jpeg_decompress_struct cinfo;
    ErrorSink err;
};

// libjpeg expects error_exit never to return; jumping to the setjmp in ReadWithJump or JpegInit
// leaves the library call.
void OnError(j_common_ptr cinfo) {
    auto* sink = reinterpret_cast<ErrorSink*>(cinfo->err);
    std::longjmp(sink->jump, 1);
}

// Negative levels are warnings. Only the listed ones mark the data as damaged, and the decode goes
// on, so rows are still produced.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* sink = reinterpret_cast<ErrorSink*>(cinfo->err);
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_ARITH_BAD_CODE:
        sink->damaged = true;
        break;
    default:
        break;
    }
}

// Left empty so that libjpeg prints nothing.
void OnOutput(j_common_ptr) {}

// Standard Huffman tables of ITU-T T.81 Annex K.3 (Table K.3 to K.6), which
// Motion-JPEG frames leave out.
const UINT8 kDcLumaBits[17] = {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const UINT8 kDcChromaBits[17] = {0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const UINT8 kDcVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const UINT8 kAcLumaBits[17] = {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const UINT8 kAcLumaVals[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const UINT8 kAcChromaBits[17] = {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const UINT8 kAcChromaVals[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

void FillTable(j_decompress_ptr cinfo, JHUFF_TBL** slot, const UINT8* bits, const UINT8* vals, size_t count) {
    // A table the picture defined itself is kept; only empty slots get the standard one.
    if (*slot) return;
    *slot = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
    // bits has 17 entries: entry 0 is unused, and entries 1 to 16 count the codes of each length.
    // huffval is cleared past the copied values.
    std::memcpy((*slot)->bits, bits, 17);
    std::memset((*slot)->huffval, 0, sizeof((*slot)->huffval));
    std::memcpy((*slot)->huffval, vals, count);
    (*slot)->sent_table = FALSE;
}

// Table 0 is the luminance set, table 1 the chrominance set, as Motion-JPEG
// frames assume.
void FillStandardTables(j_decompress_ptr cinfo) {
    // Called after jpeg_read_header, which has already stored the tables given before the first
    // scan.
    FillTable(cinfo, &cinfo->dc_huff_tbl_ptrs[0], kDcLumaBits, kDcVals, sizeof kDcVals);
    FillTable(cinfo, &cinfo->ac_huff_tbl_ptrs[0], kAcLumaBits, kAcLumaVals, sizeof kAcLumaVals);
    FillTable(cinfo, &cinfo->dc_huff_tbl_ptrs[1], kDcChromaBits, kDcVals, sizeof kDcVals);
    FillTable(cinfo, &cinfo->ac_huff_tbl_ptrs[1], kAcChromaBits, kAcChromaVals, sizeof kAcChromaVals);
}

// The decode proper; no object with a destructor lives in this frame because
// libjpeg's errors leave it by longjmp.
int ReadWithJump(JpegState* st, JpegProperties* p, int mode) {
    jpeg_decompress_struct* cinfo = &st->cinfo;
    st->err.damaged = false;
    st->err.headerRead = false;
    // A longjmp lands here with the decompressor mid-read; aborting leaves it ready for the next
    // read.
    if (setjmp(st->err.jump)) {
        jpeg_abort_decompress(cinfo);
        return st->err.headerRead ? JPEG_ERR_DATA : JPEG_ERR_HEADER;
    }
    jpeg_mem_src(cinfo, p->inputBuffer, static_cast<unsigned long>(p->inputSize));
    // Requiring an image makes a tables-only stream an error, and that error arrives through the
    // jump.
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_abort_decompress(cinfo);
        return JPEG_ERR_HEADER;
    }
    st->err.headerRead = true;
    if (mode == JPEG_READ_HEADER) {
        p->jpegWidth = static_cast<int>(cinfo->image_width);
        p->jpegHeight = static_cast<int>(cinfo->image_height);
        p->jpegChannels = cinfo->num_components;
        jpeg_abort_decompress(cinfo);
        return JPEG_OK;
    }
    const int w = static_cast<int>(cinfo->image_width);
    const int h = static_cast<int>(cinfo->image_height);
    // A jpegWidth or jpegHeight of 0 accepts any size, but the output block must match the picture
    // exactly.
    if ((p->jpegWidth > 0 && w != p->jpegWidth) || (p->jpegHeight > 0 && h != p->jpegHeight) ||
        w != p->outputWidth || h != p->outputHeight) {
        jpeg_abort_decompress(cinfo);
        return JPEG_ERR_SIZE;
    }
    // Progressive and arithmetic-coded pictures are not baseline; refusing
    // them also keeps a crafted many-scan picture from taking unbounded time.
    if (cinfo->progressive_mode || cinfo->arith_code ||
        (cinfo->jpeg_color_space != JCS_YCbCr && cinfo->jpeg_color_space != JCS_GRAYSCALE &&
         cinfo->jpeg_color_space != JCS_RGB)) {
        jpeg_abort_decompress(cinfo);
        return JPEG_ERR_UNSUPPORTED;
    }
    FillStandardTables(cinfo);
    // Three channels mean B, G, R, since JpegRead refuses any other colour with 3. With 4
    // channels, only JPEG_COLOR_BGRA selects B, G, R, A; any other value gives R, G, B, A.
    cinfo->out_color_space = p->outputChannels == 3 ? JCS_EXT_BGR
                             : p->outputColor == JPEG_COLOR_BGRA ? JCS_EXT_BGRA
                                                                 : JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
    // Example: 3 channels, width 1918 and padding 2 put row starts 5756 bytes apart.
    const size_t rowStride = static_cast<size_t>(p->outputChannels) * static_cast<size_t>(w) +
                             static_cast<size_t>(p->outputPadding);
    while (cinfo->output_scanline < cinfo->output_height) {
        // Rows are read one at a time, each addressed by the scanline libjpeg writes next.
        JSAMPROW row = p->outputBuffer + rowStride * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    // A damage warning still lets the picture finish, so the rows are kept but the result is
    // JPEG_ERR_DATA.
    return st->err.damaged ? JPEG_ERR_DATA : JPEG_OK;
}

}  // namespace

int JpegInit(JpegProperties* props) {
    if (!props) return JPEG_ERR_PARAM;
    // A block that is already set up is released first, so a second JpegInit does not leak the old
    // state.
    if (props->state) JpegFree(props);
    auto* st = new (std::nothrow) JpegState();
    if (!st) return JPEG_ERR_MEMORY;
    st->cinfo.err = jpeg_std_error(&st->err.mgr);
    st->err.mgr.error_exit = OnError;
    st->err.mgr.emit_message = OnMessage;
    st->err.mgr.output_message = OnOutput;
    // jpeg_create_decompress can fail, for instance when memory runs out; its error lands here and
    // the half-made state is freed.
    if (setjmp(st->err.jump)) {
        delete st;
        return JPEG_ERR_MEMORY;
    }
    jpeg_create_decompress(&st->cinfo);
    props->state = st;
    return JPEG_OK;
}

int JpegFree(JpegProperties* props) {
    // A null or never-initialised block is accepted and returns JPEG_OK.
    if (!props || !props->state) return JPEG_OK;
    auto* st = static_cast<JpegState*>(props->state);
    jpeg_destroy_decompress(&st->cinfo);
    delete st;
    props->state = nullptr;
    return JPEG_OK;
}

int JpegRead(JpegProperties* props, int mode) {
    if (!props || !props->state || props->inputFileName || !props->inputBuffer || props->inputSize < 1)
        return JPEG_ERR_PARAM;
    if (mode != JPEG_READ_HEADER && mode != JPEG_READ_WHOLE) return JPEG_ERR_PARAM;
    if (mode == JPEG_READ_WHOLE) {
        if (!props->outputBuffer || props->outputWidth < 1 || props->outputHeight < 1 || props->outputPadding < 0 ||
            (props->outputChannels != 3 && props->outputChannels != 4))
            return JPEG_ERR_PARAM;
        if (props->outputChannels == 3 && props->outputColor != JPEG_COLOR_BGR) return JPEG_ERR_PARAM;
        // Computed in 64 bits so that large sizes cannot overflow int. Example: 3 channels, width
        // 640, padding 4 and height 480 give a row of 1924 and need = 1924 * 480 - 4 = 923516
        // bytes.
        const unsigned long long row = static_cast<unsigned long long>(props->outputChannels) *
                                           static_cast<unsigned long long>(props->outputWidth) +
                                       static_cast<unsigned long long>(props->outputPadding);
        // The last row needs no padding after it.
        const unsigned long long need =
            row * static_cast<unsigned long long>(props->outputHeight) - static_cast<unsigned long long>(props->outputPadding);
        if (need > props->outputCapacity) return JPEG_ERR_SIZE;
    }
    return ReadWithJump(static_cast<JpegState*>(props->state), props, mode);
}
