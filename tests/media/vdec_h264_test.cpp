#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/ColorConvert.h"
#include "media/H264Decoder.h"
#include "media/H264NRDecoder.h"
#include "support/H264Reference.h"
#include "support/TestData.h"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

Frames AccessUnits(const std::string& name) {
    return testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + name));
}

struct Picture {
    int w = 0, h = 0;
    std::vector<BYTE> y, u, v;  // tight planes, chroma (w + 1) / 2 wide
    std::vector<BYTE> In(int pixelFormat) const {
        const int cw = (w + 1) / 2;
        std::vector<BYTE> out(size_t(w) * h * 4);
        const int stride = pixelFormat == PIXFMT_YV12 ? w : w * Bpp(pixelFormat);
        Yv12ToPixelFormat(pixelFormat, out.data(), stride, y.data(), u.data(), v.data(), w, cw, w, h);
        out.resize(size_t(FrameBytesForFormat(pixelFormat, w, h)));
        return out;
    }
    static int Bpp(int f) { return f == PIXFMT_BGR3 ? 3 : (f == PIXFMT_R555 || f == PIXFMT_R565) ? 2 : 4; }
};

// Every picture of the stream by libavcodec's own h264 decoder, one thread,
// default settings, drained at the end.
std::vector<Picture> ReferenceDecode(const Frames& aus) {
    std::vector<Picture> pics;
    for (testsupport::ReferencePicture& r : testsupport::DecodeH264Reference(aus)) {
        Picture p;
        p.w = r.w, p.h = r.h;
        p.y = std::move(r.y), p.u = std::move(r.u), p.v = std::move(r.v);
        pics.push_back(std::move(p));
    }
    return pics;
}

struct Stream {
    const char* file;
    int w, h;
};
const Stream kStreams[] = {{"h264_176x144.h264", 176, 144}, {"h264_352x240.h264", 352, 240}};

int DecodeInto(CVideoDecoder& d, const std::vector<uint8_t>& au, int w, int h, std::vector<BYTE>& out, int* len) {
    return d.Decode(au.data(), int(au.size()), w, h, 1, 0, out.data(), len, out.size());
}

TEST(H264Decoder, EveryAccessUnitGivesTheReferencePictureInEveryFormat) {
    for (const Stream& s : kStreams) {
        const Frames aus = AccessUnits(s.file);
        ASSERT_GE(aus.size(), 10u) << s.file;
        const std::vector<Picture> ref = ReferenceDecode(aus);
        ASSERT_EQ(ref.size(), aus.size()) << s.file;
        for (int format : {PIXFMT_BGRA, PIXFMT_BGR4, PIXFMT_BGR3, PIXFMT_R565, PIXFMT_R555, PIXFMT_YV12}) {
            CH264Decoder d;
            ASSERT_EQ(d.Init(s.w, s.h, format), MEDIA_OK);
            for (size_t i = 0; i < aus.size(); ++i) {
                std::vector<BYTE> out(size_t(s.w) * s.h * 4, 0xCD);
                int len = -1;
                // Same decoder underneath and the same converters: exact.
                ASSERT_EQ(DecodeInto(d, aus[i], s.w, s.h, out, &len), MEDIA_OK) << s.file << " frame " << i;
                ASSERT_EQ(len, FrameBytesForFormat(format, s.w, s.h));
                out.resize(size_t(len));
                ASSERT_EQ(out, ref[i].In(format)) << s.file << " format " << format << " frame " << i;
            }
        }
    }
}

TEST(H264Decoder, GroupsFedNewestFirstStillGiveEachPictureAtOnce) {
    // Reverse play decodes the group before the current one, each group from
    // its key frame on.
    const Stream& s = kStreams[0];
    const Frames aus = AccessUnits(s.file);
    const std::vector<Picture> ref = ReferenceDecode(aus);
    CH264Decoder d;
    d.Init(s.w, s.h, PIXFMT_BGRA);
    const size_t group = 5;
    for (size_t start = (aus.size() - 1) / group * group + 1; start-- > 0;) {
        if (start % group) continue;
        for (size_t i = start; i < std::min(start + group, aus.size()); ++i) {
            std::vector<BYTE> out(size_t(s.w) * s.h * 4);
            int len = 0;
            ASSERT_EQ(DecodeInto(d, aus[i], s.w, s.h, out, &len), MEDIA_OK) << "frame " << i;
            ASSERT_EQ(out, ref[i].In(PIXFMT_BGRA)) << "frame " << i;
        }
    }
}

