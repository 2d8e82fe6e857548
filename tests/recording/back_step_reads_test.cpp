// The first step back from a place deep in a long recording (an index row's
// time spot) reads about the groups just before it, however deep the place
// lies, and gives the frames and counts forward reading from the start
// gives, junk runs included. Bytes are counted, not timed. The recordings
// are large but cheap: picture payloads are left as holes in a sparse file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// Recordings as cameras write them, for the time search and the pieces of
// reading back: pictures of `pictureBytes` at `fps` a second in groups of
// `keyEvery`, a sound record after each, junk before some pictures; the
// camera's clock may stand still for a stretch of seconds (its frames all
// carry the second it stopped at) and go on from there.
struct Shape {
    const char* name;
    int fps;
    int keyEvery;
    int pictureBytes;
    int seconds;
    int stuckFrom = -1;  // the first real second the clock stands still in
    int stuckSeconds = 0;
    std::vector<Junk> junk = {};
    // Records ahead of a key picture's own (parameter sets, SEI), each
    // key-marked, as recorders that write each NAL unit a record mark them.
    int leadRecords = 0;
    bool sound = true;
};

class CameraRecording {
public:
    CameraRecording(int format, const Shape& shape, const std::string& path)
        : format_(format), shape_(shape), path_(path) {}

    int headerSize() const { return format_ == RECORDING_FORMAT_TOVRA ? TOVRA_HEADER_SIZE : MIREX_HEADER_SIZE; }
    // The camera's second of a picture.
    LocalSeconds TimeOf(int picture) const {
        const int r = picture / shape_.fps;
        int t = r;
        if (shape_.stuckFrom >= 0 && r >= shape_.stuckFrom)
            t = r < shape_.stuckFrom + shape_.stuckSeconds ? shape_.stuckFrom : r - shape_.stuckSeconds + 1;
        return kStart + t;
    }
    void Write() {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<uint8_t> sound = DummyPayload(800, 5);
        int64_t at = 0;
        const auto put = [&](const std::vector<uint8_t>& b) {
            ASSERT_EQ(::pwrite(fd, b.data(), b.size(), off_t(at)), ssize_t(b.size()));
            at += int64_t(b.size());
        };
        const int pictures = shape_.fps * shape_.seconds;
        for (int n = 0; n < pictures; ++n) {
            for (const Junk& j : shape_.junk)
                if (j.beforePicture == n)
                    put(j.bytes);
            RecFrame r;
            r.time = TimeOf(n);
            r.width = 1920;
            r.height = 1080;
            r.codec = REC_VIDEO_H264;
            r.key = n % shape_.keyEvery == 0;
            r.frameCount = shape_.fps;
            r.keyFrameInterval = shape_.keyEvery;
            if (r.key) {
                keyUnitAt.push_back(at);
                for (int k = 0; k < shape_.leadRecords; ++k) {
                    RecFrame lead = r;
                    lead.payload = DummyPayload(40, uint32_t(k));
                    put(format_ == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(lead) : BuildMirexFrame(lead));
                }
            }
            r.totalLength = headerSize() + shape_.pictureBytes + (n % 7) * 16;
            const std::vector<uint8_t> h = format_ == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(r) : BuildMirexFrame(r);
            pictureAt.push_back(at);
            put(h);
            at += *r.totalLength - int64_t(h.size());  // the payload: a hole
            if (!shape_.sound)
                continue;
            RecFrame a = r;
            a.audio = true;
            a.codec = REC_AUDIO_G711;
            a.totalLength.reset();
            a.payload = sound;
            put(format_ == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(a) : BuildMirexFrame(a));
        }
        ASSERT_EQ(::ftruncate(fd, off_t(at)), 0);
        ::close(fd);
        size = at;
        // A time spot at the first picture of every (real) second.
        for (int n = 0; n < pictures; n += shape_.fps)
            spots.push_back({TimeOf(n), pictureAt[size_t(n)]});
    }
    // The spot a click at t opens at: the one at t (the last of several),
    // else the latest before it.
    int64_t SpotFor(LocalSeconds t) const {
        int64_t best = -1;
        LocalSeconds bestTime = 0;
        for (const auto& [time, offset] : spots) {
            if (time == t) {
                best = offset;
                bestTime = t;
            } else if (time < t && (best < 0 || (bestTime != t && time > bestTime))) {
                best = offset;
                bestTime = time;
            }
        }
        return best;
    }

    std::vector<int64_t> pictureAt;
    std::vector<int64_t> keyUnitAt;  // where each key picture's first record begins
    std::vector<std::pair<LocalSeconds, int64_t>> spots;
    int64_t size = 0;
    static inline const LocalSeconds kStart = LocalTime(2024, 3, 5, 10, 0, 0);

private:
    int format_;
    Shape shape_;
    std::string path_;
};

