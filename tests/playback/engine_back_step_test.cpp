// Reverse play from a place entered past a long run of junk: the loader
// reads back through it a bounded piece a turn, so the engine gives its
// locks up between the pieces and a press is taken at once; then every
// picture before the place is shown, newest first. Bytes are counted, not
// timed; the junk is a hole in a sparse file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "support/RecordingBuilder.h"
#include "support/SparseRecording.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

constexpr int kFps = 10;
constexpr int kSeconds = 40;
constexpr int kSpotPicture = 308;     // inside the second of pictures 300-309
constexpr int kJunkBefore = 305;      // the run lies inside that second too
constexpr int64_t kJunkBytes = int64_t(48) << 20;

// The recording with the run of zeros before picture junkBefore; where
// picture spotPicture begins.
int64_t WriteWithJunk(const std::string& path, int format, int junkBefore = kJunkBefore,
                      int spotPicture = kSpotPicture) {
    const std::vector<RecFrame> frames = NumberedClip(kSeconds, kFps, kFps, true);
    const std::vector<uint8_t> bytes = BuildRecording(format, frames);
    const std::vector<int64_t> offsets = FrameOffsets(format, frames);
    // Each picture is followed by its sound frame.
    const int64_t cut = offsets[2 * size_t(junkBefore)];
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return -1;
    bool ok = ::pwrite(fd, bytes.data(), size_t(cut), 0) == ssize_t(cut);
    const int64_t rest = int64_t(bytes.size()) - cut;
    ok = ok && ::pwrite(fd, bytes.data() + cut, size_t(rest), off_t(cut + kJunkBytes)) == ssize_t(rest);
    ::close(fd);
    return ok ? offsets[2 * size_t(spotPicture)] + kJunkBytes : -1;
}

}  // namespace

TEST(EngineBackStep, ReadingBackThroughJunkGivesTheLocksUpBetweenBoundedPieces) {
    TempDir dir;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        SCOPED_TRACE(LayoutName(format));
        const std::string path = dir.File(std::to_string(format) + ".dat");
        const int64_t spot = WriteWithJunk(path, format);
        ASSERT_GT(spot, 0);
        EngineOnFile<TimedMediaApi> e(path, format, spot);
        auto& [clock, useClock, api, window, loader, engine] = e;

        // A turn of the playback thread; the bytes it read.
        const auto turn = [&] {
            const int64_t before = loader->BytesRead();
            clock.Advance(2);
            if (engine->ReverseRender() == -1)
                engine->ForwardRender();
            return loader->BytesRead() - before;
        };
        // A piece of the reading back, the window of the frames read in
        // the turn, and the look-ahead of a second.
        const int64_t perTurn = CSDCardLoader::kBackStepPiece + (int64_t(3) << 20);

        engine->SetPlayState(PLAY_STATE_REVERSE);
        int turns = 0;
        int64_t most = 0, total = 0;
        for (; turns < 4; ++turns) {
            const int64_t read = turn();
            most = std::max(most, read);
            total += read;
        }
        EXPECT_LE(most, perTurn) << "a turn read " << most << " bytes";
        EXPECT_TRUE(api.shown.empty()) << "the run cannot have been read back in " << total << " bytes";

        // Pause pressed between two pieces: taken at the next turn, which reads nothing.
        engine->SetPlayState(PLAY_STATE_PAUSE);
        EXPECT_EQ(turn(), 0);
        EXPECT_EQ(turn(), 0);

        // Reverse again: the reading goes on from where it was, a piece a
        // turn, and every picture before the place follows, newest first.
        engine->SetPlayState(PLAY_STATE_REVERSE);
        for (; turns < 200000 && !engine->IsEndOfFile(); ++turns) {
            const int64_t read = turn();
            most = std::max(most, read);
            total += read;
        }
        EXPECT_LE(most, perTurn) << "a turn read " << most << " bytes";
        EXPECT_GT(turns, int(kJunkBytes / CSDCardLoader::kBackStepPiece)) << "turns";
        // The run once, and the recording about once more.
        EXPECT_LE(total, kJunkBytes + (int64_t(16) << 20)) << "bytes read in all";
        std::vector<int> want;
        for (int n = kSpotPicture - 1; n >= 0; --n)
            want.push_back(n);
        EXPECT_EQ(api.Numbers(), want);
        engine.reset();
    }
}

