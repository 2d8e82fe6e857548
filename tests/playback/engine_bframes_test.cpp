// H.264 as cameras write it, through the engine on the real library: streams
// with B-frames (pictures shown in another order than their frames are
// written), open groups, interlaced pictures, several slices a picture, an
// SEI in every picture and a picture size that changes, each cut into
// records as recorders cut them (whole access units, parameter sets apart,
// every NAL unit a record of its own with the first or every record of a key
// picture key-marked), a sound record after every picture, in both header
// layouts. Along every road a user takes, every picture shown is compared
// with libavcodec's own picture of the same records fed one a packet, in
// display order, and the time over it is that of its own record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "media/MediaObject.h"
#include "playback/Lumivo.h"
#include "playback/MediaApi.h"
#include "platform/Clock.h"
#include "platform/qt/SoftDraw.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/FakeFrameSource.h"
#include "support/ForwardingMediaApi.h"
#include "support/FakeVideoWindow.h"
#include "support/H264Reference.h"
#include "support/RecordingBuilder.h"
#include "support/SnapshotPerDrawApi.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kW = 352, kH = 240;
// Five pictures a second in groups of ten: a group spans two seconds, so a
// picture shown before or after its frame's neighbours in the file has a
// time of its own.
constexpr int kFps = 5;

using Frames = std::vector<std::vector<uint8_t>>;

// libavcodec's pictures in display order (one thread, drained at the end),
// each as the library shows it (its snapshot), with the record it came from.
struct Reference {
    std::vector<std::vector<BYTE>> snapshots;
    std::vector<int> record;
};

std::vector<BYTE> KeptPlanes(const ReferencePicture& r) {
    // Kept as the library keeps H.264 pictures: Y, V, U.
    std::vector<BYTE> p = r.y;
    p.insert(p.end(), r.v.begin(), r.v.end());
    p.insert(p.end(), r.u.begin(), r.u.end());
    return p;
}

Reference ReferencePictures(const std::vector<ReferencePicture>& pictures) {
    Reference ref;
    FakeVideoWindow window(kW, kH);
    const HMEDIA m = MediaCreate(&window, &window);
    MediaSetDrawFromMemory(m, 1);
    MediaSetDisplayRect(m, RECT{0, 0, kW, kH});
    for (const ReferencePicture& r : pictures) {
        const std::vector<BYTE> p = KeptPlanes(r);
        EXPECT_EQ(MediaDrawKeptVideo(m, p.data(), int(p.size()), r.w, r.h, VIDEO_CODEC_H264), MEDIA_OK);
        BYTE* bmp = nullptr;
        EXPECT_EQ(MediaGetSnapshot(m, &bmp), 1);
        ref.snapshots.push_back(TakeSnapshotImage(bmp));
        ref.record.push_back(r.unit);
    }
    MediaDestroy(m);
    return ref;
}

std::unique_ptr<CSDCardLoader> MakeLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

enum class Road {
    Play,
    SlowPlay,
    FastPlay,
    FastPlay8,
    Reverse,
    SlowReverse,
    FastReverse,
    NextFrame,
    PreviousFrame,
    // Search, an event or a timeline click at each key picture after the
    // first: the loader stands at its first record, and the picture shown
    // is the key picture.
    FirstAfterSearch,
    // Next Frame from the first picture to two past the second group's key
    // picture, then Previous Frame back to the first.
    TurnAround,
    // The speed changed while playing, 1x -> 2x -> 4x -> 1x -> 1/2 -> 1/4,
    // backwards from the end and forwards from the start of a recording of
    // the stream repeated.
    ReverseSpeeds,
    PlaySpeeds,
    // Fast reverse made faster from 2x, then slowed back to 4x.
    ReverseFaster,
};
constexpr Road kAllRoads[] = {Road::Play,        Road::SlowPlay,    Road::FastPlay,     Road::FastPlay8,
                              Road::Reverse,     Road::SlowReverse, Road::FastReverse,
                              Road::NextFrame,   Road::PreviousFrame, Road::FirstAfterSearch,
                              Road::TurnAround};

const char* RoadName(Road r) {
    switch (r) {
    case Road::Play: return "play 1x";
    case Road::SlowPlay: return "play 1/2x";
    case Road::FastPlay: return "fast play 4x";
    case Road::FastPlay8: return "fast play 8x";
    case Road::Reverse: return "reverse 1x";
    case Road::SlowReverse: return "reverse 1/2x";
    case Road::FastReverse: return "fast reverse 2x";
    case Road::NextFrame: return "Next Frame";
    case Road::PreviousFrame: return "Previous Frame";
    case Road::FirstAfterSearch: return "first picture after a search";
    case Road::TurnAround: return "Next Frame past a group's start, then Previous Frame";
    case Road::ReverseSpeeds: return "reverse, speed changed 1x 2x 4x 1x 1/2x 1/4x";
    case Road::PlaySpeeds: return "play, speed changed 1x 2x 4x 1x 1/2x 1/4x";
    case Road::ReverseFaster: return "reverse, speed changed 2x 4x 8x 4x";
    }
    return "";
}

bool Backwards(Road r) {
    return r == Road::Reverse || r == Road::SlowReverse || r == Road::FastReverse || r == Road::PreviousFrame ||
           r == Road::ReverseSpeeds || r == Road::ReverseFaster;
}

int SpeedIndex(Road r) {
    switch (r) {
    case Road::SlowPlay:
    case Road::SlowReverse: return 8;  // 1/2x
    case Road::FastPlay: return 2;     // 4x: key pictures, a frame passed over each step
    case Road::FastPlay8: return 3;    // 8x: three passed over
    case Road::FastReverse: return 1;  // 2x: key pictures
    default: return 0;
    }
}

