// MPEG-4 Part 2 streams decoded to YV12: our decoder core, and on the I+P
// streams the Penta library too, beside libavcodec's mpeg4 decoder, one
// thread each, same frames, same run. The reference a user would run is
// libavcodec with its default settings (its SIMD inverse DCT);
// the integer C IDCT that the exactness tests compare against is shown too.
// The streams are encoded in-process by libavcodec's native mpeg4 encoder
// from a moving synthetic picture, so they can be long without fixtures;
// a file named on the command line is measured instead (with the Penta
// library too unless a third argument asks for reordering).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "bench/BenchUtil.h"
#include "media/mpeg4/Mpeg4Decoder.h"
#include "media/mpeg4/PentaLib.h"
#include "media/mpeg4/PentaRecon.h"
#include "support/Ap922Idct.h"
#include "support/TestData.h"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

using testsupport::kAp922IdctAlgo;

// A picture that moves: drifting waves, a bright square and a dark bar crossing
// the picture, fine texture that only sub-sample vectors follow well.
void Paint(AVFrame* f, int t) {
    const int w = f->width, h = f->height;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + ptrdiff_t(y) * f->linesize[0];
        for (int x = 0; x < w; ++x) {
            const double v = 128 + 50 * std::sin((x + 3.5 * t) / 19.0) * std::cos((y - 2.25 * t) / 13.0) +
                             20 * std::sin((x * 0.7 + y * 0.3 + 5 * t) / 3.1);
            int p = int(v);
            const int sx = (t * 7) % (w + 64) - 64, sy = h / 3 + (t * 3) % (h / 2);
            if (x >= sx && x < sx + 64 && y >= sy && y < sy + 48) p = 230 - ((x - sx) ^ (y - sy)) % 16;
            const int bx = w - (t * 11) % (w + 32);
            if (x >= bx && x < bx + 32) p = 30;
            row[x] = uint8_t(std::clamp(p, 0, 255));
        }
    }
    for (int y = 0; y < (h + 1) / 2; ++y)
        for (int x = 0; x < (w + 1) / 2; ++x) {
            f->data[1][ptrdiff_t(y) * f->linesize[1] + x] = uint8_t(128 + 40 * std::sin((x + 2 * t) / 11.0));
            f->data[2][ptrdiff_t(y) * f->linesize[2] + x] = uint8_t(128 + 40 * std::cos((y - t) / 9.0));
        }
}

// One elementary stream from libavcodec's native encoder, one packet per VOP.
Frames Encode(int w, int h, int count, int flags, int q, int bFrames = 0) {
    Frames out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = w;
    c->height = h;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->gop_size = 12;
    c->max_b_frames = bFrames;
    if (bFrames) {
        // closed GOPs: no B picture refers to a picture before an I-VOP
        c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
    }
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT | flags;
    c->global_quality = FF_QP2LAMBDA * q;
    if (avcodec_open2(c, codec, nullptr) < 0) return out;
    AVFrame* f = av_frame_alloc();
    f->width = w;
    f->height = h;
    f->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f, 32);
    AVPacket* pkt = av_packet_alloc();
    std::vector<uint8_t> headers(c->extradata, c->extradata + c->extradata_size);
    auto drain = [&] {
        while (avcodec_receive_packet(c, pkt) == 0) {
            std::vector<uint8_t> data(pkt->data, pkt->data + pkt->size);
            if (out.empty()) data.insert(data.begin(), headers.begin(), headers.end());
            out.push_back(std::move(data));
            av_packet_unref(pkt);
        }
    };
    for (int t = 0; t < count; ++t) {
        av_frame_make_writable(f);
        Paint(f, t);
        f->pts = t;
        f->quality = c->global_quality;
        avcodec_send_frame(c, f);
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return out;
}

