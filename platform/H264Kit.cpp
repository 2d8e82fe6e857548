#include "platform/H264Kit.h"

#include "platform/H264Slices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace {

// An access unit larger than this is not a camera frame; the kit stops taking bytes.
constexpr size_t kMaxAccessUnit = 64u << 20;

constexpr int kNalSlice = 1;
constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kNalAud = 9;

// The start of a slice header (NAL header byte at nal[0]): first_mb_in_slice
// and slice_type, both Exp-Golomb codes. false when the bytes end first.
bool ReadSliceStart(const BYTE* nal, size_t size, uint32_t* firstMb, uint32_t* sliceType) {
    size_t byte = 1, zeros = 0;
    int bit = 7;
    bool ok = true;
    auto next = [&]() -> int {
        if (byte >= size) {
            ok = false;
            return 0;
        }
        const int b = (nal[byte] >> bit) & 1;
        if (--bit < 0) {
            bit = 7;
            // An emulation prevention byte (00 00 03) carries no bits.
            zeros = nal[byte] == 0 ? zeros + 1 : 0;
            ++byte;
            if (zeros >= 2 && byte < size && nal[byte] == 3) {
                ++byte;
                zeros = 0;
            }
        }
        return b;
    };
    auto ue = [&]() -> uint32_t {
        int lead = 0;
        while (ok && next() == 0)
            if (++lead > 31) return ok = false, 0;
        uint32_t v = 0;
        for (int i = 0; i < lead; ++i) v = (v << 1) | uint32_t(next());
        return (1u << lead) - 1 + v;
    };
    *firstMb = ue();
    *sliceType = ue() % 5;
    return ok;
}

constexpr uint32_t kSliceP = 0, kSliceB = 1, kSliceI = 2;

// Calls nal(type, begin, end, header) for each NAL unit of n bytes of Annex B
// data; begin is the unit's first start code byte, header its header byte.
// nal returns false to stop.
template <class Nal>
void ForEachNalIn(const BYTE* data, size_t size, Nal nal) {
    size_t start = size, header = size;
    // Start codes are found by their 0x01 byte: a whole picture's bytes go
    // past at the speed of memchr.
    for (size_t from = 2; data && from < size;) {
        const void* one = std::memchr(data + from, 1, size - from);
        if (one == nullptr) break;
        const size_t k = size_t(static_cast<const BYTE*>(one) - data);
        from = k + 1;
        if (data[k - 1] != 0 || data[k - 2] != 0) continue;
        const size_t i = k - 2;
        const size_t begin = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
        if (header < size && !nal(data[header] & 0x1F, start, begin, header)) return;
        start = begin;
        header = k + 1;
        from = k + 3;
    }
    if (header < size) nal(data[header] & 0x1F, start, size, header);
}

// Calls nal(type, begin, end) for each NAL unit of the first size bytes of au.
template <class Nal>
void ForEachNal(const std::vector<BYTE>& au, size_t size, Nal nal) {
    ForEachNalIn(au.data(), size, [&](int type, size_t begin, size_t end, size_t) {
        nal(type, begin, end);
        return true;
    });
}

// Rows blended with their neighbours: every odd row but the last becomes the
// mean of the rows above and below.
void BlendPlane(std::vector<BYTE>& dst, const BYTE* src, int stride, int w, int h) {
    dst.resize(size_t(w) * size_t(h));
    for (int r = 0; r < h; ++r) std::memcpy(&dst[size_t(r) * w], src + ptrdiff_t(r) * stride, size_t(w));
    for (int r = 1; r + 1 < h; r += 2) {
        BYTE* row = &dst[size_t(r) * w];
        const BYTE* a = row - w;
        const BYTE* b = row + w;
        for (int x = 0; x < w; ++x) row[x] = BYTE((a[x] + b[x] + 1) >> 1);
    }
}

}  // namespace

