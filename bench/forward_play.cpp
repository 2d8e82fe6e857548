// Forward play flat out (pacing defeated) of a full-HD H.264 recording with
// 30-frame groups through the engine and the real media library, into a
// window of half the picture's size, beside plain libavcodec decoding the
// same stream on one thread with a libswscale conversion of each picture to
// BGRA and a nearest-pixel scale of that to the window's size: the work the
// engine does for each picture it draws. Time per picture, median of several
// runs of each, the two alternating. Rows: no B-frames, IBBP, and IBBP cut
// one NAL unit a record (AUD+SPS, PPS, SEI, slice) as some cameras write it.
//
//   bench_forward_play [seconds=6] [stream.h264]
// Without a stream, one is made with the ffmpeg command-line tool.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/EnginePlay.h"
#include "playback/Lumivo.h"
#include "recording/SDCardLoaderMirex.h"
#include "support/FakeVideoWindow.h"

namespace {

// Seconds the engine takes to play the recording through; the pictures drawn.
double EngineSeconds(const std::string& path, long* drawn) {
    bench::RushingClock rushing;
    lumivo::SetClock(&rushing);
    double seconds = 0;
    {
        testsupport::FakeVideoWindow window(bench::kWindowWidth, bench::kWindowHeight);
        bench::CountingApi api(lumivo::RealMediaApi());
        CSDCardLoaderMirex loader;
        if (!loader.Open(path)) {
            std::fprintf(stderr, "cannot open %s\n", path.c_str());
            std::exit(1);
        }
        const auto t0 = bench::Clock::now();
        CLumivo engine(&window, MakeFrameSource(&loader), api);
        engine.SetPlayState(PLAY_STATE_PLAY);
        while (!engine.IsEndOfFile() && engine.GetPlayState() != PLAY_STATE_STOP)
            engine.ForwardRender();
        seconds = bench::Seconds(t0);
        *drawn = api.drawn;
    }
    lumivo::SetClock(nullptr);
    return seconds;
}

// The engine's time per picture beside the plain decode's, for a stream
// with that many B-frames between references (0: none).
int Row(const testsupport::TempDir& dir, int seconds, const char* given, int bframes,
        testsupport::H264Cut cut = testsupport::H264Cut::WholeUnit) {
    const std::string stream = given ? given : bench::MakeStream(dir.path(), seconds, bframes);
    const auto aus = testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(stream));
    if (aus.size() < size_t(bench::kGroup)) {
        std::fprintf(stderr, "too few access units in %s\n", stream.c_str());
        return 1;
    }
    const std::string rec = dir.File("1.dat");
    const long frames = bench::WriteH264Recording(rec, aus, cut);
    const std::vector<std::vector<uint8_t>> used(aus.begin(), aus.begin() + frames);
    const auto padded = bench::PaddedCopies(used, AV_INPUT_BUFFER_PADDING_SIZE);

    MediaInitialize();
    long drawn = 0;
    int pictures = 0;
    auto ours = [&] { EngineSeconds(rec, &drawn); };
    auto ref = [&] { bench::PlainSeconds(padded, true, true, &pictures, bframes == 0); };
    constexpr int kRuns = 5;
    double oursS = 0, refS = 0;
    bench::MedianSeconds(ours, ref, kRuns, &oursS, &refS);
    MediaUninitialize();
    if (drawn < 1 || pictures < 1) {
        std::fprintf(stderr, "nothing drawn (%ld) or decoded (%d)\n", drawn, pictures);
        return 1;
    }
    bench::PrintHeader("forward play flat out, time per picture (median of 5 runs)");
    std::printf("%dx%d H.264%s%s, %ld frames in groups of %d, window %dx%d; engine drew %ld pictures, plain decode "
                "gave %d\n",
                bench::kWidth, bench::kHeight, bframes > 0 ? (" with " + std::to_string(bframes) + " B-frames between references").c_str() : "",
                cut == testsupport::H264Cut::WholeUnit ? "" : (std::string(", ") + testsupport::H264CutName(cut)).c_str(),
                frames, bench::kGroup, bench::kWindowWidth, bench::kWindowHeight, drawn, pictures);
    bench::PrintRatioLine("engine forward play, per picture", oursS / double(drawn), refS / double(pictures));
    std::printf("(reference: libavcodec decode + libswscale BGRA conversion + nearest scale to the window, one "
                "thread; goal: ratio 0.87 or more, ours at most 1.15x the reference)\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 6;
    testsupport::TempDir dir;
    if (const int rc = Row(dir, seconds, argc > 2 ? argv[2] : nullptr, 0); rc != 0 || argc > 2)
        return rc;
    // The same with B-frames (IBBP), as some cameras write it, and that cut
    // one NAL unit a record.
    if (const int rc = Row(dir, seconds, nullptr, 2); rc != 0)
        return rc;
    return Row(dir, seconds, nullptr, 2, testsupport::H264Cut::EachNalFirstKey);
}
