// The sound output is started when a recording with sound is opened, not at
// its first sound record: a device takes a while to start (a sound server's
// has taken seconds), and sound that comes before it runs is lost, so the
// first second after Play went unheard. Taken through the main window every
// way a user enters a recording, with the library's real sound path on a
// device the test stands in for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/AudioRenderer.h"
#include "media/Media.h"
#include "media/MediaFactory.h"
#include "platform/DirectSound.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "support/FakeMediaApi.h"
#include "support/DevicePull.h"
#include "support/FakeVideoWindow.h"
#include "support/WallClockSound.h"
#include "support/WayInWindow.h"

using namespace testsupport;

namespace {

// A device that counts the streams opened on it.
class CountingDevice : public lumivo::ManualAudioBackend {
public:
    std::unique_ptr<lumivo::IAudioStream> OpenStream(const lumivo::WAVEFORMATEX& format, lumivo::AudioPullFn pull) override {
        ++opens;
        return ManualAudioBackend::OpenStream(format, std::move(pull));
    }
    std::atomic<int> opens{0};
};

// Pictures as the fake library takes them; sound through a real media object.
class SoundMedia : public FakeMediaApi {
public:
    ~SoundMedia() override { Close(); }
    // Lets the real object go while the device its output plays on lives.
    void Close() {
        if (real_ != 0) {
            ::MediaDestroy(real_);
            ::MediaUninitialize();
            real_ = 0;
        }
    }
    int MediaOpenAudio(HMEDIA h, int codec) override {
        FakeMediaApi::MediaOpenAudio(h, codec);
        return ::MediaOpenAudio(Real(), codec);
    }
    int MediaDecodeAudio(HMEDIA h, const BYTE* data, int len, int codec) override {
        if (!soundCame.exchange(true))
            runningAtFirstSound = device != nullptr && device->HasStream();
        FakeMediaApi::MediaDecodeAudio(h, data, len, codec);
        return ::MediaDecodeAudio(Real(), data, len, codec);
    }
    int MediaResetAudio(HMEDIA h, BOOL silence) override {
        FakeMediaApi::MediaResetAudio(h, silence);
        return ::MediaResetAudio(Real(), silence);
    }

    CountingDevice* device = nullptr;
    std::atomic<bool> soundCame{false};
    std::atomic<bool> runningAtFirstSound{false};

private:
    // Made at the first sound call, once the test's device is in place.
    HMEDIA Real() {
        if (real_ == 0) {
            ::MediaInitialize();
            real_ = ::MediaCreate(&window_, &window_);
        }
        return real_;
    }
    FakeVideoWindow window_{176, 144};
    HMEDIA real_ = 0;
};

class SoundOutput : public WayInWindow<SoundMedia> {
protected:
    void SetUp() override {
        lumivo::SetAudioBackend(&device);
        media.device = &device;
        WayInWindow<SoundMedia>::SetUp();
    }
    void TearDown() override {
        WayInWindow<SoundMedia>::TearDown();
        media.Close();
        lumivo::SetAudioBackend(nullptr);
    }
    static int SoundCodec(int format) { return format == RECORDING_FORMAT_MIREX ? REC_AUDIO_G726 : REC_AUDIO_G711; }

    CountingDevice device;
};

struct Case {
    int format;
    WayIn way;
};

class SoundOutputEveryWayIn : public SoundOutput, public ::testing::WithParamInterface<Case> {};

// G.711 on the 176-byte layout, G.726 on the 300-byte one, as cameras pair
// them: the output runs when the first sound record goes to it, and one
// output serves the whole road.
TEST_P(SoundOutputEveryWayIn, RunsBeforeTheFirstSoundRecord) {
    const Case c = GetParam();
    ASSERT_NO_FATAL_FAILURE(EnterRecording2(c.format, c.way, 350, SoundCodec(c.format)));
    if (!media.soundCame) {
        // Ways in that end paused: the sound comes with Play.
        Press(CPlaybackDlg::IDC_PLAY);
        ASSERT_TRUE(Run([&] { return media.soundCame.load(); }, 50));
    }
    EXPECT_TRUE(media.runningAtFirstSound);
    EXPECT_EQ(device.opens, 1);
    EXPECT_EQ(device.LastFormat().nSamplesPerSec, 8000u);
    EXPECT_TRUE(services.messages.empty());
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX})
        for (WayIn way : EveryWayIn())
            cases.push_back({format, way});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, SoundOutputEveryWayIn, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.format == RECORDING_FORMAT_TOVRA ? "G711Header176"
                                                                                              : "G726Header300") +
                                    WayInName(info.param.way);
                         });

// While a searched recording's first picture waits for Play, its output
// already runs, for its own codec; Play keeps that output.
TEST_F(SoundOutput, ASearchedRecordingsOutputRunsWhileItWaitsForPlay) {
    for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
        SCOPED_TRACE(format);
        format_ = format;
        soundCodec_ = SoundCodec(format);
        cardName_ = "card" + std::to_string(format);
        ASSERT_NO_FATAL_FAILURE(SearchTheDay());
        EXPECT_FALSE(media.soundCame);
        EXPECT_TRUE(device.HasStream());
        const std::vector<int> opens = media.AudioOpens();
        ASSERT_FALSE(opens.empty());
        EXPECT_EQ(opens.back(), format == RECORDING_FORMAT_MIREX ? AUDIO_CODEC_G726_KESH : AUDIO_CODEC_G711_CAM);
        const int streams = device.opens;
        Press(CPlaybackDlg::IDC_PLAY);
        ASSERT_TRUE(Run([&] { return media.soundCame.load(); }, 50));
        EXPECT_TRUE(media.runningAtFirstSound);
        EXPECT_EQ(device.opens, streams);
        Press(CPlaybackDlg::IDC_STOP);
        media.soundCame = false;
    }
    // The second card's other codec opened its own output at its search.
    EXPECT_EQ(device.opens, 2);
}

