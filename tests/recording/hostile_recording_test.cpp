// Damaged and hostile recording files end the data in the direction read;
// nothing hangs, overflows or hands out bytes that are not in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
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

// What a loader hands out in each direction, for checking against the
// frames written: each record's frame index (by its payload), -1 for a
// record that is no written frame.
struct Reading {
    std::vector<int> indexes;
    int32_t largest = 0;  // largest payload handed out
};

class Recording {
public:
    Recording(int format, std::vector<RecFrame> frames) : format_(format), frames_(std::move(frames)) {
        for (size_t i = 0; i < frames_.size(); ++i) {
            largest_ = std::max(largest_, int32_t(frames_[i].payload.size()));
            byTime_.emplace(frames_[i].time, int(i));
        }
    }
    int format() const { return format_; }
    const std::vector<RecFrame>& frames() const { return frames_; }
    int32_t largest() const { return largest_; }

    // -1 when r carries no written frame.
    int IndexOf(const FrameRecord& r) const {
        const auto [from, to] = byTime_.equal_range(r.time);
        for (auto it = from; it != to; ++it) {
            const RecFrame& f = frames_[size_t(it->second)];
            if (size_t(r.payloadSize) == f.payload.size() && std::equal(f.payload.begin(), f.payload.end(), r.payload))
                return it->second;
        }
        return -1;
    }
    void Note(const FrameRecord& r, Reading* out) const {
        out->indexes.push_back(IndexOf(r));
        out->largest = std::max(out->largest, r.payloadSize);
    }
    // READ_NEXT to the end, then READ_PREVIOUS back to the start (the
    // 300-byte layout gives its last frame again as the end).
    void ForwardsAndBack(const std::string& path, Reading* forwards, Reading* backwards) const {
        auto l = NewLoader(format_);
        ASSERT_TRUE(l->Open(path));
        for (size_t n = 0; n <= 2 * frames_.size() + 1; ++n) {
            FrameRecordPtr r(l->ReadFrame(READ_NEXT));
            if (!r || r->endOfData) {
                if (r && r->payload)
                    Note(*r, backwards);
                break;
            }
            Note(*r, forwards);
        }
        ReadBack(*l, backwards);
    }
    // Reverse play from the end of the recording.
    void Reserved(const std::string& path, Reading* backwards) const {
        auto l = NewLoader(format_);
        ASSERT_TRUE(l->Open(path));
        l->ReserveFrameData();
        ReadBack(*l, backwards);
    }
    // The frame a time search for t lands on, -1 when none or no written one.
    int Search(const std::string& path, LocalSeconds t, int32_t* payloadSize) const {
        auto l = NewLoader(format_);
        if (!l->Open(path))
            return -2;
        std::tm want{};
        SecondsToCalendar(t, &want);
        l->SeekSearchTime(want);
        FrameRecordPtr r(l->ReadFrame(READ_NEXT));
        if (!r || r->endOfData)
            return -1;
        *payloadSize = r->payloadSize;
        return IndexOf(*r);
    }

private:
    void ReadBack(CSDCardLoader& l, Reading* backwards) const {
        for (size_t n = 0; n <= 2 * frames_.size() + 1; ++n) {
            FrameRecordPtr r(l.ReadFrame(READ_PREVIOUS));
            if (!r || r->endOfData)
                break;
            Note(*r, backwards);
        }
    }

    int format_;
    std::vector<RecFrame> frames_;
    std::multimap<LocalSeconds, int> byTime_;
    int32_t largest_ = 0;
};

// Every intact frame is among the records, in file order; besides them at
// most `extra` records of damaged frames, none larger than the largest frame.
void ExpectIntact(const Reading& got, const std::vector<int>& intact, size_t extra, int32_t largest,
                  const char* how) {
    SCOPED_TRACE(how);
    std::vector<int> read;
    for (int i : got.indexes)
        if (i >= 0)
            read.push_back(i);
    EXPECT_EQ(read, intact);
    EXPECT_LE(got.indexes.size() - read.size(), extra);
    EXPECT_LE(got.largest, largest);
}

std::vector<int> Reversed(std::vector<int> v) {
    std::reverse(v.begin(), v.end());
    return v;
}

