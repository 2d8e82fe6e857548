// Reading backwards from a place the recording was entered at (an index
// row's time spot, the file's end) gives every frame before it down to the
// first, with the frame counts forward reading gives them, junk or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recording/RecordingFormat.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/BackStepStack.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kSeconds = 20;
constexpr int kFps = 10;

// A run of junk put in before a frame.
struct Junk {
    size_t beforeFrame;
    std::vector<uint8_t> bytes;
};

struct Layout {
    const char* name;
    std::vector<Junk> junk;
};

class ReverseFromASpot : public ::testing::TestWithParam<int> {
protected:
    int format() const { return GetParam(); }

    // Ten pictures a second in groups of one second, a sound record after
    // every picture; the frames, where each begins in the file written, and
    // the file.
    void Write(const std::vector<Junk>& junk) {
        ClipSpec c;
        c.start = LocalTime(2024, 3, 5, 10, 0, 0);
        c.seconds = kSeconds;
        c.fps = kFps;
        c.keyInterval = kFps;
        c.audio = true;
        c.audioPerSecond = kFps;
        c.dummySize = 2500;
        frames_ = MakeClip(c);
        bytes_.clear();
        offsets_.clear();
        for (size_t i = 0; i < frames_.size(); ++i) {
            for (const Junk& j : junk)
                if (j.beforeFrame == i)
                    bytes_.insert(bytes_.end(), j.bytes.begin(), j.bytes.end());
            offsets_.push_back(int64_t(bytes_.size()));
            const std::vector<uint8_t> f =
                format() == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(frames_[i]) : BuildMirexFrame(frames_[i]);
            bytes_.insert(bytes_.end(), f.begin(), f.end());
        }
        path_ = dir_.File("rec.dat");
        std::FILE* out = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes_.data(), 1, bytes_.size(), out), bytes_.size());
        std::fclose(out);
        payloadIndex_.clear();
        for (size_t i = 0; i < frames_.size(); ++i)
            payloadIndex_[frames_[i].payload] = int(i);
    }
    std::unique_ptr<CSDCardLoader> Open() {
        auto l = NewLoader(format());
        EXPECT_TRUE(l->Open(path_));
        return l;
    }
    // The frame a record is, by its payload; -1 when none.
    int IndexOf(const FrameRecord& r) const {
        const auto it = payloadIndex_.find(std::vector<uint8_t>(r.payload, r.payload + r.payloadSize));
        return it == payloadIndex_.end() ? -1 : it->second;
    }

    TempDir dir_;
    std::string path_;
    std::vector<RecFrame> frames_;
    std::vector<uint8_t> bytes_;
    std::vector<int64_t> offsets_;
    std::map<std::vector<uint8_t>, int> payloadIndex_;
};

