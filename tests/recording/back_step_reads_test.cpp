// The first step back from a place deep in a long recording (an index row's
// time spot) reads about the groups just before it, however deep the place
// lies, and gives the frames and counts forward reading from the start
// gives, junk runs included. Bytes are counted, not timed. The recordings
// are large but cheap: picture payloads are left as holes in a sparse file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

constexpr int kFps = 25;
constexpr int kKeyEvery = 50;  // pictures
constexpr int kPictureBytes = 150000;

// What a record and the header it came from say, for comparing.
struct Seen {
    int64_t offset;
    int32_t length;
    int count;
    int32_t rate;
    int32_t kind;
    int32_t type;
    int32_t size;
    LocalSeconds time;
    bool operator==(const Seen& o) const {
        return offset == o.offset && length == o.length && count == o.count && rate == o.rate && kind == o.kind &&
               type == o.type && size == o.size && time == o.time;
    }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{at " << s.offset << ", len " << s.length << ", count " << s.count << ", rate " << s.rate
              << ", kind " << s.kind << ", type " << s.type << ", size " << s.size << ", time " << s.time << "}";
}

Seen SeenOf(const FrameRecord& r, const StackEntry& e) {
    return {e.offset, e.length, e.count, r.frameRate, r.mediaKind, r.pictureType, r.payloadSize, r.time};
}

// Junk put in before a picture (counted from the recording's first picture).
struct Junk {
    int beforePicture;
    std::vector<uint8_t> bytes;
};

// A header that reads like a frame's but lies in junk: `length` bytes long
// with nothing valid inside (taken as a frame), or longer than the junk
// after it (passed over).
std::vector<uint8_t> FakeHeader(int format, LocalSeconds time, int32_t length) {
    RecFrame f;
    f.time = time;
    f.key = false;
    f.totalLength = length;
    std::vector<uint8_t> b = format == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(f) : BuildMirexFrame(f);
    b.resize(size_t(format == RECORDING_FORMAT_TOVRA ? TOVRA_HEADER_SIZE : MIREX_HEADER_SIZE));
    return b;
}

class BackStepReads : public ::testing::TestWithParam<int> {
protected:
    int format() const { return GetParam(); }
    int headerSize() const { return format() == RECORDING_FORMAT_TOVRA ? TOVRA_HEADER_SIZE : MIREX_HEADER_SIZE; }

    // `pictures` pictures at 25 a second, a key picture every 50, a sound
    // record after each; the pictures' payloads are holes. Where each
    // picture begins, and the bytes of a group, are kept.
    void Write(int pictures, const std::vector<Junk>& junk) {
        path_ = dir_.File("rec.dat");
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const LocalSeconds start = LocalTime(2024, 3, 5, 10, 0, 0);
        const std::vector<uint8_t> sound = DummyPayload(800, 5);
        pictureAt_.clear();
        int64_t at = 0;
        const auto put = [&](const std::vector<uint8_t>& b) {
            ASSERT_EQ(::pwrite(fd, b.data(), b.size(), off_t(at)), ssize_t(b.size()));
            at += int64_t(b.size());
        };
        for (int n = 0; n < pictures; ++n) {
            for (const Junk& j : junk)
                if (j.beforePicture == n)
                    put(j.bytes);
            RecFrame r;
            r.time = start + n / kFps;
            r.width = 1920;
            r.height = 1080;
            r.codec = REC_VIDEO_H264;
            r.key = n % kKeyEvery == 0;
            r.frameCount = kFps;
            r.keyFrameInterval = kKeyEvery;
            r.totalLength = headerSize() + kPictureBytes + (n % 7) * 16;
            const std::vector<uint8_t> h = format() == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(r) : BuildMirexFrame(r);
            pictureAt_.push_back(at);
            put(h);
            at += *r.totalLength - int64_t(h.size());  // the payload: a hole
            RecFrame a = r;
            a.audio = true;
            a.codec = REC_AUDIO_G711;
            a.totalLength.reset();
            a.payload = sound;
            put(format() == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(a) : BuildMirexFrame(a));
        }
        ASSERT_EQ(::ftruncate(fd, off_t(at)), 0);
        ::close(fd);
        size_ = at;
        groupBytes_ = pictureAt_[kKeyEvery] - pictureAt_[0];
    }

    std::unique_ptr<CSDCardLoader> Open() {
        auto l = NewLoader(format());
        EXPECT_TRUE(l->Open(path_));
        return l;
    }