struct H264Stream {
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;  // the picture lent last
    AVFrame* work = nullptr;
    std::vector<BYTE> pending;   // bytes of the record being fed
    // The picture being put together from the records: the units ahead of
    // its slices and its slices so far (of a frame coded as two fields, both
    // fields: the codec gives the pair one picture). Where one picture ends
    // is the stream's own rule, never the records': a later slice of another
    // primary coded picture that is not the second field of this one, or
    // the units that begin the next access unit. It goes to the codec then,
    // or at once when its slices reach as far as earlier pictures' did.
    std::vector<BYTE> unit;
    bool unitSlices = false;
    H264SliceKey unitKey;        // of its last slice so far
    bool unitLoneField = false;  // it holds a first field whose second has not come
    // Units that begin an access unit, met after a lone first field: they
    // go with it when its second field follows, else they begin the next.
    size_t aheadAt = kNoAhead;
    static constexpr size_t kNoAhead = ~size_t(0);
    uint32_t unitTag = 0;  // of the record that holds its first slice
    // The first macroblock of the last slice of the pictures that ended when
    // the next one started, of frames and of fields (-1 before any did, or
    // after a sequence parameter set changed what a picture is).
    int64_t lastSliceMb[2] = {-1, -1};
    std::vector<BYTE> spsSeen;  // the last sequence parameter set met
    H264ParameterSets sets;       // those met, for reading slice headers
    H264ParameterSets soundSets;  // the sound ones of sps and pps below
    // The picture went to the codec before the next one started: slices of
    // it that come after are dropped.
    bool sentEarly = false;
    H264SliceKey sentKey;
    // A record that holds the units ahead of a picture's slices is taken
    // for a whole picture before any picture's reach is known, until one
    // proves to be part of one. Such a picture, the first the codec took,
    // is kept until one of its pictures comes out: when more of its slices
    // follow, the codec starts again with the whole of it.
    bool wholeRecordsSeen = true;
    std::vector<BYTE> earlyBytes;
    uint32_t earlyTag = 0;
    std::vector<BYTE> sps, pps;        // the last sound parameter sets, with their start codes
    std::vector<BYTE> newSps, newPps;  // those of the last unit, until the next one shows them sound
    std::vector<BYTE> lastSps, lastPps;  // the last parameter sets met, sound or not
    bool ready = false;          // picture holds a picture not yet taken
    bool needsDrain = false;     // packets went in since the last flush
    // The stream has B slices: the codec holds pictures back for reordering
    // by design, not because a damaged unit made it.
    bool reorders = false;
    // The codec gave pictures at once since it opened: holding them back
    // later is a damaged unit's doing.
    bool lowDelaySeen = false;
    bool damaged = false;  // the codec met damage since the last flush
    uint32_t options = 0;
    int threads = 1;
    int threadMode = 0;          // 1: several units decoded at once; 2: so when the codec opens at an IDR unit
    bool severalThreads = false;  // the open codec decodes several units at once
    uint32_t tag = 0;            // for the next record
    std::deque<AVFrame*> queue;  // pictures not yet lent, in display order
    H264OutputFrame* output = nullptr;
    std::vector<BYTE> blended[3];

    ~H264Stream() { CloseCodec(); }

    void ClearQueue() {
        for (AVFrame*& f : queue) av_frame_free(&f);
        queue.clear();
    }