// What telling a file's layout may read: the file once, with the few
// headers at its start read on their own and a sixteenth more for pieces
// that overlap.
void ExpectAboutOneRead(int64_t bytesRead, int64_t fileSize) {
    EXPECT_LE(bytesRead, fileSize + fileSize / 16 + 1024)
        << "layout detection read " << bytesRead << " bytes of a " << fileSize << "-byte file, "
        << double(bytesRead) / double(std::max<int64_t>(fileSize, 1)) << " times over";
}

// Reads a damaged recording every way a user can: with the loader of the
// layout its start shows, forwards, backwards, reverse play from its end, and
// a time search for each intact key frame.
void ExpectEveryIntactFrameRead(const Recording& rec, const std::vector<uint8_t>& bytes,
                                const std::vector<int>& intact, size_t extra, const std::string& path) {
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    // The panel picks the loader by what the file's start looks like, and
    // telling it reads each byte of the file about once.
    int64_t detectBytes = 0;
    ASSERT_EQ(DetectFileFormat(path, &detectBytes), rec.format());
    ExpectAboutOneRead(detectBytes, int64_t(bytes.size()));
    Reading forwards, backwards, reserved;
    rec.ForwardsAndBack(path, &forwards, &backwards);
    rec.Reserved(path, &reserved);
    ExpectIntact(forwards, intact, extra, rec.largest(), "forwards");
    ExpectIntact(backwards, Reversed(intact), extra, rec.largest(), "backwards");
    ExpectIntact(reserved, Reversed(intact), extra, rec.largest(), "reverse play");
    for (int i : intact) {
        const RecFrame& f = rec.frames()[size_t(i)];
        if (f.audio || !f.key)
            continue;
        int32_t size = 0;
        EXPECT_EQ(rec.Search(path, f.time, &size), i) << "time search for frame " << i;
        EXPECT_LE(size, rec.largest());
    }
}

// Frames as a camera writes them: two pictures a second (a key frame and an
// inter frame), a sound record after each.
std::vector<RecFrame> CameraFrames(int seconds, size_t pictureBytes) {
    ClipSpec c;
    c.start = LocalTime(2024, 3, 5, 10, 0, 0);
    c.seconds = seconds;
    c.fps = 2;
    c.keyInterval = 2;
    c.audio = true;
    c.audioPerSecond = 2;
    c.dummySize = pictureBytes;
    return MakeClip(c);
}

