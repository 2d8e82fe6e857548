// The Penta library's command entry: buffer sizes, open, decode, post-filter
// level, output format and the VOL probe.
#include <cstring>

#include "media/mpeg4/PentaInternal.h"
#include "media/mpeg4/PentaRecon.h"

namespace penta {

// Every open and decode rebinds these pointers from the caller's open block. The post-filter and
// format commands then act on whatever context was bound last.
Module g_penta{};

namespace {

// A size fits only if it is at least 16x16 and within the fixed macroblock grid; a width of 100
// needs 7 columns.
bool SizeFits(int32_t w, int32_t h) {
    if (w < 16 || h < 16) return false;
    return (w + 15) / 16 <= kPentaMaxMbCols && (h + 15) / 16 <= kPentaMaxMbRows;
}

void Bind(const PentaOpenBlock* ob) {
    g_penta.ctx = reinterpret_cast<Context*>(ob->context);
    g_penta.work = reinterpret_cast<WorkArea*>(ob->workArea);
    g_penta.rd = reinterpret_cast<Reader*>(ob->reader);
    g_penta.stores[0] = ob->frameStore0;
    g_penta.stores[1] = ob->frameStore1;
    g_penta.stores[2] = ob->frameStore2;
}

// The post-filter planes follow the decode call's own output buffer, so that
// instances with their own buffers may decode in turn.
void BindPostFilter(const PentaOpenBlock* ob, int w, int h) {
    // The Y, Cb and Cr planes sit back to back in the output buffer: w*h luma bytes, then two
    // chroma planes of PostFilterChromaBytes each, matching the outputBuffer size QuerySizes
    // reports.
    const size_t luma = size_t(w) * size_t(h), chroma = PostFilterChromaBytes(uint32_t(w), uint32_t(h));
    g_penta.pfY = ob->outputBuffer;
    g_penta.pfCb = ob->outputBuffer ? ob->outputBuffer + luma : nullptr;
    g_penta.pfCr = ob->outputBuffer ? ob->outputBuffer + luma + chroma : nullptr;
}

// Every caller-supplied buffer must be non-null before open or decode will bind it.
bool BlockComplete(const PentaOpenBlock* ob) {
    return ob->frameStore0 && ob->frameStore1 && ob->frameStore2 && ob->outputBuffer && ob->context &&
           ob->workArea && ob->reader;
}

int32_t QuerySizes(const PentaOpenBlock* ob, PentaBufferSizes* sizes) {
    if (!ob || !sizes || !SizeFits(ob->width, ob->height)) return PENTA_ERR_PARAM;
    const uint32_t w = uint32_t(ob->width), h = uint32_t(ob->height);
    // Each store holds a padded luma plane plus two padded half-size chroma planes. For 176x144
    // that is 240*208 + 2*152*136 = 91264 bytes.
    const uint32_t store = (w + 64) * (h + 64) + 2 * ((w / 2) + 64) * ((h / 2) + 64);
    sizes->frameStore0 = sizes->frameStore1 = sizes->frameStore2 = store;
    sizes->outputBuffer = w * h + 2 * PostFilterChromaBytes(w, h);
    sizes->context = kPentaContextBytes;
    sizes->workArea = kPentaWorkAreaBytes;
    sizes->reader = kPentaReaderBytes;
    return PENTA_OK;
}

// Every predictor of luma and both chroma planes is reset to {1024, 0} with empty arrays. The
// marked border of the type map makes edge neighbours read as intra.
void ResetPredictors(Context* ctx) {
    for (auto& row : ctx->lumaPred)
        for (IntraPred& p : row) p = IntraPred{1024, 0, {}, {}};
    for (auto& plane : ctx->chromaPred)
        for (auto& row : plane)
            for (IntraPred& p : row) p = IntraPred{1024, 0, {}, {}};
    // the row above the picture with both corners, the columns left and right of it
    for (int x = 0; x < kStoreCols; ++x) ctx->mbTypeMap[0][x] = MB_INTRA;
    for (int y = 0; y < kStoreRows; ++y) {
        ctx->mbTypeMap[y][0] = MB_INTRA;
        ctx->mbTypeMap[y][ctx->mbCols + 1] = MB_INTRA;
    }
}

// The hold word arrives through the output pointer, and a nonzero value fixes the store roles in
// AssignStores. Open clears the context and reader, sets VOL defaults, derives the grid and plane
// sizes, builds the tables, and binds the three stores.
int32_t Open(const PentaOpenBlock* ob, const int32_t* holdWord) {
    if (!ob || !BlockComplete(ob) || !SizeFits(ob->width, ob->height)) return PENTA_ERR_PARAM;
    Bind(ob);
    Context* ctx = g_penta.ctx;
    std::memset(ctx, 0, sizeof *ctx);
    std::memset(g_penta.rd, 0, sizeof *g_penta.rd);
    const int w = ob->width, h = ob->height;
    ctx->picWidth = w;
    ctx->picHeight = h;
    ctx->vol.quantPrecision = 5;
    ctx->vol.bitsPerPixel = 8;
    ctx->vol.quantType = 0;
    ctx->vol.complexityEstimationDisable = 1;
    ctx->vol.verid = 1;
    ctx->vol.priority = 1;
    ctx->vol.chromaFormat = 1;
    ctx->vol.resyncMarkerDisable = 1;
    ctx->vol.timeIncrementResolution = 15;

    // Decode compares these with each later open block and refuses a mismatch.
    ctx->openWidth = w;
    ctx->openHeight = h;
    // whole macroblocks cover the picture even when its size is not a multiple of 16
    ctx->mbCols = (w + 15) / 16;
    ctx->mbRows = (h + 15) / 16;
    ctx->mbCount = ctx->mbCols * ctx->mbRows;
    // Luma gets a 32-sample border on each side and chroma 16, matching the origins BindPicture
    // sets.
    ctx->lumaPitch = w + 64;
    ctx->lumaPadHeight = h + 64;
    ctx->chromaPitch = (w + 64) / 2;
    ctx->chromaPadHeight = (h + 64) / 2;

    BuildTables(g_penta.work);
    // clipSample maps -384..639 to 0..255 through an offset of 384. clipCoef maps -512..511 to
    // -256..255 through an offset of 512.
    for (int i = -384; i < 640; ++i) ctx->clipSample[i + 384] = uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
    for (int i = -512; i < 512; ++i) ctx->clipCoef[i + 512] = int16_t(i < -256 ? -256 : i > 255 ? 255 : i);
    ResetPredictors(ctx);

    BindPicture(&g_penta.cur, g_penta.stores[0], ctx);
    BindPicture(&g_penta.fwd, g_penta.stores[1], ctx);
    BindPicture(&g_penta.bwd, g_penta.stores[2], ctx);
    ctx->refToggle = 1;
    BindPostFilter(ob, w, h);
    SelectWriter(ctx, ob->format);
    ctx->refHold = holdWord ? *holdWord : 0;
    return PENTA_OK;
}

// With refHold 0, a non-B VOP flips refToggle and decodes into the new backward store; a B VOP
// keeps the toggle and uses store 0. For example, toggle 1 and a P VOP give t = 0, so fwd is 2,
// bwd and cur are 1, and the toggle becomes 0. With refHold set, I VOPs go to store 1 and all
// others to store 0.
void AssignStores(Context* ctx) {
    const bool isB = ctx->vop.codingType == VOP_B;
    int cur, fwd, bwd;
    if (ctx->refHold == 0) {
        const int t = (isB ? 0 : 1) ^ ctx->refToggle;
        if (t) {
            fwd = 1, bwd = 2, ctx->refToggle = 1;
        } else {
            fwd = 2, bwd = 1, ctx->refToggle = 0;
        }
        cur = isB ? 0 : bwd;
    } else {
        fwd = 1, bwd = 2;
        cur = ctx->vop.codingType == VOP_I ? 1 : 0;
    }
    BindPicture(&g_penta.cur, g_penta.stores[cur], ctx);
    BindPicture(&g_penta.fwd, g_penta.stores[fwd], ctx);
    BindPicture(&g_penta.bwd, g_penta.stores[bwd], ctx);
}

int32_t Decode(const PentaDecodeBlock* db, const PentaOpenBlock* ob) {
    if (!db || !ob || !BlockComplete(ob) || !SizeFits(ob->width, ob->height)) return PENTA_ERR_PARAM;
    if (!db->data || db->size <= 0) return PENTA_ERR_STREAM;
    Bind(ob);
    Context* ctx = g_penta.ctx;
    // a context that no open with this block's size prepared cannot be trusted
    if (ctx->openWidth != ob->width || ctx->openHeight != ob->height) return PENTA_ERR_PARAM;
    BindPostFilter(ob, ob->width, ob->height);
    Reader* rd = g_penta.rd;
    ReaderStart(rd, db->data, db->size);

    // find a video object (object 0) or VOP start code
    const uint8_t* d = db->data;
    int32_t i = 0;
    // The scan looks for 00 00 01 followed by 0x00 or 0xB6, and parsing starts there,
    // byte-aligned. If no such code exists, the result is a stream error.
    for (;; ++i) {
        if (i + 4 > db->size) return PENTA_ERR_STREAM;
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] == 0x00 || d[i + 3] == 0xB6)) break;
    }
    rd->pos = i;
    rd->bit = 0;
    // Any parser stage that sets lastRefusal stops the decode after that stage.
    ctx->lastRefusal = 0;
    ParseVol(ctx, g_penta.work, rd);
    if (ctx->lastRefusal) return PENTA_ERR_STREAM;
    ParseGov(ctx, rd);
    if (!ParseVopHeader(ctx, rd) || ctx->lastRefusal) return PENTA_ERR_STREAM;
    AssignStores(ctx);
    SelectReconPaths();
    DecodeVop(db->output, db->stride, db->writeOutput);
    return PENTA_OK;
}