struct Shown {
    std::vector<std::vector<BYTE>> snapshots;
    std::vector<LocalSeconds> times;      // of the picture on screen after each draw
    std::vector<LocalSeconds> textTimes;  // the text line's, likewise
    std::vector<BYTE> capture;            // the snapshot taken at the end
    bool ended = false;
    std::vector<size_t> perPress;  // single steps: the pictures each press showed
};

// Plays the recording along the road until it ends: forwards from its first
// frame, backwards from its last (as the panel opens a recording for
// reverse); a single Next Frame after a search that found the time of a key
// picture (seekTo >= 0).
Shown Follow(const std::string& path, int format, Road road, lumivo::ManualClock& clock, LocalSeconds seekTo = -1,
             size_t turnAfter = 0, int64_t reverseBound = 0) {
    Shown out;
    EXPECT_TRUE(ResetRenderSlotsForTest());
    auto loader = MakeLoader(format);
    EXPECT_TRUE(loader->Open(path));
    bool backwards = Backwards(road);
    if (backwards)
        loader->ReserveFrameData();
    if (seekTo >= 0) {
        std::tm t{};
        SecondsToCalendar(seekTo, &t);
        loader->SeekSearchTime(t);
    }
    SnapshotPerDrawApi api;
    FakeVideoWindow window(kW, kH);
    CLumivo engine(&window, MakeFrameSource(loader.get()), api);
    engine.SetOpenRecording(path);
    engine.SetReverseBound(reverseBound);
    engine.SetSpeedIndex(SpeedIndex(road));
    const bool once = road == Road::FirstAfterSearch;
    for (int turn = 0; turn < 6000 && !engine.IsEndOfFile(); ++turn) {
        if (road == Road::TurnAround)
            backwards = api.snapshots.size() >= turnAfter;
        switch (road) {
        case Road::Play:
        case Road::SlowPlay:
        case Road::FastPlay:
        case Road::FastPlay8: engine.SetPlayState(PLAY_STATE_PLAY); break;
        case Road::NextFrame:
        case Road::FirstAfterSearch: engine.SetPlayState(PLAY_STATE_STEP_FORWARD); break;
        case Road::Reverse:
        case Road::SlowReverse:
        case Road::FastReverse: engine.SetPlayState(PLAY_STATE_REVERSE); break;
        case Road::TurnAround:
            if (!backwards) {
                engine.SetPlayState(PLAY_STATE_STEP_FORWARD);
                out.perPress.push_back(0);
                break;
            }
            [[fallthrough]];
        case Road::PreviousFrame:
            // A press is taken in the turns up to the one that draws its picture.
            if (engine.GetPlayState() != PLAY_STATE_STEP_BACKWARD) {
                engine.SetPlayState(PLAY_STATE_STEP_BACKWARD);
                out.perPress.push_back(0);
            }
            break;
        case Road::ReverseSpeeds:
        case Road::PlaySpeeds:
        case Road::ReverseFaster: break;  // followed with their speed changes elsewhere
        }
        if (road == Road::NextFrame)
            out.perPress.push_back(0);
        clock.Advance(backwards ? 9 : 500);
        const size_t before = api.snapshots.size();
        if (backwards)
            engine.ReverseRender();
        else
            engine.ForwardRender();
        engine.FinishStep();
        for (size_t i = before; i < api.snapshots.size(); ++i) {
            out.times.push_back(engine.GetPictureTime());
            out.textTimes.push_back(engine.GetLastFrameTime());
        }
        if (!out.perPress.empty())
            out.perPress.back() += api.snapshots.size() - before;
        if (once)
            break;
    }
    out.ended = engine.IsEndOfFile();
    out.snapshots = std::move(api.snapshots);
    BYTE* bmp = nullptr;
    if (engine.GrabPicture(nullptr, &bmp, nullptr) == 1)
        out.capture = TakeSnapshotImage(bmp);
    return out;
}

// A stream of tests/data and what it holds.
struct Stream {
    const char* file;
    const char* what;
    // Every frame coded as two fields, each its own access unit: a frame's
    // two are one picture.
    bool fields = false;
};

// The stream's pictures: its access units, of a field-coded stream two a frame.
Frames PictureUnits(const Stream& stream) {
    const Frames aus = FixturePayloads(stream.file);
    return stream.fields ? JoinFieldPairs(aus) : aus;
}

const Stream kNoBFrames{"h264_352x240.h264", "no B-frames, groups of 5"};
const Stream kIbbp{"h264_ibbp_main_352x240.h264", "IBBP, Main"};
const Stream kIbbpHigh{"h264_ibbp_high_352x240.h264", "IBBP, High"};
const Stream kPyramid{"h264_pyramid_high_352x240.h264", "3 B-frames with a pyramid, High"};
const Stream kPyramidMain{"h264_pyramid_main_352x240.h264", "3 B-frames with a pyramid, Main"};
const Stream kOpenGroups{"h264_opengop_high_352x240.h264", "open groups, 3 B-frames with a pyramid"};
const Stream kMbaff{"h264_mbaff_high_352x240.h264", "interlaced MBAFF, an SEI in every picture, IBBP"};
const Stream kSlices{"h264_slices4_main_352x240.h264", "4 slices a picture, an SEI in every picture, IBBP"};
const Stream kSizes{"h264_sizes_352x240_176x144.h264", "352x240 then 176x144, no B-frames"};
const Stream kSizesIbbp{"h264_sizes_ibbp_352x240_176x144.h264", "352x240 then 176x144, IBBP"};
const Stream kPyramidOneGroup{"h264_pyramid_onegroup_352x240.h264", "3 B-frames with a pyramid, one group of 40"};
const Stream kFields{"h264_paff_nob_352x288.h264", "field pictures, I and P fields", true};
const Stream kFieldsIbbp{"h264_paff_b2_352x288.h264", "field pictures, IBBP", true};
const Stream kFieldsSlices{"h264_paff_b2_s4_352x288.h264", "field pictures of 4 slices each, IBBP", true};
const Stream kFieldsD1{"h264_paff_b2_720x576.h264", "720x576 field pictures, IBBP", true};