    void FreeCodec() {
        ClearQueue();
        avcodec_free_context(&ctx);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&work);
        ready = false;
        needsDrain = false;
        lowDelaySeen = false;
    }

    void ClearUnit() {
        unit.clear();
        unitSlices = false;
        unitKey = H264SliceKey{};
        unitLoneField = false;
        aheadAt = kNoAhead;
        sentEarly = false;
    }

    void CloseCodec() {
        FreeCodec();
        pending.clear();
        ClearUnit();
        lastSliceMb[0] = lastSliceMb[1] = -1;
        wholeRecordsSeen = true;
        earlyBytes.clear();
        spsSeen.clear();
        sets.Clear();
        soundSets.Clear();
        reorders = false;
        sps.clear();
        pps.clear();
        newSps.clear();
        newPps.clear();
        lastSps.clear();
        lastPps.clear();
    }

    bool EnsureOpen(bool idr) {
        if (ctx) return true;
        severalThreads = threadMode == 1 || (threadMode == 2 && idr);
        // Damaged frames are normal on a card; the codec's own complaints
        // stay quiet unless debugging output is asked for.
        static std::once_flag quiet;
        std::call_once(quiet, [] {
            if (!std::getenv("LUMIVO_DEBUG")) av_log_set_level(AV_LOG_QUIET);
        });
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        if (!codec) return false;
        ctx = avcodec_alloc_context3(codec);
        packet = av_packet_alloc();
        picture = av_frame_alloc();
        work = av_frame_alloc();
        if (!ctx || !packet || !picture || !work) {
            FreeCodec();
            return false;
        }
        ctx->thread_count = severalThreads ? std::max(1, threads) : 1;
        // Pictures come out in display order: at once for a stream without
        // B-frames, later for one with them.
        if (severalThreads) {
            ctx->thread_type = FF_THREAD_FRAME;
            // Several threads conceal damage otherwise than one, and not
            // always alike: a damaged unit gives no picture instead, so that
            // the caller sees the damage and can decode it on one thread.
            ctx->err_recognition |= AV_EF_EXPLODE;
        }
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            FreeCodec();
            return false;
        }
        return true;
    }

    // Collects every picture the codec has ready; each waits its turn.
    void Receive() {
        int rc;
        while ((rc = avcodec_receive_frame(ctx, work)) == 0) {
            AVFrame* f = av_frame_alloc();
            if (!f) {
                av_frame_unref(work);
                continue;  // the picture is lost; its caller finds it missing
            }
            av_frame_move_ref(f, work);
            if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) != 0) damaged = true;
            queue.push_back(f);
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) damaged = true;
    }

    // The unit goes in with its tag; the codec may first want pictures taken out.
    void SendTagged(uint32_t unitTag) {
        packet->pts = unitTag;
        int rc = avcodec_send_packet(ctx, packet);
        if (rc == AVERROR(EAGAIN)) {
            Receive();
            rc = avcodec_send_packet(ctx, packet);
        }
        if (rc == 0) needsDrain = true;
        if (rc < 0) damaged = true;
    }

    // Whether the bytes hold an IDR picture and a slice at all, which
    // parameter sets they carry; a stream with B slices reorders its
    // pictures by design.
    void ScanUnit(const std::vector<BYTE>& bytes, bool* idr, bool* slice, std::vector<BYTE>* unitSps,
                  std::vector<BYTE>* unitPps) {
        *idr = *slice = false;
        ForEachNalIn(bytes.data(), bytes.size(), [&](int type, size_t begin, size_t end, size_t header) {
            if (type == kNalSps) unitSps->assign(bytes.begin() + ptrdiff_t(begin), bytes.begin() + ptrdiff_t(end));
            if (type == kNalPps) unitPps->assign(bytes.begin() + ptrdiff_t(begin), bytes.begin() + ptrdiff_t(end));
            if (type < kNalSlice || type > kNalIdr) return true;
            *idr = *idr || type == kNalIdr;
            *slice = true;
            uint32_t firstMb = 0, sliceType = 0;
            if (!reorders && (type == kNalSlice || type == kNalIdr) &&
                ReadSliceStart(&bytes[header], end - header, &firstMb, &sliceType) && sliceType == kSliceB)
                reorders = true;
            return true;
        });
    }

    // The bytes go to the codec as one padded unit; what it has ready comes out.
    void SendBytes(std::vector<BYTE>& bytes, uint32_t unitTag) {
        const size_t n = bytes.size();
        bytes.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        av_packet_unref(packet);
        packet->data = bytes.data();
        packet->size = static_cast<int>(n);
        SendTagged(unitTag);
        packet->data = nullptr;
        packet->size = 0;
        bytes.resize(n);
        Receive();
    }

    // A parameter set with its start code, found sound, for reading slice headers.
    void NoteSound(const std::vector<BYTE>& set) {
        ForEachNalIn(set.data(), set.size(), [&](int, size_t, size_t end, size_t header) {
            soundSets.Note(&set[header], end - header);
            return false;
        });
    }

    // One whole access unit to the codec.
    void DecodeUnit(std::vector<BYTE>& bytes, uint32_t unitTag) {
        bool idr = false, slice = false;
        std::vector<BYTE> unitSps, unitPps;
        ScanUnit(bytes, &idr, &slice, &unitSps, &unitPps);
        if (!unitSps.empty()) lastSps = unitSps;
        if (!unitPps.empty()) lastPps = unitPps;
        auto prependMissing = [&](const std::vector<BYTE>& s0, const std::vector<BYTE>& p0) {
            std::vector<BYTE> head;
            if (unitSps.empty()) head.insert(head.end(), s0.begin(), s0.end());
            if (unitPps.empty()) head.insert(head.end(), p0.begin(), p0.end());
            bytes.insert(bytes.begin(), head.begin(), head.end());
        };
        if (threadMode != 0) {
            // The pictures of a run come out in feed order, a damaged unit's
            // delay included, once the run is flushed. A run that starts at
            // a picture that is no IDR one refers to pictures it never had,
            // which several threads refuse as damage: one decodes it.
            if (threadMode == 2 && ctx && !needsDrain && severalThreads != idr) {
                FreeCodec();
                prependMissing(lastSps, lastPps);
            }
            if (!bytes.empty() && EnsureOpen(idr)) SendBytes(bytes, unitTag);
            return;
        }
        // A damaged unit (parameter sets that declare another picture, say)
        // can make the codec hold pictures back for reordering, even in
        // low-delay mode, and it never lets go of that delay: each unit would
        // then give the picture of the one before. At the next IDR unit,
        // where nothing earlier is needed, the codec starts afresh, given the
        // last sound parameter sets that the unit does not carry itself.
        if (idr && ctx && ctx->has_b_frames > 0 && lowDelaySeen && !reorders) {
            FreeCodec();
            prependMissing(sps, pps);
        }
        if (bytes.empty() || !EnsureOpen(idr)) return;
        SendBytes(bytes, unitTag);
        if (slice && ctx->has_b_frames == 0) lowDelaySeen = true;
        // Parameter sets count as sound once the codec has decoded the unit
        // after theirs and still gives every picture at once (a damaged set
        // shows its effect only with the next unit).
        if (ctx->has_b_frames == 0) {
            if (!newSps.empty()) sps = std::move(newSps);
            if (!newPps.empty()) pps = std::move(newPps);
            NoteSound(sps);
            NoteSound(pps);
        }
        newSps = ctx->has_b_frames == 0 ? std::move(unitSps) : std::vector<BYTE>();
        newPps = ctx->has_b_frames == 0 ? std::move(unitPps) : std::vector<BYTE>();
    }

    // The first bytes of the unit put together so far go to the codec (the
    // rest stays: units ahead of the next picture); ended: the next picture
    // has started, which tells how far a picture's slices reach.
    void SendUnit(bool ended, size_t bytesOfIt = kNoAhead) {
        if (ended) lastSliceMb[unitKey.field ? 1 : 0] = unitKey.firstMb;
        sentEarly = !ended;
        sentKey = unitKey;
        const uint32_t t = unitTag;
        std::vector<BYTE> bytes;
        bytes.swap(unit);
        if (bytesOfIt < bytes.size()) {
            unit.assign(bytes.begin() + ptrdiff_t(bytesOfIt), bytes.end());
            bytes.resize(bytesOfIt);
        }
        unitSlices = false;
        unitKey = H264SliceKey{};
        unitLoneField = false;
        aheadAt = kNoAhead;
        earlyBytes.clear();
        if (!ended && (!ctx || !needsDrain)) {
            earlyBytes = bytes;
            earlyTag = t;
        }
        DecodeUnit(bytes, t);
    }

    // A slice met in the record fed last: it continues the picture being
    // put together, or that one is whole and the slice begins the next.
    // false: the slice is dropped.
    // opensRecord: the slice is the first unit of its record.
    bool TakeSlice(const H264SliceKey& key, bool opensRecord) {
        if (unitSlices) {
            if (unitLoneField && H264SecondField(unitKey, key)) {
                unitLoneField = false;  // the second field of the frame
                aheadAt = kNoAhead;
            } else if (aheadAt != kNoAhead || H264OtherPicture(unitKey, key)) {
                SendUnit(true, aheadAt);  // another picture starts
            } else if (opensRecord) {
                // A record that goes on with a picture's slices: the records
                // are parts of pictures, whatever units lead them (the
                // delimiter before a second field's first slice, say).
                wholeRecordsSeen = false;
            }
        } else if (unit.empty() && sentEarly && !H264OtherPicture(sentKey, key) &&
                   !H264SecondField(sentKey, key)) {
            // More slices of a picture that went to the codec as whole:
            // pictures of its kind wait for the next one's start from now
            // on. The first picture the codec took, not yet out, is decoded
            // again whole; any other has been concealed.
            lastSliceMb[key.field ? 1 : 0] = -1;
            wholeRecordsSeen = false;
            sentEarly = false;
            if (earlyBytes.empty()) {
                sentKey = key;
                sentEarly = true;
                return false;
            }
            FreeCodec();
            unit.swap(earlyBytes);
            earlyBytes.clear();
            unitTag = earlyTag;
            unitSlices = true;
            unitKey = key;
            return true;
        } else if (unit.empty() && sentEarly && sentKey.field && H264SecondField(sentKey, key)) {
            lastSliceMb[1] = -1;  // a first field went alone
        }
        if (!unitSlices) {
            unitTag = tag;
            unitLoneField = key.field;
        }
        unitSlices = true;
        unitKey = key;
        return true;
    }

    // The record fed last joins the picture being put together; a picture
    // that is whole goes to the codec.
    void EndRecord() {
        bool sliceSeen = false, aheadOfSlices = false, wholeUnit = false, first = true;
        ForEachNalIn(pending.data(), pending.size(), [&](int type, size_t begin, size_t end, size_t header) {
            const bool opensRecord = std::exchange(first, false);
            const BYTE* nal = &pending[header];
            const size_t size = end - header;
            if (type == kNalSlice || type == kNalIdr || type == 2) {
                // Slice headers are read with the parameter sets found sound
                // where there are such: a damaged set misreads them.
                H264SliceKey key = soundSets.Key(nal, size);
                if (!key.known) key = sets.Key(nal, size);
                if (!key.known) {
                    // A header cut short or of sets never met: the first
                    // macroblock alone tells, as far as it was read.
                    uint32_t firstMb = 0, sliceType = 0;
                    if (!ReadSliceStart(nal, size, &firstMb, &sliceType))
                        firstMb = unitSlices ? unitKey.firstMb + 1 : 0;
                    key = H264SliceKey{};
                    key.firstMb = firstMb;
                }
                if (!TakeSlice(key, opensRecord)) return true;
                wholeUnit = wholeUnit || (!sliceSeen && aheadOfSlices);
                sliceSeen = true;
            } else if (type == 3 || type == 4) {
                // Data partitions B and C carry no header: the slice's own.
                if (!unitSlices) return true;
            } else if (H264StartsAccessUnit(type) && unitSlices) {
                if (unitLoneField) {
                    if (aheadAt == kNoAhead) aheadAt = unit.size();
                } else {
                    SendUnit(true);  // units ahead of the next picture
                }
            }
            if (!unitSlices) sentEarly = sentEarly && !H264StartsAccessUnit(type);
            if (!sliceSeen && H264StartsAccessUnit(type)) aheadOfSlices = true;
            if (type == kNalSps || type == kNalPps) {
                sets.Note(nal, size);
                if (type == kNalSps) {
                    std::vector<BYTE> set(pending.begin() + ptrdiff_t(begin), pending.begin() + ptrdiff_t(end));
                    if (set != spsSeen) {
                        lastSliceMb[0] = lastSliceMb[1] = -1;  // other pictures
                        spsSeen = std::move(set);
                    }
                }
            }
            unit.insert(unit.end(), pending.begin() + ptrdiff_t(begin), pending.begin() + ptrdiff_t(end));
            return true;
        });
        pending.clear();
        if (unit.size() > kMaxAccessUnit) ClearUnit();  // not a camera's picture
        if (!unitSlices || unitLoneField || aheadAt != kNoAhead) return;
        // A frame's macroblocks are twice a field's: the reach of the other
        // kind stands in, scaled, until this kind's is known.
        const int kind = unitKey.field ? 1 : 0;
        const int64_t other = lastSliceMb[1 - kind];
        const int64_t reach = lastSliceMb[kind] >= 0 ? lastSliceMb[kind]
                              : other < 0            ? -1
                              : kind == 1            ? other / 2
                                                     : other * 2;
        if (reach >= 0 ? int64_t(unitKey.firstMb) >= reach : wholeUnit && wholeRecordsSeen) SendUnit(false);
    }

    // Every picture the codec holds comes out; the codec starts afresh. The
    // units ahead of a picture not yet come stay for it.
    void Flush() {
        if (unitSlices) SendUnit(false);
        if (ctx && needsDrain) {
            if (avcodec_send_packet(ctx, nullptr) == 0) Receive();
            avcodec_flush_buffers(ctx);
        }
        needsDrain = false;
    }

    bool Ready() const { return !queue.empty(); }
    // The codec holds pictures back that later units or a flush let out.
    bool Holding() const { return (ctx && needsDrain && ctx->has_b_frames > 0) || unitSlices; }

    // The waiting picture's planes, deinterlaced when the options ask for it.
    uint32_t Lend(H264Picture* out) {
        if (!out) return H264_ERR_PARAM;
        if (!queue.empty()) {
            av_frame_unref(picture);
            av_frame_move_ref(picture, queue.front());
            av_frame_free(&queue.front());
            queue.pop_front();
            ready = true;
            earlyBytes.clear();
        }
        if (!ready) return H264_ERR_NO_PICTURE;
        ready = false;
        const AVFrame* f = picture;
        out->tag = static_cast<uint32_t>(f->pts);  // also for a picture refused below
        if (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P) return H264_ERR_FORMAT;
        if (f->linesize[1] != f->linesize[2]) return H264_ERR_FORMAT;
        const int w = f->width, h = f->height;
        if (w < 1 || h < 1) return H264_ERR_SIZE;
        const uint32_t unitTag = out->tag;
        const bool damaged = f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) != 0;
        *out = H264Picture{w, h, {f->data[0], f->data[1], f->data[2]}, {f->linesize[0], f->linesize[1], f->linesize[2]},
                           unitTag, damaged};
        if (options & H264_OPTION_DEINTERLACE) {
            const int cw = (w + 1) / 2, ch = (h + 1) / 2;
            BlendPlane(blended[0], f->data[0], f->linesize[0], w, h);
            BlendPlane(blended[1], f->data[1], f->linesize[1], cw, ch);
            BlendPlane(blended[2], f->data[2], f->linesize[2], cw, ch);
            *out = H264Picture{w, h, {blended[0].data(), blended[1].data(), blended[2].data()}, {w, cw, cw}, unitTag,
                               damaged};
        }
        return H264_OK;
    }

    // Copies the waiting picture into a YV12 frame of the same size.
    uint32_t WritePicture(H264OutputFrame* of) {
        if (!of) return H264_ERR_PARAM;
        if (!Ready()) return H264_ERR_NO_PICTURE;
        H264Picture pic;
        const uint32_t lent = Lend(&pic);
        of->tag = pic.tag;
        if (of->fourcc != FOURCC_YV12) return H264_ERR_FORMAT;
        if (lent != H264_OK) return lent;
        if (static_cast<uint32_t>(pic.width) != of->width || static_cast<uint32_t>(pic.height) != of->height)
            return H264_ERR_SIZE;
        return H264CopyYv12(pic, of->plane, of->stride, of->planeBytes);
    }
};