TEST_P(ReverseFromASpot, BackwardsFromEverySpotGivesEveryFrameBeforeItDownToTheFirst) {
    const size_t perSecond = 2 * kFps;
    const std::vector<Layout> layouts = {
        {"clean", {}},
        {"junk runs",
         {{0, DummyPayload(4096, 1)},                                  // before the first frame
          {5 * perSecond + 7, DummyPayload(9000, 2)},                  // inside a second
          {9 * perSecond, std::vector<uint8_t>(70000, 0)},             // right before a spot
          {14 * perSecond + 12, DummyPayload(size_t(3) << 19, 3)}}},   // longer than the read window
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_NO_FATAL_FAILURE(Write(layout.junk));

        // Forward reading from the start: each frame's count, and the stack
        // it leaves before each frame.
        std::vector<int> rates(frames_.size(), -1);
        std::vector<std::vector<StackEntry>> stackBefore;
        {
            auto l = Open();
            for (size_t i = 0; i < frames_.size(); ++i) {
                stackBefore.push_back(Stack(*l));
                FrameRecordPtr r(l->ReadFrame(READ_NEXT));
                ASSERT_NE(r, nullptr);
                ASSERT_EQ(IndexOf(*r), int(i));
                rates[i] = r->frameRate;
            }
            stackBefore.push_back(Stack(*l));
        }

        // Every index row's spot (each second's first picture) and the file's end.
        std::vector<size_t> spots;
        for (size_t i = 0; i < frames_.size(); i += perSecond)
            spots.push_back(i);
        spots.push_back(frames_.size());
        for (size_t spot : spots) {
            // Straight back, and back after reading on a few frames forwards.
            for (size_t forwards : {size_t(0), size_t(7)}) {
                if (spot == frames_.size() && forwards > 0)
                    continue;
                SCOPED_TRACE("spot at frame " + std::to_string(spot) + ", then " + std::to_string(forwards) +
                             " forwards");
                auto l = Open();
                const int64_t at = spot < frames_.size() ? offsets_[spot] : int64_t(bytes_.size());
                ASSERT_TRUE(l->SetFilePosition(at));
                for (size_t i = 0; i < forwards; ++i) {
                    FrameRecordPtr r(l->ReadFrame(READ_NEXT));
                    ASSERT_NE(r, nullptr);
                    ASSERT_EQ(IndexOf(*r), int(spot + i));
                }
                std::vector<int> back;
                bool stackChecked = spot == 0;
                for (size_t n = 0; n <= frames_.size() + 1; ++n) {
                    FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
                    if (!r || r->endOfData)
                        break;
                    const int i = IndexOf(*r);
                    back.push_back(i);
                    ASSERT_GE(i, 0);
                    EXPECT_EQ(r->time, frames_[size_t(i)].time) << i;
                    EXPECT_EQ(r->frameRate, rates[size_t(i)]) << i;
                    if (size_t(i) == spot - 1) {
                        // The stack behind the spot is the top of the one
                        // forward reading leaves: what lies further back is
                        // put back when it is reached.
                        const std::vector<StackEntry> s = Stack(*l);
                        const std::vector<StackEntry>& all = stackBefore[spot - 1];
                        ASSERT_LE(s.size(), all.size());
                        EXPECT_TRUE(std::equal(s.begin(), s.end(), all.end() - std::ptrdiff_t(s.size())))
                            << s.size() << " entries";
                        stackChecked = true;
                    }
                }
                std::vector<int> want;
                for (size_t i = spot + forwards; i-- > 0;)
                    want.push_back(int(i));
                EXPECT_TRUE(back == want) << "read back " << back.size() << " of the " << want.size()
                                          << " frames before the place read from";
                EXPECT_TRUE(stackChecked);
                // At the first frame the file stays open for reading forwards.
                EXPECT_EQ(l->BackStepCount(), 0u);
                FrameRecordPtr first(l->ReadFrame(READ_NEXT));
                ASSERT_NE(first, nullptr);
                EXPECT_EQ(IndexOf(*first), 0);
            }
        }
    }
}

// A file that begins with junk: backwards from its first frame there is
// nothing, however often it is asked, and a frame whose header is damaged
// is passed over backwards as forwards.
TEST_P(ReverseFromASpot, NothingBeforeTheFirstFrameAndDamagePassedOver) {
    ASSERT_NO_FATAL_FAILURE(Write({{0, DummyPayload(size_t(3) << 19, 9)}}));
    auto l = Open();
    ASSERT_TRUE(l->SetFilePosition(offsets_[0]));
    for (int press = 0; press < 3; ++press) {
        FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->endOfData, 1);
    }
    FrameRecordPtr first(l->ReadFrame(READ_NEXT));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(IndexOf(*first), 0);

    // Frame 30's magic damaged: reading back from second 3 skips it only.
    std::vector<uint8_t> damaged = bytes_;
    damaged[size_t(offsets_[30])] ^= 0xFF;
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(damaged.data(), 1, damaged.size(), out), damaged.size());
    std::fclose(out);
    auto d = Open();
    ASSERT_TRUE(d->SetFilePosition(offsets_[60]));
    std::vector<int> back;
    for (;;) {
        FrameRecordPtr r(d->ReadFrame(READ_PREVIOUS));
        if (!r || r->endOfData)
            break;
        back.push_back(IndexOf(*r));
    }
    std::vector<int> want;
    for (int i = 59; i >= 0; --i)
        if (i != 30)
            want.push_back(i);
    EXPECT_EQ(back, want);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReverseFromASpot,
                         ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300"; });

}  // namespace
