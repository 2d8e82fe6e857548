/*
 * Checks CMjpegDecoder against two outside libraries: libavcodec gives the reference picture, and
 * the JPEG library's encoder makes synthetic frames. Test-data files are split into single JPEG
 * frames and decoded through the Decode helper into caller buffers. Each result is compared with a
 * BGRA picture built from libavcodec's planes, using the same triangle chroma filter and JFIF
 * equations. Other tests cover frames without Huffman tables, every output format, deinterlacing,
 * refused arguments and damaged input. A decoder must be given Init before Decode, and after Close
 * it fails until Init is called again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <jpeglib.h>
}

#include "media/MjpegDecoder.h"
#include "support/TestData.h"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// Reads the whole file from the test-data directory and cuts it into one byte vector per JPEG
// frame.
Frames JpegFrames(const std::string& name) {
    return testsupport::SplitJpegFrames(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + name));
}

// A chroma plane spread over the full picture with the centred triangle
// filter (3/4 nearer sample, 1/4 farther, in both directions), as baseline
// JPEG decoders commonly interpolate 2 x 2 subsampled chroma.
std::vector<int> UpsampleTriangle(const uint8_t* c, int stride, int cw, int ch, int w, int h) {
    // One filtered chroma value per picture pixel, row-major with row length w.
    std::vector<int> out(size_t(w) * h);
    // Vertical blend for the current output row: 3 × nearer row + farther row, so each entry is at
    // most 4 × 255 = 1020.
    std::vector<int> colsum(static_cast<size_t>(cw));
    for (int r = 0; r < h; ++r) {
        // Clamped for odd heights: with h = 98 and ch = 49, row 97 maps to chroma row 48, the last
        // one.
        const int cr = std::min(r / 2, ch - 1);
        // Odd rows take the row below as farther sample and even rows the row above, clamped at
        // the edges, so row 0 uses chroma row 0 twice (4 × c).
        const int nr = std::clamp(r % 2 ? cr + 1 : cr - 1, 0, ch - 1);
        for (int x = 0; x < cw; ++x) colsum[size_t(x)] = 3 * c[cr * stride + x] + c[nr * stride + x];
        for (int x = 0; x < w; ++x) {
            const int cc = std::min(x / 2, cw - 1);
            int v;
            // Even columns blend with the left neighbour and odd ones with the right, with weights
            // 3 and 1 on colsum, a total factor of 16, hence >> 4. Even columns round with +8 and
            // odd ones with +7. Example: colsum 440 at cc = 1 and 400 at cc = 0 give, for x = 2,
            // (1320 + 400 + 8) >> 4 = 108. Edge columns use their own sample times 4.
            if (x % 2 == 0)
                v = cc == 0 ? (colsum[0] * 4 + 8) >> 4 : (3 * colsum[size_t(cc)] + colsum[size_t(cc - 1)] + 8) >> 4;
            else
                v = cc == cw - 1 ? (colsum[size_t(cc)] * 4 + 7) >> 4
                                 : (3 * colsum[size_t(cc)] + colsum[size_t(cc + 1)] + 7) >> 4;
            // Stays within 0..255, since 4 × 1020 + 8 = 4088 and 4088 >> 4 = 255.
            out[size_t(r) * w + x] = v;
        }
    }
    return out;
}

// libavcodec's mjpeg decoder; its planes turned into B, G, R, A with the
// JFIF (full-range BT.601) equations after the triangle chroma filter.
std::vector<BYTE> ReferenceBgra(const std::vector<uint8_t>& jpeg, int* w, int* h) {
    // Decodes a single frame with one thread. The context, packet and frame are freed at the end
    // on both success and failure.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    // libavcodec reads past the end of input, so the copy carries zeroed padding that pkt->size
    // leaves out.
    std::vector<uint8_t> padded(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(jpeg.begin(), jpeg.end(), padded.begin());
    pkt->data = padded.data();
    pkt->size = int(jpeg.size());
    std::vector<BYTE> out;
    // On failure out stays empty and *w, *h keep the caller's zeros, so the caller's size
    // assertions fail.
    if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, f) == 0) {
        // Only 4:2:0 is accepted, because the chroma planes are upsampled as half width and half
        // height.
        EXPECT_TRUE(f->format == AV_PIX_FMT_YUVJ420P || f->format == AV_PIX_FMT_YUV420P) << f->format;
        *w = f->width, *h = f->height;
        // Rounded up for odd sizes: 170 x 98 gives 85 x 49 chroma samples.
        const int cw = (*w + 1) / 2, ch = (*h + 1) / 2;
        const std::vector<int> cb = UpsampleTriangle(f->data[1], f->linesize[1], cw, ch, *w, *h);
        const std::vector<int> cr = UpsampleTriangle(f->data[2], f->linesize[2], cw, ch, *w, *h);
        out.resize(size_t(*w) * *h * 4);
        // Clamps to 0..255, then rounds to nearest.
        auto clip = [](double v) { return BYTE(std::lround(std::clamp(v, 0.0, 255.0))); };
        for (int r = 0; r < *h; ++r)
            for (int x = 0; x < *w; ++x) {
                const size_t i = size_t(r) * *w + x;
                const double Y = f->data[0][r * f->linesize[0] + x];
                const double Cb = cb[i] - 128.0, Cr = cr[i] - 128.0;
                BYTE* p = &out[i * 4];
                // Output bytes are B, G, R, then opaque alpha. Example: Y = 100 and Cb = +10 give
                // B = 117.72, stored as 118.
                p[0] = clip(Y + 1.772 * Cb);
                p[1] = clip(Y - 0.344136 * Cb - 0.714136 * Cr);
                p[2] = clip(Y + 1.402 * Cr);
                p[3] = 255;
            }
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// Passes 1 and 0 through unchanged. Capacity is the smaller of the given value and the buffer
// size, so by default the whole buffer is offered.
int Decode(CMjpegDecoder& d, const std::vector<uint8_t>& jpeg, int w, int h, std::vector<BYTE>& out, int* len,
           size_t capacity = SIZE_MAX) {
    return d.Decode(jpeg.data(), int(jpeg.size()), w, h, 1, 0, out.data(), len, std::min(capacity, out.size()));
}

TEST(MjpegDecoder, MatchesLibavcodecWithinTolerance) {
    struct Stream {
        const char* file;
        int w, h;
    } streams[] = {{"mjpeg_176x144.mjpeg", 176, 144}, {"mjpeg_352x240.mjpeg", 352, 240}, {"mjpeg_170x98.mjpeg", 170, 98}};
    for (const Stream& s : streams) {
        const Frames frames = JpegFrames(s.file);
        // Each stream must hold at least five frames.
        ASSERT_GE(frames.size(), 5u) << s.file;
        CMjpegDecoder d;
        // One decoder serves every frame of a stream, so state kept between frames is exercised.
        ASSERT_EQ(d.Init(s.w, s.h, PIXFMT_BGRA), MEDIA_OK);
        for (size_t i = 0; i < frames.size(); ++i) {
            int rw = 0, rh = 0;
            const std::vector<BYTE> ref = ReferenceBgra(frames[i], &rw, &rh);
            ASSERT_EQ(rw, s.w);
            ASSERT_EQ(rh, s.h);
            std::vector<BYTE> out(size_t(s.w) * s.h * 4);
            int len = 0;
            ASSERT_EQ(Decode(d, frames[i], s.w, s.h, out, &len), MEDIA_OK) << s.file << " frame " << i;
            ASSERT_EQ(len, s.w * s.h * 4);
            // Same chroma filter on both sides: what is left is the inverse
            // transform's and the colour equations' rounding.
            double sum = 0;
            int worst = 0;
            for (size_t k = 0; k < out.size(); ++k) {
                // Alpha bytes are skipped: only colour bytes count.
                if (k % 4 == 3) continue;
                const int diff = std::abs(int(out[k]) - int(ref[k]));
                sum += diff;
                worst = std::max(worst, diff);
            }
            // Divides by the count of colour bytes, three quarters of the buffer: 176 x 144 gives
            // 76032.
            const double mean = sum / (double(out.size()) * 3 / 4);
            EXPECT_LT(mean, 0.1) << s.file << " frame " << i;
            EXPECT_LE(worst, 4) << s.file << " frame " << i;
        }
    }
}

// A baseline JPEG of a colourful picture made with the JPEG library's
// encoder and its standard Huffman tables (4:2:0).
std::vector<uint8_t> EncodeJpeg(int w, int h) {
    // The library allocates mem; it is copied into out and then released with free.
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Defaults are set before quality. With optimize_coding off, the encoder writes its stock
    // Huffman tables instead of ones fitted to the picture.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    c.optimize_coding = FALSE;
    jpeg_start_compress(&c, TRUE);
    std::vector<BYTE> row(size_t(w) * 3);
    while (c.next_scanline < c.image_height) {
        const int r = int(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            // Red is a horizontal ramp from 0 to 255, green a vertical one, and blue an 8 x 8
            // checkerboard of 30 and 220. max(1, …) keeps one-pixel sizes from dividing by zero.
            row[size_t(x) * 3 + 0] = BYTE((x * 255) / std::max(1, w - 1));
            row[size_t(x) * 3 + 1] = BYTE((r * 255) / std::max(1, h - 1));
            row[size_t(x) * 3 + 2] = BYTE(((x / 8 + r / 8) % 2) ? 220 : 30);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// The same picture with every DHT segment taken out, as Motion-JPEG cameras send it.
std::vector<uint8_t> WithoutHuffmanTables(const std::vector<uint8_t>& jpeg) {
    // Keeps the first two bytes (SOI), then walks marker segments. Each length is big-endian,
    // counts its own two bytes and excludes the marker, so length bytes 00 43 make a 69-byte
    // segment.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t i = 2;
    // Stops on a byte that is not 0xFF or when fewer than four bytes remain. Whatever is left is
    // then copied as is.
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        const int marker = jpeg[i + 1];
        const size_t segment = 2 + ((size_t(jpeg[i + 2]) << 8) | jpeg[i + 3]);
        if (marker == 0xDA) break;  // entropy data follows: copy the rest
        // Segments with marker 0xC4 (DHT) are dropped and all others kept.
        if (marker != 0xC4) out.insert(out.end(), jpeg.begin() + i, jpeg.begin() + i + segment);
        i += segment;
    }
    out.insert(out.end(), jpeg.begin() + i, jpeg.end());
    return out;
}

TEST(MjpegDecoder, FrameWithoutHuffmanTablesUsesTheStandardOnes) {
    const std::vector<uint8_t> full = EncodeJpeg(96, 64);
    const std::vector<uint8_t> bare = WithoutHuffmanTables(full);
    // More than 400 bytes must have gone.
    ASSERT_LT(bare.size(), full.size() - 400);  // four tables gone
    CMjpegDecoder d;
    d.Init(96, 64, PIXFMT_BGRA);
    // The two buffers start with different fills, so equality means the second decode set every
    // byte the first did.
    std::vector<BYTE> a(96 * 64 * 4), b(96 * 64 * 4, 0x55);
    int len = 0;
    ASSERT_EQ(Decode(d, full, 96, 64, a, &len), MEDIA_OK);
    ASSERT_EQ(Decode(d, bare, 96, 64, b, &len), MEDIA_OK);
    EXPECT_EQ(a, b);
}

// The BGRA decode serves as reference, and every other format must match it exactly.
TEST(MjpegDecoder, EveryOutputFormatFromTheSamePicture) {
    // 170 wide: 3-channel rows are not a multiple of 4 bytes, so the library's
    // padded rows must be packed for the display.
    const Frames frames = JpegFrames("mjpeg_170x98.mjpeg");
    const int w = 170, h = 98;
    CMjpegDecoder bgraDecoder;
    bgraDecoder.Init(w, h, PIXFMT_BGRA);
    std::vector<BYTE> bgra(size_t(w) * h * 4);
    int len = 0;
    ASSERT_EQ(Decode(bgraDecoder, frames[3], w, h, bgra, &len), MEDIA_OK);
    struct Case {
        int format, bytesPerPixel;
    } cases[] = {{PIXFMT_BGR4, 4}, {PIXFMT_BGR3, 3}, {PIXFMT_NONE, 3}, {PIXFMT_R565, 2}, {PIXFMT_R555, 2}};
    for (const Case& c : cases) {
        CMjpegDecoder d;
        d.Init(w, h, c.format);
        // The buffer has 16 spare bytes filled with 0xEE. Capacity is limited to a BGRA picture,
        // so the bytes beyond len can be inspected.
        std::vector<BYTE> out(size_t(w) * h * 4 + 16, 0xEE);
        ASSERT_EQ(Decode(d, frames[3], w, h, out, &len, size_t(w) * h * 4), MEDIA_OK);
        ASSERT_EQ(len, w * h * c.bytesPerPixel) << c.format;
        EXPECT_EQ(out[size_t(len)], 0xEE);  // nothing written past the picture
        for (int i = 0; i < w * h; ++i) {
            const BYTE b = bgra[size_t(i) * 4], g = bgra[size_t(i) * 4 + 1], r = bgra[size_t(i) * 4 + 2];
            const BYTE* p = &out[size_t(i) * c.bytesPerPixel];
            if (c.bytesPerPixel >= 3) {
                // Only the first three bytes are checked, so the fourth byte of BGR4 may hold
                // anything.
                ASSERT_EQ(p[0], b) << c.format << " pixel " << i;
                ASSERT_EQ(p[1], g);
                ASSERT_EQ(p[2], r);
            } else {
                // Little-endian 16-bit word. In 565 the top 5 bits of R, 6 of G and 5 of B are
                // packed: R 255, G 128, B 0 give 0xFC00. 555 takes 5 bits each, with R at bit 10.
                const unsigned v = p[0] | (p[1] << 8);
                const unsigned expect = c.format == PIXFMT_R565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                                                : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                ASSERT_EQ(v, expect) << c.format << " pixel " << i;
            }
        }
    }
}

// Even rows are kept. Odd rows become the halved sum of the rows above and below, which can fall
// one below the true mean: 201 and 100 give 100 + 50 = 150. Row 399 has no row below and is kept.
TEST(MjpegDecoder, DeinterlacesTallPictures) {
    const std::vector<uint8_t> jpeg = EncodeJpeg(64, 400);
    CMjpegDecoder plain, blended;
    plain.Init(64, 400, PIXFMT_BGRA);
    blended.Init(64, 400, PIXFMT_BGRA);
    blended.SetDeinterlace(TRUE);
    std::vector<BYTE> a(64 * 400 * 4), b(64 * 400 * 4);
    int len = 0;
    ASSERT_EQ(Decode(plain, jpeg, 64, 400, a, &len), MEDIA_OK);
    ASSERT_EQ(Decode(blended, jpeg, 64, 400, b, &len), MEDIA_OK);
    const size_t row = 64 * 4;
    for (size_t k = 0; k < row; ++k) {
        EXPECT_EQ(b[k], a[k]);  // row 0
        EXPECT_EQ(b[row + k], (a[k] >> 1) + (a[2 * row + k] >> 1));
        EXPECT_EQ(b[399 * row + k], a[399 * row + k]);  // last odd row
    }
}

// Zero input length gives INVALID_SIZE, while a null output, input or length pointer gives
// INVALID_PARAM.
TEST(MjpegDecoder, RefusesBadArgumentsSizesAndSmallBuffers) {
    const Frames frames = JpegFrames("mjpeg_176x144.mjpeg");
    const std::vector<uint8_t>& f = frames[0];
    std::vector<BYTE> out(176 * 144 * 4, 0xCD);
    int len = 77;
    CMjpegDecoder d;
    d.Init(176, 144, PIXFMT_BGRA);
    EXPECT_EQ(d.Decode(f.data(), 0, 176, 144, 1, 0, out.data(), &len, out.size()), MEDIA_ERR_INVALID_SIZE);
    EXPECT_EQ(d.Decode(f.data(), int(f.size()), 176, 144, 1, 0, nullptr, &len, out.size()), MEDIA_ERR_INVALID_PARAM);
    EXPECT_EQ(d.Decode(nullptr, 10, 176, 144, 1, 0, out.data(), &len, out.size()), MEDIA_ERR_INVALID_PARAM);
    EXPECT_EQ(d.Decode(f.data(), int(f.size()), 176, 144, 1, 0, out.data(), nullptr, out.size()), MEDIA_ERR_INVALID_PARAM);
    // A picture of another size than the decoder was set up for, a buffer too
    // small, zero and huge sizes: refused, nothing written.
    struct Case {
        int initW, initH, w, h;
        size_t capacity;
    } cases[] = {
        {352, 240, 352, 240, 352 * 240 * 4},  // the frame itself is 176 x 144
        {176, 144, 176, 144, 176 * 144 * 4 - 1},
        {176, 144, 352, 240, 176 * 144 * 4},  // not the size the decoder was set up for
        {0, 0, 0, 0, 176 * 144 * 4},
        {9000, 9000, 9000, 9000, 176 * 144 * 4},
    };
    for (const Case& c : cases) {
        CMjpegDecoder e;
        e.Init(c.initW, c.initH, PIXFMT_BGRA);
        // Refilled for each case, so any write would show.
        std::fill(out.begin(), out.end(), 0xCD);
        len = 77;
        EXPECT_EQ(e.Decode(f.data(), int(f.size()), c.w, c.h, 1, 0, out.data(), &len, c.capacity),
                  MEDIA_ERR_INVALID_SIZE)
            << c.initW << "x" << c.initH;
        // len must keep its earlier value when a frame is refused.
        EXPECT_EQ(len, 77);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == 0xCD; }));
    }
    // After Close the library is released: frames fail until Init.
    d.Close();
    // Close leaves the decoder unusable, and a new Init restores it.
    EXPECT_EQ(Decode(d, f, 176, 144, out, &len), MEDIA_ERR_VIDEO_DECODE);
    d.Init(176, 144, PIXFMT_BGRA);
    EXPECT_EQ(Decode(d, f, 176, 144, out, &len), MEDIA_OK);
}

TEST(MjpegDecoder, DamagedFramesNeverHurt) {
    const Frames frames = JpegFrames("mjpeg_352x240.mjpeg");
    // A fixed seed makes the flips the same on every run.
    std::mt19937 rng(9);
    for (int format : {PIXFMT_BGRA, PIXFMT_R565, PIXFMT_BGR3}) {
        CMjpegDecoder d;
        d.Init(352, 240, format);
        std::vector<BYTE> out(352 * 240 * 4);
        int len = 0;
        // Cut short: the picture is reported broken.
        for (size_t cut : {size_t(2), size_t(100), frames[0].size() / 2, frames[0].size() - 10}) {
            std::vector<uint8_t> bad(frames[0].begin(), frames[0].begin() + cut);
            EXPECT_NE(Decode(d, bad, 352, 240, out, &len), MEDIA_OK) << cut;
        }
        // Bit flips anywhere: any status, no fault.
        for (int n = 0; n < 60; ++n) {
            std::vector<uint8_t> bad = frames[size_t(n) % frames.size()];
            // Four single-bit flips at random positions, applied to 60 copies that cycle through
            // the frames.
            for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] ^= BYTE(1u << (rng() % 8));
            const int rc = Decode(d, bad, 352, 240, out, &len);
            EXPECT_TRUE(rc == MEDIA_OK || rc == MEDIA_ERR_VIDEO_DECODE || rc == MEDIA_ERR_INVALID_SIZE) << rc;
        }
        // After damaged input the same decoder still decodes a clean frame.
        EXPECT_EQ(Decode(d, frames[1], 352, 240, out, &len), MEDIA_OK);
    }
}

}  // namespace
