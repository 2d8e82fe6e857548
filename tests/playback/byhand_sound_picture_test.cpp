// By hand, on the wall clock (set LUMIVO_WALL_CLOCK_CHECKS, with PulseAudio
// running and SDL_AUDIODRIVER=pulseaudio): a flash-and-tone card, ten
// pictures a second, the first of each second "white", a 1 kHz tone in the
// sound record after it, played at 1x as the playback thread does (a turn a
// millisecond). The sound goes through the media library's own decoding and
// renderer to PulseAudio and is recorded back from the null sink's monitor
// with parec; the picture's time is when the engine hands it to the library.
// Prints, per second, the tone's start minus its picture's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include "media/Media.h"
#include "platform/VideoWindow.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"
#include "support/WallClockSound.h"

using namespace testsupport;

namespace {

class NullWindow : public lumivo::IVideoWindow {
public:
    void GetClientSize(int* w, int* h) const override {
        *w = 176;
        *h = 144;
    }
    void Present(const uint8_t*, int, int, int) override {}
};

// Pictures noted on the wall clock; sound through a real media object.
class WallApi : public FakeMediaApi {
public:
    WallApi() {
        ::MediaInitialize();
        real_ = ::MediaCreate(&window_, &window_);
        ::MediaSetVolume(real_, 100);
    }
    ~WallApi() override {
        ::MediaDestroy(real_);
        ::MediaUninitialize();
    }
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) override {
        if (pixels && len >= 4) {
            int32_t n = 0;
            std::memcpy(&n, pixels, 4);
            if (n % 10 == 0) {
                std::lock_guard<std::mutex> g(m_);
                white.push_back({NowMs(), phase});
            }
        }
        return FakeMediaApi::MediaDrawDecodedVideo(h, pixels, len, width, height, codec);
    }
    int MediaDecodeAudio(HMEDIA, const BYTE* data, int len, int codec) override {
        return ::MediaDecodeAudio(real_, data, len, codec);
    }
    int MediaOpenAudio(HMEDIA, int codec) override { return ::MediaOpenAudio(real_, codec); }
    int MediaResetAudio(HMEDIA, BOOL silence) override { return ::MediaResetAudio(real_, silence); }
    struct White {
        double ms;
        std::string phase;
    };
    std::vector<White> Whites() {
        std::lock_guard<std::mutex> g(m_);
        return white;
    }
    void SetPhase(const std::string& p) {
        std::lock_guard<std::mutex> g(m_);
        phase = p;
    }

private:
    NullWindow window_;
    HMEDIA real_ = 0;
    std::mutex m_;
    std::vector<White> white;
    std::string phase;
};

}  // namespace

namespace {

// Two recordings of a card, one after the other in time: G.711 in the
// 176-byte layout (800-byte records) or G.726 in the 300-byte layout
// (400-byte records), each record 100 ms.
std::vector<std::string> WriteCard(const TempDir& dir, bool g726, int seconds) {
    std::vector<std::string> paths;
    for (int part = 0; part < 2; ++part) {
        ClipSpec clip;
        clip.start = LocalTime(2024, 3, 5, 14, 30, 0) + part * seconds;
        clip.seconds = seconds;
        clip.fps = 10;
        clip.keyInterval = 10;
        clip.audio = true;
        clip.audioPerSecond = 10;
        clip.audioCodec = g726 ? REC_AUDIO_G726 : REC_AUDIO_G711;
        for (int i = 0; i < seconds * 10; ++i) {
            std::vector<uint8_t> p(64, 0);
            std::memcpy(p.data(), &i, 4);
            clip.video.push_back(std::move(p));
        }
        clip.sound = FlashToneSound(seconds, clip.audioCodec);
        const std::string path = dir.File((g726 ? "g726_" : "g711_") + std::to_string(part) + ".dat");
        EXPECT_TRUE(WriteRecording(path, g726 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA, MakeClip(clip)));
        paths.push_back(path);
    }
    return paths;
}

}  // namespace