TEST(H264Decoder, OutputFrameByPixelFormat) {
    struct Case {
        int format;
        const char* fourcc;
        int stride;
    } cases[] = {{PIXFMT_R565, "R565", 352 * 2}, {PIXFMT_R555, "R555", 352 * 2}, {PIXFMT_BGR3, "BGR3", 352 * 3},
                 {PIXFMT_BGR4, "BGR4", 352 * 4}, {PIXFMT_BGRA, "BGRA", 352 * 4}, {PIXFMT_YV12, "YV12", 352},
                 {PIXFMT_NONE, "RAW ", 0}};
    for (const Case& c : cases) {
        CH264Decoder d;
        d.Init(352, 240, c.format);
        const H264OutputFrame& f = d.OutputFrame();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f.fourcc), 4), c.fourcc);
        EXPECT_EQ(f.stride[0], c.stride) << c.fourcc;
        EXPECT_EQ(f.width, 352u);
        EXPECT_EQ(f.height, 240u);
        EXPECT_EQ(H264FormatForFourCC(H264FourCCForFormat(c.format)), c.format);
    }
}

TEST(H264Decoder, DeinterlaceOptionWord) {
    CH264Decoder d;
    EXPECT_EQ(d.Options(), 0x400000u);
    d.Init(176, 144, PIXFMT_BGRA);
    d.SetDeinterlace(TRUE);
    EXPECT_EQ(d.Options(), 0x400F00u);
    d.SetDeinterlace(TRUE);
    EXPECT_EQ(d.Options(), 0x400F00u);
    // Deinterlaced pictures still come out, with odd rows blended.
    const Frames aus = AccessUnits(kStreams[0].file);
    std::vector<BYTE> out(176 * 144 * 4);
    int len = 0;
    ASSERT_EQ(DecodeInto(d, aus[0], 176, 144, out, &len), MEDIA_OK);
    EXPECT_NE(out, ReferenceDecode({aus[0]})[0].In(PIXFMT_BGRA));
    d.SetDeinterlace(FALSE);
    EXPECT_EQ(d.Options(), 0x400000u);
}

TEST(H264Decoder, RefusesArgumentsAndFramesWithoutPicture) {
    const Frames aus = AccessUnits(kStreams[0].file);
    std::vector<BYTE> out(176 * 144 * 4);
    int len = 1234;
    CH264Decoder closed;
    EXPECT_EQ(DecodeInto(closed, aus[0], 176, 144, out, &len), MEDIA_ERR_VIDEO_DECODE);  // no stream yet
    CH264Decoder d;
    d.Init(176, 144, PIXFMT_BGRA);
    EXPECT_EQ(d.Decode(nullptr, 10, 176, 144, 1, 0, out.data(), &len, out.size()), MEDIA_ERR_INVALID_PARAM);
    EXPECT_EQ(d.Decode(aus[0].data(), 10, 176, 144, 1, 0, nullptr, &len, out.size()), MEDIA_ERR_INVALID_PARAM);
    EXPECT_EQ(d.Decode(aus[0].data(), 10, 176, 144, 1, 0, out.data(), nullptr, out.size()), MEDIA_ERR_INVALID_PARAM);
    EXPECT_EQ(d.Decode(aus[0].data(), 0, 176, 144, 1, 0, out.data(), &len, out.size()), MEDIA_ERR_INVALID_SIZE);
    // An access unit delimiter alone carries no picture: 0x2005, length untouched.
    const std::vector<uint8_t> aud = {0, 0, 0, 1, 9, 0xF0};
    EXPECT_EQ(DecodeInto(d, aud, 176, 144, out, &len), MEDIA_ERR_VIDEO_DECODE);
    EXPECT_EQ(len, 1234);
    // A P frame before any key frame of a fresh stream.
    CH264Decoder fresh;
    fresh.Init(176, 144, PIXFMT_BGRA);
    const int rc = DecodeInto(fresh, aus[1], 176, 144, out, &len);
    EXPECT_TRUE(rc == MEDIA_ERR_VIDEO_DECODE || rc == MEDIA_OK) << rc;
}

