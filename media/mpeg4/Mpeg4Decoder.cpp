// Owner object, context, picture slots, top-level decoding and padding.
#include "media/mpeg4/Mpeg4Decoder.h"

#include <cstring>
#include <new>
#include <utility>

namespace mpeg4 {

namespace {

// Rounds a count of zero or below up to one element, so a successful call always yields a non-null
// table and a null result can only mean the allocation failed; the byte count is formed in 64 bits
// before narrowing to size_t.
template <typename T>
T* AllocTable(int64_t count) {
    if (count <= 0) count = 1;
    const uint64_t bytes = uint64_t(count) * sizeof(T);
    return static_cast<T*>(AlignedCalloc(size_t(bytes)));
}

// Takes the pointer by reference and nulls it, so a second FreeFrames or a later null test of the
// field sees no table.
template <typename T>
void FreeTable(T*& p) {
    AlignedFree(p);
    p = nullptr;
}

// Each slot carries a border of one macroblock on every side: the luma step is (mbw + 2) * 16 and
// y starts 16 rows and 16 columns in. For mbw 11, yStep is 208 and y = base + 16 + 3328; cbStep is
// 104 and cb = base + 8 + 832. A null plane gives a null origin.
void SetFrame(Mpeg4Frame& f, uint8_t* y, uint8_t* cb, uint8_t* cr, int mbw) {
    f.yBase = y;
    f.cbBase = cb;
    f.crBase = cr;
    f.yStep = (mbw + 2) * 16;
    f.cbStep = f.crStep = (mbw + 2) * 8;
    f.y = y ? y + 16 + 16 * f.yStep : nullptr;
    f.cb = cb ? cb + 8 + 8 * f.cbStep : nullptr;
    f.cr = cr ? cr + 8 + 8 * f.crStep : nullptr;
}

// Copies a slot's padded planes into another slot of the same layout.
void CopyFrame(const Mpeg4Frame& src, Mpeg4Frame& dst, int lumaRows, int chromaRows) {
    // Skips slots without planes and a copy of a slot onto itself; row counts include the border
    // rows, so borders are copied too.
    if (!src.yBase || !dst.yBase || src.yBase == dst.yBase) return;
    CopyBytes(dst.yBase, src.yBase, size_t(src.yStep) * size_t(lumaRows));
    CopyBytes(dst.cbBase, src.cbBase, size_t(src.cbStep) * size_t(chromaRows));
    CopyBytes(dst.crBase, src.crBase, size_t(src.crStep) * size_t(chromaRows));
}

}  // namespace

// Planes 0, 3 and 6 (i % 3 == 0) are luma and the others chroma, which matches the groups of three
// that AllocFrames gives to cur, fwd and bwd. On failure the planes already made stay in place and
// Mpeg4Close frees them.
bool Mpeg4AllocPlanes(Mpeg4Decoder* dec) {
    dec->mode = 2;
    dec->context = nullptr;
    bool ok = true;
    for (int i = 0; i < 9; ++i) {
        // slack behind the plane: interpolation reads one sample and one row past a block
        const size_t bytes = ((i % 3 == 0) ? kLumaPlaneBytes : kChromaPlaneBytes) + kPlaneSlack;
        dec->planes[i] = static_cast<uint8_t*>(AlignedCalloc(bytes));
        if (!dec->planes[i]) ok = false;
    }
    return ok;
}

// Only copies the plane pointers; the planes stay owned by the Mpeg4Decoder. Clearing initialised
// makes the first Mpeg4DecodeFrame parse headers.
void Mpeg4InitContext(Mpeg4Context* ctx, int mode, uint8_t* const planes[9]) {
    ctx->initialised = false;
    ctx->mode = mode;
    for (int i = 0; i < 9; ++i) ctx->planes[i] = planes[i];
}

// Refuses to open unless all nine planes exist; on any failure dec->context is left as it was.
int Mpeg4Open(Mpeg4Decoder* dec) {
    for (int i = 0; i < 9; ++i)
        if (!dec->planes[i]) return 0;
    Mpeg4Context* ctx = new (std::nothrow) Mpeg4Context();
    if (!ctx) return 0;
    Mpeg4InitContext(ctx, dec->mode, dec->planes);
    dec->context = ctx;
    return 1;
}

// Per-VOL tables are freed only when a VOL was set up; the shared planes are not touched here
// because the decoder owns them.
void Mpeg4FreeContext(Mpeg4Context* ctx) {
    if (!ctx) return;
    if (ctx->initialised) Mpeg4FreeFrames(ctx);
    AlignedFree(ctx->buffer);
    delete ctx;
}

// The context goes first, since its frame slots point into the planes freed below.
void Mpeg4Close(Mpeg4Decoder* dec) {
    if (dec->context) {
        Mpeg4FreeContext(dec->context);
        dec->context = nullptr;
    }
    for (int i = 0; i < 9; ++i) {
        AlignedFree(dec->planes[i]);
        dec->planes[i] = nullptr;
    }
}

// Resetting the four slots and show drops every pointer into the shared planes; clearing
// initialised forces the next call to parse a VOL.
void Mpeg4FreeFrames(Mpeg4Context* ctx) {
    FreeTable(ctx->predY);
    FreeTable(ctx->predCb);
    FreeTable(ctx->predCr);
    FreeTable(ctx->mbStamp);
    FreeTable(ctx->mbQuant);
    FreeTable(ctx->dpTable);
    FreeTable(ctx->mbInfo);
    FreeTable(ctx->fieldMv);
    FreeTable(ctx->quantIntra);
    FreeTable(ctx->quantInter);
    for (auto& p : ctx->spritePlanes) FreeTable(p);
    ctx->sprite = ctx->cur = ctx->fwd = ctx->bwd = Mpeg4Frame();
    ctx->spriteMbw = ctx->spriteMbh = 0;
    ctx->spriteDecoded = false;
    ctx->show = nullptr;
    ctx->initialised = false;
}

// Builds the macroblock grid: 176x144 gives mbw 11, mbh 9, mbCount 99, and mbNumberBits 7 as the
// smallest count with 2^bits >= 99 (never below 1). Every path that returns -1 leaves partly made
// tables for the caller's FreeFrames.
int Mpeg4AllocFrames(Mpeg4Context* ctx, uint8_t* const planes[9]) {
    const Mpeg4Vol& v = ctx->vol;
    ctx->frameCount = 0;
    ctx->mbw = (v.width + 15) / 16;
    ctx->mbh = (v.height + 15) / 16;
    ctx->mbCount = ctx->mbw * ctx->mbh;
    ctx->mbNumberBits = 1;
    while ((1 << ctx->mbNumberBits) < ctx->mbCount) ++ctx->mbNumberBits;
    SetFrame(ctx->cur, planes[0], planes[1], planes[2], ctx->mbw);
    ctx->spriteDecoded = false;
    // the per-macroblock tables also serve the sprite's I-VOP
    int64_t tableCount = ctx->mbCount;
    if (v.spriteEnable == 1) {
        const int smbw = (v.spriteWidth + 15) / 16, smbh = (v.spriteHeight + 15) / 16;
        // The sprite grid must fit the maximum picture size; a sprite of zero width or height is
        // refused.
        if (smbw < 1 || smbh < 1 || smbw > kMaxWidth / 16 || smbh > kMaxHeight / 16) return -1;
        ctx->spriteMbw = smbw;
        ctx->spriteMbh = smbh;
        if (int64_t(smbw) * smbh > tableCount) tableCount = int64_t(smbw) * smbh;
        // Sizes match SetFrame's layout with a one-macroblock border: for a 4x3-macroblock sprite,
        // ySize = 96 * 80 = 7680 and cSize = 48 * 40 = 1920.
        const int64_t ySize = int64_t(smbw + 2) * 16 * (smbh + 2) * 16;
        const int64_t cSize = int64_t(smbw * 8 + 16) * (smbh + 2) * 8;
        ctx->spritePlanes[0] = AllocTable<uint8_t>(ySize);
        ctx->spritePlanes[1] = AllocTable<uint8_t>(cSize);
        ctx->spritePlanes[2] = AllocTable<uint8_t>(cSize);
        if (!ctx->spritePlanes[0] || !ctx->spritePlanes[1] || !ctx->spritePlanes[2]) return -1;
        SetFrame(ctx->sprite, ctx->spritePlanes[0], ctx->spritePlanes[1], ctx->spritePlanes[2], smbw);
    }
    SetFrame(ctx->fwd, planes[3], planes[4], planes[5], ctx->mbw);
    SetFrame(ctx->bwd, planes[6], planes[7], planes[8], ctx->mbw);
    // The motion record table is made only when the VOL has no static sprite.
    if (v.spriteEnable != 1) {
        ctx->mbInfo = AllocTable<Mpeg4MbInfo>(ctx->mbCount);
        if (!ctx->mbInfo) return -1;
    }
    if (v.interlaced) {
        ctx->fieldMv = AllocTable<Mpeg4FieldMv>(tableCount);
        if (!ctx->fieldMv) return -1;
    }
    // Short-header streams use none of the intra prediction, stamp, data-partition or quantiser
    // tables.
    if (!v.shortHeader) {
        ctx->predY = AllocTable<Mpeg4PredBlock>(tableCount * 4);
        ctx->predCb = AllocTable<Mpeg4PredBlock>(tableCount);
        ctx->predCr = AllocTable<Mpeg4PredBlock>(tableCount);
        ctx->mbStamp = AllocTable<uint32_t>(tableCount);
        ctx->mbQuant = AllocTable<uint8_t>(tableCount);
        ctx->stamp = 0;
        if (!ctx->predY || !ctx->predCb || !ctx->predCr || !ctx->mbStamp || !ctx->mbQuant) return -1;
        if (v.dataPartitioned) {
            ctx->dpTable = AllocTable<Mpeg4DpEntry>(tableCount);
            if (!ctx->dpTable) return -1;
        }
        ctx->quantIntra = AllocTable<QuantInvContext>(1);
        ctx->quantInter = AllocTable<QuantInvContext>(1);
        if (!ctx->quantIntra || !ctx->quantInter) return -1;
        // With quantType 0 the init functions receive null instead of the VOL's matrices.
        QuantInvIntraInit(v.quantType ? v.intraMatrix : nullptr, ctx->quantIntra);
        QuantInvInterInit(v.quantType ? v.nonIntraMatrix : nullptr, ctx->quantInter);
    }
    return 0;
}

// Returns 1 when the context holds a usable VOL after the scan, 0 otherwise; a picture start code
// found first keeps the current VOL.
int Mpeg4ParseHeaders(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    // a VOL takes its version from the visual object header before it in
    // these data, not from one an earlier stream sent
    bool visualObject = false;
    for (;;) {
        bs.AlignToByte();
        const uint8_t* d = bs.data;
        const int64_t n = bs.length;
        int64_t i = bs.BytePos();
        bool shortMarker = false, startCode = false;
        // Stops at a four-byte start code (00 00 01 plus a code byte that must exist) or at 00 00
        // followed by a byte whose top six bits are 100000, the short-header picture marker.
        for (; i + 2 < n; ++i) {
            if (d[i] != 0 || d[i + 1] != 0) continue;
            if (d[i + 2] == 1 && i + 3 < n) {
                startCode = true;
                break;
            }
            if ((d[i + 2] & 0xFC) == 0x80) {
                shortMarker = true;
                break;
            }
        }
        if (!startCode && !shortMarker) {
            // With nothing found the reader is parked three bytes before the end (or at 0) and the
            // result reports whether an earlier VOL remains.
            bs.SetBytePos(n >= 3 ? n - 3 : 0);
            return ctx->initialised ? 1 : 0;  // no new VOL: the current one stays
        }
        if (startCode) {
            const int code = d[i + 3];
            // The reader is put back on the start code so the caller's search for the picture
            // finds it again.
            if (code == 0xB6) {
                // a picture before any new VOL: decode it with the current one
                bs.SetBytePos(i);
                return ctx->initialised ? 1 : 0;
            }
            bs.SetBytePos(i + 4);
            if (code == 0xB5) {
                // A visual object that fails to parse ends the scan with 0; a good one is kept in
                // ctx->vo for the VOL that follows.
                if (Mpeg4ParseVisualObject(ctx)) return 0;
                visualObject = true;
                continue;
            }
            // Only a video-object start code (0x00..0x1F) leads to the VOL step, and ParseVol then
            // expects the VOL start code right after it; other codes, including a lone VOL start
            // code, are passed over.
            if (code > 0x1F) continue;
        } else {
            bs.SetBytePos(i);
        }
        // Without a visual object header earlier in this data, vo returns to its defaults, so
        // ParseVol's verid falls back to 1.
        if (!visualObject) ctx->vo = Mpeg4VisualObject();
        // VOL step: a new VOL replaces the context's frames
        const Mpeg4Vol old = ctx->vol;
        const bool wasShort = ctx->initialised && old.shortHeader;
        // only this VOL's own user data may name the encoder
        ctx->encoderFamily = ctx->oldEncoder = 0;
        // A refused VOL also drops any frames set up for the earlier one, so no picture decodes
        // until a good VOL arrives.
        if (Mpeg4ParseVol(ctx)) {
            if (ctx->initialised) Mpeg4FreeFrames(ctx);
            return 0;
        }
        // A repeated short header of the same source format keeps the frames, tables and reference
        // pictures as they are.
        if (wasShort && ctx->vol.shortHeader && ctx->vol.sourceFormat == old.sourceFormat) return 1;
        if (ctx->initialised) {
            Mpeg4FreeFrames(ctx);
        }
        if (ctx->vol.width > kMaxWidth || ctx->vol.height > kMaxHeight) return 0;
        // FreeFrames releases whatever tables AllocFrames made before it failed.
        if (Mpeg4AllocFrames(ctx, ctx->planes)) {
            Mpeg4FreeFrames(ctx);
            return 0;
        }
        ctx->width = ctx->vol.width;
        ctx->height = ctx->vol.height;
        ctx->initialised = true;
        return 1;
    }
}

// Copies the input into a private buffer followed by kReaderPadding zero bytes so the reader may
// look past the end; the buffer only grows.
int Mpeg4DecodeFrame(const uint8_t* data, int length, Mpeg4Context* ctx) {
    if (!ctx) return MPEG4_NO_HEADERS;
    if (!data || length < 4) return MPEG4_NO_VOP;
    const size_t need = size_t(length) + kReaderPadding;
    if (need > ctx->bufferCapacity) {
        uint8_t* nb = static_cast<uint8_t*>(AlignedMalloc(need));
        if (!nb) return MPEG4_NO_VOP;
        AlignedFree(ctx->buffer);
        ctx->buffer = nb;
        ctx->bufferCapacity = need;
    }
    CopyBytes(ctx->buffer, data, size_t(length));
    ZeroBytes(ctx->buffer + length, kReaderPadding);
    ctx->bs.Reset(ctx->buffer, length);

    // Headers are skipped only when a VOL is set up and bytes 2 and 3 of the data are 01 B6; only
    // those two bytes are tested.
    if (!ctx->initialised || !(data[2] == 0x01 && data[3] == 0xB6)) {
        if (!Mpeg4ParseHeaders(ctx)) return MPEG4_NO_HEADERS;
    }
    const int found = ctx->vol.shortHeader ? Mpeg4FindShortHeader(ctx) : Mpeg4FindStartCode(ctx, 0xB6);
    if (!found) return MPEG4_NO_VOP;
    if (Mpeg4ParseVop(ctx)) return MPEG4_VOP_ERROR;
    const int status = Mpeg4DecodeVop(ctx, ctx->mode);
    const int64_t t = ctx->cur.time;
    // An uncoded VOP at a time a reference already holds yields no new picture and does not count
    // as a frame.
    if (!ctx->vop.coded && (t == ctx->fwd.time || t == ctx->bwd.time)) return MPEG4_NO_NEW_PICTURE;
    ++ctx->frameCount;
    ctx->show = &ctx->cur;
    return status ? MPEG4_VOP_ERROR : MPEG4_DECODED;
}

// base is the top-left of the padded area and first the first picture row; each row's left border
// repeats row[border] and its right border the last sample, then the top border rows copy the
// first full row and the bottom ones the last. With border 16 and width 176, bytes 0..15 take
// row[16] and bytes 192..207 take row[191].
void Mpeg4PadPlaneSides(uint8_t* base, int width, int height, int border, int step) {
    uint8_t* first = base + ptrdiff_t(border) * step;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = first + ptrdiff_t(y) * step;
        SetBytes(row, row[border], size_t(border));
        SetBytes(row + border + width, row[border + width - 1], size_t(border));
    }
    const size_t rowBytes = size_t(width) + 2 * size_t(border);
    for (int y = 0; y < border; ++y) {
        CopyBytes(base + ptrdiff_t(y) * step, first, rowBytes);
        CopyBytes(first + ptrdiff_t(height + y) * step, first + ptrdiff_t(height - 1) * step, rowBytes);
    }
}