TEST(ByHandSound, ToneMinusPictureOnTheWallClock) {
    if (std::getenv("LUMIVO_WALL_CLOCK_CHECKS") == nullptr)
        GTEST_SKIP() << "a wall-clock check: set LUMIVO_WALL_CLOCK_CHECKS, with PulseAudio and a null sink";
    lumivo::SetClock(nullptr);
    TempDir dir;
    constexpr int kSeconds = 11;
    for (bool g726 : {false, true}) {
        const std::vector<std::string> paths = WriteCard(dir, g726, kSeconds);
        const int format = g726 ? RECORDING_FORMAT_MIREX : RECORDING_FORMAT_TOVRA;
        ParecRecorder rec;
        ASSERT_TRUE(rec.ok());
        std::unique_ptr<CSDCardLoader> loader = MakeLoader(format);
        ASSERT_TRUE(loader->Open(paths[0]));
        // A search: the card from its third second.
        std::tm t{};
        SecondsToCalendar(LocalTime(2024, 3, 5, 14, 30, 2), &t);
        loader->SeekSearchTime(t);
        WallApi api;
        testsupport::FakeVideoWindow window(176, 144);
        CLumivo engine(&window, MakeFrameSource(loader.get()), api);
        engine.SetOpenRecording(paths[0]);
        engine.SetRecordingAudioCodec(g726 ? REC_AUDIO_G726 : REC_AUDIO_G711);
        bool moved = false;
        auto play = [&](double ms) {
            const double until = NowMs() + ms;
            while (NowMs() < until) {
                engine.ForwardRender();
                if (engine.IsEndOfFile() && !moved) {
                    // As the panel goes on into the next recording.
                    moved = true;
                    api.SetPhase("into the next recording");
                    engine.ResetCurrentFrame();
                    engine.ClearEndOfFile();
                    loader = MakeLoader(format);
                    EXPECT_TRUE(loader->Open(paths[1]));
                    engine.SetFrameSource(MakeFrameSource(loader.get()));
                    engine.SetOpenRecording(paths[1]);
                    engine.SetRecordingAudioCodec(g726 ? REC_AUDIO_G726 : REC_AUDIO_G711);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        api.SetPhase("Search, then Play");
        engine.SetPlayState(PLAY_STATE_PLAY);
        play(2600);
        engine.SetPlayState(PLAY_STATE_PAUSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        api.SetPhase("Pause, then Play");
        engine.SetPlayState(PLAY_STATE_PLAY);
        play(1500);
        api.SetPhase("x4");
        engine.SetSpeedIndex(2);
        play(500);
        api.SetPhase(moved ? "into the next recording" : "x4, then x1");
        engine.SetSpeedIndex(0);
        play(7000);
        engine.SetPlayState(PLAY_STATE_PAUSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::vector<double> tones = rec.ToneStarts();
        std::vector<double> diffs;
        std::printf("%s card\n", g726 ? "G.726 300-byte" : "G.711 176-byte");
        const std::vector<WallApi::White> whites = api.Whites();
        for (const WallApi::White& w : whites) {
            if (w.phase == "x4")
                continue;  // no sound at x4
            double best = 1e9;
            for (double tone : tones)
                if (std::abs(tone - w.ms) < std::abs(best))
                    best = tone - w.ms;
            if (std::abs(best) < 400) {
                diffs.push_back(best);
                std::printf("  %-26s white picture at %6.0f ms: tone %+4.0f ms\n", w.phase.c_str(),
                            w.ms - whites.front().ms, best);
            } else {
                std::printf("  %-26s white picture at %6.0f ms: no tone within 400 ms\n", w.phase.c_str(),
                            w.ms - whites.front().ms);
            }
        }
        ASSERT_FALSE(diffs.empty());
        std::sort(diffs.begin(), diffs.end());
        std::printf("  tone minus picture: %zu seconds, from %+.0f to %+.0f ms, median %+.0f ms\n", diffs.size(),
                    diffs.front(), diffs.back(), diffs[diffs.size() / 2]);
    }
}
