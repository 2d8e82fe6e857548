/*
 * Exercises the SD-card loaders' seek by wall-clock time and their reserve of frame data for
 * reading backwards, with each test run on both header layouts. Recordings are made from frame
 * lists by MakeClip or by hand, written to numbered files in a temporary directory and opened by a
 * fixture. After SeekSearchTime or ReserveFrameData, BackStepCount is checked against a frame
 * index or count. READ_NEXT and READ_PREVIOUS reads then show which frame the loader landed on and
 * what lies behind it. Damage comes from a wrong magic or a total length of 3, shorter than either
 * header. A second fixture repeats seeks across month and year ends in several TZ zones, including
 * the 300-byte layout's time offset.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recording/RecordingFormat.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/RecordingBuilder.h"
#include "support/ScopedTimeZone.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

// Every time built with At falls on 5 March 2024.
LocalSeconds At(int hour, int minute, int second) { return LocalTime(2024, 3, 5, hour, minute, second); }

// A request in struct tm terms, with years since 1900 and months counted from zero, so 124 and 2
// mean March 2024. Day 6 at 00:00:00 is the midnight after the recordings.
std::tm Want(int mday, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Video frames from `from` to `to` (inclusive), fps per second, every
// keyInterval-th frame a key frame; small dummy payloads.
ClipSpec SpanSpec(LocalSeconds from, LocalSeconds to, int fps, int keyInterval) {
    ClipSpec c;
    c.start = from;
    // Both ends are included, so 10:00:00 to 10:59:59 gives 3600 seconds.
    c.seconds = int(to - from + 1);
    c.fps = fps;
    c.keyInterval = keyInterval;
    // Tiny payloads keep an hour of frames small on disk.
    c.dummySize = 8;
    return c;
}
// Its frames.
std::vector<RecFrame> Span(LocalSeconds from, LocalSeconds to, int fps, int keyInterval) {
    return MakeClip(SpanSpec(from, to, fps, keyInterval));
}

std::vector<RecFrame> Join(std::vector<RecFrame> a, const std::vector<RecFrame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only time and payload are set; the 12-byte payload is seeded by the time, so frames of different
// seconds differ in content, and Inter below differs only in clearing key.
RecFrame Key(LocalSeconds t) {
    RecFrame f;
    f.time = t;
    f.payload = DummyPayload(12, uint32_t(t));
    return f;
}
RecFrame Inter(LocalSeconds t) {
    RecFrame f = Key(t);
    f.key = false;
    return f;
}

class SeekReserve : public ::testing::TestWithParam<int> {
protected:
    // Each call writes a freshly numbered file, so several recordings in one test never share a
    // path. It then opens the file with the loader for the layout parameter.
    std::unique_ptr<CSDCardLoader> Open(const std::vector<RecFrame>& frames) {
        const std::string path = dir_.File("rec" + std::to_string(++files_) + ".dat");
        EXPECT_TRUE(WriteRecording(path, GetParam(), frames));
        std::unique_ptr<CSDCardLoader> l;
        if (GetParam() == RECORDING_FORMAT_TOVRA)
            l = std::make_unique<CSDCardLoaderTovra>();
        else
            l = std::make_unique<CSDCardLoaderMirex>();
        EXPECT_TRUE(l->Open(path));
        return l;
    }
    static FrameRecordPtr Read(CSDCardLoader& l, int mode) { return FrameRecordPtr(l.ReadFrame(mode)); }
    bool tovra() const { return GetParam() == RECORDING_FORMAT_TOVRA; }

    TempDir dir_;
    int files_ = 0;
};

TEST_P(SeekReserve, SeekTable) {
    // Two frames a second with keyInterval 2, so the key frame of second s is frame 2 s; 3600
    // seconds give 7200 frames.
    const auto hour = Span(At(10, 0, 0), At(10, 59, 59), 2, 2);        // a key frame every second
    const auto evenSeconds = Span(At(10, 0, 0), At(10, 59, 59), 2, 4);  // every two seconds
    // 10:58:00 to 10:59:20 is 81 seconds and 162 frames. A gap follows, and 11:00:00's key frame
    // is index 162 = 2 * 81.
    const auto acrossTheHour = Join(Span(At(10, 58, 0), At(10, 59, 20), 2, 2), Span(At(11, 0, 0), At(11, 0, 5), 2, 2));
    // Key frames only at indexes 0, 2 and 4, with gaps of seconds to minutes between the frames.
    const std::vector<RecFrame> sparse = {Key(At(10, 20, 0)), Inter(At(10, 20, 40)), Key(At(10, 21, 10)),
                                          Inter(At(10, 21, 20)), Key(At(10, 21, 30))};
    // Both frames of 09:00:00 are inter frames; the key frames sit at indexes 2 and 4.
    const std::vector<RecFrame> interFirst = {Inter(At(9, 0, 0)), Inter(At(9, 0, 0)), Key(At(9, 0, 1)),
                                              Inter(At(9, 0, 1)), Key(At(9, 0, 2))};
    struct Case {
        const char* name;
        const std::vector<RecFrame>* frames;
        std::tm want;
        LocalSeconds found;
        size_t index;  // of the frame found
    };
    // Together the rows show the seek lands on the first key frame at or after the requested time,
    // or on the last key frame when none is that late. Times are compared in full, not by second
    // alone: 10:20:30 finds 10:21:10, even though its second field is smaller.
    const Case cases[] = {
        {"exact second", &hour, Want(5, 10, 20, 30), At(10, 20, 30), 2 * (20 * 60 + 30)},
        {"next even second", &evenSeconds, Want(5, 10, 20, 45), At(10, 20, 46), 2 * (20 * 60 + 46)},
        {"near the end", &hour, Want(5, 10, 59, 30), At(10, 59, 30), 2 * (59 * 60 + 30)},
        {"before the file", &hour, Want(5, 9, 0, 0), At(10, 0, 0), 0},
        {"into the next hour", &acrossTheHour, Want(5, 10, 59, 30), At(11, 0, 0), 2 * 81},
        {"a later minute with a smaller second", &sparse, Want(5, 10, 20, 30), At(10, 21, 10), 2},
        {"day after the file: its last key frame", &hour, Want(6, 0, 0, 0), At(10, 59, 59), 2 * 3599},
        {"no match: the last key frame", &interFirst, Want(6, 0, 0, 0), At(9, 0, 2), 4},
        {"match is an inter frame", &interFirst, Want(5, 9, 0, 0), At(9, 0, 1), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = Open(*c.frames);
        Read(*l, READ_NEXT);  // a seek starts from the first frame wherever the loader is
        l->SeekSearchTime(c.want);
        // BackStepCount after a seek is the number of readable frames before the one found; in
        // these clean files that equals its index.
        EXPECT_EQ(l->BackStepCount(), c.index);
        auto r = Read(*l, READ_NEXT);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->time, c.found);
        EXPECT_EQ(r->pictureType, PICTURE_TYPE_KEY);
        // The first step back is discarded; the second must be frame index - 1, showing the frames
        // behind the seek stay reachable.
        if (c.index > 0) {
            Read(*l, READ_PREVIOUS);
            auto before = Read(*l, READ_PREVIOUS);
            ASSERT_NE(before, nullptr);
            EXPECT_EQ(before->time, (*c.frames)[c.index - 1].time);
        }
    }
}

// Three frames a second with a key frame every second frame put 09:00:01's frames at indexes 3 to
// 5 and its key frame at 4. Stepping back, each record reports as its rate the count of its
// second's frames that lie behind the found one. That gives 1 for frame 3, the only frame of its
// second before frame 4, and 3 for each of 09:00:00's frames.
TEST_P(SeekReserve, SeekCountsTheSecondsItPasses) {
    // Three frames a second, key frames at frames 0, 2, 4, ...: the key
    // frame of 09:00:01 is that second's second frame.
    auto l = Open(Span(At(9, 0, 0), At(9, 0, 5), 3, 2));
    l->SeekSearchTime(Want(5, 9, 0, 1));
    ASSERT_EQ(l->BackStepCount(), 4u);
    auto found = Read(*l, READ_NEXT);
    EXPECT_EQ(found->time, At(9, 0, 1));
    // This step is discarded, so the four reads below give frames 3, 2, 1 and 0.
    Read(*l, READ_PREVIOUS);
    const int wantRates[] = {1, 3, 3, 3};  // 09:00:01 before the found frame, then 09:00:00
    for (int want : wantRates) {
        auto r = Read(*l, READ_PREVIOUS);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->frameRate, want);
    }
}

TEST_P(SeekReserve, SeekAfterABadHeader) {
    auto frames = Span(At(10, 0, 0), At(10, 0, 59), 2, 2);
    // Frame 10 is 10:00:05's first frame; only its magic is wrong, and the frames after it still
    // read.
    frames[10].magic = 0x12345678;
    auto l = Open(frames);
    // The search goes on after the bad frame; a step back from the frame
    // found passes over it.
    l->SeekSearchTime(Want(5, 10, 0, 30));
    // 10:00:30's key frame is index 60, but with frame 10 unreadable only 59 frames lie behind it.
    EXPECT_EQ(l->BackStepCount(), 59u);
    EXPECT_EQ(Read(*l, READ_NEXT)->time, At(10, 0, 30));
    // A match before it is found as usual.
    l->SeekSearchTime(Want(5, 10, 0, 3));
    // 10:00:03 is index 6, before the damage, so the count equals the index.
    EXPECT_EQ(l->BackStepCount(), 6u);
    EXPECT_EQ(Read(*l, READ_NEXT)->time, At(10, 0, 3));

    // Nothing readable after the damage: the last key frame before it.
    for (size_t i = 10; i < frames.size(); ++i)
        frames[i].totalLength = 3;
    // With frames 10 onwards given length 3, nothing after frame 9 reads. The last key frame
    // before the damage is 10:00:04 at index 8, with 8 frames behind it.
    auto cut = Open(frames);
    cut->SeekSearchTime(Want(5, 10, 0, 30));
    EXPECT_EQ(cut->BackStepCount(), 8u);
    EXPECT_EQ(Read(*cut, READ_NEXT)->time, At(10, 0, 4));

    // No frame reads at all: nothing found, the data ends.
    frames[0].magic = 0;
    // Frame 0's zero magic, plus lengths of 3 up to frame 9, leave no readable frame at all.
    for (size_t i = 1; i < 10; ++i)
        frames[i].totalLength = 3;
    auto broken = Open(frames);
    broken->SeekSearchTime(Want(5, 10, 0, 30));
    // Nothing is stacked, and the next read is a record marking the end of the data rather than a
    // null.
    EXPECT_EQ(broken->BackStepCount(), 0u);
    auto r = Read(*broken, READ_NEXT);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->endOfData, 1);
}

TEST_P(SeekReserve, ATimeAtOrAfterTheLastKeyFrameFindsTheLastKeyFrame) {
    // Five frames a second, a key frame at each second's first frame, sound
    // between them; the stretch's end time is 10:00:10 (exclusive).
    ClipSpec c = SpanSpec(At(10, 0, 0), At(10, 0, 9), 5, 5);
    c.audio = true;
    const auto frames = MakeClip(c);
    // Index of the last video key frame; sound records are never candidates even when they share
    // its second.
    size_t lastKey = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (!frames[i].audio && frames[i].key)
            lastKey = i;
    ASSERT_EQ(frames[lastKey].time, At(10, 0, 9));
    // Its own second, the exclusive end, half an hour later and the next day all land on it.
    for (const std::tm& want : {Want(5, 10, 0, 9), Want(5, 10, 0, 10), Want(5, 10, 30, 0), Want(6, 0, 0, 0)}) {
        SCOPED_TRACE(want.tm_min * 60 + want.tm_sec);
        auto l = Open(frames);
        l->SeekSearchTime(want);
        EXPECT_EQ(l->BackStepCount(), lastKey);
        auto r = Read(*l, READ_NEXT);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->time, At(10, 0, 9));
        EXPECT_EQ(r->pictureType, PICTURE_TYPE_KEY);
        EXPECT_EQ(std::vector<uint8_t>(r->payload, r->payload + r->payloadSize), frames[lastKey].payload);
    }

    // Key-frame times that do not read (before 1970): the first key frame.
    const LocalSeconds early = -2 * 86400;
    // Key frames at indexes 1 and 3, both two days before 1970 in local seconds. The seek must
    // pick index 1, the first of them, not the last.
    auto odd = Open({Inter(early), Key(early), Inter(early + 1), Key(early + 1)});
    odd->SeekSearchTime(Want(5, 10, 0, 0));
    EXPECT_EQ(odd->BackStepCount(), 1u);
    auto r = Read(*odd, READ_NEXT);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(r->payload, r->payload + r->payloadSize), Key(early).payload);
}

TEST_P(SeekReserve, ReserveThenReadBackwards) {
    ClipSpec c = SpanSpec(At(12, 0, 0), At(12, 0, 19), 5, 5);
    c.cameraCount = 1;
    c.video = FixturePayloads("mpeg4_176x144.m4v");
    c.codec = REC_VIDEO_MPEG4;
    const auto frames = MakeClip(c);
    ASSERT_EQ(frames.size(), 100u);
    auto l = Open(frames);
    // Reserving from the start stacks all 100 frames (20 seconds at 5 a second). Backward reads
    // then give them last to first, each with rate 5 and the MPEG-4 fixture payload unchanged.
    l->ReserveFrameData();
    EXPECT_EQ(l->BackStepCount(), 100u);
    for (size_t i = frames.size(); i-- > 0;) {
        auto r = Read(*l, READ_PREVIOUS);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->endOfData, 0);
        EXPECT_EQ(r->time, frames[i].time);
        EXPECT_EQ(r->frameRate, 5);
        EXPECT_EQ(std::vector<uint8_t>(r->payload, r->payload + r->payloadSize), frames[i].payload);
    }
    // Every reserved frame has been taken back off.
    EXPECT_EQ(l->BackStepCount(), 0u);
}

TEST_P(SeekReserve, ReserveFromTheCurrentPosition) {
    auto frames = Span(At(12, 0, 0), At(12, 0, 9), 4, 4);
    auto l = Open(frames);
    for (int i = 0; i < 30; ++i)
        Read(*l, READ_NEXT);
    // After 30 forward reads of the 40 frames (10 seconds at 4 a second), the reserve counts the
    // 10 frames 30 to 39, and the first step back gives frame 39.
    l->ReserveFrameData();
    EXPECT_EQ(l->BackStepCount(), 10u);
    EXPECT_EQ(Read(*l, READ_PREVIOUS)->time, frames[39].time);

    // Passes over a bad header to the frames after it.
    frames[25].totalLength = 3;
    // A length of 3 makes frame 25 unreadable. Reserving from the start passes over it and counts
    // the other 39 frames.
    auto skip = Open(frames);
    skip->ReserveFrameData();
    EXPECT_EQ(skip->BackStepCount(), 39u);
    EXPECT_EQ(Read(*skip, READ_PREVIOUS)->time, frames[39].time);

    // Stops where nothing after the damage reads; the frames before it
    // stay reachable.
    for (size_t i = 25; i < frames.size(); ++i)
        frames[i].totalLength = 3;
    // From frame 25 on nothing reads, so the reserve stops at 25 frames, and the first step back
    // gives frame 24.
    auto bad = Open(frames);
    bad->ReserveFrameData();
    EXPECT_EQ(bad->BackStepCount(), 25u);
    EXPECT_EQ(Read(*bad, READ_PREVIOUS)->time, frames[24].time);
}

TEST_P(SeekReserve, ReserveAtTheEndKeepsTheFileAndWhatLiesBehind) {
    // The 176-byte layout gets one second of three frames, and the 300-byte layout an empty file.
    const auto frames = tovra() ? Span(At(12, 0, 0), At(12, 0, 0), 3, 3) : std::vector<RecFrame>{};
    auto l = Open(frames);
    for (;;) {
        auto r = Read(*l, READ_NEXT);
        ASSERT_NE(r, nullptr);
        if (r->endOfData)
            break;
    }
    // Reserving after the data has ended must leave the file open and keep what was read reachable
    // backwards.
    l->ReserveFrameData();
    EXPECT_TRUE(l->m_bOpen);
    auto back = Read(*l, READ_PREVIOUS);
    ASSERT_NE(back, nullptr);
    if (tovra()) {
        EXPECT_EQ(back->endOfData, 0);
        EXPECT_EQ(back->time, frames.back().time);
    } else {
        EXPECT_EQ(back->endOfData, 1);  // an empty file: nothing behind
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SeekReserve, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const auto& info) { return info.param == RECORDING_FORMAT_TOVRA ? "Tovra" : "Mirex"; });

// A recording that runs over the end of a month or a year: every request is
// found by its full date, whatever the PC's zone.
class SeekAcrossDates : public ::testing::TestWithParam<std::tuple<int, const char*>> {
protected:
    int format() const { return std::get<0>(GetParam()); }
    std::unique_ptr<CSDCardLoader> Open(const std::vector<RecFrame>& frames, int32_t timeOffset = 0) {
        const std::string path = dir_.File("rec" + std::to_string(++files_) + ".dat");
        EXPECT_TRUE(WriteRecording(path, format(), frames));
        std::unique_ptr<CSDCardLoader> l;
        if (format() == RECORDING_FORMAT_TOVRA)
            l = std::make_unique<CSDCardLoaderTovra>();
        else
            l = std::make_unique<CSDCardLoaderMirex>();
        EXPECT_TRUE(l->Open(path));
        // The offset the loader adds to each 300-byte frame's time word when it gives the frame's
        // time.
        l->m_nTimeOffset = timeOffset;
        return l;
    }
    // Turns local seconds into the calendar fields that SeekSearchTime takes.
    static std::tm Fields(LocalSeconds t) {
        std::tm tm{};
        SecondsToCalendar(t, &tm);
        return tm;
    }

    // Declared before the other members, so the zone is set before they are built and outlives
    // them.
    ScopedTimeZone zone_{std::get<1>(GetParam())};
    TempDir dir_;
    int files_ = 0;
};

TEST_P(SeekAcrossDates, MonthAndYearEnds) {
    struct Case {
        const char* name;
        LocalSeconds first;  // the recording runs 4 minutes from here, 2 frames a second, a key frame a second
        LocalSeconds want;
        LocalSeconds found;
    };
    // Each recording runs 4 minutes from 23:58:00, so it crosses midnight 120 seconds in.
    const LocalSeconds monthEnd = LocalTime(2013, 10, 31, 23, 58, 0);
    const LocalSeconds yearEnd = LocalTime(2013, 12, 31, 23, 58, 0);
    const LocalSeconds leapDay = LocalTime(2024, 2, 29, 23, 58, 0);
    // Requests before a recording land on its first frame, and requests after it on its last key
    // frame, first + 239 seconds. Requests in between land on the requested second's own key
    // frame, whether that second is before or after midnight.
    const Case cases[] = {
        {"next month", monthEnd, LocalTime(2013, 11, 1, 0, 0, 30), LocalTime(2013, 11, 1, 0, 0, 30)},
        {"next month at midnight", monthEnd, LocalTime(2013, 11, 1, 0, 0, 0), LocalTime(2013, 11, 1, 0, 0, 0)},
        {"last day of the month", monthEnd, LocalTime(2013, 10, 31, 23, 59, 10), LocalTime(2013, 10, 31, 23, 59, 10)},
        {"next year", yearEnd, LocalTime(2014, 1, 1, 0, 1, 5), LocalTime(2014, 1, 1, 0, 1, 5)},
        {"last second of the year", yearEnd, LocalTime(2013, 12, 31, 23, 59, 59), LocalTime(2013, 12, 31, 23, 59, 59)},
        {"after a leap day", leapDay, LocalTime(2024, 3, 1, 0, 0, 1), LocalTime(2024, 3, 1, 0, 0, 1)},
        {"before the file", monthEnd, LocalTime(2013, 10, 31, 12, 0, 0), monthEnd},
        {"a day before the file, later clock", monthEnd, LocalTime(2013, 10, 30, 23, 59, 0), monthEnd},
        {"the month before, same day", yearEnd, LocalTime(2013, 11, 30, 23, 59, 0), yearEnd},
        {"after the file: its last key frame", monthEnd, LocalTime(2013, 11, 1, 0, 2, 1), monthEnd + 239},
        {"a year later, earlier day: the last key frame", yearEnd, LocalTime(2014, 12, 1, 0, 0, 0), yearEnd + 239},
    };
    // The 300-byte layout's frame time is its time word plus the index's
    // offset: the search goes by that time, the one the frames are shown with.
    const int32_t offsets[] = {0, 9 * 3600};
    for (const Case& c : cases) {
        for (int32_t offset : offsets) {
            // The 176-byte layout has no time offset, so it runs only with offset 0.
            if (offset != 0 && format() != RECORDING_FORMAT_MIREX)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", offset " + std::to_string(offset));
            ClipSpec clip;
            clip.start = c.first;
            clip.seconds = 4 * 60;
            clip.fps = 2;
            clip.keyInterval = 2;
            clip.dummySize = 8;
            auto frames = MakeClip(clip);
            // The time word is stored as time minus offset, so adding the offset the loader is
            // given returns f.time.
            for (RecFrame& f : frames)
                f.timeWord = int32_t(f.time - offset);
            auto l = Open(frames, offset);
            l->SeekSearchTime(Fields(c.want));
            // At two frames a second, the found key frame's index is twice its seconds from the
            // start; for example, 30 seconds in gives 60.
            EXPECT_EQ(l->BackStepCount(), size_t(2 * (c.found - c.first)));
            FrameRecordPtr r(l->ReadFrame(READ_NEXT));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->time, c.found);
            EXPECT_EQ(r->pictureType, PICTURE_TYPE_KEY);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndZones, SeekAcrossDates,
                         ::testing::Combine(::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                                            ::testing::ValuesIn(kTestZones)),
                         [](const auto& info) {
                             // Parameter names may hold only letters, digits and underscores, so a
                             // zone such as KST-9 becomes KST_9 behind the layout prefix.
                             std::string zone = std::get<1>(info.param);
                             for (char& ch : zone)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return std::string(std::get<0>(info.param) == RECORDING_FORMAT_TOVRA ? "Tovra_" : "Mirex_") +
                                    zone;
                         });

}  // namespace