void Mpeg4PadFrame(Mpeg4Context* ctx) {
    Mpeg4Frame& f = ctx->cur;
    int w = ctx->vol.width, h = ctx->vol.height;
    // In the usual case the border repeats the whole macroblock area's edge.
    if (!Mpeg4PadsFromPictureSize(ctx)) {
        // The decoded macroblocks reach past a picture size that is not a
        // multiple of 16; prediction reads those samples as they were
        // decoded, and the border repeats the macroblock area's edge.
        Mpeg4PadPlaneSides(f.yBase, ctx->mbw * 16, ctx->mbh * 16, 16, f.yStep);
        Mpeg4PadPlaneSides(f.cbBase, ctx->mbw * 8, ctx->mbh * 8, 8, f.cbStep);
        Mpeg4PadPlaneSides(f.crBase, ctx->mbw * 8, ctx->mbh * 8, 8, f.crStep);
        return;
    }
    // an odd size still has a last chroma column and row: pad from beyond them
    int cw = (w + 1) / 2, ch = (h + 1) / 2;
    {
        // A zero column is written just past the picture in every row and the width grows by one,
        // so the right border repeats that zero; for width 170, column 170 is zeroed and padding
        // uses width 171.
        if (w & 15) {
            for (int y = 0; y < h; ++y) f.y[ptrdiff_t(y) * f.yStep + w] = 0;
            for (int y = 0; y < ch; ++y) {
                f.cb[ptrdiff_t(y) * f.cbStep + cw] = 0;
                f.cr[ptrdiff_t(y) * f.crStep + cw] = 0;
            }
            ++w;
            ++cw;
        }
        // Likewise a zero row below the picture, which the bottom border then repeats.
        if (h & 15) {
            SetBytes(f.y + ptrdiff_t(h) * f.yStep, 0, size_t(w));
            SetBytes(f.cb + ptrdiff_t(ch) * f.cbStep, 0, size_t(cw));
            SetBytes(f.cr + ptrdiff_t(ch) * f.crStep, 0, size_t(cw));
            ++h;
            ++ch;
        }
    }
    Mpeg4PadPlaneSides(f.yBase, w, h, 16, f.yStep);
    Mpeg4PadPlaneSides(f.cbBase, cw, ch, 8, f.cbStep);
    Mpeg4PadPlaneSides(f.crBase, cw, ch, 8, f.crStep);
}

