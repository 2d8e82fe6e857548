// P-VOP macroblock loops: plain and interlaced (with OBMC and video
// packets), short video header with GOBs, and data partitioning.
#include <cstring>
#include <vector>

#include "media/mpeg4/Mpeg4Motion.h"
#include "media/mpeg4/Mpeg4Vlc.h"
#include "media/mpeg4/Mpeg4Warp.h"

namespace mpeg4 {

namespace {

// The 17-bit marker that ends a motion partition, compared against Show(17).
constexpr uint32_t kMotionMarker = 0x1F001;  // 1 1111 0000 0000 0001
// PredictMv and OBMC compare mbType with 3, so both intra types and any record stored as MB_INTRA
// count as having no usable vector.
enum { MB_INTER = 0, MB_INTER_Q = 1, MB_INTER4V = 2, MB_INTRA = 3, MB_INTRA_Q = 4, MB_STUFFING = 255 };

// P-VOP mcbpc: macroblock type and cbpc; MB_STUFFING for the stuffing code;
// -1 for nine zero bits.
struct McbpcCode {
    uint8_t type, cbpc, len;
};
// The table has 512 entries indexed by the next 9 bits. Each n-bit code fills the 2^(9-n) entries
// sharing its prefix. Entry 1 is set to stuffing after the loop, so it wins over any fill. Entries
// left with len 0 make ReadMcbpcInter fail.
const McbpcCode* McbpcTable() {
    static const McbpcCode* table = [] {
        static McbpcCode t[512] = {};
        for (const McbpcVlc& c : kMcbpcInter) {
            const int n = int(std::strlen(c.bits));
            const int code = int(CodeValue(c.bits, n));
            for (int k = 0; k < (1 << (9 - n)); ++k) t[(code << (9 - n)) | k] = {c.type, c.cbpc, uint8_t(n)};
        }
        t[1] = {MB_STUFFING, 0, 9};  // 0000 0000 1
        return t;
    }();
    return table;
}
inline int ReadMcbpcInter(Mpeg4BitReader& bs, int* type, int* cbpc) {
    const McbpcCode c = McbpcTable()[bs.Show(9)];
    // An unmatched prefix returns -1 without consuming bits.
    if (!c.len) return -1;
    bs.Skip(c.len);
    *type = c.type;
    *cbpc = c.cbpc;
    return 0;
}

// Counts predictions that reach outside the picture (unrestricted vectors).
void CountOutside(Mpeg4Context* ctx, int x, int y, Mpeg4Mv v, int size, int shift) {
    const int px = x + (v.x >> shift), py = y + (v.y >> shift);
    if (px < 0 || py < 0 || px + size > ctx->vol.width || py + size > ctx->vol.height) ++ctx->counters.outsideVectors;
}

inline Mpeg4Mv RecMv(const Mpeg4MbInfo& r, int b) { return {r.mv[b][0], r.mv[b][1]}; }

// Vectors are left untouched; callers zero or decode them separately.
inline void SetRecord(Mpeg4MbInfo& r, int type, int notCoded, int fieldInfo) {
    r.available = 1;
    r.mbType = uint8_t(type);
    r.notCoded = uint8_t(notCoded);
    r.fieldInfo = uint8_t(fieldInfo);
}
inline void ZeroVectors(Mpeg4MbInfo& r) { std::memset(r.mv, 0, sizeof r.mv); }

// Chrominance of a frame-predicted macroblock with its residual (cbp bits 1, 0).
void ChromaFrame(Mpeg4Context* ctx, int mbx, int mby, Mpeg4Mv c, int cbp, const int16_t* res, int rnd) {
    const Mpeg4Frame& ref = ctx->fwd;
    Mpeg4Frame& cur = ctx->cur;
    const int x = 8 * mbx, y = 8 * mby;
    uint8_t* cb = cur.cb + ptrdiff_t(y) * cur.cbStep + x;
    uint8_t* cr = cur.cr + ptrdiff_t(y) * cur.crStep + x;
    PredictChroma(ref.cb, ref.cbStep, cb, cur.cbStep, x, y, c, 8, rnd);
    PredictChroma(ref.cr, ref.crStep, cr, cur.crStep, x, y, c, 8, rnd);
    AddChromaResidual(cur, mbx, mby, cbp, res);
}

// A frame-predicted inter macroblock without OBMC: prediction, then residual.
void ReconstructInterFrame(Mpeg4Context* ctx, int mbx, int mby, const InterMb& m, bool four, int cbp,
                           const int16_t* res, int dct) {
    // The prediction has to be written first, because the residual calls add into the samples
    // already in place.
    PredictFrameMb(ctx, ctx->fwd, CurrentMb(ctx, mbx, mby), mbx, mby, m, four, ctx->vop.roundingType);
    AddLumaResidual(ctx->cur, mbx, mby, cbp, res, dct);
    AddChromaResidual(ctx->cur, mbx, mby, cbp, res);
}

// Field prediction of a macroblock: each field from the reference field its
// bit selects, then the residual.
void ReconstructInterField(Mpeg4Context* ctx, int mbx, int mby, Mpeg4Mv top, Mpeg4Mv bottom, int fieldInfo,
                           int cbp, const int16_t* res, int dct) {
    // fieldInfo bit 0 marks field prediction; bits 1 and 2 are the reference-field selects of the
    // top and bottom field.
    PredictFieldMb(ctx, ctx->fwd, CurrentMb(ctx, mbx, mby), mbx, mby, top, bottom, (fieldInfo >> 1) & 1,
                   (fieldInfo >> 2) & 1, ctx->vop.roundingType);
    AddLumaResidual(ctx->cur, mbx, mby, cbp, res, dct);
    AddChromaResidual(ctx->cur, mbx, mby, cbp, res);
}

// An inter or not-coded macroblock's intra prediction values are unavailable.
inline void MarkNotIntra(Mpeg4Context* ctx, int mb) { ctx->mbStamp[mb] = 0; }

// Chrominance of an OBMC macroblock (its luminance waits for the neighbours).
void ObmcChroma(Mpeg4Context* ctx, int mbx, int mby, bool notCoded, const InterMb& m, int cbp, const int16_t* res) {
    // For a not-coded macroblock only chroma is copied here; the luma is produced later by
    // flushRow.
    if (notCoded) CopyNotCoded(ctx, mbx, mby, false);
    else ChromaFrame(ctx, mbx, mby, m.chroma, cbp, res, ctx->vop.roundingType);
}

// A macroblock of a GMC S-VOP predicted by global motion: its record takes
// the global vector (a prediction candidate for later macroblocks) and the
// intra type (OBMC neither overlaps it nor takes its vector).
void SetGlobalRecord(const Mpeg4WarpContext* gmc, Mpeg4MbInfo& rec, int mbx, int mby, int notCoded) {
    // All four block records get the global vector, and the intra type keeps OBMC from using it.
    const Mpeg4Mv g = CalcGlobalMv(gmc, mbx, mby);
    for (auto& b : rec.mv) {
        b[0] = int16_t(g.x);
        b[1] = int16_t(g.y);
    }
    SetRecord(rec, MB_INTRA, notCoded, 0);
}

// Its luminance and chrominance warped from the forward slot, then the residual.
void ReconstructGmc(Mpeg4Context* ctx, const Mpeg4WarpContext* gmc, int mbx, int mby, int cbp, const int16_t* res,
                    int dct) {
    const Mpeg4Frame& ref = ctx->fwd;
    Mpeg4Frame& cur = ctx->cur;
    const Mpeg4ClipWindow lw = LumaWindow(ctx), cw = ChromaWindow(ctx);
    const int x = 16 * mbx, y = 16 * mby;
    // The windows are passed as brace-initialised rectangles in the same field order.
    WarpLuma(gmc, ref.y, ref.yStep, {lw.left, lw.top, lw.width, lw.height}, cur.y + ptrdiff_t(y) * cur.yStep + x,
             cur.yStep, x, y, 16, 16);
    uint8_t* cb = cur.cb + ptrdiff_t(y / 2) * cur.cbStep + x / 2;
    uint8_t* cr = cur.cr + ptrdiff_t(y / 2) * cur.crStep + x / 2;
    WarpChroma(gmc, ref.cb, ref.cbStep, ref.cr, ref.crStep, {cw.left, cw.top, cw.width, cw.height}, cb, cur.cbStep, cr,
               cur.crStep, x / 2, y / 2, 8, 8);
    // Residual is added only when cbp is nonzero, with chroma placed directly at the warped cb and
    // cr blocks.
    if (cbp) {
        AddLumaResidual(cur, mbx, mby, cbp, res, dct);
        if (cbp & 2) AddResidual8x8(res + 4 * 64, cb, cur.cbStep);
        if (cbp & 1) AddResidual8x8(res + 5 * 64, cr, cur.crStep);
    }
    ++ctx->counters.gmcMbs;
}

// Plain and interlaced loops (P-VOPs, and with gmc the GMC S-VOPs).
int GeneralLoop(Mpeg4Context* ctx, const Mpeg4WarpContext* gmc) {
    Mpeg4BitReader& bs = ctx->bs;
    const Mpeg4Vol& v = ctx->vol;
    Mpeg4PathCounters& n = ctx->counters;
    const int prec = v.quantPrecision;
    const int thr = kDcVlcThreshold[ctx->vop.intraDcVlcThr & 7];
    const bool interlaced = v.interlaced != 0, obmc = !v.obmcDisable, quarter = v.quarterSample != 0;
    const int altScan = ctx->vop.alternateVerticalScan;
    const int mbw = ctx->mbw;
    const Mpeg4ClipWindow lw = LumaWindow(ctx);
    int quant = ClampQuant(ctx->vop.quant, prec);
    // True for the picture's first macroblock and the first of each video packet. The DC VLC
    // decision then uses the current quant; otherwise it uses the quant in force before this
    // macroblock's dquant.
    bool packetStart = true;
    int packetFirst = 0;
    Mpeg4ResetPrediction(ctx);

    // OBMC: a row's luminance waits until its right neighbours' vectors are known
    struct Pending {
        // Each column has one slot: on marks luma still owed, mv holds the clipped luma vectors,
        // and cbpy and dct drive the deferred residual.
        bool on;
        Mpeg4Mv mv[4];
        int cbpy, dct;
    };
    // These buffers are sized only with OBMC. rowResidual keeps each column's six 64-coefficient
    // blocks until the row's luma is done; without OBMC, local is reused by each macroblock.
    std::vector<Pending> pending(obmc ? size_t(mbw) : 0);
    std::vector<int16_t> rowResidual(obmc ? size_t(mbw) * 384 : 0);
    alignas(16) int16_t local[384];
    // Runs after a row's last macroblock, when every right neighbour's vectors are known; bottom
    // blocks use their own vector, so the row below is never needed. Columns whose slot is off
    // (intra, field, GMC) are skipped.
    auto flushRow = [&](int mby, int upTo) {
        for (int x = 0; x < upTo; ++x) {
            Pending& p = pending[size_t(x)];
            if (!p.on) continue;
            p.on = false;
            const int mb = mby * mbw + x;
            ReconstructMbObmc(ctx, mby, &ctx->mbInfo[mb], p.mv, x, lw, p.cbpy, &rowResidual[size_t(x) * 384], p.dct);
            ++n.obmcMbs;
        }
    };

    // A video packet header at mb starts a new packet; nonzero when it is broken.
    auto VideoPacket = [&](int mb) {
        int q = 0, found = 0;
        // A broken header returns 1. When a header is found, quant, prediction state and
        // packetFirst restart so PredictMv ignores macroblocks of earlier packets.
        if (Mpeg4ParseVideoPacketHeader(ctx, &q, &found)) return 1;
        if (found) {
            quant = ClampQuant(q, prec);
            packetStart = true;
            packetFirst = mb;
            Mpeg4ResetPrediction(ctx);
            ++n.videoPackets;
        }
        return 0;
    };

    // mb advances only at the end of the body, so a stuffing continue decodes the same macroblock
    // again.
    for (int mb = 0; mb < ctx->mbCount;) {
        const int mbx = mb % mbw, mby = mb / mbw;
        Mpeg4MbInfo& rec = ctx->mbInfo[mb];
        int16_t* res = obmc ? &rowResidual[size_t(mbx) * 384] : local;
        const int notCoded = int(bs.Get1());
        // A skipped macroblock of a GMC S-VOP is warped with no residual and clears its pending
        // slot, so flushRow leaves it alone.
        if (notCoded && gmc) {
            MarkNotIntra(ctx, mb);
            ++n.notCodedMbs;
            if (obmc) pending[size_t(mbx)].on = false;
            SetGlobalRecord(gmc, rec, mbx, mby, 1);
            ReconstructGmc(ctx, gmc, mbx, mby, 0, res, 0);
        } else if (notCoded) {
            // Zero vectors and type 0 make it a zero-vector candidate for later prediction and
            // OBMC. With OBMC its luma is deferred with zero vectors and no residual, and its
            // chroma is copied now.
            ZeroVectors(rec);
            SetRecord(rec, 0, 1, 0);
            MarkNotIntra(ctx, mb);
            ++n.notCodedMbs;
            if (obmc) {
                Pending& p = pending[size_t(mbx)];
                p = Pending{true, {}, 0, 0};
                InterMb m{};
                ObmcChroma(ctx, mbx, mby, true, m, 0, res);
            } else {
                CopyNotCoded(ctx, mbx, mby, true);
            }
        } else {
            int type = 0, cbpc = 0;
            if (ReadMcbpcInter(bs, &type, &cbpc)) return -5;
            // Stuffing is not a macroblock; after an optional packet header the loop reads the
            // same mb again.
            if (type == MB_STUFFING) {
                ++n.stuffing;
                if (bs.Overrun()) return -5;
                // the same macroblock follows, perhaps after a packet header
                if (!v.resyncMarkerDisable && VideoPacket(mb)) return -5;
                continue;
            }
            const bool intra = type >= MB_INTRA;
            // mcsel exists only in an S-VOP and only for the two inter types without four vectors.
            const int mcsel = (gmc && type <= MB_INTER_Q) ? int(bs.Get1()) : 0;
            const int acPred = intra ? int(bs.Get1()) : 0;
            int cbpy = Mpeg4ReadCbpy(bs);
            if (cbpy < 0) return -5;
            // Inter macroblocks store cbpy inverted, for example a read value of 3 becomes 12.
            if (!intra) cbpy = 15 - cbpy;
            const int before = quant;
            if (type == MB_INTER_Q || type == MB_INTRA_Q) {
                // Two bits index kDquant, and the sum is clamped to the precision range.
                quant = ClampQuant(quant + kDquant[bs.Get(2)], prec);
                ++n.dquantMbs;
            }
            // Bits 5..2 are luma blocks 0..3 and bits 1, 0 are the chroma blocks; for example,
            // cbpy 9 and cbpc 2 give 38.
            const int cbp = cbpy * 4 + cbpc;
            int dct = 0, fieldInfo = 0;
            if (interlaced) {
                // The DCT type bit is present only for intra or coded macroblocks; otherwise frame
                // DCT is used.
                if (intra || cbp) dct = int(bs.Get1());
                // Field prediction is signalled only for one-vector non-GMC inter macroblocks, as
                // a flag followed by the two field-select bits.
                if ((type == MB_INTER || type == MB_INTER_Q) && !mcsel) {
                    if (bs.Get1()) {
                        fieldInfo = 1;
                        fieldInfo |= int(bs.Get1()) << 1;
                        fieldInfo |= int(bs.Get1()) << 2;
                    }
                }
                if (dct) ++n.fieldDct;
            }
            // The record takes the type before the vectors are decoded and is not yet marked not
            // coded.
            SetRecord(rec, type, 0, fieldInfo);
            if (intra) {
                ++n.intraInP;
                const int decision = packetStart ? quant : before;
                uint8_t* dst[6];
                int step[6];
                Mpeg4MbDestinations(ctx, mbx, mby, dct, dst, step);
                ZeroVectors(rec);
                // The DC VLC path is chosen when the decision quant is below the threshold from
                // intraDcVlcThr.
                if (DecodeIntraMb(ctx, mbx, mby, cbp, decision < thr ? 1 : 0, acPred, dst, step, quant)) return -5;
                // Intra macroblocks and field- or GMC-predicted ones are reconstructed at once, so
                // their pending slot is cleared.
                if (obmc) pending[size_t(mbx)].on = false;
            } else if (mcsel) {
                MarkNotIntra(ctx, mb);
                if (v.quantType && cbp) ++n.mpegQuantInter;
                if (altScan && cbp) ++n.alternateScanMbs;
                if (DecodeInterBlocks(ctx, res, quant, cbp, altScan)) return -5;
                if (obmc) pending[size_t(mbx)].on = false;
                SetGlobalRecord(gmc, rec, mbx, mby, 0);
                ReconstructGmc(ctx, gmc, mbx, mby, cbp, res, dct);
            } else {
                MarkNotIntra(ctx, mb);
                const bool four = type == MB_INTER4V;
                Mpeg4Mv top{}, bottom{};
                int r;
                // The syntax chooses four vectors, two field vectors, or one vector, each
                // predicted within the current packet.
                if (four) r = DecodeMv4(ctx, &rec, mbx, mby, packetFirst);
                else if (fieldInfo & 1) r = DecodeMvField(ctx, &rec, mbx, mby, packetFirst, &top, &bottom);
                else r = DecodeMv1(ctx, &rec, mbx, mby, packetFirst);
                if (r) return -5;
                if (four) ++n.inter4Mv;
                else ++n.inter1Mv;
                if (quarter) ++n.quarterSampleMbs;
                if (v.quantType && cbp) ++n.mpegQuantInter;
                if (altScan && cbp) ++n.alternateScanMbs;
                if (DecodeInterBlocks(ctx, res, quant, cbp, altScan)) return -5;
                if (fieldInfo & 1) {
                    ++n.fieldPredicted;
                    // The two field vectors are kept per macroblock in ctx, since the record holds
                    // only their frame form.
                    ctx->fieldMv[mb] = Mpeg4FieldMv{{int16_t(top.x), int16_t(top.y)}, {int16_t(bottom.x), int16_t(bottom.y)}};
                    ReconstructInterField(ctx, mbx, mby, top, bottom, fieldInfo, cbp, res, dct);
                    if (obmc) pending[size_t(mbx)].on = false;
                } else {
                    // m holds clipped vectors, so CountOutside can flag only reads that reach into
                    // the padding border.
                    const InterMb m = FrameVectors(ctx, rec, mbx, mby, four);
                    for (int b = 0; b < (four ? 4 : 1); ++b)
                        CountOutside(ctx, 16 * mbx + 8 * (b & 1), 16 * mby + 8 * (b >> 1), m.luma[b], four ? 8 : 16,
                                     quarter ? 2 : 1);
                    // With OBMC the clipped luma vectors and residual flags wait for flushRow,
                    // while chroma is finished now from the same res slot.
                    if (obmc) {
                        Pending& p = pending[size_t(mbx)];
                        p.on = true;
                        for (int b = 0; b < 4; ++b) p.mv[b] = m.luma[b];
                        p.cbpy = cbpy;
                        p.dct = dct;
                        ObmcChroma(ctx, mbx, mby, false, m, cbp, res);
                    } else {
                        ReconstructInterFrame(ctx, mbx, mby, m, four, cbp, res, dct);
                    }
                }
            }
        }
        if (bs.Overrun()) return -5;
        // Only the first macroblock after a picture or packet start uses packetStart.
        packetStart = false;
        ++mb;
        if (obmc && mbx == mbw - 1) flushRow(mby, mbw);
        if (mb == ctx->mbCount) {
            // After the last macroblock, trailing 10-bit stuffing codes are consumed while at
            // least 10 bits remain.
            while (bs.BitsLeft() >= 10 && bs.Show(10) == 1) {
                bs.Skip(10);
                ++n.stuffing;
            }
            return 0;
        }
        // A packet header can appear before any later macroblock and resets prediction for it.
        if (!v.resyncMarkerDisable && VideoPacket(mb)) return -5;
    }
    return 0;
}

// Short video header (H.263 baseline) P-picture.
int ShortHeaderLoop(Mpeg4Context* ctx) {
    Mpeg4BitReader& bs = ctx->bs;
    const Mpeg4Vol& v = ctx->vol;
    Mpeg4PathCounters& n = ctx->counters;
    const Mpeg4ClipWindow lw = LumaWindow(ctx);
    const Mpeg4Frame& ref = ctx->fwd;
    Mpeg4Frame& cur = ctx->cur;
    // The short header clamps quant with a fixed precision of 5.
    int quant = ClampQuant(ctx->vop.quant, 5);
    int gob = 0, inGob = 0, gobFirstRow = 0;
    ++n.shortHeaderP;
    for (int mby = 0; mby < ctx->mbh; ++mby) {
        for (int mbx = 0; mbx < ctx->mbw;) {
            Mpeg4MbInfo& rec = ctx->mbInfo[mby * ctx->mbw + mbx];
            // A set COD bit copies the co-located macroblock and records a zero vector for later
            // prediction.
            if (bs.Get1()) {  // COD: not coded
                CopyNotCoded(ctx, mbx, mby, true);
                ZeroVectors(rec);
                SetRecord(rec, 0, 1, 0);
                ++n.notCodedMbs;
            } else {
                int type = 0, cbpc = 0;
                if (ReadMcbpcInter(bs, &type, &cbpc)) return -5;
                if (type == MB_STUFFING) {
                    ++n.stuffing;
                    if (bs.Overrun()) return -5;
                    // Stuffing repeats the same mbx without counting toward the GOB.
                    continue;
                }
                // Four-vector macroblocks are rejected in the short header.
                if (type == MB_INTER4V) return -5;
                int cbpy = Mpeg4ReadCbpy(bs);
                if (cbpy < 0) return -5;
                const bool intra = type >= MB_INTRA;
                if (!intra) cbpy = 15 - cbpy;
                if (type == MB_INTER_Q || type == MB_INTRA_Q) {
                    quant = ClampQuant(quant + kDquant[bs.Get(2)], 5);
                    ++n.dquantMbs;
                }
                const int cbp = cbpy * 4 + cbpc;
                SetRecord(rec, type, 0, 0);
                if (intra) {
                    ++n.intraInP;
                    uint8_t* dst[6];
                    int step[6];
                    Mpeg4MbDestinations(ctx, mbx, mby, 0, dst, step);
                    ZeroVectors(rec);
                    if (DecodeIntraMbShortHeader(ctx, cbp, quant, dst, step)) return -5;
                } else {
                    ++n.inter1Mv;
                    if (DecodeMvShortHeader(gobFirstRow, mby, ctx, &rec, mbx)) return -5;
                    const int x = 16 * mbx, y = 16 * mby;
                    // A single vector is clipped as a 16x16 block in half samples, and the chroma
                    // vector below derives from the clipped value.
                    const Mpeg4Mv mv = ClipMvSized(lw, x, y, RecMv(rec, 0), 16);
                    CountOutside(ctx, x, y, mv, 16, 1);
                    const Mpeg4Mv c{ChromaHalf(mv.x), ChromaHalf(mv.y)};
                    alignas(16) int16_t res[384];
                    // Each coded block is cleared, decoded and inverse transformed in place;
                    // blocks left uncoded are neither read nor added.
                    for (int b = 0; b < 6; ++b) {
                        if (!((cbp >> (5 - b)) & 1)) continue;
                        int16_t* blk = res + 64 * b;
                        std::memset(blk, 0, 64 * sizeof(int16_t));
                        int last = 0;
                        if (ReconstructInterH263(&bs, blk, &last, quant)) return -5;
                        Mpeg4InverseTransformInter(blk, last, 0, 0);
                    }
                    uint8_t* y0 = cur.y + ptrdiff_t(y) * cur.yStep + x;
                    PredictLuma(ref.y, ref.yStep, y0, cur.yStep, x, y, mv, 16, 16, false, 0);
                    AddLumaResidual(cur, mbx, mby, cbp, res, 0);
                    ChromaFrame(ctx, mbx, mby, c, cbp, res, 0);
                }
            }
            if (bs.Overrun()) return -5;
            ++mbx;
            // After mbPerGob macroblocks, except after the last GOB, a GOB header may follow. It
            // resets the prediction boundary only when one is actually read.
            if (++inGob >= v.mbPerGob && gob < v.gobCount - 1) {
                ++gob;
                inGob = 0;
                if (Mpeg4ReadGobHeader(ctx, &quant)) {
                    // a GOB ends at a row's end: the next macroblock starts a row
                    gobFirstRow = mbx == ctx->mbw ? mby + 1 : mby;
                    ++n.gobHeaders;
                }
            }
        }
    }
    bs.AlignToByte();
    return 0;
}

// Data-partitioned loop: motion partition, second partition, texture.
int PartitionedLoop(Mpeg4Context* ctx, const Mpeg4WarpContext* gmc) {
    Mpeg4BitReader& bs = ctx->bs;
    const Mpeg4Vol& v = ctx->vol;
    Mpeg4PathCounters& n = ctx->counters;
    const int prec = v.quantPrecision;
    const int thr = kDcVlcThreshold[ctx->vop.intraDcVlcThr & 7];
    const bool obmc = !v.obmcDisable;
    const int mbw = ctx->mbw;
    const Mpeg4ClipWindow lw = LumaWindow(ctx);
    int quant = ClampQuant(ctx->vop.quant, prec);
    int mb = 0;
    // Each iteration decodes one video packet: motion partition, then second partition, then
    // texture.
    while (mb < ctx->mbCount) {
        Mpeg4ResetPrediction(ctx);
        ++n.partitionedPackets;
        // first doubles as packetFirst for vector prediction and marks where the packet's DC
        // decision uses the current quant.
        const int first = mb;
        // motion partition
        for (;;) {
            // The marker is checked before each macroblock, so the partition may hold any number
            // of them.
            if (bs.Show(17) == kMotionMarker) {
                bs.Skip(17);
                break;
            }
            // Reaching the last macroblock or running out of data without the marker fails the
            // picture.
            if (mb >= ctx->mbCount || bs.Overrun()) return -5;  // the marker never came
            Mpeg4MbInfo& rec = ctx->mbInfo[mb];
            Mpeg4DpEntry& e = ctx->dpTable[mb];
            const int notCoded = int(bs.Get1());
            int type = 0, cbpc = 0;
            if (!notCoded) {
                if (ReadMcbpcInter(bs, &type, &cbpc)) return -5;
                if (type == MB_STUFFING) {
                    ++n.stuffing;
                    // Stuffing does not advance mb; the next loop pass checks again for the
                    // marker.
                    continue;
                }
            }
            const int mcsel = (gmc && !notCoded && type <= MB_INTER_Q) ? int(bs.Get1()) : 0;
            // Vectors are zeroed first so intra and not-coded records read as zero candidates for
            // later prediction.
            SetRecord(rec, type, notCoded, 0);
            ZeroVectors(rec);
            // e.gmc marks a skipped or mcsel macroblock of a GMC S-VOP, whose record takes the
            // global vector.
            e.gmc = uint8_t(gmc && (notCoded || mcsel));
            if (e.gmc) {
                SetGlobalRecord(gmc, rec, mb % mbw, mb / mbw, notCoded);
            } else if (!notCoded && type < MB_INTRA) {
                const int r = type == MB_INTER4V ? DecodeMv4(ctx, &rec, mb % mbw, mb / mbw, first)
                                                 : DecodeMv1(ctx, &rec, mb % mbw, mb / mbw, first);
                if (r) return -5;
            }
            e.type = uint8_t(type);
            // e.cbp holds only cbpc here; the second partition ORs cbpy in at bits 5..2.
            e.cbp = uint8_t(cbpc);
            e.acPred = 0;
            e.dcVlc = 0;
            ++mb;
        }
        const int end = mb;
        // second partition
        for (int i = first; i < end; ++i) {
            const Mpeg4MbInfo& rec = ctx->mbInfo[i];
            Mpeg4DpEntry& e = ctx->dpTable[i];
            // Not-coded macroblocks have no data in the second partition.
            if (rec.notCoded) continue;
            const bool intra = e.type >= MB_INTRA;
            if (intra) e.acPred = uint8_t(bs.Get1());
            int cbpy = Mpeg4ReadCbpy(bs);
            if (cbpy < 0) return -5;
            if (!intra) cbpy = 15 - cbpy;
            e.cbp = uint8_t(e.cbp | (cbpy << 2));
            const int before = quant;
            if (e.type == MB_INTER_Q || e.type == MB_INTRA_Q) {
                quant = ClampQuant(quant + kDquant[bs.Get(2)], prec);
                ++n.dquantMbs;
            }
            e.quant = uint8_t(quant);
            if (intra) {
                // The first macroblock of the packet decides with the current quant; later ones
                // use the quant before their dquant.
                const int decision = i == first ? quant : before;
                e.dcVlc = decision < thr ? 1 : 0;
                for (int b = 0; b < 6; ++b) {
                    e.dc[b] = 0;
                    // Each of the six DC values is read here only when the DC VLC path was chosen;
                    // otherwise it stays 0.
                    if (e.dcVlc && DecodeDcIntra(&bs, &e.dc[b], b < 4)) return -5;
                }
            }
        }
        if (bs.Overrun()) return -5;
        // the macroblock after the packet is not decoded yet: OBMC treats it as intra
        if (end < ctx->mbCount) ctx->mbInfo[end].mbType = MB_INTRA;
        // texture
        for (int i = first; i < end; ++i) {
            const int mbx = i % mbw, mby = i / mbw;
            Mpeg4MbInfo& rec = ctx->mbInfo[i];
            const Mpeg4DpEntry& e = ctx->dpTable[i];
            if (e.gmc) {
                alignas(16) int16_t res[384];
                MarkNotIntra(ctx, i);
                if (rec.notCoded) ++n.notCodedMbs;
                else if (DecodeInterBlocks(ctx, res, e.quant, e.cbp, 0)) return -5;
                // A not-coded GMC macroblock is warped with cbp 0 and no residual is read.
                ReconstructGmc(ctx, gmc, mbx, mby, rec.notCoded ? 0 : e.cbp, res, 0);
                continue;
            }
            if (rec.mbType >= MB_INTRA && !rec.notCoded) {
                ++n.intraInP;
                uint8_t* dst[6];
                int step[6];
                Mpeg4MbDestinations(ctx, mbx, mby, 0, dst, step);
                if (DecodeIntraMbPartitioned(ctx, &e, mbx, mby, dst, step)) return -5;
                continue;
            }
            MarkNotIntra(ctx, i);
            alignas(16) int16_t res[384];
            const bool four = rec.mbType == MB_INTER4V;
            if (rec.notCoded) {
                ++n.notCodedMbs;
                if (obmc) {
                    const Mpeg4Mv zero[4] = {};
                    CopyNotCoded(ctx, mbx, mby, false);
                    // Chroma is copied and the luma is overlapped with zero vectors; cbpy 0 means
                    // no residual block is added.
                    ReconstructMbObmc(ctx, mby, &rec, zero, mbx, lw, 0, res, 0);
                    ++n.obmcMbs;
                } else {
                    CopyNotCoded(ctx, mbx, mby, true);
                }
                continue;
            }
            if (four) ++n.inter4Mv;
            else ++n.inter1Mv;
            if (DecodeInterBlocks(ctx, res, e.quant, e.cbp, 0)) return -5;
            const InterMb m = FrameVectors(ctx, rec, mbx, mby, four);
            // Every vector of the packet is already decoded, so OBMC runs right away, with the
            // macroblock after the packet seen as intra.
            if (obmc) {
                ChromaFrame(ctx, mbx, mby, m.chroma, e.cbp, res, ctx->vop.roundingType);
                ReconstructMbObmc(ctx, mby, &rec, m.luma, mbx, lw, e.cbp >> 2, res, 0);
                ++n.obmcMbs;
            } else {
                ReconstructInterFrame(ctx, mbx, mby, m, four, e.cbp, res, 0);
            }
        }
        if (bs.Overrun()) return -5;
        // The picture is complete when the last motion partition reaches mbCount.
        if (mb >= ctx->mbCount) return 0;
        if (!v.resyncMarkerDisable) {
            int q = 0, found = 0;
            if (Mpeg4ParseVideoPacketHeader(ctx, &q, &found)) return -5;
            // the data end before the last macroblock: the picture is not whole
            if (!found) return -5;
            quant = ClampQuant(q, prec);
            ++n.videoPackets;
        }
    }
    return 0;
}

}  // namespace

int Mpeg4DecodePredictedMbs(Mpeg4Context* ctx, const Mpeg4WarpContext* gmc) {
    // Data partitioning picks the three-pass loop; otherwise the single-pass loop runs.
    if (ctx->vol.dataPartitioned) return PartitionedLoop(ctx, gmc);
    return GeneralLoop(ctx, gmc);
}

int Mpeg4DecodePVop(Mpeg4Context* ctx) {
    // Macroblock records must exist before any loop runs.
    if (!ctx->mbInfo) return -5;
    ++ctx->counters.pVops;
    if (ctx->vol.shortHeader) return ShortHeaderLoop(ctx);
    // A P-VOP has no global motion, so gmc is null.
    return Mpeg4DecodePredictedMbs(ctx, nullptr);
}

}  // namespace mpeg4