struct Row {
    Stream stream;
    H264Cut cut;
    std::vector<Road> roads;
    // Bytes of decoded pictures reverse play may hold (0: the engine's own
    // bound): lowered, a group is cut into several spans.
    int64_t reverseBound = 0;
};

std::string RowName(const Row& row) { return std::string(row.stream.file) + ", " + H264CutName(row.cut); }

// A recording of the row: its stream cut as the row says, a sound record
// after every picture, and what libavcodec makes of its records.
struct Recording {
    Frames records;  // the video records in file order
    std::vector<LocalSeconds> recordTime;
    std::vector<bool> recordOfKeyPicture;
    std::vector<RecFrame> frames;
    Reference ref;
    std::vector<bool> keyPicture;  // of each reference picture
};

// minPictures: the stream is repeated until the recording has as many.
Recording MakeRecording(const Row& row, LocalSeconds start, size_t minPictures = 0) {
    Recording rec;
    const Frames once = PictureUnits(row.stream);
    Frames aus = once;
    while (aus.size() < minPictures)
        aus.insert(aus.end(), once.begin(), once.end());
    EXPECT_EQ(aus.size() % size_t(kFps), 0u);
    // The size of each access unit's picture, as its stream says.
    const std::vector<ReferencePicture> byUnit = DecodeH264Reference(aus);
    EXPECT_EQ(byUnit.size(), aus.size()) << "libavcodec shows every picture";
    std::vector<std::pair<int, int>> sizes(aus.size(), {kW, kH});
    for (const ReferencePicture& p : byUnit)
        sizes[size_t(p.unit)] = {p.w, p.h};

    ClipSpec clip = H264Clip(start, int(aus.size()) / kFps, kFps, 10, kW, kH, aus);
    clip.keysFromStream = true;
    clip.cut = row.cut;
    clip.videoSizes = sizes;
    AddCameraSound(&clip, REC_AUDIO_G711, "audio_8k.ulaw");
    rec.frames = MakeClip(clip);
    for (const RecFrame& f : rec.frames) {
        if (f.audio)
            continue;
        rec.records.push_back(f.payload);
        rec.recordTime.push_back(f.time);
    }
    for (const std::vector<uint8_t>& au : aus) {
        const bool key = H264UnitIsKey(au);
        for (size_t i = 0; i < CutAccessUnit(au, key, row.cut).size(); ++i)
            rec.recordOfKeyPicture.push_back(key);
    }
    EXPECT_EQ(rec.recordOfKeyPicture.size(), rec.records.size());

    // The oracle: libavcodec fed the records one a packet; the same pictures
    // as of the whole access units.
    const std::vector<ReferencePicture> byRecord = DecodeH264Reference(rec.records, true);
    EXPECT_EQ(byRecord.size(), byUnit.size());
    for (size_t i = 0; i < std::min(byRecord.size(), byUnit.size()); ++i)
        EXPECT_TRUE(byRecord[i].y == byUnit[i].y && byRecord[i].u == byUnit[i].u && byRecord[i].v == byUnit[i].v)
            << "picture " << i;
    rec.ref = ReferencePictures(byRecord);
    for (int r : rec.ref.record)
        rec.keyPicture.push_back(rec.recordOfKeyPicture[size_t(r)]);
    return rec;
}

// The speeds a road of speed changes takes, each for a while of the held clock.
struct SpeedSpell {
    int speed;
    uint32_t ms;
};
using SpeedSpells = std::vector<SpeedSpell>;
const SpeedSpells kSpeedSpells = {{0, 2000}, {1, 3000}, {2, 4500}, {0, 2000}, {8, 2400}, {9, 4000}};
const SpeedSpells kFasterSpells = {{1, 3000}, {2, 4500}, {3, 3000}, {2, 3500}};
// The spells of a road of speed changes; none for another road.
const SpeedSpells& Spells(Road road) {
    static const SpeedSpells kNone;
    switch (road) {
    case Road::ReverseSpeeds:
    case Road::PlaySpeeds: return kSpeedSpells;
    case Road::ReverseFaster: return kFasterSpells;
    default: return kNone;
    }
}

struct TimedShown {
    Shown shown;
    std::vector<uint32_t> at;       // the clock at each picture drawn
    std::vector<uint32_t> changes;  // the clock at each speed change
    std::vector<size_t> spell;      // the spell each picture was drawn in
};

// Plays at each speed of the spells in turn, the playback thread's turns a
// millisecond apart.
TimedShown FollowSpeeds(const std::string& path, int format, bool backwards, const SpeedSpells& spells,
                        lumivo::ManualClock& clock, int64_t reverseBound) {
    TimedShown out;
    EXPECT_TRUE(ResetRenderSlotsForTest());
    auto loader = MakeLoader(format);
    EXPECT_TRUE(loader->Open(path));
    if (backwards)
        loader->ReserveFrameData();
    SnapshotPerDrawApi api;
    FakeVideoWindow window(kW, kH);
    CLumivo engine(&window, MakeFrameSource(loader.get()), api);
    engine.SetOpenRecording(path);
    engine.SetReverseBound(reverseBound);
    engine.SetPlayState(backwards ? PLAY_STATE_REVERSE : PLAY_STATE_PLAY);
    for (size_t spell = 0; spell < spells.size() && !engine.IsEndOfFile(); ++spell) {
        engine.SetSpeedIndex(spells[spell].speed);
        out.changes.push_back(lumivo::TimeGetTime());
        for (uint32_t ms = 0; ms < spells[spell].ms && !engine.IsEndOfFile(); ++ms) {
            clock.Advance(1);
            const size_t before = api.snapshots.size();
            if (backwards)
                engine.ReverseRender();
            else
                engine.ForwardRender();
            for (size_t i = before; i < api.snapshots.size(); ++i) {
                out.shown.times.push_back(engine.GetPictureTime());
                out.at.push_back(lumivo::TimeGetTime());
                out.spell.push_back(spell);
            }
        }
    }
    EXPECT_FALSE(engine.IsEndOfFile()) << "the recording outlasts the road";
    out.shown.snapshots = std::move(api.snapshots);
    return out;
}