// Play from a place just past a long run of junk (an index row's spot
// behind a failed erase block): counting the pictures of the second before
// the place reads back through the run a bounded piece, not the whole run
// in the first turn; the pictures come from the place on, one a turn.
TEST(EngineBackStep, PlayFromAPlacePastJunkReadsAPieceATurn) {
    TempDir dir;
    struct Case {
        const char* name;
        int junkBefore;
        int spot;
    };
    const Case cases[] = {
        {"the run right before the place, a second's first picture", 300, 300},
        {"the run inside the second before the place", 305, 310},
    };
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(LayoutName(format)) + ", " + c.name);
            const std::string path = dir.File(std::to_string(format) + ".dat");
            const int64_t spot = WriteWithJunk(path, format, c.junkBefore, c.spot);
            ASSERT_GT(spot, 0);
            EngineOnFile<TimedMediaApi> e(path, format, spot);
            auto& [clock, useClock, api, window, loader, engine] = e;
            engine->SetPlayState(PLAY_STATE_PLAY);
            const int64_t perTurn = CSDCardLoader::kBackStepPiece + (int64_t(3) << 20);
            int64_t most = 0, first = -1;
            for (int turns = 0; turns < 2000 && api.shown.size() < 3 * size_t(kFps); ++turns) {
                const int64_t before = loader->BytesRead();
                clock.Advance(1000 / kFps + 1);
                if (engine->ReverseRender() == -1)
                    engine->ForwardRender();
                const int64_t read = loader->BytesRead() - before;
                most = std::max(most, read);
                if (first < 0)
                    first = read;
            }
            EXPECT_LE(first, perTurn) << "the first turn read " << first << " bytes";
            EXPECT_LE(most, perTurn) << "a turn read " << most << " bytes";
            std::vector<int> want;
            for (int n = c.spot; want.size() < api.shown.size(); ++n)
                want.push_back(n);
            EXPECT_EQ(api.Numbers(), want);
            EXPECT_EQ(api.shown.size(), 3 * size_t(kFps));
            engine.reset();
        }
    }
}

// Reverse play from the end of a recording of 1080p (as the panel opens the
// recording before for reverse play) and from a place inside a second the
// camera's clock stood still in, whose frames run 64 MB past the place
// (counting that second needs them all): each turn reads at most a piece of
// the loader's preparing and the groups it reads back; a Pause between
// turns is taken at the next, which reads nothing; the pictures come newest
// first from the one before the place.
TEST(EngineBackStep, EachTurnReadsAPieceAndTheGroupsItReadsBack) {
    TempDir dir;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        SparseClip clip;
        clip.format = format;
        clip.start = LocalTime(2024, 3, 5, 10, 0, 0);
        clip.seconds = 50;
        clip.fps = 25;
        clip.groupSeconds = 2;
        clip.pictureBytes = 150000;
        // Small pictures to decode: the bytes read are what counts here.
        clip.width = 352;
        clip.height = 240;
        struct Case {
            const char* name;
            int stillFrom;
            int fromSecond;  // -1: the end
        };
        for (const Case& c : {Case{"from the end", -1, -1}, Case{"inside a second the clock stood still in", 20, 21}}) {
            SCOPED_TRACE(std::string(LayoutName(format)) + ", " + c.name);
            clip.stillFrom = c.stillFrom;
            clip.stillSeconds = c.stillFrom < 0 ? 0 : 18;
            SparseRecording rec;
            ASSERT_TRUE(WriteSparseRecording(dir.File("rec.dat"), clip, &rec));
            const int64_t place = c.fromSecond < 0 ? rec.size : rec.secondAt[size_t(c.fromSecond)];
            const int firstBefore =
                c.fromSecond < 0 ? int(rec.pictureAt.size()) - 1 : c.fromSecond * clip.fps - 1;
            const int64_t groupBytes = rec.secondAt[size_t(clip.groupSeconds)] - rec.secondAt[0];

            lumivo::ManualClock clock{5000};
            ClockInUse useClock(&clock);
            FakeMediaApi api;
            api.recordBytes = 16;
            FakeVideoWindow window;
            std::unique_ptr<CSDCardLoader> loader = MakeLoader(format);
            ASSERT_TRUE(loader->Open(rec.path));
            ASSERT_TRUE(loader->SetFilePosition(place));
            // The loader's preparing and its reading of frames, counted apart.
            struct Counted {
                CSDCardLoader* loader;
                int64_t prep = 0;
                int64_t reads = 0;
            } counted{loader.get()};
            FrameSource source = MakeFrameSource(loader.get());
            source.object = &counted;
            source.read = [](void* o, int mode) {
                auto* c = static_cast<Counted*>(o);
                const int64_t b = c->loader->BytesRead();
                FrameRecord* r = c->loader->ReadFrame(mode);
                c->reads += c->loader->BytesRead() - b;
                return r;
            };
            source.prepareBack = [](void* o, int keys) {
                auto* c = static_cast<Counted*>(o);
                const int64_t b = c->loader->BytesRead();
                const bool ready = c->loader->PrepareBackSteps(keys);
                c->prep += c->loader->BytesRead() - b;
                return ready;
            };
            auto engine = std::make_unique<CLumivo>(&window, source, api);
            int64_t mostPrep = 0, mostReads = 0;
            size_t drawn = 0;
            // A turn of the playback thread; the bytes it read.
            const auto turn = [&] {
                counted = Counted{loader.get()};
                clock.Advance(40);
                if (engine->ReverseRender() != -1)
                    ++drawn;
                else
                    engine->ForwardRender();
                mostPrep = std::max(mostPrep, counted.prep);
                mostReads = std::max(mostReads, counted.reads);
                return counted.prep + counted.reads;
            };
            const auto shown = [&] {
                std::vector<int> out;
                MarkedPicture m;
                for (const auto& d : api.Draws())
                    if (ReadSparseMark(d.pixels, &m))
                        out.push_back(m.picture);
                return out;
            };

            engine->SetPlayState(PLAY_STATE_REVERSE);
            turn();
            engine->SetPlayState(PLAY_STATE_PAUSE);
            EXPECT_EQ(turn(), 0) << "a Pause is taken at the next turn";
            engine->SetPlayState(PLAY_STATE_REVERSE);
            for (int turns = 0; turns < 20000 && drawn < size_t(3 * clip.fps * clip.groupSeconds); ++turns)
                turn();
            // In a turn: a piece of preparing, and the two groups read back
            // in windows of 1 MiB (each over the one before by 64 kB and
            // the frame that did not fit in it, the last one below the
            // groups).
            EXPECT_LE(mostPrep, CSDCardLoader::kBackStepPiece) << "a turn prepared " << mostPrep << " bytes";
            EXPECT_LE(mostReads, 2 * groupBytes * 5 / 4 + (int64_t(1) << 20))
                << "a turn read " << mostReads << " bytes of frames";
            std::vector<int> want;
            for (int p = firstBefore; want.size() < shown().size(); --p)
                want.push_back(p);
            EXPECT_EQ(shown(), want);
            engine.reset();
        }
    }
}

