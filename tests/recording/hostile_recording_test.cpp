// Damaged and hostile recording files end the data in the direction read;
// nothing hangs, overflows or hands out bytes that are not in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

constexpr int kGood = 4;  // good frames before the damaged one

std::unique_ptr<CSDCardLoader> NewLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

struct Damage {
    const char* name;
    std::function<void(RecFrame&)> frame;  // applied to the frame after the good ones
    // Applied to the file's bytes; at is where the damaged frame begins.
    std::function<void(std::vector<uint8_t>&, size_t at)> bytes;
    bool tovraOnly = false;
    bool mirexOnly = false;
};

std::vector<Damage> Damages() {
    return {
        {"zero length", [](RecFrame& f) { f.totalLength = 0; }, nullptr},
        {"negative length", [](RecFrame& f) { f.totalLength = -176; }, nullptr},
        {"length below the header", [](RecFrame& f) { f.totalLength = 100; }, nullptr},
        {"huge length", [](RecFrame& f) { f.totalLength = 0x7FFFFFFF; }, nullptr},
        {"payload cut short", nullptr, [](std::vector<uint8_t>& b, size_t) { b.resize(b.size() - 10); }},
        {"header cut short", nullptr, [](std::vector<uint8_t>& b, size_t at) { b.resize(at + 50); }},
        {"wrong magic", [](RecFrame& f) { f.magic = 0x04107120; }, nullptr},
        {"zero bytes", nullptr, [](std::vector<uint8_t>& b, size_t at) { std::fill(b.begin() + long(at), b.end(), 0); }},
        {"short audio", [](RecFrame& f) { f.audio = true; f.payload.resize(700); }, nullptr, true},
        {"audio length below 4", [](RecFrame& f) { f.audio = true; f.audioLength = 2; }, nullptr, false, true},
        {"audio length negative", [](RecFrame& f) { f.audio = true; f.audioLength = int32_t(0x80000000); }, nullptr, false, true},
        {"audio longer than its frame", [](RecFrame& f) { f.audio = true; f.audioLength = 5000; }, nullptr, false, true},
    };
}

class Hostile : public ::testing::TestWithParam<int> {};

TEST_P(Hostile, DamagedFrameEndsTheData) {
    const int format = GetParam();
    const bool tovra = format == RECORDING_FORMAT_TOVRA;
    TempDir dir;
    for (const Damage& d : Damages()) {
        if ((d.tovraOnly && !tovra) || (d.mirexOnly && tovra))
            continue;
        SCOPED_TRACE(d.name);
        std::vector<RecFrame> frames;
        for (int i = 0; i < kGood + 1; ++i) {
            RecFrame f;
            f.time = 1000 + i;
            f.payload = DummyPayload(400, uint32_t(i));
            frames.push_back(f);
        }
        if (d.frame)
            d.frame(frames.back());
        std::vector<uint8_t> bytes = BuildRecording(format, frames);
        if (d.bytes)
            d.bytes(bytes, size_t(FrameOffsets(format, frames).back()));
        // A second copy with a good frame after the damaged one: the reader
        // passes over the damage to it.
        std::vector<uint8_t> middle = bytes;
        if (!d.bytes) {
            RecFrame after = frames.front();
            after.time = 1000 + kGood + 1;
            const std::vector<uint8_t> more = BuildRecording(format, {after});
            middle.insert(middle.end(), more.begin(), more.end());
        }
        for (const auto* file : {&bytes, &middle}) {
            const bool resumes = file == &middle && !d.bytes;
            std::vector<LocalSeconds> times;  // of the frames that read
            for (int i = 0; i < kGood; ++i)
                times.push_back(1000 + i);
            if (resumes)
                times.push_back(1000 + kGood + 1);
            const std::string path = dir.File("bad.dat");
            ASSERT_TRUE(WriteFileBytes(path, *file));
            DetectFileFormat(path);
            auto l = NewLoader(format);
            ASSERT_TRUE(l->Open(path));

            // Forwards: the frames that read, then the end.
            for (LocalSeconds t : times) {
                FrameRecordPtr r(l->ReadFrame(READ_NEXT));
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(r->endOfData, 0);
                EXPECT_EQ(r->time, t);
                EXPECT_EQ(r->payloadSize, 400);
            }
            FrameRecordPtr end(l->ReadFrame(READ_NEXT));
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(end->endOfData, 1);
            if (tovra) {
                EXPECT_EQ(end->payload, nullptr);
            } else {
                EXPECT_EQ(end->time, times.back());  // the last good frame again
                EXPECT_EQ(end->payloadSize, 400);
            }
            // Backwards from there: the same frames in reverse.
            for (size_t i = tovra ? times.size() : times.size() - 1; i-- > 0;) {
                FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(r->endOfData, 0);
                EXPECT_EQ(r->time, times[i]);
            }

            // The time search and the reserve see the same frames.
            ASSERT_TRUE(l->Open(path));
            std::tm late{};
            late.tm_mday = 31;
            l->SeekSearchTime(late);
            EXPECT_EQ(l->BackStepCount(), 0u);
            ASSERT_TRUE(l->Open(path));
            l->ReserveFrameData();
            EXPECT_EQ(l->BackStepCount(), times.size());
            FrameRecordPtr last(l->ReadFrame(READ_PREVIOUS));
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->time, times.back());

            // Forwards again after stepping over every mode at the damage.
            ASSERT_TRUE(l->Open(path));
            for (int i = 0; i < kGood; ++i)
                FreeFrameRecord(l->ReadFrame(READ_SKIP));
            for (int mode : {READ_STEP, READ_SKIP, READ_NEXT, READ_PREVIOUS}) {
                FrameRecordPtr r(l->ReadFrame(mode));
                if (r && r->payload) {
                    EXPECT_LE(r->payloadSize, 400);
                }
            }
        }
    }
}