int Mpeg4DecodeVop(Mpeg4Context* ctx, int /*mode*/) {
    Mpeg4Vop& p = ctx->vop;
    const Mpeg4Vol& v = ctx->vol;
    const int64_t res = v.timeIncrementResolution;
    int64_t t;
    if (v.shortHeader) {
        // The 8-bit temporal reference counts 1001 units; when it steps back the base moves by 256
        // * 1001. With timeBase 0, a current time of 250 * 1001 and a reference of 3, t becomes
        // 259259 and timeBase 256256.
        t = ctx->timeBase + int64_t(p.temporalReference) * 1001;
        if (t < ctx->cur.time) {
            ctx->timeBase += 256 * 1001;
            t += 256 * 1001;
        }
    } else if (p.codingType == VOP_B) {
        // B-VOPs count from timeBaseB, the base in force before the newest reference; with
        // resolution 30, a B with modulo 0 and increment 20 after references at 10 and 35 gets t
        // 20.
        t = int64_t(p.moduloTimeBase) * res + p.timeIncrement + ctx->timeBaseB;
    } else {
        t = int64_t(p.moduloTimeBase) * res + p.timeIncrement + ctx->timeBase;
        // timeBaseB catches up with timeBase before timeBase moves, so it stays one reference
        // behind.
        if (ctx->timeBaseB < ctx->timeBase) ctx->timeBaseB = ctx->timeBase;
        if (p.moduloTimeBase) ctx->timeBase = t - p.timeIncrement;
    }

    // An uncoded VOP repeating a held time only stamps cur; no slot rotates and nothing is copied.
    if (!p.coded && (t == ctx->cur.time || t == ctx->fwd.time || t == ctx->bwd.time)) {
        ctx->cur.time = t;
        ctx->cur.vopType = p.codingType;
        return 0;
    }

    const int lumaRows = (ctx->mbh + 2) * 16, chromaRows = (ctx->mbh + 2) * 8;
    int status = 0;
    // Makes fwd the newest reference and gives cur a free slot: without a preceding B, cur and fwd
    // swap; after B-VOPs the newest reference sits in bwd and moves to fwd, and the B working slot
    // becomes cur.
    auto rotate = [&]() {
        if (!ctx->afterB) {
            std::swap(ctx->cur, ctx->fwd);
        } else {
            std::swap(ctx->fwd, ctx->bwd);
            ctx->afterB = 0;
        }
    };
    auto referenceTimes = [&]() {
        ctx->olderRefTime = ctx->newerRefTime;
        ctx->newerRefTime = t;
    };
    switch (p.codingType) {
    case VOP_I: {
        // The first VOP has nothing to rotate.
        if (ctx->frameCount == 0) ctx->afterB = 0;
        else rotate();
        // Only the first VOP of a static-sprite VOL, when sprite planes exist, goes into the
        // sprite slot.
        const bool intoSprite = v.spriteEnable == 1 && ctx->frameCount == 0 && ctx->sprite.yBase;
        if (p.coded) {
            if (intoSprite) {
                // the sprite is a picture of its own size
                const int mbw = ctx->mbw, mbh = ctx->mbh, mbCount = ctx->mbCount, bits = ctx->mbNumberBits;
                ctx->mbw = ctx->spriteMbw;
                ctx->mbh = ctx->spriteMbh;
                ctx->mbCount = ctx->mbw * ctx->mbh;
                ctx->mbNumberBits = 1;
                while ((1 << ctx->mbNumberBits) < ctx->mbCount) ++ctx->mbNumberBits;
                std::swap(ctx->cur, ctx->sprite);
                status = Mpeg4DecodeIVop(ctx);
                std::swap(ctx->cur, ctx->sprite);
                ctx->mbw = mbw;
                ctx->mbh = mbh;
                ctx->mbCount = mbCount;
                ctx->mbNumberBits = bits;
                ctx->spriteDecoded = true;
                // The sprite is padded from its exact size, not its macroblock size.
                Mpeg4PadPlaneSides(ctx->sprite.yBase, v.spriteWidth, v.spriteHeight, 16, ctx->sprite.yStep);
                const int scw = (v.spriteWidth + 1) / 2, sch = (v.spriteHeight + 1) / 2;
                Mpeg4PadPlaneSides(ctx->sprite.cbBase, scw, sch, 8, ctx->sprite.cbStep);
                Mpeg4PadPlaneSides(ctx->sprite.crBase, scw, sch, 8, ctx->sprite.crStep);
            } else {
                status = Mpeg4DecodeIVop(ctx);
                Mpeg4PadFrame(ctx);
            }
            referenceTimes();
            // After an I-VOP fwd receives a copy of cur; CopyFrame does nothing when either slot
            // lacks planes.
            CopyFrame(ctx->cur, ctx->fwd, lumaRows, chromaRows);
        }
        break;
    }
    case VOP_P:
        // P-VOPs rotate even when uncoded; the copy at the end then repeats the reference.
        rotate();
        if (p.coded) {
            status = Mpeg4DecodePVop(ctx);
            Mpeg4PadFrame(ctx);
            referenceTimes();
        }
        break;
    case VOP_B:
        // The first B after a reference moves the newest reference into bwd; later B-VOPs of the
        // same run keep that arrangement.
        if (!ctx->afterB) {
            std::swap(ctx->cur, ctx->bwd);
            ctx->afterB = 1;
        }
        // Set once, from the first B-VOP's distance to the forward reference.
        if (!ctx->framePeriod) ctx->framePeriod = int(t - ctx->fwd.time);
        if (p.coded) {
            // trb is the B's distance from the older reference and trd the distance between
            // references: references at 10 and 35 and a B at 20 give 10 and 25. The clamps keep 0
            // < trb < trd, falling back to 1 and 2.
            int64_t trb = t - ctx->olderRefTime, trd = ctx->newerRefTime - ctx->olderRefTime;
            if (trb < 1) trb = 1;
            if (trd < 1) trd = 2;
            if (trd <= trb) {
                trb = 1;
                trd = 2;
            }
            // Saturated so 64-bit distances fit the int fields.
            ctx->trb = int(trb > 0x7FFFFFFF ? 0x7FFFFFFF : trb);
            ctx->trd = int(trd > 0x7FFFFFFF ? 0x7FFFFFFF : trd);
            status = Mpeg4DecodeBVop(ctx);
        }
        break;
    default:  // S
        // Only S-VOPs of a VOL with spriteEnable 2 act as references (rotate, pad, record time);
        // static-sprite S-VOPs decode into cur in place.
        if (v.spriteEnable == 2) rotate();
        if (p.coded) {
            status = Mpeg4DecodeSVop(ctx);
            if (v.spriteEnable == 2) {
                Mpeg4PadFrame(ctx);
                referenceTimes();
            }
        }
        break;
    }
    // An uncoded VOP shows the forward reference's content again.
    if (!p.coded) CopyFrame(ctx->fwd, ctx->cur, lumaRows, chromaRows);
    ctx->cur.time = t;
    ctx->cur.vopType = p.codingType;
    // B pictures are reported only through this hook, after cur has its time and type.
    if (p.codingType == VOP_B && ctx->bVopTap) ctx->bVopTap(ctx->bVopTapUser, ctx->cur, status);
    return status;
}

}  // namespace mpeg4