namespace {

// H.264 records as a camera writes them, each a whole access unit that
// names its picture (the fake media draws a payload as it is), and records
// damaged so that no NAL unit is left in them (no start code).
constexpr int kUnitFps = 25;

std::vector<uint8_t> NamedUnit(int picture, bool key, size_t bytes) {
    std::vector<uint8_t> p;
    const auto nal = [&](std::initializer_list<uint8_t> b) {
        p.insert(p.end(), {0, 0, 0, 1});
        p.insert(p.end(), b);
    };
    if (key) {
        nal({0x67, 0x42, 0xC0, 0x1E, 0xAA});  // SPS
        nal({0x68, 0xCE, 0x38, 0x80});        // PPS
    }
    // A slice: first_mb_in_slice 0, slice_type 7 (I) or 5 (P); then the
    // picture's number, kept free of zero bytes.
    nal({uint8_t(key ? 0x65 : 0x41), uint8_t(key ? 0x88 : 0x98), 0xF1, uint8_t(0x80 | (picture & 0x7F)),
         uint8_t(0x80 | ((picture >> 7) & 0x7F))});
    p.resize(std::max(p.size(), bytes), 0xAA);
    return p;
}

// The picture a drawn payload names; -1 for any other bytes.
int UnitPicture(const std::vector<uint8_t>& b) {
    const size_t at = b.size() > 20 && b[4] == 0x67 ? 17 : 0;  // past the parameter sets
    if (b.size() < at + 10 || b[at + 3] != 1 || (b[at + 4] != 0x65 && b[at + 4] != 0x41))
        return -1;
    return (b[at + 7] & 0x7F) | (b[at + 8] & 0x7F) << 7;
}

}  // namespace

