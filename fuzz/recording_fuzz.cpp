// Opens fuzz bytes as a recording of each header layout and reads it
// forwards, backwards, by a script of read modes, with a time search, a
// reserve from a position anywhere in the file (an index spot's offset,
// often inside a frame), reverse play from that spot checked against
// forward reading, and the probe of its first frames. Input: 8 script
// bytes, then the file. A last script byte 0x60-0x6F inserts a run of zeros
// (bit 3 clear) or of random bytes (set), of one of eight lengths from 4 KB
// to 9 MB, at the index spot: a small input stands for a recording
// with a failed erase block in it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "recording/RecordingFormat.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"

namespace {

const std::string& FilePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/recording_fuzz_" + std::to_string(getpid()) + ".dat";
    }();
    return path;
}

volatile uint8_t g_sink;

// Every byte handed out must be readable, padding included.
void Check(const FrameRecord* r) {
    if (!r)
        return;
    if (r->payloadSize < 0 || (r->payloadSize > 0 && !r->payload))
        __builtin_trap();
    if (r->payload) {
        uint8_t x = 0;
        for (int i = 0; i < r->payloadSize + FRAME_PAYLOAD_PADDING; ++i)
            x ^= r->payload[i];
        g_sink = x;
    }
    if (r->endOfData && !r->payload && r->payloadSize != 0)
        __builtin_trap();
}

// What a record and where its frame begins say, for comparing.
struct Seen {
    int64_t offset;
    int32_t rate, size, kind, type;
    LocalSeconds time;
    bool operator==(const Seen& o) const {
        return offset == o.offset && rate == o.rate && size == o.size && kind == o.kind && type == o.type &&
               time == o.time;
    }
};

Seen SeenOf(const FrameRecord& r, int64_t offset) {
    return {offset, r.frameRate, r.payloadSize, r.mediaKind, r.pictureType, r.time};
}

// Where the frame on top of the back-step stack begins.
int64_t TopOffset(const CSDCardLoader& l) {
    if (const auto* t = dynamic_cast<const CSDCardLoaderTovra*>(&l))
        return t->BackStepHeaders().back().offset;
    return static_cast<const CSDCardLoaderMirex&>(l).BackStepHeaders().back().offset;
}