bool H264PlaneFits(int rows, int32_t stride, size_t rowBytes, size_t capacity) {
    // rows - 1 strides plus one row
    if (rows < 1 || stride < 0 || static_cast<size_t>(stride) < rowBytes) return false;
    const unsigned long long need =
        static_cast<unsigned long long>(rows - 1) * static_cast<unsigned long long>(stride) + rowBytes;
    return need <= capacity;
}

uint32_t H264CopyYv12(const H264Picture& src, BYTE* const plane[3], const int32_t stride[3],
                      const size_t planeBytes[3]) {
    const int w = src.width, h = src.height;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (!plane[0] || !plane[1] || !plane[2]) return H264_ERR_PARAM;
    if (w < 1 || h < 1 || !H264PlaneFits(h, stride[0], size_t(w), planeBytes[0]) ||
        !H264PlaneFits(ch, stride[1], size_t(cw), planeBytes[1]) ||
        !H264PlaneFits(ch, stride[2], size_t(cw), planeBytes[2]))
        return H264_ERR_SIZE;
    for (int r = 0; r < h; ++r)
        std::memcpy(plane[0] + ptrdiff_t(r) * stride[0], src.plane[0] + ptrdiff_t(r) * src.stride[0], size_t(w));
    // YV12 order: V before U.
    for (int r = 0; r < ch; ++r) {
        std::memcpy(plane[1] + ptrdiff_t(r) * stride[1], src.plane[2] + ptrdiff_t(r) * src.stride[2], size_t(cw));
        std::memcpy(plane[2] + ptrdiff_t(r) * stride[2], src.plane[1] + ptrdiff_t(r) * src.stride[1], size_t(cw));
    }
    return H264_OK;
}