// Records that hold no NAL unit (a run of damaged records, 20 kB each, as a
// failing card leaves them) are no part of any access unit: play and
// reverse play read over them as over the same records holding whole
// pictures, a turn no more than those. Reverse play gathered such a run into
// one unit back to the start of the recording (every payload of it read in
// one turn, under the panel's lock); Play read a run without sound records
// among it in one turn. A run whose records are marked key is no group's
// key picture either: the loader prepared the steps back to its marks, and
// reverse play read on past them, through the whole run, in one turn. The
// pictures before and after the run come in order.
TEST(EngineBackStep, RecordsWithoutANalUnitAreReadAsPicturesWouldBe) {
    TempDir dir;
    struct Case {
        const char* name;
        int runBefore;   // the picture the run of damaged records comes before
        bool sound;      // a sound record after each of its records
        bool keyMarked;  // its records marked key, as a camera that marks every record of a key picture leaves them
        int speed = 0;   // reverse at a fast speed shows the key pictures the file with whole pictures shows
    };
    const Case cases[] = {
        {"a run before the first picture", 0, true, false},
        {"a run inside a group", 60, true, false},
        {"a run right after a key picture", 51, true, false},
        {"a run after the last picture", 150, true, false},
        {"a run inside a group, no sound among it", 60, false, false},
        {"a key-marked run before the first picture", 0, true, true},
        {"a key-marked run inside a group", 60, true, true},
        {"a key-marked run right after a key picture", 51, true, true},
        {"a key-marked run after the last picture", 150, true, true},
        {"a key-marked run inside a group, no sound among it", 60, false, true},
        {"a key-marked run inside a group, key pictures alone", 60, true, true, 1},
        {"a key-marked run right after a key picture, two key pictures passed over", 51, true, true, 2},
    };
    constexpr int kPictures = 150, kGroup = 50, kRun = 600;
    constexpr size_t kPictureBytes = 20000, kDamagedBytes = 20000;
    // The most bytes a turn read playing the recording through, forwards
    // from its start or backwards from its end, and the pictures shown.
    const auto run = [&](int format, const Case& c, bool damaged, bool forward, std::vector<int>* shown) {
        const LocalSeconds start = LocalTime(2024, 3, 5, 10, 0, 0);
        std::vector<RecFrame> frames;
        int n = 0;  // video records written, for their times
        const auto add = [&](std::vector<uint8_t> payload, bool key, bool sound) {
            RecFrame v;
            v.codec = REC_VIDEO_H264;
            v.width = 352;
            v.height = 240;
            v.time = start + n++ / kUnitFps;
            v.key = key;
            v.frameCount = kUnitFps;
            v.keyFrameInterval = kGroup;
            v.payload = std::move(payload);
            frames.push_back(v);
            if (!sound)
                return;
            RecFrame a = v;
            a.audio = true;
            a.codec = REC_AUDIO_G711;
            a.payload = DummyPayload(800, 9);
            frames.push_back(a);
        };
        for (int p = 0; p <= kPictures; ++p) {
            if (p == c.runBefore)
                for (int d = 0; d < kRun; ++d)
                    add(damaged ? std::vector<uint8_t>(kDamagedBytes, 0x5A)
                                : NamedUnit(kPictures + d, false, kDamagedBytes),
                        damaged && c.keyMarked, c.sound);  // whole pictures unmarked: no group starts in the run
            if (p < kPictures)
                add(NamedUnit(p, p % kGroup == 0, kPictureBytes), p % kGroup == 0, true);
        }
        const std::string path = dir.File("units.dat");
        EXPECT_TRUE(WriteRecording(path, format, frames));

        // Reverse play from the end, as it opens the recording before.
        EngineOnFile<UnitsMediaApi> e(path, format, forward ? -1 : int64_t(std::filesystem::file_size(path)));
        auto& [clock, useClock, api, window, loader, engine] = e;
        engine->SetSpeedIndex(c.speed);
        engine->SetPlayState(forward ? PLAY_STATE_PLAY : PLAY_STATE_REVERSE);
        int64_t most = 0;
        for (int turns = 0; turns < 100000 && !engine->IsEndOfFile(); ++turns) {
            const int64_t before = loader->BytesRead();
            clock.Advance(1000 / kUnitFps + 1);
            if (engine->ReverseRender() == -1)
                engine->ForwardRender();
            most = std::max(most, loader->BytesRead() - before);
        }
        for (const auto& d : api.Draws())
            if (!d.pixels.empty())
                shown->push_back(UnitPicture(d.pixels));
        return most;
    };
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        for (const Case& c : cases) {
            for (bool forward : {false, true}) {
                if (forward && c.speed != 0)
                    continue;
                SCOPED_TRACE(std::string(LayoutName(format)) + ", " + c.name + (forward ? ", Play" : ", reverse"));
                std::vector<int> shown, asPictures;
                const int64_t most = run(format, c, true, forward, &shown);
                const int64_t mostAsPictures = run(format, c, false, forward, &asPictures);
                // A piece of records without a picture, and a window more.
                EXPECT_LE(most, mostAsPictures + (int64_t(2) << 20))
                    << "a turn read " << most << " bytes, " << mostAsPictures << " of whole pictures in the run's place";
                std::vector<int> want;
                for (int p = 0; p < kPictures; ++p)
                    want.push_back(forward ? p : kPictures - 1 - p);
                EXPECT_EQ(shown, c.speed == 0 ? want : asPictures);
            }
        }
    }
}
