// Reading every frame of a ~200 MB recording from the page cache, forwards
// and backwards, beside a plain sequential read of the same file; then a
// minute of recording with a run of random bytes in its middle (a failed
// erase block), read every way, beside a plain read of that file: passing
// over the run should cost about what reading its bytes costs; last,
// telling the header layout of a recording that begins with 32 MB of frame
// markers, zeros or random bytes (and 256 MB of markers), beside a plain
// read of that file. With "spot": the first step back from index rows'
// spots at several depths of a large recording opened there (bytes read and
// time), beside a plain read of the group before the spot. With "search":
// timeline clicks (a time search from the clicked second's spot) at several
// depths, and the opening of the recording for reverse play from its end,
// bytes read and time, beside a plain read of one group.
// Usage: bench_recording_read [megabytes] [forwards|backwards|run|detect|spot|search] [run megabytes]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "recording/RecordingFormat.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

using bench::Clock;
using bench::Seconds;

// 25 frames a second of the fixture's pictures with one audio frame a second.
int64_t WriteFile(const std::string& path, int format, int64_t bytesWanted) {
    auto pictures = FixturePayloads("mjpeg_352x240.mjpeg");
    if (pictures.empty())
        pictures.push_back(DummyPayload(9000, 1));
    const auto sound = DummyPayload(800, 2);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    int64_t written = 0;
    LocalSeconds t = LocalTime(2024, 3, 5, 0, 0, 0);
    for (size_t n = 0; written < bytesWanted; ++n) {
        RecFrame r;
        r.time = t + LocalSeconds(n / 25);
        r.width = 352;
        r.height = 240;
        r.key = n % 25 == 0;
        r.frameCount = 25;
        r.payload = pictures[n % pictures.size()];
        std::vector<uint8_t> b = format == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(r) : BuildMirexFrame(r);
        if (n % 25 == 1) {
            RecFrame a = r;
            a.audio = true;
            a.payload = sound;
            const auto ab = format == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(a) : BuildMirexFrame(a);
            b.insert(b.end(), ab.begin(), ab.end());
        }
        std::fwrite(b.data(), 1, b.size(), f);
        written += int64_t(b.size());
    }
    std::fclose(f);
    return written;
}

double PlainRead(const std::string& path) {
    std::vector<char> buf(64 * 1024);
    const auto t0 = Clock::now();
    FILE* f = std::fopen(path.c_str(), "rb");
    uint64_t sum = 0;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
        sum += uint8_t(buf[n - 1]);
    std::fclose(f);
    const double s = Seconds(t0, Clock::now());
    if (sum == 1)
        std::puts("");
    return s;
}

std::unique_ptr<CSDCardLoader> NewLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

struct Result {
    double seconds = 0;
    int64_t frames = 0;
};

// Reads in one direction until the loader has no more; the frames read.
int64_t ReadToEnd(CSDCardLoader& l, int mode) {
    int64_t frames = 0;
    for (;;) {
        FrameRecord* r = l.ReadFrame(mode);
        const bool stop = !r || r->endOfData;
        FreeFrameRecord(r);
        if (stop)
            return frames;
        ++frames;
    }
}

Result Forwards(const std::string& path, int format) {
    auto l = NewLoader(format);
    Result res;
    const auto t0 = Clock::now();
    l->Open(path);
    res.frames = ReadToEnd(*l, READ_NEXT);
    res.seconds = Seconds(t0, Clock::now());
    return res;
}

// Reverse play of a whole recording: reserve every header, then step back.
Result Backwards(const std::string& path, int format, double* reserveSeconds) {
    auto l = NewLoader(format);
    Result res;
    const auto t0 = Clock::now();
    l->Open(path);
    l->ReserveFrameData();
    *reserveSeconds = Seconds(t0, Clock::now());
    res.frames = ReadToEnd(*l, READ_PREVIOUS);
    res.seconds = Seconds(t0, Clock::now());
    return res;
}

// A minute of ten pictures a second, two sound records a second, with
// runMb MB of random bytes in the middle of a picture at 30 s.
int64_t WriteRunFile(const std::string& path, int format, int64_t runMb, LocalSeconds* start) {
    ClipSpec c;
    c.start = LocalTime(2024, 3, 5, 10, 0, 0);
    c.seconds = 60;
    c.fps = 10;
    c.keyInterval = 10;
    c.audio = true;
    c.audioPerSecond = 2;
    c.dummySize = 3000;
    const std::vector<RecFrame> frames = MakeClip(c);
    std::vector<uint8_t> bytes = BuildRecording(format, frames);
    const std::vector<int64_t> offsets = FrameOffsets(format, frames);
    const std::vector<uint8_t> run = DummyPayload(size_t(runMb) << 20, 4242);
    const int64_t at = offsets[30 * 12 + 5] + (format == RECORDING_FORMAT_TOVRA ? 176 : 300) + 1500;
    bytes.insert(bytes.begin() + at, run.begin(), run.end());
    *start = c.start;
    return WriteFileBytes(path, bytes) ? int64_t(bytes.size()) : -1;
}