// Level 0 turns the filter off. Levels 1 to 49 pick a mask by tens (25 gives 0x13), and 50 to 100
// set all six bits.
int32_t PostFilterLevel(const int32_t* level) {
    Context* ctx = g_penta.ctx;
    if (!level || !ctx) return PENTA_ERR_PARAM;
    const int32_t l = *level;
    if (l < 0 || l > 100) return PENTA_ERR_PARAM;
    if (l == 0) {
        ctx->postFilterOn = 0;
        return PENTA_OK;
    }
    static const int32_t kMasks[] = {0x01, 0x03, 0x13, 0x17, 0x1F};
    ctx->postFilterOn = 1;
    ctx->postFilterMask = l >= 50 ? 0x3F : kMasks[l / 10];
    return PENTA_OK;
}

// The width goes above bit 12 and the height in the low 12 bits: 176x144 gives 721040.
int32_t Probe(const PentaProbeBlock* pb, int32_t* out) {
    if (!pb || !pb->data || !out) return PENTA_ERR_PARAM;
    Reader rd{};
    // a VOL's size fields lie well within its first 256 bytes
    ReaderStart(&rd, pb->data, pb->size < 256 ? pb->size : 256);
    int w = 0, h = 0;
    if (!ProbeVol(&rd, &w, &h)) return PENTA_ERR_STREAM;
    *out = (w << 12) | h;
    return PENTA_OK;
}

}  // namespace