TEST(H264Decoder, RefusesAPictureOfAnotherSizeOrOneThatDoesNotFit) {
    const Frames big = AccessUnits(kStreams[1].file);  // 352 x 240
    const Frames small = AccessUnits(kStreams[0].file);
    const size_t capacity = 176 * 144 * 4;
    for (auto* make : {+[]() -> CVideoDecoder* { return new CH264Decoder; },
                       +[]() -> CVideoDecoder* { return new CH264NRDecoder; }}) {
        std::unique_ptr<CVideoDecoder> d(make());
        d->Init(176, 144, PIXFMT_BGRA);
        std::vector<BYTE> out(capacity + 64, 0xCD);
        int len = 0;
        ASSERT_EQ(d->Decode(small[0].data(), int(small[0].size()), 176, 144, 1, 0, out.data(), &len, capacity), MEDIA_OK);
        // The stream changes size mid-way: refused, nothing past the buffer.
        std::fill(out.begin(), out.end(), 0xCD);
        EXPECT_EQ(d->Decode(big[0].data(), int(big[0].size()), 176, 144, 1, 0, out.data(), &len, capacity),
                  MEDIA_ERR_INVALID_SIZE);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](BYTE b) { return b == 0xCD; }));
        // A buffer one byte short of the picture.
        std::unique_ptr<CVideoDecoder> e(make());
        e->Init(176, 144, PIXFMT_BGRA);
        EXPECT_EQ(e->Decode(small[0].data(), int(small[0].size()), 176, 144, 1, 0, out.data(), &len, capacity - 1),
                  MEDIA_ERR_INVALID_SIZE);
        EXPECT_EQ(out[capacity - 1], 0xCD);
    }
}

TEST(H264Decoder, CloseDrainsAndTheDecoderCanStartAgain) {
    const Frames aus = AccessUnits(kStreams[0].file);
    const std::vector<Picture> ref = ReferenceDecode(aus);
    CH264Decoder d;
    d.Init(176, 144, PIXFMT_BGRA);
    std::vector<BYTE> out(176 * 144 * 4);
    int len = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(DecodeInto(d, aus[size_t(i)], 176, 144, out, &len), MEDIA_OK);
    d.Close();
    d.Close();
    EXPECT_EQ(DecodeInto(d, aus[0], 176, 144, out, &len), MEDIA_ERR_VIDEO_DECODE);
    d.Init(176, 144, PIXFMT_BGRA);
    ASSERT_EQ(DecodeInto(d, aus[5], 176, 144, out, &len), MEDIA_OK);
    EXPECT_EQ(out, ref[5].In(PIXFMT_BGRA));
}

TEST(H264Decoder, DamagedAccessUnitsNeverHurt) {
    // Truncated and bit-flipped frames of a real stream: any status, no fault
    // (the sanitizer build checks the memory side), later good key frames decode.
    const Frames aus = AccessUnits(kStreams[0].file);
    std::mt19937 rng(11);
    for (auto* make : {+[]() -> CVideoDecoder* { return new CH264Decoder; },
                       +[]() -> CVideoDecoder* { return new CH264NRDecoder; }}) {
        std::unique_ptr<CVideoDecoder> d(make());
        d->Init(176, 144, PIXFMT_R565);
        d->SetNoiseLevel(2);
        std::vector<BYTE> out(176 * 144 * 4);
        int len = 0;
        for (size_t i = 0; i < aus.size(); ++i) {
            std::vector<uint8_t> bad = aus[i];
            if (i % 2) bad.resize(std::max<size_t>(1, bad.size() * (rng() % 100) / 100));
            for (int k = 0; k < 8; ++k) bad[rng() % bad.size()] ^= BYTE(1u << (rng() % 8));
            const int rc = d->Decode(bad.data(), int(bad.size()), 176, 144, 1, 0, out.data(), &len, out.size());
            EXPECT_TRUE(rc == MEDIA_OK || rc == MEDIA_ERR_VIDEO_DECODE || rc == MEDIA_ERR_INVALID_SIZE) << rc;
        }
        EXPECT_EQ(d->Decode(aus[10].data(), int(aus[10].size()), 176, 144, 1, 0, out.data(), &len, out.size()),
                  MEDIA_OK);
    }
}