// prefix: the start of the files' paths.
void RunBench(const std::string& prefix, int64_t runMb) {
    std::printf("\npast %lld MB of random bytes in the middle of a minute of recording (720 frames), page cache "
                "warm; reference: a plain read of the file\n",
                (long long)runMb);
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        const char* name = format == RECORDING_FORMAT_TOVRA ? "176" : "300";
        const std::string path = prefix + name + ".dat";
        LocalSeconds start = 0;
        if (WriteRunFile(path, format, runMb, &start) <= 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return;
        }
        PlainRead(path);
        int64_t framesFwd = 0, framesBack = 0;
        bool found = false;
        const auto plain = [&] { PlainRead(path); };
        double ours = 0, ref = 0;
        bench::BestMs([&] { framesFwd = Forwards(path, format).frames; }, plain, 5, 1, &ours, &ref);
        std::printf("%-7s %-22s ours %8.2f ms  plain %8.2f ms  ratio %5.2f  (%lld frames)\n", name, "forwards", ours,
                    ref, ref / ours, (long long)framesFwd);
        double reserve = 0;
        bench::BestMs([&] { framesBack = Backwards(path, format, &reserve).frames; }, plain, 5, 1, &ours, &ref);
        std::printf("%-7s %-22s ours %8.2f ms  plain %8.2f ms  ratio %5.2f  (%lld frames)\n", name,
                    "reserve and backwards", ours, ref, ref / ours, (long long)framesBack);
        // A time search to the last second passes the run once.
        bench::BestMs(
            [&] {
                auto l = NewLoader(format);
                l->Open(path);
                std::tm t{};
                SecondsToCalendar(start + 59, &t);
                l->SeekSearchTime(t);
                FrameRecordPtr r(l->ReadFrame(READ_NEXT));
                found = r && !r->endOfData && r->time == start + 59;
            },
            plain, 5, 1, &ours, &ref);
        std::printf("%-7s %-22s ours %8.2f ms  plain %8.2f ms  ratio %5.2f  (%s)\n", name, "time search to 59 s",
                    ours, ref, ref / ours, found ? "found" : "NOT FOUND");
        std::remove(path.c_str());
    }
}

// A minute of recording after junkMb MB of junk: a run of frame markers,
// zeros or random bytes.
enum class Junk { kMarkers, kZeros, kRandom };

int64_t WriteJunkFirstFile(const std::string& path, int format, Junk junk, int64_t junkMb) {
    ClipSpec c;
    c.start = LocalTime(2024, 3, 5, 10, 0, 0);
    c.seconds = 60;
    c.fps = 10;
    c.keyInterval = 10;
    c.audio = true;
    c.audioPerSecond = 2;
    c.dummySize = 3000;
    const std::vector<uint8_t> clip = BuildRecording(format, MakeClip(c));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    std::vector<uint8_t> block(1 << 20);
    for (int64_t mb = 0; mb < junkMb; ++mb) {
        if (junk == Junk::kMarkers) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = uint8_t(FRAME_MAGIC >> (8 * (i % 4)));
        } else if (junk == Junk::kZeros) {
            std::fill(block.begin(), block.end(), 0);
        } else {
            block = DummyPayload(block.size(), uint32_t(mb) + 77);
        }
        std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fwrite(clip.data(), 1, clip.size(), f);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok ? (junkMb << 20) + int64_t(clip.size()) : -1;
}