// One damaged frame at the start, in the middle or at the end: the frames
// around it are all read, and the damage never becomes a frame that swallows
// others.
TEST_P(Hostile, OneDamagedFrameLosesNoOther) {
    const int format = GetParam();
    const int64_t headerSize = format == RECORDING_FORMAT_TOVRA ? TOVRA_HEADER_SIZE : MIREX_HEADER_SIZE;
    const std::vector<RecFrame> clean = CameraFrames(8, 1200);
    const size_t n = clean.size();
    const Recording rec(format, clean);
    const std::vector<uint8_t> junk = DummyPayload(512, 99);

    struct Kind {
        const char* name;
        // Changes frame k's description; left: bytes from its start to the
        // file's end, own: its length, next: the next frame's length (0 at the end).
        std::function<void(RecFrame&, int64_t left, int64_t own, int64_t next)> frame;
        // Changes the file's bytes; at: where frame k begins, own: its length.
        std::function<void(std::vector<uint8_t>&, int64_t at, int64_t own)> bytes;
        bool intact = false;     // frame k stays intact (the damage lies before it)
        bool mayRead = false;    // frame k may be handed out, cut to its length
    };
    const auto put = [](std::vector<uint8_t>& b, int64_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            b[size_t(at + i)] = uint8_t(uint32_t(v) >> (8 * i));
    };
    const Kind kinds[] = {
        {"length too long, within the file",
         [](RecFrame& f, int64_t left, int64_t own, int64_t) { f.totalLength = int32_t(own + std::max<int64_t>((left - own) / 2, 1000)); },
         nullptr},
        {"length covering the next frame too",
         [](RecFrame& f, int64_t, int64_t own, int64_t next) { f.totalLength = int32_t(own + (next > 0 ? next : 1000)); },
         nullptr},
        {"length too short", [](RecFrame& f, int64_t, int64_t own, int64_t) { f.totalLength = int32_t(own - 100); },
         nullptr, false, true},
        {"huge length", [](RecFrame& f, int64_t, int64_t, int64_t) { f.totalLength = 0x7FFFFFFF; }, nullptr},
        {"zero length", [](RecFrame& f, int64_t, int64_t, int64_t) { f.totalLength = 0; }, nullptr},
        {"bad marker", [](RecFrame& f, int64_t, int64_t, int64_t) { f.magic = FRAME_MAGIC ^ 0x100; }, nullptr},
        {"minute out of range", nullptr,
         [&](std::vector<uint8_t>& b, int64_t at, int64_t) { put(b, at + (format == RECORDING_FORMAT_TOVRA ? 8 : 184), 75); }},
        {"day out of range", nullptr,
         [&](std::vector<uint8_t>& b, int64_t at, int64_t) { put(b, at + (format == RECORDING_FORMAT_TOVRA ? 16 : 192), 0); }},
        {"junk inside the frame", nullptr,
         [&](std::vector<uint8_t>& b, int64_t at, int64_t own) {
             b.insert(b.begin() + (at + headerSize + (own - headerSize) / 2), junk.begin(), junk.end());
         },
         false, true},
        {"junk before the frame", nullptr,
         [&](std::vector<uint8_t>& b, int64_t at, int64_t) { b.insert(b.begin() + at, junk.begin(), junk.end()); },
         true},
    };
    // The first frame, a picture in the middle, the last picture and the
    // last frame (its sound record).
    const size_t positions[] = {0, n / 2, n - 2, n - 1};
    ASSERT_FALSE(clean[n / 2].audio);
    ASSERT_FALSE(clean[n - 2].audio);

    TempDir dir;
    const std::vector<int64_t> offsets = FrameOffsets(format, clean);
    const int64_t fileSize = int64_t(BuildRecording(format, clean).size());
    for (const Kind& kind : kinds) {
        for (size_t k : positions) {
            SCOPED_TRACE(std::string(kind.name) + ", frame " + std::to_string(k));
            std::vector<RecFrame> frames = clean;
            const int64_t own = (k + 1 < n ? offsets[k + 1] : fileSize) - offsets[k];
            const int64_t next = k + 2 < n ? offsets[k + 2] - offsets[k + 1] : (k + 1 < n ? fileSize - offsets[k + 1] : 0);
            if (kind.frame)
                kind.frame(frames[k], fileSize - offsets[k], own, next);
            std::vector<uint8_t> bytes = BuildRecording(format, frames);
            if (kind.bytes)
                kind.bytes(bytes, offsets[k], own);
            std::vector<int> intact;
            for (size_t i = 0; i < n; ++i)
                if (i != k || kind.intact)
                    intact.push_back(int(i));
            ExpectEveryIntactFrameRead(rec, bytes, intact, kind.mayRead ? 1 : 0, dir.File("damaged.dat"));
        }
    }
}