// Reverse play's runs: each group decoded from its key frame, the groups
// newest first, the frames before the pictures kept decoded only as their
// references. Several frames are decoded at once; every kept picture is
// the reference decoder's, in its own 4:2:0 planes laid out as YV12.
TEST(H264RunDecoder, RunsGiveTheReferencePicturesInTheirPlanes) {
    for (const Stream& s : kStreams) {
        for (BOOL deinterlace : {FALSE, TRUE}) {
            SCOPED_TRACE(std::string(s.file) + (deinterlace ? " deinterlaced" : ""));
            const Frames aus = AccessUnits(s.file);
            const std::vector<Picture> ref = ReferenceDecode(aus);
            ASSERT_EQ(ref.size(), aus.size());
            // The low-delay decoder's pictures in YV12, deinterlaced or not, as forward play gets them.
            std::vector<std::vector<BYTE>> want;
            {
                CH264Decoder d;
                d.SetDeinterlace(deinterlace);
                ASSERT_EQ(d.Init(s.w, s.h, PIXFMT_YV12), MEDIA_OK);
                for (const auto& au : aus) {
                    std::vector<BYTE> out(Yv12PictureBytes(s.w, s.h));
                    int len = 0;
                    ASSERT_EQ(d.Decode(au.data(), int(au.size()), s.w, s.h, 1, 0, out.data(), &len, out.size()),
                              MEDIA_OK);
                    want.push_back(out);
                }
            }
            if (!deinterlace) {
                ASSERT_EQ(want[7], ref[7].In(PIXFMT_YV12));
            }
            CH264RunDecoder run;
            ASSERT_TRUE(run.Open(s.w, s.h, deinterlace));
            const size_t group = 5;
            const size_t bytes = Yv12PictureBytes(s.w, s.h);
            for (size_t start = (aus.size() - 1) / group * group; start + group > 0; start -= group) {
                const size_t end = std::min(start + group, aus.size());
                for (size_t keepFrom : {start, start + 2}) {  // the whole group, and its newest pictures
                    std::vector<std::vector<BYTE>> out(end - start, std::vector<BYTE>(bytes, 0xCD));
                    std::vector<int> len(end - start, 0);
                    run.StartRun();
                    for (size_t i = start; i < end; ++i) {
                        const bool keep = i >= keepFrom;
                        ASSERT_TRUE(run.Feed(aus[i].data(), int(aus[i].size()), keep ? out[i - start].data() : nullptr,
                                             keep ? bytes : 0, keep ? &len[i - start] : nullptr))
                            << i;
                    }
                    run.Finish();
                    EXPECT_EQ(run.Pending(), 0u);
                    for (size_t i = keepFrom; i < end; ++i) {
                        EXPECT_EQ(len[i - start], int(bytes)) << "frame " << i;
                        EXPECT_TRUE(out[i - start] == want[i]) << "frame " << i;
                    }
                }
                if (start == 0)
                    break;
            }
        }
    }
}

// The run after: the five frames of the group from the key frame at from,
// its newest picture the reference decoder's.
void ExpectTheNextRunAfresh(CH264RunDecoder& run, const Stream& s, const Frames& aus,
                            const std::vector<Picture>& ref, size_t from) {
    const size_t bytes = Yv12PictureBytes(s.w, s.h);
    const size_t last = from + 4;
    std::vector<BYTE> next(bytes, 0xCD);
    int nextLen = 0;
    run.StartRun();
    for (size_t i = from; i <= last; ++i)
        ASSERT_TRUE(run.Feed(aus[i].data(), int(aus[i].size()), i == last ? next.data() : nullptr, bytes,
                             i == last ? &nextLen : nullptr));
    run.Finish();
    EXPECT_EQ(nextLen, int(bytes));
    EXPECT_TRUE(next == ref[last].In(PIXFMT_YV12));
}