// prefix: the start of the files' paths.
void DetectBench(const std::string& prefix) {
    std::printf("\ntelling the header layout of a minute of recording after junk, page cache warm; reference: a "
                "plain read of the file (%s)\n",
                bench::kRatioMeaning);
    struct Row {
        const char* name;
        Junk junk;
        int64_t mb;
    };
    const Row rows[] = {{"32 MB of markers", Junk::kMarkers, 32},
                        {"32 MB of zeros", Junk::kZeros, 32},
                        {"32 MB of random bytes", Junk::kRandom, 32},
                        {"256 MB of markers", Junk::kMarkers, 256}};
    for (const Row& row : rows) {
        for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
            const char* name = format == RECORDING_FORMAT_TOVRA ? "176" : "300";
            const std::string path = prefix + name + ".dat";
            const int64_t size = WriteJunkFirstFile(path, format, row.junk, row.mb);
            if (size <= 0) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                std::remove(path.c_str());
                return;
            }
            PlainRead(path);
            int found = RECORDING_FORMAT_NONE;
            int64_t bytesRead = 0;
            double ours = 0, ref = 0;
            bench::BestMs([&] { found = DetectFileFormat(path, &bytesRead); }, [&] { PlainRead(path); },
                          row.mb > 32 ? 2 : 5, 1, &ours, &ref);
            std::printf("%-7s %-22s ours %9.2f ms  plain %8.2f ms  ratio %7.3f  (%s; read %.2f times the file)\n",
                        name, row.name, ours, ref, ref / ours, found == format ? "right layout" : "WRONG LAYOUT",
                        double(bytesRead) / double(size));
            std::remove(path.c_str());
        }
    }
}

// Writes about bytesWanted bytes of 25 pictures a second of pictureBytes
// each (a key picture every 50), a sound record after every picture; where
// each key picture (an index row's spot) begins.
int64_t WriteSpotFile(const std::string& path, int format, int64_t bytesWanted, size_t pictureBytes,
                      std::vector<int64_t>* keys, std::vector<int64_t>* seconds = nullptr) {
    const auto picture = DummyPayload(pictureBytes, 7);
    const auto sound = DummyPayload(800, 8);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    int64_t written = 0;
    const LocalSeconds t = LocalTime(2024, 3, 5, 0, 0, 0);
    for (size_t n = 0; written < bytesWanted; ++n) {
        RecFrame r;
        r.time = t + LocalSeconds(n / 25);
        r.width = 1920;
        r.height = 1080;
        r.codec = REC_VIDEO_H264;
        r.key = n % 50 == 0;
        r.frameCount = 25;
        r.keyFrameInterval = 50;
        r.payload = picture;
        if (r.key)
            keys->push_back(written);
        if (seconds && n % 25 == 0)
            seconds->push_back(written);
        RecFrame a = r;
        a.audio = true;
        a.codec = REC_AUDIO_G711;
        a.payload = sound;
        for (const RecFrame* one : {&r, &a}) {
            const auto b = format == RECORDING_FORMAT_TOVRA ? BuildTovraFrame(*one) : BuildMirexFrame(*one);
            std::fwrite(b.data(), 1, b.size(), f);
            written += int64_t(b.size());
        }
    }
    std::fclose(f);
    return written;
}

// Plain read of the file's bytes [from, from + n).
void PlainReadRange(const std::string& path, int64_t from, int64_t n) {
    std::vector<char> buf(64 * 1024);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, long(from), SEEK_SET);
    uint64_t sum = 0;
    while (n > 0) {
        const size_t got = std::fread(buf.data(), 1, size_t(std::min<int64_t>(n, int64_t(buf.size()))), f);
        if (got == 0)
            break;
        sum += uint8_t(buf[got - 1]);
        n -= int64_t(got);
    }
    std::fclose(f);
    if (sum == 1)
        std::puts("");
}

// Reverse play from index rows' spots at several depths of a large
// recording opened there: the first step back, the bytes it reads and its
// time, beside a plain read of the group before the spot.
void SpotBench(const std::string& prefix, int64_t mb) {
    std::printf("\nfirst step back from key pictures at several depths of a %lld MB recording opened there (25 "
                "pictures a second, a key picture every 50, a sound record after each), page cache warm, best of 3; "
                "reference: a plain read of the group before the spot (%s)\n",
                (long long)mb, bench::kRatioMeaning);
    struct Shape {
        const char* name;
        size_t pictureBytes;
    };
    for (const Shape& shape : {Shape{"1080p (150 kB pictures)", 150000}, Shape{"small (3 kB pictures)", 3000}}) {
        for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
            const char* name = format == RECORDING_FORMAT_TOVRA ? "176" : "300";
            const std::string path = prefix + name + ".dat";
            std::vector<int64_t> keys;
            const int64_t size = WriteSpotFile(path, format, mb * 1000000, shape.pictureBytes, &keys);
            if (size <= 0 || keys.size() < 2) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return;
            }
            PlainRead(path);
            const int64_t group = keys[1] - keys[0];
            std::printf("%-7s %s, %.0f MB, a group %.2f MB\n", name, shape.name, double(size) / 1e6,
                        double(group) / 1e6);
            for (double depth : {0.01, 0.25, 0.5, 0.75, 1.0}) {
                const size_t k = std::max<size_t>(1, std::min(keys.size() - 1, size_t(depth * double(keys.size()))));
                const int64_t spot = keys[k];
                bool right = false;
                int64_t bytes = 0;
                double ours = 0, ref = 0;
                bench::BestMs(
                    [&] {
                        auto l = NewLoader(format);
                        l->Open(path);
                        l->SetFilePosition(spot);
                        FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
                        bytes = l->BytesRead();
                        // The sound record after the last picture before the spot.
                        right = r && !r->endOfData && r->mediaKind != MEDIA_KIND_VIDEO && r->frameRate == 25;
                    },
                    [&] { PlainReadRange(path, spot - group, group); }, 3, 1, &ours, &ref);
                std::printf("        spot %7.1f MB deep: first step back read %7.2f MB in %7.2f ms  plain read of a "
                            "group %6.2f ms  ratio %6.2f  (%s)\n",
                            double(spot) / 1e6, double(bytes) / 1e6, ours, ref, ref / ours,
                            right ? "right frame" : "WRONG FRAME");
            }
            std::remove(path.c_str());
        }
    }
}