struct Yv12 {
    int w = 0, h = 0;
    std::vector<uint8_t> bytes;
    void Size(int width, int height) {
        w = width;
        h = height;
        bytes.resize(size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2));
    }
    uint8_t* y() { return bytes.data(); }
    uint8_t* v() { return y() + size_t(w) * h; }
    uint8_t* u() { return v() + size_t((w + 1) / 2) * ((h + 1) / 2); }
};

void CopyOut(const mpeg4::Mpeg4Context* c, const mpeg4::Mpeg4Frame& p, Yv12* out) {
    if (out->w != c->width || out->h != c->height) out->Size(c->width, c->height);
    const int cw = (out->w + 1) / 2, ch = (out->h + 1) / 2;
    mpeg4::CopyRoi8u(p.y, p.yStep, out->y(), out->w, out->w, out->h);
    mpeg4::CopyRoi8u(p.cr, p.crStep, out->v(), cw, cw, ch);
    mpeg4::CopyRoi8u(p.cb, p.cbStep, out->u(), cw, cw, ch);
}

// Our core: every picture copied out as YV12 in display order. The decoder
// delivers reference pictures only; B pictures are taken from its test hook,
// so that both sides copy out the same pictures.
long RunOurs(const Frames& frames, int rounds, Yv12* out, std::vector<Yv12>* keep) {
    mpeg4::Mpeg4Decoder dec;
    long n = 0;
    if (!mpeg4::Mpeg4AllocPlanes(&dec) || !mpeg4::Mpeg4Open(&dec)) return -1;
    struct Tap {
        Yv12* out;
        std::vector<Yv12>* keep;
        long* n;
        const mpeg4::Mpeg4Context* c;
    } tap{out, keep, &n, dec.context};
    dec.context->bVopTapUser = &tap;
    dec.context->bVopTap = [](void* user, const mpeg4::Mpeg4Frame& f, int status) {
        auto* t = static_cast<Tap*>(user);
        if (status) return;
        CopyOut(t->c, f, t->out);
        if (t->keep) t->keep->push_back(*t->out);
        ++*t->n;
    };
    for (int r = 0; r < rounds; ++r) {
        bool held = false;
        Yv12 reference;
        for (const auto& f : frames) {
            mpeg4::Mpeg4Context* c = dec.context;
            if (mpeg4::Mpeg4DecodeFrame(f.data(), int(f.size()), c) != mpeg4::MPEG4_DECODED) continue;
            if (c->cur.vopType == mpeg4::VOP_B) continue;  // copied by the tap
            // a reference shows after the B pictures that follow it
            if (held) {
                if (keep) keep->push_back(reference);
                ++n;
            }
            CopyOut(c, *c->show, &reference);
            held = true;
        }
        if (held) {
            if (keep) keep->push_back(reference);
            ++n;
        }
    }
    mpeg4::Mpeg4Close(&dec);
    return n;
}

// libavcodec's mpeg4 decoder, default settings or the integer C IDCT; with
// B-VOPs it reorders and is drained at the end of each round.
long RunReference(const Frames& frames, const Frames& padded, int rounds, bool integerIdct, bool reorder, Yv12* out,
                  std::vector<Yv12>* keep, int idctAlgo = FF_IDCT_INT) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    if (!reorder) c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (integerIdct) {
        c->idct_algo = idctAlgo;
        c->flags |= AV_CODEC_FLAG_BITEXACT;
        c->workaround_bugs = 0;
    }
    if (avcodec_open2(c, codec, nullptr) < 0) return -1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* fr = av_frame_alloc();
    long n = 0;
    auto receive = [&] {
        while (avcodec_receive_frame(c, fr) == 0) {
            if (out->w != fr->width || out->h != fr->height) out->Size(fr->width, fr->height);
            const int cw = (out->w + 1) / 2, ch = (out->h + 1) / 2;
            av_image_copy_plane(out->y(), out->w, fr->data[0], fr->linesize[0], out->w, out->h);
            av_image_copy_plane(out->v(), cw, fr->data[2], fr->linesize[2], cw, ch);
            av_image_copy_plane(out->u(), cw, fr->data[1], fr->linesize[1], cw, ch);
            if (keep) keep->push_back(*out);
            ++n;
            av_frame_unref(fr);
        }
    };
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < frames.size(); ++i) {
            pkt->data = const_cast<uint8_t*>(padded[i].data());
            pkt->size = int(frames[i].size());
            if (avcodec_send_packet(c, pkt) != 0) continue;
            receive();
        }
        if (reorder) {
            avcodec_send_packet(c, nullptr);
            receive();
            avcodec_flush_buffers(c);
        }
    }
    av_frame_free(&fr);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return n;
}