// Without a sound device the recording opens and plays its pictures, and
// nothing is said.
TEST_F(SoundOutput, WithoutADeviceThePicturesPlay) {
    device.available = false;
    format_ = RECORDING_FORMAT_MIREX;
    soundCodec_ = REC_AUDIO_G726;
    ASSERT_NO_FATAL_FAILURE(SearchTheDay());
    const size_t before = Drawn().size();
    Press(CPlaybackDlg::IDC_PLAY);
    ASSERT_TRUE(Run([&] { return Drawn().size() >= before + 20; }, 50));
    EXPECT_EQ(device.opens, 0);
    EXPECT_TRUE(services.messages.empty());
}

// The renderer the media object makes, kept so the device can give its
// feed a turn at each notification.
CDSAudioRenderer* g_renderer = nullptr;
CAudioRenderer* KeptRenderer(HWND wnd) {
    g_renderer = new CDSAudioRenderer(wnd);
    return g_renderer;
}

// Runs of sound above `level` in 16-bit samples at 8 kHz, in ms: [start, end).
std::vector<std::pair<double, double>> LoudRuns(const std::vector<uint8_t>& pcm, int level) {
    std::vector<std::pair<double, double>> runs;
    long last = -100;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t v = 0;
        std::memcpy(&v, &pcm[i], 2);
        if (std::abs(int(v)) <= level)
            continue;
        const long n = long(i / 2);
        if (n - last > 16)  // a tone crosses zero every few samples
            runs.push_back({n / 8.0, n / 8.0});
        runs.back().second = (n + 1) / 8.0;
        last = n;
    }
    return runs;
}

class SoundOutputClicks : public SoundOutput, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        SetAudioRendererOverride(&KeptRenderer);
        SoundOutput::SetUp();
    }
    void TearDown() override {
        SoundOutput::TearDown();
        SetAudioRendererOverride(nullptr);
        g_renderer = nullptr;
    }
};

// Flash-and-tone cards as a camera codes them (a 1 kHz tone in the sound
// record after each second's first picture, silence in the rest), G.711 on
// the 176-byte layout and G.726 on the 300-byte one, searched and played a
// while after, paused in a second's silence and played again on into the
// next recording, the device taking its bytes on the held clock: every
// sound heard above a fifth of the tones' peak is a tone (50 ms or more);
// no click.
TEST_P(SoundOutputClicks, NoClickAtPlayPauseAndPlayAgain) {
    format_ = GetParam();
    soundCodec_ = SoundCodec(format_);
    sound_ = FlashToneSound(kSeconds, soundCodec_);
    ASSERT_EQ(sound_.size(), size_t(kPictures));
    ASSERT_NO_FATAL_FAILURE(SearchTheDay());
    ASSERT_NE(g_renderer, nullptr);
    ASSERT_TRUE(device.HasStream());
    int64_t pos = 0;
    std::vector<uint8_t> heard;
    const uint32_t t0 = clock.now;
    auto play = [&](uint32_t ms) {
        const uint32_t until = clock.now + ms;
        bool fed = true;
        ASSERT_TRUE(PumpUntil([&] {
            clock.now += 10;
            fed = fed && PlayDeviceTo(device, *g_renderer, &pos, int64_t(clock.now - t0) * 16, &heard);
            return clock.now >= until;
        }, 60000));
        ASSERT_TRUE(fed);
    };
    ASSERT_NO_FATAL_FAILURE(play(1500));  // the user looks at the first picture
    Press(CPlaybackDlg::IDC_PLAY);
    ASSERT_NO_FATAL_FAILURE(play(3450));  // into the silence of the fourth second
    Press(CPlaybackDlg::IDC_PAUSE);
    ASSERT_NO_FATAL_FAILURE(play(700));
    Press(CPlaybackDlg::IDC_PLAY);
    ASSERT_NO_FATAL_FAILURE(play((kSeconds - 3) * 1000 + 2500));  // on into the next recording
    ASSERT_TRUE(Showing(2, 20));
    Press(CPlaybackDlg::IDC_PAUSE);
    ASSERT_NO_FATAL_FAILURE(play(500));

    int peak = 0;
    for (size_t i = 0; i + 1 < heard.size(); i += 2) {
        int16_t v = 0;
        std::memcpy(&v, &heard[i], 2);
        peak = std::max(peak, std::abs(int(v)));
    }
    ASSERT_GT(peak, 1000) << "no tone heard";
    int tones = 0;
    for (const auto& run : LoudRuns(heard, peak / 5)) {
        if (run.second - run.first >= 50)
            ++tones;
        else
            ADD_FAILURE() << "a click at " << run.first << " ms of the device's sound, " << run.second - run.first
                          << " ms long";
    }
    EXPECT_GE(tones, kSeconds) << "a tone for each second played";
}

INSTANTIATE_TEST_SUITE_P(Cards, SoundOutputClicks, ::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == RECORDING_FORMAT_TOVRA ? "G711Header176" : "G726Header300");
                         });

}  // namespace