std::unique_ptr<CSDCardLoader> NewLoaderLike(const CSDCardLoader& l) {
    if (l.m_nFormat == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

// Reads in one direction until the data ends; more reads than the file can
// hold frames means the reader is not moving.
void Sweep(CSDCardLoader& l, int mode, size_t limit) {
    for (size_t n = 0;; ++n) {
        if (n > limit)
            __builtin_trap();
        FrameRecord* r = l.ReadFrame(mode);
        Check(r);
        const bool stop = !r || r->endOfData;
        FreeFrameRecord(r);
        if (stop)
            return;
    }
}

// spot: an offset in the file, where playback from an index spot starts.
void Exercise(CSDCardLoader& l, const uint8_t* script, size_t fileSize, int64_t spot) {
    const std::string& path = FilePath();
    const size_t limit = fileSize / 176 + 4;

    if (!l.Open(path))
        return;
    // The probe says a file reads exactly when its first read gives a frame.
    int audioCodec = 0;
    const bool readable = l.ProbeFrames(&audioCodec);
    FrameRecord* first = l.ReadFrame(READ_NEXT);
    Check(first);
    if (readable != (first && !first->endOfData))
        __builtin_trap();
    FreeFrameRecord(first);
    l.Open(path);
    Sweep(l, READ_NEXT, limit);
    Sweep(l, READ_PREVIOUS, limit);

    l.Open(path);
    std::tm t{};
    t.tm_mday = script[0] % 32;
    t.tm_hour = script[1] % 24;
    t.tm_min = script[2] % 60;
    t.tm_sec = script[3] % 60;
    l.SeekSearchTime(t);
    Sweep(l, READ_PREVIOUS, limit);

    l.Open(path);
    l.ReserveFrameData();
    Sweep(l, READ_PREVIOUS, limit);

    // Playback from an index spot: forwards, then reverse play from there.
    if (l.Open(path) && !l.SetFilePosition(spot))
        __builtin_trap();
    l.ProbeFrames(&audioCodec);
    Sweep(l, READ_NEXT, limit);
    l.Open(path);
    l.SetFilePosition(spot);
    l.ReserveFrameData();
    Sweep(l, READ_PREVIOUS, limit);

    // Reverse play from the spot as the engine reads: the back steps made
    // ready a bounded piece at a time before each group. It gives the frames
    // forward reading from the start gives before the spot, with their
    // counts, newest first.
    std::vector<Seen> forward;
    {
        std::unique_ptr<CSDCardLoader> fresh = NewLoaderLike(l);
        fresh->Open(path);
        for (size_t n = 0; n <= limit; ++n) {
            FrameRecord* r = fresh->ReadFrame(READ_NEXT);
            const bool stop = !r || r->endOfData;
            if (!stop)
                forward.push_back(SeenOf(*r, TopOffset(*fresh)));
            FreeFrameRecord(r);
            if (stop)
                break;
        }
    }
    // Reverse play from a place, as the engine reads: the frames forward
    // reading gives before it, with their counts (unless the stack was left
    // by a search from the file's start, which counts a second's frames
    // before the frame found), newest first.
    const auto checkBack = [&](CSDCardLoader& from, int64_t place, bool counts) {
        size_t before = 0;
        while (before < forward.size() && forward[before].offset < place)
            ++before;
        for (size_t n = 0;; ++n) {
            for (size_t pieces = 0; !from.PrepareBackSteps(1 + int(n % 3)); ++pieces)
                if (pieces > fileSize / 4096 + 4)
                    __builtin_trap();
            const int64_t top = from.BackStepCount() > 0 ? TopOffset(from) : -1;
            FrameRecord* r = from.ReadFrame(READ_PREVIOUS);
            Check(r);
            const bool stop = !r || r->endOfData;
            Seen seen = r ? SeenOf(*r, top) : Seen{};
            if (!counts && !stop && n < before)
                seen.rate = forward[before - 1 - n].rate;
            if (stop ? n != before : n >= before || !(seen == forward[before - 1 - n]))
                __builtin_trap();
            FreeFrameRecord(r);
            if (stop)
                break;
        }
    };
    l.Open(path);
    l.SetFilePosition(spot);
    checkBack(l, spot, true);

    // A time search from the spot (a timeline click) lands where the search
    // from the file's start does, when the frames' times never go back, and
    // reverse play from there gives forward reading's frames. Looking back
    // from the spot ends at a run of more than a back-step piece with no
    // frame beginning in it (junk there is not read through), so the two may
    // differ only where such a run lies between the start's landing and the
    // spot's: the spot's landing then lies at or after the run's end.
    bool inOrder = !forward.empty();
    for (size_t i = 1; i < forward.size(); ++i)
        inOrder = inOrder && forward[i - 1].time <= forward[i].time;
    if (inOrder) {
        std::tm want{};
        SecondsToCalendar(forward[script[3] % forward.size()].time + script[2] % 3 - 1, &want);
        const auto landing = [&](CSDCardLoader& s, int64_t* at) {
            FrameRecord* r = s.ReadFrame(READ_NEXT);
            Check(r);
            const bool frame = r && !r->endOfData;
            *at = frame ? TopOffset(s) : -1;
            const Seen seen = frame ? SeenOf(*r, *at) : Seen{};
            FreeFrameRecord(r);
            return seen;
        };
        std::unique_ptr<CSDCardLoader> whole = NewLoaderLike(l);
        whole->Open(path);
        whole->SeekSearchTime(want);
        int64_t wholeAt = -1, spotAt = -1;
        const Seen a = landing(*whole, &wholeAt);
        std::unique_ptr<CSDCardLoader> fromSpot = NewLoaderLike(l);
        fromSpot->Open(path);
        fromSpot->SetFilePosition(spot);
        fromSpot->SeekSearchTime(want);
        const Seen b = landing(*fromSpot, &spotAt);
        if (wholeAt != spotAt || !(a == b)) {
            // Frame starts up to the first at or after the spot, the one
            // looking back begins from.
            bool runBetween = false;
            for (size_t i = 1; i < forward.size() && forward[i - 1].offset < spot && !runBetween; ++i)
                runBetween = forward[i].offset - forward[i - 1].offset > CSDCardLoader::kBackStepPiece &&
                             wholeAt < forward[i].offset && forward[i].offset <= spotAt;
            if (!runBetween)
                __builtin_trap();
        }
        if (spotAt >= 0) {
            fromSpot = NewLoaderLike(l);
            fromSpot->Open(path);
            fromSpot->SetFilePosition(spot);
            fromSpot->SeekSearchTime(want);
            checkBack(*fromSpot, spotAt, spot > 0);
        }
    }

    // A script of single steps in any mode.
    l.Open(path);
    l.m_nTimeOffset = int32_t(uint32_t(script[4]) * 0x01010101u);
    for (int i = 0; i < 64; ++i) {
        const uint8_t op = script[i % 8] >> ((i / 8) % 4 * 2) & 3;
        const int modes[] = {READ_NEXT, READ_PREVIOUS, READ_STEP, READ_SKIP};
        FrameRecord* r = l.ReadFrame(modes[op]);
        Check(r);
        FreeFrameRecord(r);
        if (i == 40)
            l.ReserveFrameData();
    }
}

// The run of junk a script asks for, empty when none.
std::vector<uint8_t> JunkRun(const uint8_t* script) {
    if ((script[7] & 0xF0) != 0x60)
        return {};
    static const size_t kLengths[8] = {4 << 10, 64 << 10, 300 << 10, 1 << 20, 3 << 19, 2 << 20, 3 << 20, 9 << 20};
    std::vector<uint8_t> run(kLengths[script[7] & 7], 0);
    if (script[7] & 8) {
        uint32_t x = uint32_t(script[0]) << 24 | uint32_t(script[1]) << 16 | uint32_t(script[2]) << 8 | script[3] | 1;
        for (uint8_t& b : run) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
    }
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    const std::string& path = FilePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    const std::vector<uint8_t> run = JunkRun(data);
    // The index spot, where a run goes in.
    const size_t at = (size_t(data[5]) << 8 | data[6]) % (size - 8 + 1);
    std::fwrite(data + 8, 1, at, f);
    std::fwrite(run.data(), 1, run.size(), f);
    std::fwrite(data + 8 + at, 1, size - 8 - at, f);
    std::fclose(f);
    const size_t fileSize = size - 8 + run.size();

    // Telling the layout reads the file about once, whatever it holds.
    int64_t detectBytes = 0;
    DetectFileFormat(path, &detectBytes);
    if (detectBytes > int64_t(fileSize) + int64_t(fileSize) / 16 + 1024)
        __builtin_trap();
    {
        CSDCardLoaderTovra tovra;
        Exercise(tovra, data, fileSize, int64_t(at));
    }
    {
        CSDCardLoaderMirex mirex;
        Exercise(mirex, data, fileSize, int64_t(at));
    }
    return 0;
}