// Each picture shown while the speed changes is one the speed shows (every
// picture at 1x and slower, in order; key pictures faster, backwards each a
// step of the speed's own from the picture before it), from the first after
// the change on, and the recording passes at the speed of the label within
// 5 %: pictures a second at 1x and slower, recording seconds a second faster,
// between pictures after the change and from the picture on screen at the
// change on.
void CheckSpeedChanges(const Recording& rec, const TimedShown& run, bool backwards, const SpeedSpells& spells) {
    const Reference& ref = rec.ref;
    // The picture shown, by its snapshot and its time (the stream repeats).
    std::map<std::pair<size_t, LocalSeconds>, size_t> byPicture;
    auto key = [](const std::vector<BYTE>& snap, LocalSeconds t) {
        return std::make_pair(std::hash<std::string_view>()(
                                  std::string_view(reinterpret_cast<const char*>(snap.data()), snap.size())),
                              t);
    };
    for (size_t i = 0; i < ref.snapshots.size(); ++i)
        byPicture[key(ref.snapshots[i], rec.recordTime[size_t(ref.record[i])])] = i;
    std::vector<long> at;  // display index of each picture shown
    for (size_t i = 0; i < run.shown.snapshots.size(); ++i) {
        const auto it = byPicture.find(key(run.shown.snapshots[i], run.shown.times[i]));
        ASSERT_NE(it, byPicture.end()) << "picture " << i << " shown is libavcodec's";
        at.push_back(long(it->second));
    }
    const long dir = backwards ? -1 : 1;
    for (size_t spell = 0; spell < spells.size(); ++spell) {
        const int speed = spells[spell].speed;
        const double factor = lumivo::SpeedFactor(speed);
        const bool keysOnly = backwards ? !lumivo::ReverseKeepsInterFrames(speed) : lumivo::ForwardSkipCount(speed) > 0;
        SCOPED_TRACE("at " + lumivo::SpeedText(speed));
        double recordingMs = 0, wallMs = 0;
        size_t pictures = 0;
        size_t onScreen = 0, last = 0;  // the picture on screen at the change, the last of the spell
        double reorderFirstMs = 0;
        for (size_t i = 1; i < at.size(); ++i) {
            if (run.spell[i] != spell)
                continue;
            ++pictures;
            last = i;
            const double stepMs = double(at[i] - at[i - 1]) * dir * 1000.0 / kFps;
            const uint32_t apart = run.at[i] - run.at[i - 1];
            const bool first = run.spell[i - 1] != spell;
            // Forward play at a speed of key pictures has read on to the next
            // key picture when the speed changes: that one comes first.
            const bool readOn = first && !backwards && spell > 0 &&
                                lumivo::ForwardSkipCount(spells[spell - 1].speed) > 0;
            if (keysOnly) {
                EXPECT_TRUE(rec.keyPicture[size_t(at[i])]) << "picture " << at[i] << " is a key picture";
                EXPECT_GT(stepMs, 0) << "picture " << at[i] << " after " << at[i - 1];
                if (backwards) {
                    size_t keys = 0;
                    for (long d = at[i]; d >= 0 && d < at[i - 1]; ++d)
                        keys += rec.keyPicture[size_t(d)];
                    EXPECT_EQ(keys, size_t(lumivo::ReverseKeyFramesPassed(speed) + 1))
                        << "key pictures from " << at[i - 1] << " back to " << at[i] << (first ? ", the first step" : "");
                }
            } else if (readOn) {
                EXPECT_GT(stepMs, 0) << "picture " << at[i] << " after " << at[i - 1];
            } else {
                EXPECT_EQ(at[i] - at[i - 1], dir) << "picture " << at[i] << " after " << at[i - 1];
            }
            if (!first) {
                recordingMs += stepMs;
                wallMs += apart;
            } else {
                // The first picture after the change comes as the new speed
                // has it, or at once when that time has passed. Paced by
                // the frames between them in the file, a key picture after a
                // B-picture may come up to a few frames later.
                const double reorderMs = keysOnly ? 3 * 1000.0 / kFps / factor : 0;
                const double due = std::max(stepMs / factor, double(run.changes[spell] - run.at[i - 1]));
                EXPECT_LE(apart, due * 1.05 + 2 + reorderMs) << "picture " << at[i] << ", the first after the change";
                onScreen = i - 1;
                reorderFirstMs = reorderMs;
            }
        }
        ASSERT_GT(wallMs, 0) << pictures << " pictures";
        EXPECT_NEAR(recordingMs / wallMs, factor, factor * 0.05)
            << recordingMs << " ms of recording in " << wallMs << " ms, " << pictures << " pictures";
        if (spell == 0 || !backwards)
            continue;
        // From the picture on screen at the change: the first step is due
        // its own time after it, or at once when the change came later.
        const double fromMs = double(at[last] - at[onScreen]) * dir * 1000.0 / kFps;
        const double firstMs = double(at[onScreen + 1] - at[onScreen]) * dir * 1000.0 / kFps;
        const double changedLate =
            std::max(0.0, double(run.changes[spell]) - double(run.at[onScreen]) - firstMs / factor);
        const double fromWallMs = double(run.at[last]) - double(run.at[onScreen]) - changedLate;
        EXPECT_NEAR(fromWallMs, fromMs / factor, fromMs / factor * 0.05 + reorderFirstMs + 2)
            << fromMs << " ms of recording from picture " << at[onScreen] << " on screen at the change to "
            << at[last] << " in " << fromWallMs << " ms: " << fromMs / fromWallMs << " x";
    }
}

