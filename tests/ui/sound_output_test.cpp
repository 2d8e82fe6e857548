// The sound output is started when a recording with sound is opened, not at
// its first sound record: a device takes a while to start (a sound server's
// has taken seconds), and sound that comes before it runs is lost, so the
// first second after Play went unheard. Taken through the main window every
// way a user enters a recording, with the library's real sound path on a
// device the test stands in for.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "media/Media.h"
#include "platform/DirectSound.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "recording/RecordingFormat.h"
#include "support/FakeMediaApi.h"
#include "support/FakeVideoWindow.h"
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
    ~SoundMedia() override {
        if (real_ != 0) {
            ::MediaDestroy(real_);
            ::MediaUninitialize();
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

}  // namespace