// Junk written into a recording every few kilobytes, into frames and
// between them: every frame it does not fall into is read.
TEST_P(Hostile, JunkEveryFewKilobytes) {
    const int format = GetParam();
    const std::vector<RecFrame> frames = CameraFrames(40, 2500);
    const Recording rec(format, frames);
    const std::vector<uint8_t> clean = BuildRecording(format, frames);
    const std::vector<int64_t> offsets = FrameOffsets(format, frames);
    std::vector<int64_t> cuts;  // where junk goes, in the clean file's bytes
    for (int64_t at = 7000; at < int64_t(clean.size()); at += 10000)
        cuts.push_back(at);
    const auto frameAfter = [&](int64_t at) {
        size_t i = size_t(std::upper_bound(offsets.begin(), offsets.end(), at) - offsets.begin());
        while (frames[i].audio)
            ++i;
        return i;
    };
    // One cut right at a frame's start: junk between two frames.
    cuts[3] = offsets[frameAfter(cuts[3])];
    // One inside a picture's header, after its time fields, so that the
    // junk's bytes give it a length within the file.
    const bool tovra = format == RECORDING_FORMAT_TOVRA;
    const int64_t split = tovra ? 100 : 200, lengthAt = tovra ? 124 : 252;
    cuts[5] = offsets[frameAfter(cuts[5])] + split;
    std::vector<uint8_t> bytes;
    int64_t from = 0;
    for (size_t c = 0; c < cuts.size(); ++c) {
        bytes.insert(bytes.end(), clean.begin() + from, clean.begin() + cuts[c]);
        std::vector<uint8_t> junk = DummyPayload(512, 1000 + uint32_t(c));
        if (c == 5) {
            const uint32_t length = uint32_t(clean.size() - size_t(cuts[c])) / 2;
            for (int i = 0; i < 4; ++i)
                junk[size_t(lengthAt - split + i)] = uint8_t(length >> (8 * i));
        }
        bytes.insert(bytes.end(), junk.begin(), junk.end());
        from = cuts[c];
    }
    bytes.insert(bytes.end(), clean.begin() + from, clean.end());

    std::vector<int> intact;
    size_t damaged = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int64_t end = i + 1 < frames.size() ? offsets[i + 1] : int64_t(clean.size());
        const bool hit = std::any_of(cuts.begin(), cuts.end(), [&](int64_t c) { return c > offsets[i] && c < end; });
        if (hit)
            ++damaged;
        else
            intact.push_back(int(i));
    }
    ASSERT_GT(damaged, 20u);
    TempDir dir;
    ExpectEveryIntactFrameRead(rec, bytes, intact, damaged, dir.File("junk.dat"));
}

// A run of damage of any length in a recording as cameras write it (a
// minute of ten pictures a second, a key picture a second, two sound
// records a second): a failed erase block or a write cut short by a power
// loss leaves megabytes of zeros or of old bytes.
struct Run {
    const char* name;
    enum Kind { kZeros, kRandom, kOtherRecording, kCutShort } kind;
    int64_t bytes = 0;  // the run's length
    enum Where { kInsidePicture, kAtStart, kAfterEnd } where = kInsidePicture;
};

void PrintTo(const Run& run, std::ostream* os) { *os << run.name; }

const Run kRuns[] = {
    {"Zeros4K", Run::kZeros, 4 << 10},
    {"Zeros64K", Run::kZeros, 64 << 10},
    {"Zeros1M", Run::kZeros, 1 << 20},
    {"Random7M", Run::kRandom, 7 << 20},
    {"Zeros9M", Run::kZeros, 9 << 20},
    {"Random9M", Run::kRandom, 9 << 20},
    {"Zeros20M", Run::kZeros, 20 << 20},
    {"Random20M", Run::kRandom, 20 << 20},
    {"Zeros9MAtTheStart", Run::kZeros, 9 << 20, Run::kAtStart},
    {"Random9MAtTheStart", Run::kRandom, 9 << 20, Run::kAtStart},
    {"Random20MAfterTheEnd", Run::kRandom, 20 << 20, Run::kAfterEnd},
    {"AnotherRecordingPastedIn", Run::kOtherRecording},
    {"CutShortAtEverySixteenth", Run::kCutShort},
};

std::vector<RecFrame> TenPicturesASecond(LocalSeconds start, int seconds) {
    ClipSpec c;
    c.start = start;
    c.seconds = seconds;
    c.fps = 10;
    c.keyInterval = 10;
    c.audio = true;
    c.audioPerSecond = 2;
    c.dummySize = 3000;
    return MakeClip(c);
}

