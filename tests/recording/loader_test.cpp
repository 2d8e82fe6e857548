/*
 * Parameterized tests that run the same reading scenarios against both recording layouts, the
 * Tovra and the Mirex loader, plus a few tests bound to one layout. Each test writes RecFrame
 * lists into a temporary file with the recording builder, opens a loader on it and reads with
 * READ_NEXT, READ_STEP, READ_SKIP and READ_PREVIOUS. It checks the returned FrameRecord fields and
 * the back-step count, which grows with forward reads and shrinks with backward ones. Where the
 * layouts differ at the end of the data, the tests branch on tovra().
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recording/RecordingFormat.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

// Any format value other than the Tovra constant gets a Mirex loader, so an unknown parameter
// would silently test the Mirex layout.
std::unique_ptr<CSDCardLoader> NewLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

// Copies exactly payloadSize bytes, leaving out the zero padding behind them, so the result
// compares directly with RecFrame::payload.
std::vector<uint8_t> Payload(const FrameRecord& r) {
    return std::vector<uint8_t>(r.payload, r.payload + r.payloadSize);
}

// The test parameter is the recording format constant; dir_, path_ and files_ are shared by every
// Open call within one test.
class Loader : public ::testing::TestWithParam<int> {
protected:
    int format() const { return GetParam(); }
    bool tovra() const { return GetParam() == RECORDING_FORMAT_TOVRA; }
    // Writes the frames and opens a loader of this layout on them.
    std::unique_ptr<CSDCardLoader> Open(const std::vector<RecFrame>& frames) {
        // The counter gives each call a fresh file (rec1.dat, rec2.dat, ...), and path_ keeps the
        // newest one so tests can reopen it later.
        path_ = dir_.File("rec" + std::to_string(++files_) + ".dat");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void; a failure is recorded and the test goes on with the loader.
        EXPECT_TRUE(WriteRecording(path_, format(), frames));
        auto loader = NewLoader(format());
        EXPECT_TRUE(loader->Open(path_));
        return loader;
    }
    // ReadFrame's result goes into a FrameRecordPtr; a null result, as after READ_SKIP, stays
    // null.
    static FrameRecordPtr Read(CSDCardLoader& l, int mode) { return FrameRecordPtr(l.ReadFrame(mode)); }

    // Three Motion-JPEG frames of the fixture, of different lengths.
    static std::vector<RecFrame> ThreeFrames() {
        // at() throws if the fixture file yields fewer than three payloads.
        const auto jpegs = FixturePayloads("mjpeg_176x144.mjpeg");
        std::vector<RecFrame> frames(3);
        // The frames are stamped 14:30:00, :01 and :02, one per second, and only the first is a
        // key frame.
        const LocalSeconds t = LocalTime(2024, 3, 5, 14, 30, 0);
        for (int i = 0; i < 3; ++i) {
            frames[size_t(i)].payload = jpegs.at(size_t(i));
            frames[size_t(i)].time = t + i;
            frames[size_t(i)].key = i == 0;
            frames[size_t(i)].frameCount = 1;
            frames[size_t(i)].keyFrameInterval = 10;
        }
        return frames;
    }

    void ExpectFrame(const FrameRecord* r, const RecFrame& f, const char* what) {
        ASSERT_NE(r, nullptr) << what;
        EXPECT_EQ(r->endOfData, 0) << what;
        EXPECT_EQ(r->time, f.time) << what;
        // The two layouts report audio differently: Tovra reports MEDIA_KIND_AUDIO and Mirex
        // reports the value 3. Picture type is checked only for video.
        EXPECT_EQ(r->mediaKind, f.audio ? (tovra() ? MEDIA_KIND_AUDIO : 3) : MEDIA_KIND_VIDEO) << what;
        if (!f.audio) {
            EXPECT_EQ(r->pictureType, f.key ? PICTURE_TYPE_KEY : PICTURE_TYPE_INTER) << what;
        }
        EXPECT_EQ(Payload(*r), f.payload) << what;
        // Each record carries FRAME_PAYLOAD_PADDING zero bytes after its payload, so this loop
        // reads past payloadSize on purpose.
        for (int i = 0; i < FRAME_PAYLOAD_PADDING; ++i)
            ASSERT_EQ(r->payload[r->payloadSize + i], 0) << what;
    }
    // An end-of-data record carries no frame: every field checked here is zero or null.
    static void ExpectEndRecord(const FrameRecord* r) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->endOfData, 1);
        EXPECT_EQ(r->payload, nullptr);
        EXPECT_EQ(r->payloadSize, 0);
        EXPECT_EQ(r->mediaKind, 0);
        EXPECT_EQ(r->time, 0);
        EXPECT_EQ(r->width, 0);
    }

    TempDir dir_;
    std::string path_;
    int files_ = 0;
};

TEST_P(Loader, ForwardsToTheEnd) {
    const auto frames = ThreeFrames();
    auto l = Open(frames);
    for (size_t i = 0; i < 3; ++i) {
        auto r = Read(*l, READ_NEXT);
        ExpectFrame(r.get(), frames[i], "forwards");
        EXPECT_EQ(r->width, 176);
        EXPECT_EQ(r->height, 144);
        EXPECT_EQ(r->keyFrameInterval, 10);
        EXPECT_EQ(r->codec, REC_VIDEO_MJPEG);
        // Each forward read pushes one header, so after the i-th read (counting from zero) the
        // count is i + 1.
        EXPECT_EQ(l->BackStepCount(), i + 1);
    }
    auto end = Read(*l, READ_NEXT);
    if (tovra()) {
        ExpectEndRecord(end.get());
        EXPECT_EQ(l->BackStepCount(), 3u);
        // Reading on at the end gives the end again; the file stays open
        // there, and the last frame is the one behind it.
        for (int mode : {READ_NEXT, READ_STEP, READ_SKIP})
            ExpectEndRecord(Read(*l, mode).get());
        EXPECT_TRUE(l->m_bOpen);
        ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[2], "back from the end");
    } else {
        // The last frame once more, marked as the end.
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->endOfData, 1);
        EXPECT_EQ(end->time, frames[2].time);
        EXPECT_EQ(Payload(*end), frames[2].payload);
        // The Mirex end read takes one header back off the stack, 3 down to 2, which matches the
        // position falling back to the last frame.
        EXPECT_EQ(l->BackStepCount(), 2u);
        // Positioned at the last frame again.
        ExpectFrame(Read(*l, READ_NEXT).get(), frames[2], "after the end");
    }
}

TEST_P(Loader, BackwardsAfterForwards) {
    const auto frames = ThreeFrames();
    auto l = Open(frames);
    for (int i = 0; i < 3; ++i)
        Read(*l, READ_NEXT);
    for (int i = 2; i >= 0; --i)
        ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[size_t(i)], "backwards");
    // Three READ_PREVIOUS reads undo the three forward reads, emptying the stack.
    EXPECT_EQ(l->BackStepCount(), 0u);
    // Nothing lies before the first frame: the end of the data, again at each
    // try, and the file stays open at the first frame.
    for (int i = 0; i < 2; ++i)
        ExpectEndRecord(Read(*l, READ_PREVIOUS).get());
    EXPECT_TRUE(l->m_bOpen);
    // Starting with READ_STEP shows that a step from the start position also returns frame 0.
    for (size_t i = 0; i < 3; ++i)
        ExpectFrame(Read(*l, i == 0 ? READ_STEP : READ_NEXT).get(), frames[i], "forwards again");
}

TEST_P(Loader, BackwardsFromTheEndRecord) {
    const auto frames = ThreeFrames();
    auto l = Open(frames);
    for (int i = 0; i < 3; ++i)
        Read(*l, READ_NEXT);
    auto end = Read(*l, READ_NEXT);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->endOfData, 1);
    // The 300-byte layout already gave the last frame back with its end mark.
    for (int i = tovra() ? 2 : 1; i >= 0; --i)
        ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[size_t(i)], "back from the end");
}

TEST_P(Loader, StepThenBack) {
    const auto frames = ThreeFrames();
    auto l = Open(frames);
    Read(*l, READ_NEXT);
    for (size_t i = 1; i < 3; ++i) {
        auto r = Read(*l, READ_STEP);
        ExpectFrame(r.get(), frames[i], "step");
        EXPECT_EQ(r->frameRate, 1);  // the camera's own count
    }
    EXPECT_EQ(l->BackStepCount(), 3u);
    for (int i = 2; i >= 0; --i)
        ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[size_t(i)], "back after steps");
    // And forwards again from the first frame.
    ExpectFrame(Read(*l, READ_STEP).get(), frames[0], "step again");
}

// READ_SKIP moves forward and pushes a header but returns no record.
TEST_P(Loader, SkipPushesAndReturnsNothing) {
    auto frames = ThreeFrames();
    // The fourth frame copies frame 0, a key frame, and is moved to 14:30:03 so that each frame
    // has its own second.
    frames.push_back(frames[0]);
    frames[3].time += 3;
    auto l = Open(frames);
    EXPECT_EQ(Read(*l, READ_SKIP), nullptr);
    EXPECT_EQ(Read(*l, READ_SKIP), nullptr);
    EXPECT_EQ(l->BackStepCount(), 2u);
    // Two skips passed frames 0 and 1, so the next read is frame 2.
    ExpectFrame(Read(*l, READ_NEXT).get(), frames[2], "after skips");
    // After READ_NEXT, READ_PREVIOUS first returns the frame just read, and only the call after it
    // reaches the frame before.
    ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[2], "back");
    ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[1], "skipped one");
    // Going forward after a backward read returns the same frame again, here frame 1.
    ExpectFrame(Read(*l, READ_NEXT).get(), frames[1], "forwards again");
    // These two skips pass frames 2 and 3, so the third skip runs into the end of the data.
    EXPECT_EQ(Read(*l, READ_SKIP), nullptr);
    EXPECT_EQ(Read(*l, READ_SKIP), nullptr);
    auto end = Read(*l, READ_SKIP);
    if (tovra()) {
        ExpectEndRecord(end.get());
    } else {
        // The last frame without payload, ending the data; positioned at it.
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->endOfData, 1);
        EXPECT_EQ(end->payload, nullptr);
        EXPECT_EQ(end->payloadSize, 0);
        EXPECT_EQ(end->time, frames[3].time);
        ExpectFrame(Read(*l, READ_NEXT).get(), frames[3], "last again");
    }
}

TEST_P(Loader, AudioFrames) {
    const auto sound = FixturePayloads("audio_8k.ulaw");
    RecFrame v;
    v.payload = DummyPayload(500, 1);
    RecFrame a;
    a.audio = true;
    a.payload = sound.at(1);
    // The audio frame has 33 extra bytes after its payload. Reading v2 correctly after it shows
    // the loader steps over those bytes.
    a.trailing = 33;
    a.codec = REC_AUDIO_G711;
    RecFrame v2 = v;
    v2.key = false;
    const std::vector<RecFrame> frames = {v, a, v2};
    auto l = Open(frames);
    Read(*l, READ_NEXT);
    auto r = Read(*l, READ_NEXT);
    ExpectFrame(r.get(), a, "audio");
    // 800 is the length of the fixture's second audio chunk, so this check depends on that fixture
    // file.
    EXPECT_EQ(r->payloadSize, 800);
    EXPECT_EQ(r->codec, REC_AUDIO_G711);
    EXPECT_EQ(r->pictureType, 0);
    ExpectFrame(Read(*l, READ_NEXT).get(), v2, "after the audio frame's extra bytes");
    ExpectFrame(Read(*l, READ_PREVIOUS).get(), v2, "back");
    ExpectFrame(Read(*l, READ_PREVIOUS).get(), a, "audio back");
    ExpectFrame(Read(*l, READ_PREVIOUS).get(), v, "first");
}

// Four seconds at 5 fps with audio, built from real H.264 and μ-law data, read fully forward and
// then fully back.
TEST_P(Loader, RealStreamRoundTrip) {
    ClipSpec clip;
    clip.start = LocalTime(2024, 3, 5, 10, 0, 0);
    clip.seconds = 4;
    clip.fps = 5;
    clip.audio = true;
    clip.codec = REC_VIDEO_H264;
    clip.video = FixturePayloads("h264_176x144.h264");
    clip.sound = FixturePayloads("audio_8k.ulaw");
    const auto frames = MakeClip(clip);
    auto l = Open(frames);
    for (const RecFrame& f : frames) {
        auto r = Read(*l, READ_NEXT);
        ExpectFrame(r.get(), f, "forwards");
        if (!f.audio) {
            EXPECT_EQ(r->codec, REC_VIDEO_H264);
        }
    }
    for (size_t i = frames.size(); i-- > 0;)
        ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[i], "backwards");
}

// Frames of every size, from a few bytes to more than half a megabyte, over
// several megabytes: read forwards, backwards and turning in the middle.
TEST_P(Loader, FramesOfEverySizeBothWays) {
    // Two rounds of these 14 sizes give 28 frames, with the largest at 2,000,000 bytes.
    const size_t sizes[] = {10, 300000, 9000, 700000, 5, 150000, 1 << 20, 8000, 8000, 8000, 400000, 64, 2000000, 3};
    std::vector<RecFrame> frames;
    for (int round = 0; round < 2; ++round) {
        for (size_t size : sizes) {
            RecFrame f;
            // Dividing by three puts three consecutive frames in each second, starting at 1000.
            // Using the frame index as the seed makes each payload's content differ.
            f.time = LocalSeconds(1000 + frames.size() / 3);
            f.payload = DummyPayload(size, uint32_t(frames.size()));
            frames.push_back(std::move(f));
        }
    }
    auto l = Open(frames);
    for (const RecFrame& f : frames)
        ExpectFrame(Read(*l, READ_NEXT).get(), f, "forwards");
    for (size_t i = frames.size(); i-- > 0;)
        ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[i], "backwards");
    // Turning: three on, two back, all through the file.
    size_t at = 0;
    // Each pass moves forward three and back two, a net gain of one (at goes 0→3→1, then 1→4→2,
    // ...). The loop stops at 26, when three more frames would run past 28.
    while (at + 3 <= frames.size()) {
        for (int k = 0; k < 3; ++k)
            ExpectFrame(Read(*l, READ_NEXT).get(), frames[at++], "on");
        for (int k = 0; k < 2; ++k)
            ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[--at], "back");
    }
    // Reopening resets the position and stack. ReserveFrameData then leaves one header per frame
    // on the stack, so READ_PREVIOUS can walk from the last frame to the first.
    ASSERT_TRUE(l->Open(path_));
    l->ReserveFrameData();
    ASSERT_EQ(l->BackStepCount(), frames.size());
    for (size_t i = frames.size(); i-- > 0;)
        ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[i], "after reserve");
}

// On a loader whose Open failed, reads return null, and ReserveFrameData and SeekSearchTime must
// return without crashing.
TEST_P(Loader, OpenFailureAndReopen) {
    auto l = NewLoader(format());
    EXPECT_FALSE(l->Open(dir_.File("missing.dat")));
    EXPECT_EQ(l->ReadFrame(READ_NEXT), nullptr);
    EXPECT_EQ(l->ReadFrame(READ_PREVIOUS), nullptr);
    l->ReserveFrameData();
    l->SeekSearchTime(std::tm{});

    const auto frames = ThreeFrames();
    auto opened = Open(frames);
    Read(*opened, READ_NEXT);
    Read(*opened, READ_NEXT);
    // Open on an already open loader starts over: the stack is empty and the next read is frame 0.
    ASSERT_TRUE(opened->Open(path_));
    EXPECT_EQ(opened->BackStepCount(), 0u);
    ExpectFrame(Read(*opened, READ_NEXT).get(), frames[0], "reopened");
}

TEST_P(Loader, SetFilePosition) {
    const auto frames = ThreeFrames();
    const auto offsets = FrameOffsets(format(), frames);
    // The file's full size, taken from an in-memory build of the same frames, marks the last
    // offset SetFilePosition accepts.
    const int64_t size = int64_t(BuildRecording(format(), frames).size());
    struct Case {
        const char* what;
        int64_t offset;
        bool ok;
        int frame;  // the frame read next, -1 for the end of the file
    } const cases[] = {
        {"the start", 0, true, 0},
        {"the second frame", offsets[1], true, 1},
        {"the last frame", offsets[2], true, 2},
        {"the end of the file", size, true, -1},
        {"negative", -1, false, 1},
        {"past the end", size + 1, false, 1},
        {"far past the end", int64_t{1} << 40, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto l = Open(frames);
        Read(*l, READ_NEXT);  // one header on the back-step stack, at frame 1
        // Offsets from 0 to the file size are accepted. The values -1, size + 1 and 2^40 are
        // refused, leaving the position at frame 1.
        EXPECT_EQ(l->SetFilePosition(c.offset), c.ok);
        // A seek forgets what lay behind; a refused one changes nothing.
        EXPECT_EQ(l->BackStepCount(), c.ok ? 0u : 1u);
        EXPECT_TRUE(l->m_bOpen);
        auto r = Read(*l, READ_NEXT);
        if (c.frame >= 0) {
            ExpectFrame(r.get(), frames[size_t(c.frame)], "after the seek");
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->endOfData, 1);
        }
    }
}

TEST_P(Loader, SetFilePositionNeedsAnOpenFile) {
    auto l = NewLoader(format());
    EXPECT_FALSE(l->SetFilePosition(0));
    EXPECT_FALSE(l->Open(dir_.File("missing.dat")));
    EXPECT_FALSE(l->SetFilePosition(0));
    EXPECT_EQ(l->ReadFrame(READ_NEXT), nullptr);
}

TEST_P(Loader, SetFilePositionThenBackwards) {
    const auto frames = ThreeFrames();
    const auto offsets = FrameOffsets(format(), frames);
    auto l = Open(frames);
    for (int i = 0; i < 3; ++i)
        Read(*l, READ_NEXT);
    ASSERT_TRUE(l->SetFilePosition(offsets[1]));
    ExpectFrame(Read(*l, READ_NEXT).get(), frames[1], "forwards after the seek");
    // The seek cleared the stack, so going back can return only the one frame read since the seek.
    ExpectFrame(Read(*l, READ_PREVIOUS).get(), frames[1], "back to the seek's frame");
    EXPECT_EQ(l->BackStepCount(), 0u);
}

TEST(MirexLoader, TimeOffset) {
    TempDir dir;
    std::vector<RecFrame> frames(2);
    frames[0].time = 1000000;
    frames[0].payload = DummyPayload(10, 0);
    frames[1].time = 1000001;
    frames[1].payload = DummyPayload(10, 1);
    ASSERT_TRUE(WriteRecording(dir.File("a.dat"), RECORDING_FORMAT_MIREX, frames));
    CSDCardLoaderMirex l;
    // The offset in seconds is added to every frame time, so 1000000 is read as 1003600.
    l.m_nTimeOffset = 3600;
    ASSERT_TRUE(l.Open(dir.File("a.dat")));
    EXPECT_EQ(FrameRecordPtr(l.ReadFrame(READ_NEXT))->time, 1003600);
    EXPECT_EQ(FrameRecordPtr(l.ReadFrame(READ_STEP))->time, 1003601);
    // Going back right after a step returns the stepped frame, not the one before it.
    EXPECT_EQ(FrameRecordPtr(l.ReadFrame(READ_PREVIOUS))->time, 1003601);
}

// Counting the video frames of each second by looking ahead.
TEST_P(Loader, FrameRateCountedPerSecond) {
    const LocalSeconds t0 = LocalTime(2024, 3, 5, 10, 0, 0);
    std::vector<RecFrame> frames;
    auto add = [&](LocalSeconds t, int video, bool audio) {
        for (int i = 0; i < video; ++i) {
            RecFrame f;
            f.time = t;
            f.frameCount = 99;  // the camera's count is replaced
            f.key = i == 0;
            f.payload = DummyPayload(50 + size_t(i), uint32_t(frames.size()));
            frames.push_back(f);
            // The audio frame follows the second video frame and shares its time.
            if (audio && i == 1) {
                RecFrame a = f;
                a.audio = true;
                a.payload = DummyPayload(800, 7);
                frames.push_back(a);
            }
        }
    };
    add(t0, 25, false);     // followed by a second that starts with video
    add(t0 + 1, 4, true);   // an audio frame inside counts nothing
    add(t0 + 5, 3, false);  // a gap before this second
    add(t0 + 6, 6, false);  // the file's last second
    struct Want {
        LocalSeconds time;
        int rate;
    };
    // A second's count holds the frames after its first and the next
    // second's first frame; every frame of a second gets the same count.
    const Want wants[] = {{t0, 25}, {t0 + 1, 4}, {t0 + 5, 3}, {t0 + 6, 5}};

    auto l = Open(frames);
    std::vector<int> rates;
    for (const RecFrame& f : frames) {
        auto r = Read(*l, READ_NEXT);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->time, f.time);
        for (const Want& w : wants)
            if (w.time == f.time) {
                EXPECT_EQ(r->frameRate, w.rate) << "second " << (f.time - t0);
            }
        rates.push_back(r->frameRate);
    }
    // Backwards gives each frame the count it got forwards.
    for (size_t i = frames.size(); i-- > 0;) {
        auto r = Read(*l, READ_PREVIOUS);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->frameRate, rates[i]) << i;
    }
}

// Two frames per second with stamps 0, 0, 1, 1. The first frame gets 2: one more frame in second 0
// plus the first of second 1. This shows a second stamped zero is still counted.
TEST_P(Loader, SecondStampZeroIsCounted) {
    std::vector<RecFrame> frames(4);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i].time = LocalSeconds(i / 2);
        frames[i].secondStamp = uint32_t(i / 2);
        frames[i].timeWord = int32_t(i / 2);
        frames[i].payload = DummyPayload(20, uint32_t(i));
    }
    auto l = Open(frames);
    auto r = Read(*l, READ_NEXT);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->frameRate, 2);
}

// A six-frame second opened with a skip: the skipped header on the stack, and the records read
// around it, all carry the count 6.
TEST(TovraLoader, SkipCountsItsSecond) {
    TempDir dir;
    ClipSpec clip;
    clip.seconds = 2;
    clip.fps = 6;
    clip.cameraCount = 1;
    ASSERT_TRUE(WriteRecording(dir.File("a.dat"), RECORDING_FORMAT_TOVRA, MakeClip(clip)));
    CSDCardLoaderTovra l;
    ASSERT_TRUE(l.Open(dir.File("a.dat")));
    EXPECT_EQ(l.ReadFrame(READ_SKIP), nullptr);
    EXPECT_EQ(FrameRecordPtr(l.ReadFrame(READ_NEXT))->frameRate, 6);
    EXPECT_EQ(l.BackStepHeaders().front().frameCount, 6);
    EXPECT_EQ(FrameRecordPtr(l.ReadFrame(READ_PREVIOUS))->frameRate, 6);
    EXPECT_EQ(FrameRecordPtr(l.ReadFrame(READ_PREVIOUS))->frameRate, 6);
}

// The name generator makes the test names end in Tovra or Mirex instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(Layouts, Loader, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Tovra" : "Mirex"; });

}  // namespace