// The Penta library through its command entry, YV12 output of every picture.
// It shows each I- or P-VOP one call late: call i writes picture i - 1.
long RunPenta(const Frames& frames, int rounds, Yv12* out, std::vector<Yv12>* keep) {
    PentaOpenBlock open{};
    open.width = out->w;
    open.height = out->h;
    open.format = PENTA_FMT_YV12;
    PentaBufferSizes sizes{};
    if (PentaCommand(1, PENTA_CMD_QUERY_SIZES, &open, &sizes) != PENTA_OK) return -1;
    const uint32_t bytes[7] = {sizes.frameStore0, sizes.frameStore1, sizes.frameStore2, sizes.outputBuffer,
                               sizes.context,     sizes.workArea,    sizes.reader};
    uint8_t** slots[7] = {&open.frameStore0, &open.frameStore1, &open.frameStore2, &open.outputBuffer,
                          &open.context,     &open.workArea,    &open.reader};
    std::vector<std::vector<uint8_t>> buffers(7);
    for (int i = 0; i < 7; ++i) {
        buffers[size_t(i)].assign(bytes[i], 0);
        *slots[i] = buffers[size_t(i)].data();
    }
    if (PentaCommand(1, PENTA_CMD_OPEN, &open, nullptr) != PENTA_OK) return -1;
    long n = 0;
    for (int r = 0; r < rounds; ++r)
        for (const auto& f : frames) {
            PentaDecodeBlock db{out->y(), f.data(), int32_t(f.size()), 1, out->w};
            if (PentaCommand(1, PENTA_CMD_DECODE, &db, &open) != PENTA_OK) continue;
            if (keep) keep->push_back(*out);
            ++n;
        }
    PentaCommand(1, PENTA_CMD_CLOSE, nullptr, nullptr);
    return n;
}

// Penta's pictures (one call late) against libavcodec with the AP-922 transform.
bool PentaEqualsReference(const Frames& frames, const Frames& padded, int w, int h) {
    std::vector<Yv12> penta, exact;
    Yv12 a, b;
    a.Size(w, h);
    if (RunPenta(frames, 1, &a, &penta) != long(frames.size())) return false;
    RunReference(frames, padded, 1, true, false, &b, &exact, kAp922IdctAlgo);
    if (exact.size() != frames.size()) return false;
    for (size_t i = 1; i < penta.size(); ++i)
        if (penta[i].bytes != exact[i - 1].bytes) return false;
    return true;
}