class H264Records : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { lumivo::SetClock(&clock); }
    void TearDown() override { lumivo::SetClock(nullptr); }
    lumivo::ManualClock clock{5000};
};

}  // namespace

// Every road a user takes through a recording shows what libavcodec shows
// of its records, in display order (backwards: newest first), each picture
// under the time of its own record; fast play shows the key pictures; the
// capture at the end is the picture on screen.
TEST_P(H264Records, EveryPictureInDisplayOrderUnderItsOwnTime) {
    const Row& row = GetParam();
    const LocalSeconds start = LocalTime(2024, 3, 5, 14, 30, 0);
    const Recording rec = MakeRecording(row, start);
    const Reference& ref = rec.ref;
    ASSERT_FALSE(ref.snapshots.empty());
    auto ownTime = [&](size_t picture) { return rec.recordTime[size_t(ref.record[picture])]; };

    const bool speeds = std::any_of(row.roads.begin(), row.roads.end(),
                                    [](Road r) { return !Spells(r).empty(); });
    // 40 s of recording outlast the speeds' roads either way, 120 s the road up to 8x.
    const bool faster = std::find(row.roads.begin(), row.roads.end(), Road::ReverseFaster) != row.roads.end();
    const Recording longRec = speeds ? MakeRecording(row, start, (faster ? 120 : 40) * kFps) : Recording{};
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        TempDir dir;
        const std::string path = dir.File("1.dat");
        ASSERT_TRUE(WriteRecording(path, format, rec.frames));
        const std::string longPath = dir.File("2.dat");
        if (speeds) {
            ASSERT_TRUE(WriteRecording(longPath, format, longRec.frames));
        }
        for (Road road : row.roads) {
            SCOPED_TRACE(RowName(row) + (format == RECORDING_FORMAT_TOVRA ? ", 176-byte" : ", 300-byte") + ", " +
                         RoadName(road));
            if (!Spells(road).empty()) {
                CheckSpeedChanges(
                    longRec, FollowSpeeds(longPath, format, Backwards(road), Spells(road), clock, row.reverseBound),
                    Backwards(road), Spells(road));
                continue;
            }
            if (road == Road::FirstAfterSearch) {
                bool first = true;
                for (size_t i = 0; i < ref.snapshots.size(); ++i) {
                    if (!rec.keyPicture[i] || std::exchange(first, false))
                        continue;
                    const Shown shown = Follow(path, format, road, clock, ownTime(i));
                    ASSERT_EQ(shown.snapshots.size(), 1u) << "key picture " << i;
                    EXPECT_TRUE(shown.snapshots[0] == ref.snapshots[i]) << "key picture " << i;
                    EXPECT_EQ(shown.times[0], ownTime(i)) << "key picture " << i;
                }
                continue;
            }
            std::vector<size_t> want;
            size_t turnAfter = 0;
            if (road == Road::TurnAround) {
                // Up to two pictures past the second group's key picture, and back.
                size_t keys = 0;
                for (size_t i = 0; i < ref.snapshots.size() && turnAfter == 0; ++i)
                    if (rec.keyPicture[i] && ++keys == 2)
                        turnAfter = std::min(i + 3, ref.snapshots.size());
                ASSERT_GT(turnAfter, 0u) << "a second group";
                for (size_t i = 0; i < turnAfter; ++i)
                    want.push_back(i);
                for (size_t i = turnAfter - 1; i-- > 0;)
                    want.push_back(i);
            }
            const Shown shown = Follow(path, format, road, clock, -1, turnAfter, row.reverseBound);
            EXPECT_TRUE(shown.ended) << "the road ends at the recording's end";
            const bool keysOnly = road == Road::FastPlay || road == Road::FastPlay8 || road == Road::FastReverse;
            for (size_t i = 0; i < ref.snapshots.size() && road != Road::TurnAround; ++i)
                if (!keysOnly || rec.keyPicture[i])
                    want.push_back(i);
            if (Backwards(road))
                std::reverse(want.begin(), want.end());
            size_t same = 0;
            for (size_t i = 0; i < std::min(want.size(), shown.snapshots.size()); ++i)
                same += shown.snapshots[i] == ref.snapshots[want[i]];
            // Which of libavcodec's pictures were shown, in their order.
            std::string which;
            for (const std::vector<BYTE>& snap : shown.snapshots) {
                const auto at = std::find(ref.snapshots.begin(), ref.snapshots.end(), snap);
                which += at == ref.snapshots.end() ? std::string(" ?") : " " + std::to_string(at - ref.snapshots.begin());
            }
            EXPECT_EQ(shown.snapshots.size(), want.size()) << same << " shown in their place:" << which;
            EXPECT_EQ(same, want.size()) << "pictures shown in their place";
            for (size_t i = 0; i < std::min(want.size(), shown.times.size()); ++i) {
                EXPECT_EQ(shown.times[i], ownTime(want[i])) << "picture " << want[i];
                EXPECT_EQ(shown.textTimes[i], ownTime(want[i])) << "text over picture " << want[i];
            }
            ASSERT_FALSE(want.empty());
            EXPECT_TRUE(shown.capture == ref.snapshots[want.back()]) << "the capture is the picture on screen";
            // Every press shows one picture; the last may find the end.
            for (size_t i = 0; i + 1 < shown.perPress.size(); ++i)
                EXPECT_EQ(shown.perPress[i], 1u) << "press " << i + 1 << " of " << shown.perPress.size();
        }
    }
}