// What the time search from an index row's spot and the opening of a
// recording for reverse play read on a recording of `mb` MB: beside a plain
// read of one group.
void SearchBench(const std::string& prefix, int64_t mb) {
    std::printf("\ntimeline clicks (time search from the clicked second's spot, then its first picture) at several "
                "depths of a %lld MB recording (25 pictures of 150 kB a second, a key picture every 50, a sound "
                "record after each), page cache warm, best of 3; reference: a plain read of one group (%s)\n",
                (long long)mb, bench::kRatioMeaning);
    const LocalSeconds start = LocalTime(2024, 3, 5, 0, 0, 0);
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        const char* name = format == RECORDING_FORMAT_TOVRA ? "176" : "300";
        const std::string path = prefix + name + ".dat";
        std::vector<int64_t> keys, seconds;
        const int64_t size = WriteSpotFile(path, format, mb * 1000000, 150000, &keys, &seconds);
        if (size <= 0 || keys.size() < 2 || seconds.size() < 3) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return;
        }
        PlainRead(path);
        const int64_t group = keys[1] - keys[0];
        const auto plainGroup = [&] { PlainReadRange(path, size / 2, group); };
        std::printf("%-7s %.0f MB, %zu s, a group %.2f MB\n", name, double(size) / 1e6, seconds.size(),
                    double(group) / 1e6);
        for (double depth : {0.01, 0.25, 0.5, 0.75, 1.0}) {
            // Inside: an odd second, whose spot is an inter picture; the key
            // picture found lies a second on. At the end: the last second
            // (past the last key picture, the last one is found).
            const size_t last = seconds.size() - 1;
            const size_t s = depth >= 1 ? last : std::min(last, size_t(depth * double(seconds.size())) | 1);
            const size_t key = s % 2 == 0 ? s : s + 1 <= last ? s + 1 : s - 1;
            const LocalSeconds wanted = start + LocalSeconds(s);
            const LocalSeconds want = start + LocalSeconds(key);
            std::tm t{};
            SecondsToCalendar(wanted, &t);
            int64_t bytes = 0;
            bool right = false;
            double ours = 0, ref = 0;
            bench::BestMs(
                [&] {
                    auto l = NewLoader(format);
                    l->Open(path);
                    l->SetFilePosition(seconds[s]);
                    l->SeekSearchTime(t);
                    FrameRecordPtr r(l->ReadFrame(READ_STEP));
                    bytes = l->BytesRead();
                    right = r && !r->endOfData && r->pictureType == PICTURE_TYPE_KEY && r->time == want;
                },
                plainGroup, 3, 1, &ours, &ref);
            std::printf("        click at %5.1f %% (%7.1f MB deep): read %8.2f MB in %8.2f ms  plain read of a group "
                        "%6.2f ms  ratio %7.3f  (%s)\n",
                        depth * 100, double(seconds[s]) / 1e6, double(bytes) / 1e6, ours, ref, ref / ours,
                        right ? "right picture" : "WRONG PICTURE");
        }
        // Reverse play moving on to this recording from the one after it:
        // the whole reading of its headers, then the first step back; beside
        // the loader placed at its end with the steps back made ready a piece
        // at a time, as reverse play asks for them.
        int64_t bytes = 0;
        bool right = false;
        double ours = 0, ref = 0;
        const auto lastRight = [&](const FrameRecordPtr& r) {
            return r && !r->endOfData && r->mediaKind != MEDIA_KIND_VIDEO &&
                   r->time == start + LocalSeconds(seconds.size() - 1);
        };
        bench::BestMs(
            [&] {
                auto l = NewLoader(format);
                l->Open(path);
                l->ReserveFrameData();
                FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
                bytes = l->BytesRead();
                right = lastRight(r);
            },
            plainGroup, 3, 1, &ours, &ref);
        std::printf("        reserve the whole recording, first step back: read %8.2f MB in %8.2f ms  plain read of "
                    "a group %6.2f ms  ratio %7.3f  (%s)\n",
                    double(bytes) / 1e6, ours, ref, ref / ours, right ? "right frame" : "WRONG FRAME");
        int pieces = 0;
        int64_t mostPiece = 0;
        bench::BestMs(
            [&] {
                auto l = NewLoader(format);
                l->Open(path);
                l->SetFilePosition(size);
                pieces = 0;
                mostPiece = 0;
                for (bool ready = false; !ready;) {
                    const int64_t before = l->BytesRead();
                    ready = l->PrepareBackSteps(2);
                    mostPiece = std::max(mostPiece, l->BytesRead() - before);
                    ++pieces;
                }
                FrameRecordPtr r(l->ReadFrame(READ_PREVIOUS));
                bytes = l->BytesRead();
                right = lastRight(r);
            },
            plainGroup, 3, 1, &ours, &ref);
        std::printf("        from the end in pieces (two groups ready), first step back: read %8.2f MB in %8.2f ms "
                    "(%d pieces, the largest %.2f MB of %.2f allowed)  plain read of a group %6.2f ms  ratio %7.3f  "
                    "(%s)\n",
                    double(bytes) / 1e6, ours, pieces, double(mostPiece) / 1e6,
                    double(CSDCardLoader::kBackStepPiece) / 1e6, ref, ref / ours, right ? "right frame" : "WRONG FRAME");
        std::remove(path.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mb = argc > 1 ? std::atoll(argv[1]) : 200;
    const std::string only = argc > 2 ? argv[2] : "";
    const int64_t runMb = argc > 3 ? std::atoll(argv[3]) : 20;
    const bool doForwards = only != "backwards" && only != "run";
    const bool doBackwards = only != "forwards" && only != "run";
    TempDir dir;
    if (only == "run") {
        RunBench(dir.File("run"), runMb);
        return 0;
    }
    if (only == "detect") {
        DetectBench(dir.File("detect"));
        return 0;
    }
    if (only == "spot") {
        SpotBench(dir.File("spot"), mb);
        return 0;
    }
    if (only == "search") {
        SearchBench(dir.File("search"), mb);
        return 0;
    }
    std::printf("recording read, %lld MB, best of 3 runs, page cache warm; reference: a plain read of the file (%s)\n",
                (long long)mb, bench::kRatioMeaning);
    std::printf("%-7s %-10s %10s %10s %8s\n", "layout", "read", "MB/s", "plain MB/s", "ratio");
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        const char* name = format == RECORDING_FORMAT_TOVRA ? "176" : "300";
        const std::string path = dir.File(std::string(name) + ".dat");
        const int64_t size = WriteFile(path, format, mb * 1000000);
        if (size <= 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        const double mbytes = double(size) / 1e6;
        PlainRead(path);  // into the page cache
        double plain = 1e9, fwd = 1e9, back = 1e9, reserve = 1e9;
        int64_t framesFwd = 0, framesBack = 0;
        for (int run = 0; run < 3; ++run) {
            plain = std::min(plain, PlainRead(path));
            if (doForwards) {
                const Result f = Forwards(path, format);
                fwd = std::min(fwd, f.seconds);
                framesFwd = f.frames;
            }
            if (doBackwards) {
                double rs = 0;
                const Result b = Backwards(path, format, &rs);
                if (b.seconds < back) {
                    back = b.seconds;
                    reserve = rs;
                }
                framesBack = b.frames;
            }
        }
        if (doForwards)
            std::printf("%-7s %-10s %10.0f %10.0f %8.2f   (%lld frames)\n", name, "forwards", mbytes / fwd,
                        mbytes / plain, plain / fwd, (long long)framesFwd);
        if (doBackwards)
            std::printf("%-7s %-10s %10.0f %10.0f %8.2f   (%lld frames; reserve %.0f ms of it)\n", name, "backwards",
                    mbytes / back, mbytes / plain, plain / back, (long long)framesBack, reserve * 1000);
        std::remove(path.c_str());
    }
    if (only.empty()) {
        RunBench(dir.File("run"), runMb);
        DetectBench(dir.File("detect"));
    }
    return 0;
}