    // Forward reading from the start: every frame as it comes, and the
    // back-step stack before each wanted place.
    void ReadForwards(const std::vector<int64_t>& places) {
        forward_.clear();
        stackAt_.assign(places.size(), {});
        auto l = Open();
        for (;;) {
            const int64_t before = int64_t(l->BackStepCount());
            FrameRecordPtr r(l->ReadFrame(READ_NEXT));
            if (!r || r->endOfData)
                break;
            const std::vector<StackEntry> s = Stack(*l);
            ASSERT_EQ(int64_t(s.size()), before + 1);
            forward_.push_back(SeenOf(*r, s.back()));
        }
        for (size_t p = 0; p < places.size(); ++p) {
            size_t n = 0;
            while (n < forward_.size() && forward_[n].offset < places[p])
                ++n;
            stackAt_[p] = n;
        }
    }

    TempDir dir_;
    std::string path_;
    int64_t size_ = 0;
    int64_t groupBytes_ = 0;
    std::vector<int64_t> pictureAt_;
    std::vector<Seen> forward_;
    std::vector<size_t> stackAt_;  // frames forward reading leaves behind each place
};

TEST_P(BackStepReads, FirstStepBackReadsTheGroupsBeforeTheSpotWhateverItsDepth) {
    // About 380 MB: 2500 pictures. Spots at several depths, each at a key
    // picture (an index row's spot) or inside a group, with junk placed
    // differently before each.
    const int pictures = 2500;
    const LocalSeconds start = LocalTime(2024, 3, 5, 10, 0, 0);
    struct Spot {
        const char* name;
        int picture;
    };
    const std::vector<Spot> spots = {
        {"shallow key picture, junk at the file's start", 200},
        {"key picture, junk inside the group before", 600},
        {"key picture, 70 kB of zeros right before", 1200},
        {"inside a group, a long junk run with a header that is no frame in its second", 1712},
        {"key picture, a header in junk taken as a frame", 2200},
        {"last key picture", 2450},
    };
    const std::vector<Junk> junk = {
        {0, DummyPayload(size_t(3) << 20, 1)},
        {600 - 13, DummyPayload(9000, 2)},
        {1200, std::vector<uint8_t>(70000, 0)},
        {1700, [&] {
             std::vector<uint8_t> b = DummyPayload(size_t(3) << 19, 3);
             const std::vector<uint8_t> h = FakeHeader(format(), start + 1700 / kFps, 64 << 20);
             std::copy(h.begin(), h.end(), b.begin() + 5000);
             return b;
         }()},
        {2200 - 30, [&] {
             std::vector<uint8_t> b = FakeHeader(format(), start + (2200 - 30) / kFps, 4000);
             const std::vector<uint8_t> tail = DummyPayload(4000 - b.size() + 777, 4);
             b.insert(b.end(), tail.begin(), tail.end());
             return b;
         }()},
    };
    ASSERT_NO_FATAL_FAILURE(Write(pictures, junk));
    std::vector<int64_t> places;
    for (const Spot& s : spots)
        places.push_back(pictureAt_[size_t(s.picture)]);
    ASSERT_NO_FATAL_FAILURE(ReadForwards(places));
    // A few groups and a little more, whatever the depth: the reading of the
    // frame itself and the passing of the junk runs before it included.
    const int64_t bound = 2 * groupBytes_ + (int64_t(4) << 20);

    for (size_t p = 0; p < spots.size(); ++p) {
        SCOPED_TRACE(spots[p].name);
        auto l = Open();
        ASSERT_TRUE(l->SetFilePosition(places[p]));
        const int64_t before = l->BytesRead();
        FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
        const int64_t read = l->BytesRead() - before;
        EXPECT_LE(read, bound) << "the first step back from " << places[p] << " bytes deep read " << read
                               << " bytes (" << double(read) / double(places[p]) << " times the bytes before it)";
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->endOfData, 0);
        // On back three groups: every frame and count as forward reading
        // gave them, and the stack the top of the one it leaves.
        size_t n = stackAt_[p];
        for (int step = 0;; ++step) {
            ASSERT_GT(n, 0u);
            --n;
            const Seen& want = forward_[n];
            ASSERT_EQ(SeenOf(*r, {want.offset, want.length, want.count}), want) << "frame " << n << ", step " << step;
            const std::vector<StackEntry> s = Stack(*l);
            ASSERT_LE(s.size(), n);
            for (size_t i = 0; i < s.size(); ++i) {
                const Seen& f = forward_[n - s.size() + i];
                ASSERT_EQ(s[i], (StackEntry{f.offset, f.length, f.count}))
                    << "stack entry " << i << " of " << s.size() << " before frame " << n;
            }
            if (step == 6 * kKeyEvery || n == 0)
                break;
            r.reset(l->ReadFrame(READ_PREVIOUS));
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(r->endOfData, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BackStepReads, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300"; });

}  // namespace