// A frame of a run that gives no picture leaves the frames fed after it
// without their reference: none of them is written, nor is anything more
// of a run that was cancelled (the sanitizer build sees a write into the
// buffers freed after the cancel); the next run starts afresh.
TEST(H264RunDecoder, NothingIsWrittenAfterALostPictureOrACancel) {
    const Stream& s = kStreams[1];
    const Frames aus = AccessUnits(s.file);
    const std::vector<Picture> ref = ReferenceDecode(aus);
    const size_t bytes = Yv12PictureBytes(s.w, s.h);
    CH264RunDecoder run;
    ASSERT_TRUE(run.Open(s.w, s.h, FALSE));

    std::vector<std::vector<BYTE>> out(5, std::vector<BYTE>(bytes, 0xCD));
    std::vector<int> len(5, 0);
    const std::vector<uint8_t> garbage(600, 0x5A);  // no start code: no picture
    run.StartRun();
    for (size_t i = 0; i < 5; ++i) {
        const std::vector<uint8_t>& unit = i == 2 ? garbage : aus[i];
        const bool fed = run.Feed(unit.data(), int(unit.size()), out[i].data(), bytes, &len[i]);
        if (i < 2) {
            EXPECT_TRUE(fed);
        }
    }
    run.Finish();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(len[i], int(bytes));
        EXPECT_TRUE(out[i] == ref[i].In(PIXFMT_YV12)) << i;
    }
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(len[i], 0) << i;
        EXPECT_TRUE(std::all_of(out[i].begin(), out[i].end(), [](BYTE b) { return b == 0xCD; })) << i;
    }

    {
        std::vector<std::vector<BYTE>> doomed(5, std::vector<BYTE>(bytes));
        std::vector<int> doomedLen(5, 0);
        run.StartRun();
        for (size_t i = 5; i < 10; ++i)
            run.Feed(aus[i].data(), int(aus[i].size()), doomed[i - 5].data(), bytes, &doomedLen[i - 5]);
        run.Cancel();
        EXPECT_EQ(run.Pending(), 0u);
    }  // the buffers are gone
    ExpectTheNextRunAfresh(run, s, aus, ref, 10);
}

// A run's frames are decoded on a thread of its own: the caller is back from
// each feed while the decoding of the frames is held up (a frame that takes
// longer than a frame's time stops nothing the caller draws meanwhile), and
// the pictures are libavcodec's. A cancel waits for the frame being decoded,
// drops those not begun, and nothing is written after it.
TEST(H264RunDecoder, FramesAreDecodedOnTheRunsOwnThread) {
    const Stream& s = kStreams[1];
    const Frames aus = AccessUnits(s.file);
    const std::vector<Picture> ref = ReferenceDecode(aus);
    const size_t bytes = Yv12PictureBytes(s.w, s.h);
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int decodes = 0;
    CH264RunDecoder run;
    ASSERT_TRUE(run.Open(s.w, s.h, FALSE));
    run.SetBeforeDecodeForTest([&] {
        std::unique_lock<std::mutex> lock(m);
        ++decodes;
        cv.wait(lock, [&] { return open; });
    });
    auto setOpen = [&](bool o) {
        std::lock_guard<std::mutex> lock(m);
        open = o;
        cv.notify_all();
    };

    const size_t n = 10;
    std::vector<std::vector<BYTE>> out(n, std::vector<BYTE>(bytes, 0xCD));
    std::vector<int> len(n, 0);
    run.StartRun();
    for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE(run.Feed(aus[i].data(), int(aus[i].size()), out[i].data(), bytes, &len[i])) << i;
    EXPECT_EQ(run.FramesLeft(0), n) << "every frame waits for the run's thread";
    setOpen(true);
    EXPECT_EQ(run.FramesLeft(60000), 0u);
    run.Finish();
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(len[i], int(bytes)) << i;
        EXPECT_TRUE(out[i] == ref[i].In(PIXFMT_YV12)) << i;
    }

    setOpen(false);
    {
        std::lock_guard<std::mutex> lock(m);
        decodes = 0;
    }
    {
        std::vector<std::vector<BYTE>> doomed(5, std::vector<BYTE>(bytes, 0xCD));
        std::vector<int> doomedLen(5, 0);
        run.StartRun();
        for (size_t i = 10; i < 15; ++i)
            run.Feed(aus[i].data(), int(aus[i].size()), doomed[i - 10].data(), bytes, &doomedLen[i - 10]);
        // The cancel comes while the run's thread is inside the first frame.
        {
            std::unique_lock<std::mutex> lock(m);
            while (decodes == 0) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
            }
        }
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            setOpen(true);
        });
        run.Cancel();
        opener.join();
        EXPECT_EQ(run.FramesLeft(0), 0u);
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(decodes, 1) << "only the frame being decoded when the run was cancelled";
    }  // the buffers are gone
    ExpectTheNextRunAfresh(run, s, aus, ref, 15);
}