TEST_P(Hostile, GarbageFiles) {
    const int format = GetParam();
    TempDir dir;
    const std::vector<std::vector<uint8_t>> files = {
        {},
        {0x04, 0x10, 0x71},
        DummyPayload(5000, 3),
        std::vector<uint8_t>(1000, 0),
    };
    for (const auto& bytes : files) {
        const std::string path = dir.File("g.dat");
        ASSERT_TRUE(WriteFileBytes(path, bytes));
        auto l = NewLoader(format);
        ASSERT_TRUE(l->Open(path));
        FrameRecordPtr r(l->ReadFrame(READ_NEXT));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->endOfData, 1);
        EXPECT_EQ(r->payload, nullptr);
        l->SeekSearchTime(std::tm{});
        l->ReserveFrameData();
        EXPECT_EQ(l->BackStepCount(), 0u);
        // Each call returns, in either direction, with the end of the data;
        // the file stays open.
        for (int mode : {READ_PREVIOUS, READ_NEXT, READ_STEP, READ_PREVIOUS, READ_SKIP, READ_PREVIOUS}) {
            FrameRecordPtr end(l->ReadFrame(mode));
            ASSERT_NE(end, nullptr) << mode;
            EXPECT_EQ(end->endOfData, 1) << mode;
            EXPECT_EQ(end->payload, nullptr) << mode;
        }
        EXPECT_TRUE(l->m_bOpen);
    }
}

// 300 KB of damage in the middle of a recording with sound: the frames
// after it are read forwards and backwards and found by the time search.
TEST_P(Hostile, DamageInTheMiddleIsPassedOver) {
    const int format = GetParam();
    TempDir dir;
    ClipSpec c;
    c.start = LocalTime(2024, 3, 5, 10, 0, 0);
    c.seconds = 90;
    c.fps = 5;
    c.keyInterval = 5;
    c.audio = true;
    c.dummySize = 1500;
    const std::vector<RecFrame> frames = MakeClip(c);
    std::vector<uint8_t> bytes = BuildRecording(format, frames);
    const std::vector<int64_t> offsets = FrameOffsets(format, frames);
    const int64_t headerSize = format == RECORDING_FORMAT_TOVRA ? 176 : 300;
    const int64_t from = int64_t(bytes.size()) / 4, to = from + 300 * 1024;
    ASSERT_LT(to, int64_t(bytes.size()) - 200 * 1024);
    const std::vector<uint8_t> junk = DummyPayload(size_t(to - from), 77);
    std::copy(junk.begin(), junk.end(), bytes.begin() + from);
    const std::string path = dir.File("damaged.dat");
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    ASSERT_EQ(DetectFileFormat(path), format);

    // What reads: each frame whose header lies before the damage or that
    // starts after it.
    std::vector<size_t> intact;
    for (size_t i = 0; i < frames.size(); ++i)
        if (offsets[i] + headerSize <= from || offsets[i] >= to)
            intact.push_back(i);
    size_t firstAfter = 0;
    while (offsets[intact[firstAfter]] < to)
        ++firstAfter;
    ASSERT_GE(frames.back().time - frames[intact[firstAfter]].time, 20);
    const auto same = [&](const FrameRecord* r, size_t i) {
        return r != nullptr && r->endOfData == 0 && r->time == frames[i].time &&
               (offsets[i] + headerSize + int64_t(frames[i].payload.size()) > from && offsets[i] < from
                    ? true  // its payload lies in the damage
                    : std::vector<uint8_t>(r->payload, r->payload + r->payloadSize) == frames[i].payload);
    };

    auto l = NewLoader(format);
    ASSERT_TRUE(l->Open(path));
    for (size_t i : intact) {
        FrameRecordPtr r(l->ReadFrame(READ_NEXT));
        ASSERT_TRUE(same(r.get(), i)) << "forwards, frame " << i;
    }
    FrameRecordPtr end(l->ReadFrame(READ_NEXT));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->endOfData, 1);
    // Backwards over the damage (the 300-byte layout gave its last frame again).
    for (size_t k = format == RECORDING_FORMAT_TOVRA ? intact.size() : intact.size() - 1; k-- > 0;) {
        FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
        ASSERT_TRUE(same(r.get(), intact[k])) << "backwards, frame " << intact[k];
    }

    // Reverse play from the end, and a time search into the part after it.
    ASSERT_TRUE(l->Open(path));
    l->ReserveFrameData();
    EXPECT_EQ(l->BackStepCount(), intact.size());
    for (size_t k = intact.size(); k-- > 0;) {
        FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
        ASSERT_TRUE(same(r.get(), intact[k])) << "reserved, frame " << intact[k];
    }
    ASSERT_TRUE(l->Open(path));
    std::tm want{};
    SecondsToCalendar(frames.back().time - 10, &want);
    l->SeekSearchTime(want);
    FrameRecordPtr found(l->ReadFrame(READ_NEXT));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->time, frames.back().time - 10);
    EXPECT_EQ(found->pictureType, PICTURE_TYPE_KEY);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Hostile, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Tovra" : "Mirex"; });

}  // namespace
