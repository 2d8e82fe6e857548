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
        // A second copy with a good frame after the damaged one: the damage
        // must stop the reader in the middle of a file too.
        std::vector<uint8_t> middle = bytes;
        if (!d.bytes) {
            const std::vector<uint8_t> more = BuildRecording(format, {frames.front()});
            middle.insert(middle.end(), more.begin(), more.end());
        }
        for (const auto* file : {&bytes, &middle}) {
            const std::string path = dir.File("bad.dat");
            ASSERT_TRUE(WriteFileBytes(path, *file));
            DetectFileFormat(path);
            auto l = NewLoader(format);
            ASSERT_TRUE(l->Open(path));

            // Forwards: the good frames, then the end.
            for (int i = 0; i < kGood; ++i) {
                FrameRecordPtr r(l->ReadFrame(READ_NEXT));
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(r->endOfData, 0);
                EXPECT_EQ(r->time, 1000 + i);
                EXPECT_EQ(r->payloadSize, 400);
            }
            FrameRecordPtr end(l->ReadFrame(READ_NEXT));
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(end->endOfData, 1);
            if (tovra) {
                EXPECT_EQ(end->payload, nullptr);
            } else {
                EXPECT_EQ(end->time, 1000 + kGood - 1);  // the last good frame again
                EXPECT_EQ(end->payloadSize, 400);
            }
            // Backwards from there: the good frames in reverse.
            for (int i = tovra ? kGood - 1 : kGood - 2; i >= 0; --i) {
                FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(r->endOfData, 0);
                EXPECT_EQ(r->time, 1000 + i);
            }

            // The time search and the reserve stop at the damage too.
            ASSERT_TRUE(l->Open(path));
            std::tm late{};
            late.tm_mday = 31;
            l->SeekSearchTime(late);
            EXPECT_EQ(l->BackStepCount(), 0u);
            ASSERT_TRUE(l->Open(path));
            l->ReserveFrameData();
            EXPECT_EQ(l->BackStepCount(), size_t(kGood));
            FrameRecordPtr last(l->ReadFrame(READ_PREVIOUS));
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->time, 1000 + kGood - 1);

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
        // Each call returns: a bounded number of them reach a closed loader.
        int calls = 0;
        while (l->m_bOpen && calls < 10)
            FreeFrameRecord(l->ReadFrame(READ_PREVIOUS)), ++calls;
        EXPECT_FALSE(l->m_bOpen);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Hostile, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Tovra" : "Mirex"; });

}  // namespace