// Byte offset of the first NAL unit of the type in an access unit (its header byte).
size_t FindNal(const std::vector<uint8_t>& au, int type) {
    for (size_t i = 0; i + 3 < au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1 && (au[i + 3] & 0x1F) == type) return i + 3;
    return au.size();
}

// The access unit without its sequence and picture parameter sets.
std::vector<uint8_t> WithoutParameterSets(const std::vector<uint8_t>& au) {
    const size_t sps = FindNal(au, 7) - 4, idr = FindNal(au, 5);
    std::vector<uint8_t> out(au.begin(), au.begin() + ptrdiff_t(sps));
    size_t from = idr - 3;
    while (from > 0 && au[from - 1] == 0) --from;  // the start code's leading zero
    out.insert(out.end(), au.begin() + ptrdiff_t(from), au.end());
    return out;
}

// One damaged sequence parameter set (a byte changed so that it declares
// another picture size) makes libavcodec hold pictures back for reordering.
// From the next IDR unit on, every unit gives its own picture again, as a
// fresh decoder's, whether or not that unit carries parameter sets.
TEST(H264Decoder, ADamagedParameterSetDelaysNoPictureAfterTheNextKeyFrame) {
    const Stream& s = kStreams[1];
    const Frames aus = AccessUnits(s.file);
    ASSERT_GE(aus.size(), 15u);
    std::vector<uint8_t> damaged = aus[5];
    const size_t sps = FindNal(damaged, 7);
    ASSERT_LT(sps + 5, damaged.size());
    damaged[sps + 5] ^= 0x10;
    ASSERT_LT(FindNal(aus[10], 5), aus[10].size()) << "unit 10 is an IDR unit";
    for (bool inBandParameterSets : {true, false}) {
        for (auto* make : {+[]() -> CVideoDecoder* { return new CH264Decoder; },
                           +[]() -> CVideoDecoder* { return new CH264NRDecoder; }}) {
            SCOPED_TRACE(inBandParameterSets ? "IDR unit with its parameter sets" : "IDR unit alone");
            std::unique_ptr<CVideoDecoder> d(make()), fresh(make());
            d->Init(s.w, s.h, PIXFMT_BGRA);
            fresh->Init(s.w, s.h, PIXFMT_BGRA);
            std::vector<BYTE> out(size_t(s.w) * s.h * 4), want(out.size());
            int len = 0;
            for (size_t i = 0; i < 5; ++i) ASSERT_EQ(DecodeInto(*d, aus[i], s.w, s.h, out, &len), MEDIA_OK);
            EXPECT_EQ(DecodeInto(*d, damaged, s.w, s.h, out, &len), MEDIA_ERR_INVALID_SIZE)
                << "the damaged unit declares another size";
            for (size_t i = 6; i < 10; ++i) DecodeInto(*d, aus[i], s.w, s.h, out, &len);
            for (size_t i = 10; i < aus.size(); ++i) {
                const std::vector<uint8_t> unit = (i == 10 && !inBandParameterSets) ? WithoutParameterSets(aus[i]) : aus[i];
                ASSERT_EQ(DecodeInto(*fresh, aus[i], s.w, s.h, want, &len), MEDIA_OK) << i;
                ASSERT_EQ(DecodeInto(*d, unit, s.w, s.h, out, &len), MEDIA_OK) << i;
                ASSERT_EQ(out, want) << "unit " << i;
            }
        }
    }
}