// A store is laid out as luma, then Cb, then Cr, each plane being pitch times padded height. The
// origins skip 32 border rows and columns for luma and 16 for chroma.
void BindPicture(Picture* pic, uint8_t* store, const Context* ctx) {
    const size_t lumaBytes = size_t(ctx->lumaPitch) * size_t(ctx->lumaPadHeight);
    const size_t chromaBytes = size_t(ctx->chromaPitch) * size_t(ctx->chromaPadHeight);
    pic->y = store;
    pic->cb = store + lumaBytes;
    pic->cr = pic->cb + chromaBytes;
    pic->y0 = pic->y + 32 * ctx->lumaPitch + 32;
    pic->cb0 = pic->cb + 16 * ctx->chromaPitch + 16;
    pic->cr0 = pic->cr + 16 * ctx->chromaPitch + 16;
}

}  // namespace penta

using namespace penta;

// Handle 0 is refused, and no other handle value is read. An unknown command is treated as decode,
// with the open block passed in through output.
int32_t PentaCommand(uint32_t handle, uint32_t command, void* input, void* output) {
    if (handle == 0) return PENTA_ERR_PARAM;
    switch (command) {
    case PENTA_CMD_QUERY_SIZES:
        return QuerySizes(static_cast<const PentaOpenBlock*>(input), static_cast<PentaBufferSizes*>(output));
    case PENTA_CMD_OPEN:
        return Open(static_cast<const PentaOpenBlock*>(input), static_cast<const int32_t*>(output));
    case PENTA_CMD_CLOSE:
        return PENTA_OK;
    case PENTA_CMD_POSTFILTER:
        return PostFilterLevel(static_cast<const int32_t*>(input));
    case PENTA_CMD_SET_FORMAT: {
        const auto* ob = static_cast<const PentaOpenBlock*>(input);
        if (!ob || !g_penta.ctx) return PENTA_ERR_PARAM;
        SelectWriter(g_penta.ctx, ob->format);
        return PENTA_OK;
    }
    case PENTA_CMD_PROBE:
        return Probe(static_cast<const PentaProbeBlock*>(input), static_cast<int32_t*>(output));
    default:
        return Decode(static_cast<const PentaDecodeBlock*>(input), static_cast<const PentaOpenBlock*>(output));
    }
}