// From the frame that a time search finds for each second of the recording:
// backwards to the start and forwards to the end, every intact frame in
// order and at most `extra` others.
void ExpectEverySecondReadBothWays(const Recording& rec, const std::string& path, const std::vector<int>& intact,
                                   size_t extra) {
    const std::vector<RecFrame>& frames = rec.frames();
    std::vector<int> keys;
    for (int i : intact)
        if (!frames[size_t(i)].audio && frames[size_t(i)].key)
            keys.push_back(i);
    ASSERT_FALSE(keys.empty());
    auto l = NewLoader(rec.format());
    ASSERT_TRUE(l->Open(path));
    const auto sweep = [&](int mode, Reading* out) {
        for (size_t n = 0; n <= 2 * frames.size() + 1; ++n) {
            FrameRecordPtr r(l->ReadFrame(mode));
            if (!r || r->endOfData)
                break;
            rec.Note(*r, out);
        }
    };
    for (LocalSeconds s = frames.front().time; s <= frames.back().time; ++s) {
        SCOPED_TRACE("second " + std::to_string(s - frames.front().time));
        // The first intact key picture at or after s; past the last one, the last.
        int want = keys.back();
        for (int k : keys) {
            if (frames[size_t(k)].time >= s) {
                want = k;
                break;
            }
        }
        const auto at = std::find(intact.begin(), intact.end(), want);
        std::tm t{};
        SecondsToCalendar(s, &t);
        Reading backwards, forwards;
        l->SeekSearchTime(t);
        sweep(READ_PREVIOUS, &backwards);
        ExpectIntact(backwards, Reversed(std::vector<int>(intact.begin(), at)), extra, rec.largest(),
                     "backwards from the frame found");
        l->SeekSearchTime(t);
        sweep(READ_NEXT, &forwards);
        ExpectIntact(forwards, std::vector<int>(at, intact.end()), extra, rec.largest(),
                     "forwards from the frame found");
        ASSERT_FALSE(forwards.indexes.empty());
        EXPECT_EQ(forwards.indexes.front(), want);
        if (::testing::Test::HasFailure())
            return;
    }
}

class LongRun : public ::testing::TestWithParam<std::tuple<int, Run>> {};

TEST_P(LongRun, EveryIntactFrameIsReadEveryWay) {
    const auto [format, run] = GetParam();
    const int64_t headerSize = format == RECORDING_FORMAT_TOVRA ? TOVRA_HEADER_SIZE : MIREX_HEADER_SIZE;
    const std::vector<RecFrame> frames = TenPicturesASecond(LocalTime(2024, 3, 5, 10, 0, 0), 60);
    ASSERT_EQ(frames.size(), 720u);
    const Recording rec(format, frames);
    const std::vector<uint8_t> clean = BuildRecording(format, frames);
    const std::vector<int64_t> offsets = FrameOffsets(format, frames);
    TempDir dir;
    const std::string path = dir.File("run.dat");

    if (run.kind == Run::kCutShort) {
        for (int k = 1; k < 16; ++k) {
            SCOPED_TRACE("cut at " + std::to_string(k) + "/16");
            const int64_t cut = int64_t(clean.size()) * k / 16;
            std::vector<int> intact;
            for (size_t i = 0; i < frames.size(); ++i)
                if ((i + 1 < frames.size() ? offsets[i + 1] : int64_t(clean.size())) <= cut)
                    intact.push_back(int(i));
            const std::vector<uint8_t> bytes(clean.begin(), clean.begin() + cut);
            ExpectEveryIntactFrameRead(rec, bytes, intact, 0, path);
            if (k % 4 == 0 || k == 15)  // a few cuts suffice for the sweeps from every second
                ExpectEverySecondReadBothWays(rec, path, intact, 0);
            if (HasFailure())
                return;
        }
        return;
    }

    // The fourth picture of second 30 holds the run in the middle of its
    // payload: it is the one frame lost (or handed out as it says).
    size_t hit = 30 * 12;  // the second's first picture
    for (int pictures = 1; pictures < 4;)
        if (!frames[++hit].audio)
            ++pictures;
    ASSERT_FALSE(frames[hit].key);
    std::vector<uint8_t> runBytes;
    size_t extra = 1;
    if (run.kind == Run::kZeros) {
        runBytes.assign(size_t(run.bytes), 0);
    } else if (run.kind == Run::kRandom) {
        runBytes = DummyPayload(size_t(run.bytes), 4242);
    } else {
        // Ten seconds recorded the day before.
        const std::vector<RecFrame> other = TenPicturesASecond(LocalTime(2024, 3, 4, 9, 0, 0), 10);
        runBytes = BuildRecording(format, other);
        extra += other.size();
    }
    int64_t at = offsets[hit] + headerSize + int64_t(frames[hit].payload.size()) / 2;
    std::vector<int> intact;
    for (size_t i = 0; i < frames.size(); ++i)
        if (i != hit || run.where != Run::kInsidePicture)
            intact.push_back(int(i));
    if (run.where != Run::kInsidePicture) {
        at = run.where == Run::kAtStart ? 0 : int64_t(clean.size());
        extra = 0;
    }
    std::vector<uint8_t> bytes = clean;
    bytes.insert(bytes.begin() + at, runBytes.begin(), runBytes.end());
    ExpectEveryIntactFrameRead(rec, bytes, intact, extra, path);
    if (HasFailure())
        return;
    ExpectEverySecondReadBothWays(rec, path, intact, extra);
}