TEST(H264NRDecoder, WithoutNoiseLevelMatchesThePlainDecoder) {
    const Frames aus = AccessUnits(kStreams[1].file);
    const std::vector<Picture> ref = ReferenceDecode(aus);
    for (int format : {PIXFMT_BGRA, PIXFMT_R565, PIXFMT_BGR3}) {
        CH264NRDecoder d;
        ASSERT_EQ(d.Init(352, 240, format), MEDIA_OK);
        for (size_t i = 0; i < aus.size(); ++i) {
            std::vector<BYTE> out(352 * 240 * 4);
            int len = 0;
            ASSERT_EQ(DecodeInto(d, aus[i], 352, 240, out, &len), MEDIA_OK) << i;
            ASSERT_EQ(len, FrameBytesForFormat(format, 352, 240));
            out.resize(size_t(len));
            ASSERT_EQ(out, ref[i].In(format)) << "format " << format << " frame " << i;
        }
    }
}

TEST(H264NRDecoder, NoiseLevelFiltersTheInsideOnlyAndSurvivesClose) {
    const Frames aus = AccessUnits(kStreams[1].file);
    const std::vector<Picture> ref = ReferenceDecode(aus);
    CH264NRDecoder d;
    d.Init(352, 240, PIXFMT_BGRA);
    d.SetNoiseLevel(3);
    std::vector<BYTE> out(352 * 240 * 4);
    int len = 0;
    ASSERT_EQ(DecodeInto(d, aus[0], 352, 240, out, &len), MEDIA_OK);
    const std::vector<BYTE> plain = ref[0].In(PIXFMT_BGRA);
    size_t insideChanged = 0;
    for (int r = 0; r < 240; ++r)
        for (int x = 0; x < 352; ++x) {
            const size_t o = (size_t(r) * 352 + x) * 4;
            const bool border = r < 14 || r >= 240 - 14 || x < 14 || x >= 352 - 14;
            const bool same = std::equal(&out[o], &out[o] + 4, &plain[o]);
            if (border) {
                ASSERT_TRUE(same) << x << "," << r;
            } else {
                insideChanged += !same;
            }
        }
    EXPECT_GT(insideChanged, 1000u);
    // After a close and a new set-up the converter is opened again.
    d.Close();
    d.Init(352, 240, PIXFMT_BGRA);
    d.SetNoiseLevel(0);
    ASSERT_EQ(DecodeInto(d, aus[0], 352, 240, out, &len), MEDIA_OK);
    EXPECT_EQ(out, plain);
}

std::vector<BYTE> Flat(int w, int h, BYTE v) { return std::vector<BYTE>(size_t(w) * h, v); }

void RunFilter(std::vector<BYTE>& y, int w, int h, int strength, bool parallel = true) {
    SigmaFilterParams p;
    SigmaFilterInit(&p, w, h);
    p.strength = int16_t(strength);
    SigmaFilterAlloc a;
    SigmaFilterAllocate(&a, w, h);
    SigmaFilterFrame(p, &a, y.data(), w, parallel);
}

TEST(SigmaFilter, FlatPicturesAndASpike) {
    struct Case {
        BYTE flat, inside;
    } cases[] = {{128, 127}, {100, 99}};  // (356 * 23 * v) >> 13
    const int w = 64, h = 48;
    for (const Case& c : cases) {
        std::vector<BYTE> y = Flat(w, h, c.flat);
        RunFilter(y, w, h, 1);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const bool border = r < 14 || r >= h - 14 || x < 14 || x >= w - 14;
                ASSERT_EQ(y[size_t(r) * w + x], border ? c.flat : c.inside) << x << "," << r;
            }
    }
    // One pixel of 200 in a field of 100, strength 1: nothing within 153..171
    // of the reference 162, so the 3 x 3 mean 125 is taken.
    std::vector<BYTE> y = Flat(w, h, 100);
    y[size_t(24) * w + 30] = 200;
    RunFilter(y, w, h, 1);
    EXPECT_EQ(y[size_t(24) * w + 30], 125);
}