// With penta, the Penta library too (I+P streams up to 720x576).
void Measure(const char* name, const Frames& frames, int rounds, bool reorder = false, bool penta = false) {
    if (frames.empty()) {
        std::printf("%-34s no frames\n", name);
        return;
    }
    const Frames padded = bench::PaddedCopies(frames, AV_INPUT_BUFFER_PADDING_SIZE);
    // the same work on each side: check once that the pictures agree
    std::vector<Yv12> ours, exact;
    Yv12 a, b, d;
    RunOurs(frames, 1, &a, &ours);
    RunReference(frames, padded, 1, true, reorder, &b, &exact);
    bool equal = ours.size() == exact.size();
    for (size_t i = 0; equal && i < ours.size(); ++i) equal = ours[i].bytes == exact[i].bytes;

    penta = penta && !reorder && b.w <= 16 * kPentaMaxMbCols && b.h <= 16 * kPentaMaxMbRows;
    const bool pentaEqual = penta && PentaEqualsReference(frames, padded, b.w, b.h);
    Yv12 e;
    if (penta) e.Size(b.w, b.h);

    double best[4] = {1e30, 1e30, 1e30, 1e30};
    long pictures[4] = {0, 0, 0, 0};
    for (int trial = 0; trial < 7; ++trial) {
        double t;
        if (penta) {
            t = bench::TimeSeconds([&] { pictures[3] = RunPenta(frames, rounds, &e, nullptr); });
            best[3] = std::min(best[3], t);
        }
        t = bench::TimeSeconds([&] { pictures[0] = RunOurs(frames, rounds, &a, nullptr); });
        best[0] = std::min(best[0], t);
        t = bench::TimeSeconds([&] { pictures[1] = RunReference(frames, padded, rounds, false, reorder, &b, nullptr); });
        best[1] = std::min(best[1], t);
        t = bench::TimeSeconds([&] { pictures[2] = RunReference(frames, padded, rounds, true, reorder, &d, nullptr); });
        best[2] = std::min(best[2], t);
    }
    const double per = 1e3 / double(frames.size() * size_t(rounds));
    std::printf("%-34s ours %7.3f ms  default %7.3f ms (ratio %.2f)  int IDCT %7.3f ms (ratio %.2f)  "
                "pictures %ld/%ld/%ld, equal to int IDCT: %s\n",
                name, best[0] * per, best[1] * per, best[1] / best[0], best[2] * per, best[2] / best[0], pictures[0],
                pictures[1], pictures[2], equal ? "yes" : "NO");
    if (penta)
        std::printf("%-34s penta %6.3f ms  default %7.3f ms (ratio %.2f)  ours/penta %.2f  "
                    "pictures %ld, equal to AP-922 IDCT: %s\n",
                    "", best[3] * per, best[1] * per, best[1] / best[3], best[0] / best[3], pictures[3],
                    pentaEqual ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("MPEG-4 Part 2 to YV12, one thread, best of 7, time per frame; ratio = reference time / our time "
                "(above 1: we are faster). Reference: libavcodec mpeg4, default settings (SIMD IDCT); also with "
                "the integer C IDCT. Our block primitives: %s; Penta library forms: %s. ours/penta above 1: Penta "
                "is faster than our core.\n",
                mpeg4::Mpeg4BlockPath(), penta::SelectReconPaths());
    if (argc > 1) {
        const auto frames = testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(argv[1]));
        Measure(argv[1], frames, argc > 2 ? std::atoi(argv[2]) : 20, argc > 3, argc <= 3);
        return 0;
    }
    Measure("intra 720x576 (fixture)",
            testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/mpeg4_intra_720x576.m4v")),
            200, false, true);
    Measure("720x576 I+P, 48 frames, q5", Encode(720, 576, 48, 0, 5), 3, false, true);
    Measure("704x480 I+P, 48 frames, q5", Encode(704, 480, 48, 0, 5), 3, false, true);
    Measure("720x576 I+P +mv4 +qpel, 48 frames", Encode(720, 576, 48, AV_CODEC_FLAG_4MV | AV_CODEC_FLAG_QPEL, 5), 3);
    Measure("1280x720 I+P, 24 frames, q5", Encode(1280, 720, 24, 0, 5), 3);
    Measure("720x576 I+P+2B, 48 frames, q5", Encode(720, 576, 48, 0, 5, 2), 3, true);
    Measure("720x576 I+P+2B +mv4 +qpel, 48 frames", Encode(720, 576, 48, AV_CODEC_FLAG_4MV | AV_CODEC_FLAG_QPEL, 5, 2), 3,
            true);
    return 0;
}