namespace {

const std::vector<Road> kBothWays = {Road::Play, Road::Reverse};
const std::vector<Road> kAll(std::begin(kAllRoads), std::end(kAllRoads));
// The roads the B-frame streams have taken since they first played.
const std::vector<Road> kFirstRoads = {Road::Play,    Road::SlowPlay,      Road::NextFrame,
                                       Road::Reverse, Road::PreviousFrame, Road::FastPlay8};
const std::vector<Road> kSteps = {Road::Play, Road::Reverse, Road::NextFrame, Road::PreviousFrame,
                                   Road::TurnAround};
const std::vector<Road> kSpeeds = {Road::Play,          Road::Reverse,     Road::SlowPlay,
                                   Road::FastPlay,      Road::SlowReverse, Road::FastReverse,
                                   Road::ReverseSpeeds, Road::PlaySpeeds,  Road::ReverseFaster};
const std::vector<Road> kAllAndSpeedChanges = [] {
    std::vector<Road> roads = kAll;
    roads.push_back(Road::ReverseSpeeds);
    roads.push_back(Road::PlaySpeeds);
    roads.push_back(Road::ReverseFaster);
    return roads;
}();

// Roads of a recording with one key picture.
const std::vector<Road> kOneGroupRoads = {Road::Play,         Road::Reverse,  Road::SlowReverse,
                                          Road::FastReverse,  Road::NextFrame, Road::PreviousFrame};
// Seven 352x240 pictures as reverse play keeps them (4:2:0 planes).
constexpr int64_t kSevenPictures = 7 * (kW * kH + 2 * (kW / 2) * (kH / 2));

std::vector<Row> Rows() {
    using C = H264Cut;
    return {
        // Whole access units and parameter sets apart.
        {kNoBFrames, C::WholeUnit, kAllAndSpeedChanges},
        {kNoBFrames, C::ParameterSetsApart, kSpeeds},
        {kIbbp, C::WholeUnit, kAllAndSpeedChanges},
        {kIbbp, C::ParameterSetsApart, kAll},
        {kIbbpHigh, C::WholeUnit, kFirstRoads},
        {kPyramid, C::WholeUnit, kAllAndSpeedChanges},
        {kPyramidMain, C::WholeUnit, kFirstRoads},
        {kPyramid, C::ParameterSetsApart, kBothWays},
        // Every NAL unit a record of its own.
        {kNoBFrames, C::EachNalFirstKey, kAllAndSpeedChanges},
        {kNoBFrames, C::EachNalEveryKey, kAll},
        {kIbbp, C::EachNalFirstKey, kAllAndSpeedChanges},
        {kIbbp, C::EachNalEveryKey, kAll},
        {kPyramid, C::EachNalFirstKey, kSteps},
        {kPyramid, C::EachNalEveryKey, kAllAndSpeedChanges},
        // Open groups.
        {kOpenGroups, C::WholeUnit, kAllAndSpeedChanges},
        {kOpenGroups, C::ParameterSetsApart, kBothWays},
        {kOpenGroups, C::EachNalFirstKey, kSteps},
        {kOpenGroups, C::EachNalEveryKey, kAll},
        // Interlaced, an SEI in every picture.
        {kMbaff, C::WholeUnit, kSpeeds},
        {kMbaff, C::ParameterSetsApart, kBothWays},
        {kMbaff, C::EachNalFirstKey, kAll},
        {kMbaff, C::EachNalEveryKey, kSteps},
        // Four slices a picture, an SEI in every picture.
        {kSlices, C::WholeUnit, kSpeeds},
        {kSlices, C::ParameterSetsApart, kBothWays},
        {kSlices, C::EachNalFirstKey, kSteps},
        {kSlices, C::EachNalEveryKey, kAll},
        // The picture size changing.
        {kSizes, C::WholeUnit, kAll},
        {kSizes, C::ParameterSetsApart, kBothWays},
        {kSizes, C::EachNalFirstKey, kSteps},
        {kSizes, C::EachNalEveryKey, kBothWays},
        {kSizesIbbp, C::WholeUnit, kAll},
        {kSizesIbbp, C::ParameterSetsApart, kBothWays},
        {kSizesIbbp, C::EachNalFirstKey, kBothWays},
        {kSizesIbbp, C::EachNalEveryKey, kAll},
        // One group cut into spans by the bound on the pictures held: the
        // bound falls between a reference picture and B-pictures shown before it.
        {kPyramidOneGroup, C::WholeUnit, kOneGroupRoads, kSevenPictures},
        {kPyramidOneGroup, C::EachNalFirstKey, kOneGroupRoads, kSevenPictures},
        // Field pictures: a frame, a field or a NAL unit a record.
        {kFields, C::WholeUnit, kAll},
        {kFields, C::EachFieldFirstKey, kAll},
        {kFields, C::EachFieldEveryKey, kAll},
        {kFields, C::EachNalFirstKey, kAll},
        {kFields, C::EachNalEveryKey, kAll},
        {kFieldsIbbp, C::WholeUnit, kAll},
        {kFieldsIbbp, C::EachFieldFirstKey, kAll},
        {kFieldsIbbp, C::EachFieldEveryKey, kAll},
        {kFieldsIbbp, C::EachNalFirstKey, kAll},
        {kFieldsIbbp, C::EachNalEveryKey, kAll},
        // Every NAL unit a record, the delimiter before each field too.
        {kFields, C::EachNalDelimitersApartFirstKey, kAll},
        {kFields, C::EachNalDelimitersApartEveryKey, kAll},
        {kFieldsIbbp, C::EachNalDelimitersApartFirstKey, kAll},
        {kFieldsIbbp, C::EachNalDelimitersApartEveryKey, kAll},
        {kFieldsD1, C::EachNalDelimitersApartFirstKey, kBothWays},
        {kIbbp, C::EachNalDelimitersApartEveryKey, kAll},
        // Fields of several slices, each slice or NAL unit a record.
        {kFieldsSlices, C::SlicesApartSetsWithFirst, kAll},
        {kFieldsSlices, C::SlicesApart, kAll},
        {kFieldsSlices, C::EachNalFirstKey, kAll},
        {kFieldsSlices, C::EachNalEveryKey, kAll},
        {kFieldsSlices, C::EachNalDelimitersApartFirstKey, kAll},
        {kFieldsSlices, C::EachNalDelimitersApartEveryKey, kAll},
        {kFieldsSlices, C::EachFieldFirstKey, kBothWays},
        // Each slice a record.
        {kSlices, C::SlicesApartSetsWithFirst, kAll},
        {kSlices, C::SlicesApart, kAll},
    };
}

std::string ParamName(const ::testing::TestParamInfo<Row>& info) {
    std::string name = info.param.stream.file;
    name = name.substr(0, name.find('.'));
    const char* cuts[] = {"Whole",           "ParameterSetsApart", "EachNalFirstKey",          "EachNalEveryKey",
                          "EachFieldFirstKey", "EachFieldEveryKey", "SlicesApartSetsWithFirst", "SlicesApart",
                          "EachNalDelimitersApartFirstKey", "EachNalDelimitersApartEveryKey"};
    name += std::string("_") + cuts[int(info.param.cut)];
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Class, H264Records, ::testing::ValuesIn(Rows()), ParamName);

namespace {

// The real library, noting the clock at every picture drawn.
class DrawTimesApi : public ForwardingMediaApi {
public:
    DrawTimesApi() : ForwardingMediaApi(lumivo::RealMediaApi()) {}
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        return Note(ForwardingMediaApi::MediaDrawDecodedVideo(h, p, len, w, ht, codec));
    }
    int MediaDrawKeptVideo(HMEDIA h, const BYTE* p, int len, int w, int ht, int codec) override {
        return Note(ForwardingMediaApi::MediaDrawKeptVideo(h, p, len, w, ht, codec));
    }
    int Note(int status) {
        if (status == MEDIA_OK)
            times.push_back(lumivo::TimeGetTime());
        return status;
    }
    std::vector<uint32_t> times;
};

enum class WayIn {
    Start,          // the recording opened at its start (the play list)
    Spot,           // at an index row's spot, a second's first frame (an event, Play after Stop)
    TimelineClick,  // a search for a time whose key picture lies inside its second
    StepThenPlay,   // the same, its first picture shown paused, then Play
    Reverse,        // reverse play from the recording's end
};

const char* WayInName(WayIn w) {
    switch (w) {
    case WayIn::Start: return "from the start";
    case WayIn::Spot: return "from a spot";
    case WayIn::TimelineClick: return "from a timeline click";
    case WayIn::StepThenPlay: return "Play after a timeline click while paused";
    case WayIn::Reverse: return "reverse from the end";
    }
    return "";
}

// The same rows on the same held clock.
class H264RecordsPace : public H264Records {};

}  // namespace