class BackStepReads : public ::testing::TestWithParam<int> {
protected:
    int format() const { return GetParam(); }
    int headerSize() const { return format() == RECORDING_FORMAT_TOVRA ? TOVRA_HEADER_SIZE : MIREX_HEADER_SIZE; }

    // `pictures` pictures at 25 a second, a key picture every 50, a sound
    // record after each; the pictures' payloads are holes. Where each
    // picture begins, and the bytes of a group, are kept.
    void Write(int pictures, const std::vector<Junk>& junk) {
        path_ = dir_.File("rec.dat");
        CameraRecording rec(format(), Shape{"", kFps, kKeyEvery, kPictureBytes, pictures / kFps, -1, 0, junk}, path_);
        ASSERT_NO_FATAL_FAILURE(rec.Write());
        pictureAt_ = rec.pictureAt;
        size_ = rec.size;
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

std::tm Fields(LocalSeconds t) {
    std::tm tm{};
    SecondsToCalendar(t, &tm);
    return tm;
}

std::vector<Shape> CameraShapes(int format) {
    const LocalSeconds start = CameraRecording::kStart;
    return {
        {"1080p, groups of 2 s", 25, 50, 100000, 30},
        {"30 a second, groups of 1.5 s (key pictures inside seconds)", 30, 45, 40000, 30},
        {"10 a second, groups of 10 s", 10, 100, 100000, 36},
        {"groups of 1 s, junk between frames",
         25,
         25,
         60000,
         30,
         -1,
         0,
         {{25 * 10 + 3, DummyPayload(size_t(3) << 19, 11)},
          {25 * 15, std::vector<uint8_t>(70000, 0)},
          {25 * 20 + 12, FakeHeader(format, start + 20, 5000)},
          {25 * 21 - 1, DummyPayload(9000, 12)}}},
        {"a clock that stands still for 10 s", 25, 50, 100000, 30, 10, 10},
        {"one key picture", 25, 100000, 40000, 20},
    };
}

class CameraRecordings : public ::testing::TestWithParam<int> {
protected:
    int format() const { return GetParam(); }
    std::unique_ptr<CSDCardLoader> Open(const std::string& path) {
        auto l = NewLoader(format());
        EXPECT_TRUE(l->Open(path));
        return l;
    }
    // Forward reading's frames with their counts, and their times.
    std::vector<StackEntry> ReadForwards(const std::string& path, std::vector<LocalSeconds>* times) {
        std::vector<StackEntry> forward;
        auto l = Open(path);
        for (;;) {
            FrameRecordPtr r(l->ReadFrame(READ_NEXT));
            if (!r || r->endOfData)
                break;
            forward.push_back(Stack(*l).back());
            times->push_back(r->time);
        }
        return forward;
    }
};

// The search from the spot lands where the search from the file's start
// lands and leaves behind it the frames that search leaves, with the
// counts forward reading gives; it reads about the bytes between the spot
// and the frame found (back to the first frame at the clicked second where
// the clock stood still), not the recording up to it.
TEST_P(CameraRecordings, TimeSearchFromASpotFindsWhatTheSearchFromTheStartFindsReadingAboutTheSpotsSecond) {
    TempDir dir;
    for (const Shape& shape : CameraShapes(format())) {
        SCOPED_TRACE(shape.name);
        const std::string path = dir.File("rec.dat");
        CameraRecording rec(format(), shape, path);
        ASSERT_NO_FATAL_FAILURE(rec.Write());
        std::vector<LocalSeconds> forwardTimes;
        const std::vector<StackEntry> forward = ReadForwards(path, &forwardTimes);
        const auto countOf = [&](int64_t offset) {
            for (const StackEntry& e : forward)
                if (e.offset == offset)
                    return e.count;
            return -1;
        };
        const LocalSeconds last = rec.TimeOf(shape.fps * shape.seconds - 1);
        std::vector<LocalSeconds> clicks;
        for (LocalSeconds t = CameraRecording::kStart; t <= last; t += 5)
            clicks.push_back(t);
        clicks.push_back(last);
        clicks.push_back(last + 30);  // past the end: the last key picture
        if (shape.stuckFrom >= 0) {
            clicks.push_back(CameraRecording::kStart + shape.stuckFrom);
            clicks.push_back(CameraRecording::kStart + shape.stuckFrom + 1);
        }
        for (LocalSeconds t : clicks) {
            SCOPED_TRACE("click at " + std::to_string(t - CameraRecording::kStart) + " s");
            const int64_t spot = rec.SpotFor(t);
            ASSERT_GE(spot, 0);
            // The search from the start: the frame it lands on and the
            // frames it leaves behind.
            auto oracle = Open(path);
            oracle->SeekSearchTime(Fields(t));
            const std::vector<StackEntry> behind = Stack(*oracle);
            FrameRecordPtr want(oracle->ReadFrame(READ_NEXT));
            ASSERT_NE(want, nullptr);
            ASSERT_EQ(want->endOfData, 0);
            const int64_t found = Stack(*oracle).back().offset;

            // The search from the spot, as a timeline click places the loader.
            auto l = Open(path);
            ASSERT_TRUE(l->SetFilePosition(spot));
            const int64_t before = l->BytesRead();
            l->SeekSearchTime(Fields(t));
            const int64_t read = l->BytesRead() - before;
            // What it must read: from the spot to the frame found, and back
            // to the first frame at the time where the clock stood still.
            int64_t firstAtTime = found;
            for (size_t i = 0; i < forward.size() && forward[i].offset < firstAtTime; ++i) {
                if (forwardTimes[i] >= t) {
                    firstAtTime = forward[i].offset;
                    break;
                }
            }
            // Where no key frame lies at or after the time, the frames from
            // the spot to the end are read to know it, and back to the last
            // key frame.
            const int64_t end = want->time < t ? rec.size : spot;
            const int64_t must = std::max({spot, found, end}) - std::min({spot, found, firstAtTime});
            EXPECT_LE(read, must + must / 8 + (int64_t(3) << 20))
                << "the search from the spot " << spot << " to " << found << " read " << read << " bytes";

            FrameRecordPtr got(l->ReadFrame(READ_NEXT));
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(Stack(*l).back().offset, found);
            EXPECT_EQ(got->time, want->time);
            EXPECT_EQ(got->pictureType, want->pictureType);
            EXPECT_EQ(got->payloadSize, want->payloadSize);

            // Backwards over the frame found, beside the search from the
            // start: the same frames, newest first, with forward reading's
            // counts, three groups down or to the first frame.
            FreeFrameRecord(l->ReadFrame(READ_PREVIOUS));
            FreeFrameRecord(oracle->ReadFrame(READ_PREVIOUS));
            for (size_t k = behind.size(), steps = 0; k-- > 0 && steps < size_t(3 * shape.keyEvery * 2); ++steps) {
                while (!l->PrepareBackSteps(1)) {
                }
                const std::vector<StackEntry> s = Stack(*l);
                ASSERT_FALSE(s.empty()) << "frame " << k;
                ASSERT_EQ(s.back().offset, behind[k].offset) << "frame " << k;
                ASSERT_EQ(s.back().length, behind[k].length) << "frame " << k;
                ASSERT_EQ(s.back().count, countOf(behind[k].offset)) << "frame " << k;
                FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
                FrameRecordPtr o(oracle->ReadFrame(READ_PREVIOUS));
                ASSERT_NE(r, nullptr);
                ASSERT_NE(o, nullptr);
                ASSERT_EQ(r->endOfData, 0);
                EXPECT_EQ(r->time, o->time);
                EXPECT_EQ(r->mediaKind, o->mediaKind);
                EXPECT_EQ(r->pictureType, o->pictureType);
                EXPECT_EQ(r->payloadSize, o->payloadSize);
                EXPECT_EQ(r->frameRate, s.back().count);
            }
        }
    }
}

// Reading back a piece at a time, as reverse play asks before it reads
// groups back: every call keeps within its piece, from a spot in a
// recording, from one inside a second the camera's clock stood still in
// (its frames run 64 MB past the spot, and the count of that second needs
// them all), and from the end of the recording (reverse play moving on to
// it); the frames and counts are forward reading's.
TEST_P(CameraRecordings, ReadingBackKeepsEachPieceWithinItsBound) {
    TempDir dir;
    const std::vector<Shape> shapes = {
        {"1080p, groups of 2 s", 25, 50, 150000, 60},
        {"a clock that stands still for 18 s (70 MB)", 25, 50, 150000, 50, 20, 18},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string path = dir.File("rec.dat");
        CameraRecording rec(format(), shape, path);
        ASSERT_NO_FATAL_FAILURE(rec.Write());
        std::vector<LocalSeconds> times;
        const std::vector<StackEntry> forward = ReadForwards(path, &times);
        std::vector<int64_t> places = {rec.pictureAt[size_t(shape.fps * 11)], rec.pictureAt[size_t(shape.fps * 45)],
                                       rec.size};
        if (shape.stuckFrom >= 0)
            places.push_back(rec.pictureAt[size_t(shape.fps * (shape.stuckFrom + 1))]);
        for (int64_t place : places) {
            SCOPED_TRACE("from " + std::to_string(place));
            auto l = Open(path);
            ASSERT_TRUE(l->SetFilePosition(place));
            size_t n = 0;
            while (n < forward.size() && forward[n].offset < place)
                ++n;
            int64_t most = 0;
            int calls = 0;
            // Three groups back, a group's key frame asked for at a time.
            for (int group = 0; group < 3 && n > 0; ++group) {
                for (bool ready = false; !ready; ++calls) {
                    ASSERT_LT(calls, 1000);
                    const int64_t before = l->BytesRead();
                    ready = l->PrepareBackSteps(1);
                    most = std::max(most, l->BytesRead() - before);
                }
                for (bool key = false; !key && n > 0;) {
                    const std::vector<StackEntry> s = Stack(*l);
                    ASSERT_FALSE(s.empty());
                    --n;
                    ASSERT_EQ(s.back(), forward[n]) << "frame " << n;
                    FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
                    ASSERT_NE(r, nullptr);
                    ASSERT_EQ(r->endOfData, 0);
                    EXPECT_EQ(r->frameRate, forward[n].count);
                    key = r->mediaKind == MEDIA_KIND_VIDEO && r->pictureType == PICTURE_TYPE_KEY;
                }
            }
            EXPECT_LE(most, CSDCardLoader::kBackStepPiece) << "a call read " << most << " bytes (" << calls << " calls)";
        }
    }
}

// Once reading back is prepared for k key pictures, reverse play reads
// them back and then the video frame before the oldest (only that frame
// tells that the key picture's records were all read) without the loader
// reading further back inside that turn: whole pictures a record, a key
// picture cut into records that are each key-marked, groups of one
// picture, with and without sound.
TEST_P(CameraRecordings, WhatWasPreparedHoldsTheKeyPicturesAndTheFrameBefore) {
    TempDir dir;
    const std::vector<Shape> shapes = {
        {"groups of 2 s", 25, 50, 150000, 20},
        {"groups of 1.5 s, key pictures inside seconds", 30, 45, 60000, 20},
        {"key pictures cut into records, each key-marked", 25, 50, 150000, 20, -1, 0, {}, 3},
        {"groups of one picture cut into records, no sound", 25, 1, 60000, 12, -1, 0, {}, 3, false},
        {"groups of one picture, no sound", 25, 1, 60000, 12, -1, 0, {}, 0, false},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string path = dir.File("rec.dat");
        CameraRecording rec(format(), shape, path);
        ASSERT_NO_FATAL_FAILURE(rec.Write());
        const auto keyUnitStart = [&](int64_t offset) {
            return std::binary_search(rec.keyUnitAt.begin(), rec.keyUnitAt.end(), offset);
        };
        for (int keys : {1, 2, 3}) {
            for (int64_t place : {rec.size, rec.pictureAt[rec.pictureAt.size() / 2]}) {
                SCOPED_TRACE(std::to_string(keys) + " key pictures from " + std::to_string(place));
                auto l = Open(path);
                ASSERT_TRUE(l->SetFilePosition(place));
                for (int calls = 0; !l->PrepareBackSteps(keys); ++calls)
                    ASSERT_LT(calls, 1000);
                const std::vector<StackEntry> prepared = Stack(*l);
                ASSERT_FALSE(prepared.empty());
                int64_t popped = 0;
                const int64_t before = l->BytesRead();
                int found = 0;
                for (size_t n = prepared.size(); n-- > 0;) {
                    FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
                    ASSERT_NE(r, nullptr);
                    ASSERT_EQ(r->endOfData, 0);
                    popped += prepared[n].length;
                    if (r->mediaKind != MEDIA_KIND_VIDEO)
                        continue;
                    if (found == keys)
                        break;  // the frame before the oldest key picture
                    if (keyUnitStart(prepared[n].offset))
                        ++found;
                }
                EXPECT_EQ(found, keys) << "the stack held fewer key pictures than it was prepared for";
                const std::vector<StackEntry> after = Stack(*l);
                if (!after.empty()) {
                    EXPECT_EQ(after.front().offset, prepared.front().offset) << "the loader read further back";
                }
                // Windows of 1 MiB, each over the one before by 64 kB and the
                // frame that did not fit in it.
                EXPECT_LE(l->BytesRead() - before, popped + popped / 4 + (int64_t(1) << 20));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CameraRecordings,
                         ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300"; });

INSTANTIATE_TEST_SUITE_P(Layouts, BackStepReads, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Header176" : "Header300"; });

}  // namespace