namespace {

// The parameter sets met by H264ScanUnit, for reading the slice headers of
// records that do not carry their own, and which parity a frame's first
// field has.
struct ScannedSets {
    std::mutex lock;
    H264ParameterSets sets;
    bool bottomFirst = false;
};
ScannedSets& Scanned() {
    static ScannedSets scanned;
    return scanned;
}

}  // namespace

H264UnitInfo H264ScanUnit(const BYTE* data, size_t len) {
    H264UnitInfo info;
    // The first slice tells of its picture (a picture's slices are all of
    // one kind in the streams cameras write): what follows its header is
    // not looked at.
    constexpr size_t kSliceHeaderBytes = 64;  // the header's fields up to the picture order count fit in this
    ForEachNalIn(data, len, [&](int type, size_t, size_t end, size_t header) {
        info.nal = true;
        const BYTE* nal = data + header;
        const size_t size = end - header;
        if (type == kNalSps || type == kNalPps) {
            info.parameterSets = true;
            ScannedSets& scanned = Scanned();
            std::lock_guard<std::mutex> hold(scanned.lock);
            scanned.sets.Note(nal, size);
            return true;
        }
        if (type == kNalAud) info.delimiter = true;
        if (type < kNalSlice || type > kNalIdr) return true;
        info.slices = true;
        info.idr = type == kNalIdr;
        info.reference = (nal[0] & 0x60) != 0;
        uint32_t firstMb = 1, sliceType = kSliceP;
        // Data partitions B and C carry no header of their own.
        if ((type == kNalSlice || type == kNalIdr || type == 2) &&
            ReadSliceStart(nal, std::min(size, kSliceHeaderBytes), &firstMb, &sliceType)) {
            info.pictureStart = firstMb == 0;
            info.intra = sliceType == kSliceI;
            info.bidirectional = sliceType == kSliceB;
            ScannedSets& scanned = Scanned();
            std::lock_guard<std::mutex> hold(scanned.lock);
            const H264SliceKey key = scanned.sets.Key(nal, std::min(size, kSliceHeaderBytes));
            if (key.known && key.field && key.idr) scanned.bottomFirst = key.bottom;
            info.secondField = key.known && key.field && !key.idr && key.bottom != scanned.bottomFirst;
            info.firstField = key.known && key.field && !info.secondField;
        }
        return false;
    });
    return info;
}