TEST(SigmaFilter, SerialEqualsParallelAndBordersStay) {
    std::mt19937 rng(5);
    const int w = 97, h = 61;
    std::vector<BYTE> src(size_t(w) * h);
    for (BYTE& b : src) b = BYTE(100 + rng() % 40);
    std::vector<BYTE> serial = src, parallel = src;
    RunFilter(serial, w, h, 2, false);
    RunFilter(parallel, w, h, 2, true);
    EXPECT_EQ(serial, parallel);
    EXPECT_NE(serial, src);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            if (r < 14 || r >= h - 14 || x < 14 || x >= w - 14) {
                ASSERT_EQ(serial[size_t(r) * w + x], src[size_t(r) * w + x]);
            }
}

TEST(SigmaFilter, TinyPicturesAreLeftAlone) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{8, 8}, std::pair{28, 100}, std::pair{100, 28}, std::pair{9, 40}}) {
        std::vector<BYTE> y = Flat(w, h, 128);
        RunFilter(y, w, h, 4);
        EXPECT_EQ(y, Flat(w, h, 128)) << w << "x" << h;
    }
    // The smallest picture with an inside: 29 x 29 has one filtered pixel.
    std::vector<BYTE> y = Flat(29, 29, 128);
    RunFilter(y, 29, 29, 1);
    EXPECT_EQ(y[14 * 29 + 14], 127);
    EXPECT_EQ(y[14 * 29 + 13], 128);
}

}  // namespace

// A damaged frame inside a group: the run gives every picture that forward
// decoding from the group's key frame gives, the damage concealed as one
// thread conceals it (several conceal it otherwise), each in its own frame's
// buffer, also with B-frames.
TEST(H264RunDecoder, ADamagedFrameGivesForwardDecodingsPictures) {
    struct Case {
        const char* file;
        int w, h;
        size_t group, damaged;
    };
    for (const Case& c : {Case{"h264_352x240.h264", 352, 240, 5, 7}, Case{"h264_ibbp_main_352x240.h264", 352, 240, 10, 14},
                          Case{"h264_pyramid_high_352x240.h264", 352, 240, 10, 11}}) {
        SCOPED_TRACE(c.file);
        Frames aus = AccessUnits(c.file);
        aus[c.damaged].resize(aus[c.damaged].size() / 2);
        const size_t bytes = Yv12PictureBytes(c.w, c.h);
        // Forward decoding from the group's key frame, each picture by its frame's tag.
        std::vector<std::vector<BYTE>> want(aus.size());
        {
            CH264Decoder d;
            ASSERT_EQ(d.Init(c.w, c.h, PIXFMT_YV12), MEDIA_OK);
            std::vector<BYTE> out(bytes);
            int len = 0;
            for (size_t i = c.damaged / c.group * c.group; i < aus.size(); ++i) {
                d.SetFrameTag(uint32_t(i));
                if (d.Decode(aus[i].data(), int(aus[i].size()), c.w, c.h, 1, 0, out.data(), &len, out.size()) == MEDIA_OK)
                    want[d.PictureTag()] = out;
            }
            while (d.Drain(0, out.data(), &len, out.size()) == MEDIA_OK) want[d.PictureTag()] = out;
        }
        CH264RunDecoder run;
        ASSERT_TRUE(run.Open(c.w, c.h, FALSE));
        const size_t start = c.damaged / c.group * c.group;
        std::vector<std::vector<BYTE>> out(c.group, std::vector<BYTE>(bytes, 0xCD));
        std::vector<int> len(c.group, 0), shown(c.group, -1);
        run.StartRun();
        for (size_t i = start; i < start + c.group; ++i)
            run.Feed(aus[i].data(), int(aus[i].size()), out[i - start].data(), bytes, &len[i - start], &shown[i - start]);
        run.Finish();
        for (size_t i = start; i < start + c.group; ++i) {
            EXPECT_EQ(len[i - start] > 0, !want[i].empty()) << "frame " << i;
            if (len[i - start] > 0 && !want[i].empty()) {
                EXPECT_TRUE(out[i - start] == want[i]) << "frame " << i;
            }
        }
    }
}