// 32 MB of junk ahead of a recording, as a failed erase block at the start
// of a card leaves it: a run of frame markers (every four bytes a place
// where a header could begin), zeros or random bytes. The layout is told in
// about one read of the file, whatever the junk, and the loader of that
// layout plays the recording: forwards to its end, back to its start,
// reverse play from its end and a time search into it.
struct StartJunk {
    const char* name;
    enum Kind { kMarkers, kZeros, kRandom } kind;
};

void PrintTo(const StartJunk& junk, std::ostream* os) { *os << junk.name; }

class JunkAtTheStart : public ::testing::TestWithParam<std::tuple<int, StartJunk>> {};

TEST_P(JunkAtTheStart, LayoutIsToldInAboutOneRead) {
    const auto [format, junk] = GetParam();
    const std::vector<RecFrame> frames = TenPicturesASecond(LocalTime(2024, 3, 5, 10, 0, 0), 20);
    const Recording rec(format, frames);
    std::vector<uint8_t> bytes;
    constexpr size_t kJunk = 32 << 20;
    if (junk.kind == StartJunk::kMarkers) {
        bytes.resize(kJunk);
        for (size_t i = 0; i < kJunk; i += 4)
            for (int k = 0; k < 4; ++k)
                bytes[i + size_t(k)] = uint8_t(FRAME_MAGIC >> (8 * k));
    } else if (junk.kind == StartJunk::kZeros) {
        bytes.assign(kJunk, 0);
    } else {
        bytes = DummyPayload(kJunk, 4343);
    }
    const std::vector<uint8_t> clip = BuildRecording(format, frames);
    bytes.insert(bytes.end(), clip.begin(), clip.end());
    TempDir dir;
    const std::string path = dir.File("junk_first.dat");
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    int64_t detectBytes = 0;
    ASSERT_EQ(DetectFileFormat(path, &detectBytes), format);
    ExpectAboutOneRead(detectBytes, int64_t(bytes.size()));

    std::vector<int> all(frames.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    Reading forwards, backwards, reserved;
    rec.ForwardsAndBack(path, &forwards, &backwards);
    rec.Reserved(path, &reserved);
    ExpectIntact(forwards, all, 0, rec.largest(), "forwards");
    ExpectIntact(backwards, Reversed(all), 0, rec.largest(), "backwards");
    ExpectIntact(reserved, Reversed(all), 0, rec.largest(), "reverse play");
    const int middle = 10 * 12;  // the key picture of second 10
    ASSERT_TRUE(frames[size_t(middle)].key && !frames[size_t(middle)].audio);
    int32_t size = 0;
    EXPECT_EQ(rec.Search(path, frames[size_t(middle)].time, &size), middle);
}

const StartJunk kStartJunk[] = {
    {"Markers32M", StartJunk::kMarkers},
    {"Zeros32M", StartJunk::kZeros},
    {"Random32M", StartJunk::kRandom},
};

INSTANTIATE_TEST_SUITE_P(
    Layouts, JunkAtTheStart,
    ::testing::Combine(::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                       ::testing::ValuesIn(kStartJunk)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == RECORDING_FORMAT_TOVRA ? "Tovra" : "Mirex") + "_" +
               std::get<1>(info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(
    Layouts, LongRun,
    ::testing::Combine(::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX), ::testing::ValuesIn(kRuns)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == RECORDING_FORMAT_TOVRA ? "Tovra" : "Mirex") + "_" +
               std::get<1>(info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(Layouts, Hostile, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Tovra" : "Mirex"; });

}  // namespace