H264Stream* H264StreamOpen(void* allocator, void* callbacks, void* reserved) {
    if (allocator || callbacks || reserved) return nullptr;
    return new (std::nothrow) H264Stream();
}

uint32_t H264StreamControl(H264Stream* s, uint32_t value, uint32_t id, void* ptr, uint32_t size) {
    if (!s) return H264_ERR_PARAM;
    switch (id) {
    case H264_CTRL_RESET:
        s->CloseCodec();
        return H264_OK;
    case H264_CTRL_SET_OPTIONS:
        s->options = value;
        return H264_OK;
    case H264_CTRL_THREAD_MODE:
        // Takes effect when the codec opens with the first access unit.
        s->threadMode = value <= 2 ? static_cast<int>(value) : 0;
        return H264_OK;
    case H264_CTRL_SET_TAG:
        s->tag = value;
        return H264_OK;
    case H264_CTRL_OPTION_85:
    case H264_CTRL_OPTION_89:
    case H264_CTRL_OPTION_8A:
    case H264_CTRL_OPTION_8D:
        // Settings of the original kit that this decoder has no use for.
        return H264_OK;
    case H264_CTRL_THREAD_COUNT:
        // Takes effect when the codec opens with the first access unit.
        s->threads = value < 1 ? 1 : (value > 16 ? 16 : static_cast<int>(value));
        return H264_OK;
    case H264_CTRL_SET_OUTPUT:
        if (ptr && size < sizeof(uint32_t) * 3) return H264_ERR_PARAM;
        s->output = static_cast<H264OutputFrame*>(ptr);
        return H264_OK;
    case H264_CTRL_GET_STATE:
        return (s->Ready() ? H264_STATE_PICTURE_READY : 0) | (s->Holding() ? H264_STATE_HOLDING : 0) |
               (s->damaged ? H264_STATE_DAMAGED : 0) | (s->ctx && s->severalThreads ? H264_STATE_SEVERAL_THREADS : 0);
    case H264_CTRL_CLEAR_DAMAGE:
        s->damaged = false;
        return H264_OK;
    case H264_CTRL_GET_PICTURE:
        return s->WritePicture(ptr ? static_cast<H264OutputFrame*>(ptr) : s->output);
    case H264_CTRL_LEND_PICTURE:
        return s->Lend(static_cast<H264Picture*>(ptr));
    case H264_CTRL_FLUSH:
        s->Flush();
        return H264_OK;
    default:
        return H264_ERR_PARAM;
    }
}

size_t H264StreamFeed(H264Stream* s, const BYTE* bytes, size_t len) {
    if (!s) return 0;
    if (!bytes || len == 0) {
        if (!s->pending.empty()) {
            s->EndRecord();
            return 0;
        }
        return s->needsDrain || s->unitSlices ? 1 : 0;
    }
    if (s->pending.size() + len > kMaxAccessUnit) {
        s->pending.clear();  // the access unit is dropped whole
        return 0;
    }
    s->pending.insert(s->pending.end(), bytes, bytes + len);
    return len;
}

int H264StreamDone(H264Stream* s, int) {
    if (!s) return H264_ERR_PARAM;
    s->Flush();
    s->ready = false;
    s->ClearQueue();
    return H264_OK;
}

void H264StreamFree(H264Stream* s) { delete s; }