// Play at 1x, the playback thread's turns a millisecond apart, shows the
// pictures a frame apart from the first on, whichever way the recording was
// entered, and so does reverse play: a record without a picture costs no
// step, and a second entered inside is counted whole.
TEST_P(H264RecordsPace, PicturesComeAFrameApartFromEveryWayIn) {
    const Row& row = GetParam();
    // Four pictures a second in groups of ten: key pictures inside seconds.
    constexpr int kPaceFps = 4;
    Frames aus = PictureUnits(row.stream);
    if (aus.size() < 40) {
        const Frames once = aus;
        aus.insert(aus.end(), once.begin(), once.end());  // ten seconds at least
    }
    const LocalSeconds start = LocalTime(2024, 3, 5, 14, 30, 0);
    // The camera writes its key picture interval in the headers.
    const size_t group = size_t(std::find_if(aus.begin() + 1, aus.end(), H264UnitIsKey) - aus.begin());
    // The headers carry the stream's picture size.
    const std::vector<ReferencePicture> first = DecodeH264Reference({aus.front()});
    ASSERT_FALSE(first.empty());
    ClipSpec clip = H264Clip(start, int(aus.size()) / kPaceFps, kPaceFps, int(group), first[0].w, first[0].h, aus);
    clip.keysFromStream = true;
    clip.cut = row.cut;
    AddCameraSound(&clip, REC_AUDIO_G711, "audio_8k.ulaw");
    const std::vector<RecFrame> frames = MakeClip(clip);
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        TempDir dir;
        const std::string path = dir.File("1.dat");
        ASSERT_TRUE(WriteRecording(path, format, frames));
        const std::vector<int64_t> offsets = FrameOffsets(format, frames);
        for (WayIn way : {WayIn::Start, WayIn::Spot, WayIn::TimelineClick, WayIn::StepThenPlay, WayIn::Reverse}) {
            SCOPED_TRACE(RowName(row) + (format == RECORDING_FORMAT_TOVRA ? ", 176-byte, " : ", 300-byte, ") +
                         WayInName(way));
            ASSERT_TRUE(ResetRenderSlotsForTest());
            auto loader = MakeLoader(format);
            ASSERT_TRUE(loader->Open(path));
            if (way == WayIn::Spot) {
                // The first frame of 14:30:03.
                const auto first = std::find_if(frames.begin(), frames.end(),
                                                [&](const RecFrame& f) { return f.time == start + 3; });
                ASSERT_TRUE(loader->SetFilePosition(offsets[size_t(first - frames.begin())]));
            } else if (way == WayIn::Reverse) {
                loader->ReserveFrameData();
            } else if (way != WayIn::Start) {
                std::tm t{};
                SecondsToCalendar(start + 2, &t);  // its key picture: 14:30:02.5
                loader->SeekSearchTime(t);
            }
            DrawTimesApi api;
            FakeVideoWindow window(kW, kH);
            CLumivo engine(&window, MakeFrameSource(loader.get()), api);
            engine.SetOpenRecording(path);
            if (way == WayIn::StepThenPlay) {
                engine.SetPlayState(PLAY_STATE_STEP_FORWARD);
                engine.ForwardRender();
                engine.FinishStep();
                ASSERT_EQ(api.times.size(), 1u);
                clock.Advance(3000);  // paused a while
                api.times.clear();
            }
            engine.SetPlayState(way == WayIn::Reverse ? PLAY_STATE_REVERSE : PLAY_STATE_PLAY);
            for (int turn = 0; turn < 8000 && api.times.size() < 10 && !engine.IsEndOfFile(); ++turn) {
                clock.Advance(1);
                if (engine.ReverseRender() == -1)
                    engine.ForwardRender();
            }
            ASSERT_GE(api.times.size(), 6u);
            // A frame is read once more than its time has passed, on the
            // first turn after it, and a picture may come a turn after the
            // sound record read then: within two milliseconds of its time
            // (three for a frame coded as two fields, whose second is one
            // record more). A frame's two fields are one picture: the
            // pictures a second are the label's.
            const uint32_t slack = row.stream.fields ? 3 : 2;
            std::vector<uint32_t> apart;
            bool atPace = true;
            for (size_t i = 1; i < api.times.size(); ++i) {
                apart.push_back(api.times[i] - api.times[i - 1]);
                atPace = atPace && apart.back() + slack >= 1000u / kPaceFps && apart.back() <= 1000u / kPaceFps + slack;
            }
            EXPECT_TRUE(atPace) << ::testing::PrintToString(apart);
            const double perSecond = 1000.0 * double(apart.size()) / double(api.times.back() - api.times.front());
            EXPECT_NEAR(perSecond, kPaceFps, kPaceFps * 0.05) << "pictures a second";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Class, H264RecordsPace,
                         ::testing::Values(Row{kIbbp, H264Cut::WholeUnit, {}},
                                           Row{kIbbp, H264Cut::EachNalFirstKey, {}},
                                           Row{kIbbp, H264Cut::EachNalEveryKey, {}},
                                           Row{kNoBFrames, H264Cut::WholeUnit, {}},
                                           Row{kNoBFrames, H264Cut::ParameterSetsApart, {}},
                                           Row{kPyramid, H264Cut::EachNalEveryKey, {}},
                                           Row{kMbaff, H264Cut::EachNalFirstKey, {}},
                                           Row{kSlices, H264Cut::EachNalEveryKey, {}},
                                           Row{kSlices, H264Cut::SlicesApartSetsWithFirst, {}},
                                           Row{kFields, H264Cut::EachFieldFirstKey, {}},
                                           Row{kFields, H264Cut::EachNalFirstKey, {}},
                                           Row{kFieldsIbbp, H264Cut::EachFieldEveryKey, {}},
                                           Row{kFieldsIbbp, H264Cut::EachNalEveryKey, {}},
                                           Row{kFields, H264Cut::EachNalDelimitersApartFirstKey, {}},
                                           Row{kFieldsIbbp, H264Cut::EachNalDelimitersApartEveryKey, {}},
                                           Row{kFieldsSlices, H264Cut::SlicesApartSetsWithFirst, {}},
                                           Row{kFieldsSlices, H264Cut::EachNalDelimitersApartFirstKey, {}},
                                           Row{kIbbp, H264Cut::EachNalDelimitersApartEveryKey, {}}),
                         ParamName);

// A frame inside a group that gives no picture (its slices cut short, or
// gone): reverse play shows what forward play shows of that recording,
// newest first, picture for picture, each under the same time.
TEST(BFrameRoadsDamaged, ReverseShowsWhatForwardShows) {
    lumivo::ManualClock clock{5000};
    lumivo::SetClock(&clock);
    struct Case {
        const char* file;
        int group;
        size_t unit;  // the damaged frame, inside the second group
        bool cut;     // its slices cut short, or the whole frame lost but its delimiter
    };
    for (const Case& c : {Case{"h264_352x240.h264", 5, 7, true}, Case{"h264_352x240.h264", 5, 7, false},
                          Case{"h264_ibbp_main_352x240.h264", 10, 14, true},
                          Case{"h264_pyramid_high_352x240.h264", 10, 11, true}}) {
        Frames aus = FixturePayloads(c.file);
        ASSERT_GT(aus.size(), c.unit);
        std::vector<uint8_t>& damaged = aus[c.unit];
        damaged.resize(c.cut ? damaged.size() / 2 : 6);
        const LocalSeconds start = LocalTime(2024, 3, 5, 14, 30, 0);
        for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
            SCOPED_TRACE(std::string(c.file) + " frame " + std::to_string(c.unit) + (c.cut ? " cut short" : " lost") +
                         (format == RECORDING_FORMAT_TOVRA ? ", 176-byte" : ", 300-byte"));
            TempDir dir;
            ClipSpec clip = H264Clip(start, int(aus.size()) / kFps, kFps, c.group, kW, kH, aus);
            AddCameraSound(&clip, REC_AUDIO_G711, "audio_8k.ulaw");
            const std::string path = dir.File("1.dat");
            ASSERT_TRUE(WriteRecording(path, format, MakeClip(clip)));
            const Shown forward = Follow(path, format, Road::Play, clock);
            const Shown backward = Follow(path, format, Road::Reverse, clock);
            EXPECT_TRUE(forward.ended && backward.ended);
            EXPECT_GE(forward.snapshots.size(), aus.size() / 2);
            ASSERT_EQ(backward.snapshots.size(), forward.snapshots.size());
            // Concealment draws on what the decoder met before the group's
            // key frame, so the damaged group's pictures may differ in their
            // concealed parts; every other picture is the same.
            const size_t groupStart = c.unit / size_t(c.group) * size_t(c.group);
            for (size_t i = 0; i < forward.snapshots.size(); ++i) {
                const size_t j = forward.snapshots.size() - 1 - i;
                if (j < groupStart || j >= groupStart + size_t(c.group)) {
                    EXPECT_TRUE(backward.snapshots[i] == forward.snapshots[j]) << "picture " << j << " shown forwards";
                }
                EXPECT_EQ(backward.times[i], forward.times[j]) << "picture " << j << " shown forwards";
            }
        }
    }
    lumivo::SetClock(nullptr);
}
