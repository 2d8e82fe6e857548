// G.726 sound through the media library's own decode path while the user
// plays, pauses, changes speed and jumps: a record is decoded with the
// state the record before it left only where it follows that record in the
// recording with nothing between; everywhere else it is decoded as by a
// decoder opened afresh. And Pause silences what was queued at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "media/AudioDecoder.h"
#include "media/AudioRenderer.h"
#include "media/Media.h"
#include "media/MediaFactory.h"
#include "platform/VideoWindow.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

// What the media object's audio renderer is given.
struct Heard {
    std::mutex m;
    std::vector<uint8_t> pcm;
    size_t silencedAt = SIZE_MAX;  // bytes written when the output was last silenced
    int flushes = 0;
};
Heard* g_heard = nullptr;

class CapturingRenderer : public CAudioRenderer {
public:
    int Init() override { return MEDIA_OK; }
    void Release() override {}
    BOOL Open(int, int, int) override { return TRUE; }
    void Stop() override {}
    int Write(const BYTE* pcm, int len) override {
        std::lock_guard<std::mutex> g(g_heard->m);
        g_heard->pcm.insert(g_heard->pcm.end(), pcm, pcm + len);
        return MEDIA_OK;
    }
    BOOL SetVolume(int) override { return TRUE; }
    BOOL Mute(BOOL) override { return TRUE; }
    void Flush() override {
        std::lock_guard<std::mutex> g(g_heard->m);
        g_heard->silencedAt = g_heard->pcm.size();
        ++g_heard->flushes;
    }
};

class NullWindow : public lumivo::IVideoWindow {
public:
    void GetClientSize(int* w, int* h) const override {
        *w = 176;
        *h = 144;
    }
    void Present(const uint8_t*, int, int, int) override {}
};

// Pictures on the fake library; sound on a real media object of the library.
class RealSoundApi : public FakeMediaApi {
public:
    RealSoundApi() {
        SetAudioRendererOverride([](HWND) -> CAudioRenderer* { return new CapturingRenderer(); });
        ::MediaInitialize();
        real_ = ::MediaCreate(&window_, &window_);
    }
    ~RealSoundApi() override {
        ::MediaDestroy(real_);
        ::MediaUninitialize();
        SetAudioRendererOverride(nullptr);
    }
    int MediaDecodeAudio(HMEDIA h, const BYTE* data, int len, int codec) override {
        FakeMediaApi::MediaDecodeAudio(h, data, len, codec);
        return ::MediaDecodeAudio(real_, data, len, codec);
    }
    int MediaResetAudio(HMEDIA h, BOOL silence) override {
        FakeMediaApi::MediaResetAudio(h, silence);
        return ::MediaResetAudio(real_, silence);
    }

private:
    NullWindow window_;
    HMEDIA real_ = 0;
};

std::vector<uint8_t> Decode(CG726Decoder& d, const std::vector<uint8_t>& rec) {
    std::vector<uint8_t> out(rec.size() * 12);
    int len = 0;
    d.SetMode(16);
    EXPECT_EQ(d.Decode(rec.data(), int(rec.size()), out.data(), &len), MEDIA_OK);
    out.resize(size_t(len));
    return out;
}

enum class Break { Pause, Speed, Jump };
const char* BreakName(Break b) {
    switch (b) {
    case Break::Pause: return "Pause, then Play";
    case Break::Speed: return "x2, then x1";
    case Break::Jump: return "a jump to another place";
    }
    return "";
}

}  // namespace

TEST(SoundBreaks, G726StateCarriesOnlyBetweenRecordsThatFollowEachOther) {
    TempDir dir;
    // Ten pictures a second, a 100 ms G.726 record (400 bytes) after each.
    ClipSpec clip;
    clip.start = LocalTime(2024, 3, 5, 14, 30, 0);
    clip.seconds = 8;
    clip.fps = 10;
    clip.keyInterval = 10;
    clip.audio = true;
    clip.audioPerSecond = 10;
    clip.audioCodec = REC_AUDIO_G726;
    clip.sound = SplitBlocks(ReadFileBytes(DataDir() + "/audio_8k_g726_32k.g726"), 400);
    const std::vector<RecFrame> frames = MakeClip(clip);
    std::vector<std::vector<uint8_t>> sound;  // in file order (distinct by their place in the fixture)
    for (const RecFrame& f : frames)
        if (f.audio)
            sound.push_back(f.payload);
    const std::string path = dir.File("g726.dat");
    ASSERT_TRUE(WriteRecording(path, RECORDING_FORMAT_MIREX, frames));
    const std::vector<int64_t> offsets = FrameOffsets(RECORDING_FORMAT_MIREX, frames);

    for (Break brk : {Break::Pause, Break::Speed, Break::Jump}) {
        SCOPED_TRACE(BreakName(brk));
        Heard heard;
        g_heard = &heard;
        {
            EngineOnFile<RealSoundApi> e(path, RECORDING_FORMAT_MIREX);
            e.engine->SetOpenRecording(path);
            e.engine->SetRecordingAudioCodec(REC_AUDIO_G726);
            auto play = [&](int ms) {
                for (int t = 0; t < ms; ++t) {
                    e.clock.Advance(1);
                    e.engine->ForwardRender();
                }
            };
            e.engine->SetPlayState(PLAY_STATE_PLAY);
            play(1050);
            const size_t handedBefore = e.api.AudioPackets().size();
            size_t heardAtBreak = 0;
            {
                std::lock_guard<std::mutex> g(heard.m);
                heardAtBreak = heard.pcm.size();
            }
            switch (brk) {
            case Break::Pause:
                e.engine->SetPlayState(PLAY_STATE_PAUSE);
                EXPECT_EQ(heard.silencedAt, heardAtBreak) << "Pause does not silence the sound queued";
                e.clock.Advance(2000);
                e.engine->SetPlayState(PLAY_STATE_PLAY);
                break;
            case Break::Speed:
                e.engine->SetSpeedIndex(1);
                play(700);
                e.engine->SetSpeedIndex(0);
                break;
            case Break::Jump: {
                // As the panel moves to a time: the recording opened again at a spot.
                const size_t at = size_t(std::find_if(frames.begin(), frames.end(),
                                                      [&](const RecFrame& f) { return f.time == clip.start + 5; }) -
                                         frames.begin());
                ASSERT_TRUE(e.loader->SetFilePosition(offsets[at]));
                e.engine->ResetCurrentFrame();
                e.engine->SetOpenRecording(path);
                e.engine->SetRecordingAudioCodec(REC_AUDIO_G726);
                break;
            }
            }
            play(1050);
            const std::vector<FakeMediaApi::Audio> handed = e.api.AudioPackets();
            ASSERT_GT(handed.size(), handedBefore + 5);
            // The sound the library should give: a decoder opened afresh at
            // the start and after the break, carried between records that
            // follow each other in the file.
            std::vector<uint8_t> want;
            auto decoder = std::make_unique<CG726Decoder>();
            decoder->Init();
            int last = -1;
            for (size_t i = 0; i < handed.size(); ++i) {
                // The fixture's blocks come round again: the next record is
                // taken for the next one in the file when it is that one.
                const bool next = last + 1 < int(sound.size()) && sound[size_t(last + 1)] == handed[i].data;
                const int index =
                    next ? last + 1 : int(std::find(sound.begin(), sound.end(), handed[i].data) - sound.begin());
                ASSERT_LT(index, int(sound.size()));
                if (i == handedBefore || index != last + 1) {
                    decoder = std::make_unique<CG726Decoder>();
                    decoder->Init();
                }
                last = index;
                const std::vector<uint8_t> pcm = Decode(*decoder, handed[i].data);
                want.insert(want.end(), pcm.begin(), pcm.end());
            }
            std::unique_lock<std::mutex> g(heard.m);
            ASSERT_EQ(heard.pcm.size(), want.size());
            const auto differ = std::mismatch(want.begin(), want.end(), heard.pcm.begin());
            const size_t at = size_t(differ.first - want.begin());
            EXPECT_EQ(at, want.size()) << "the sound differs from sample " << at / 2
                                       << (at >= heardAtBreak ? ", after the break" : ", before the break");
            g.unlock();
            e.engine.reset();
        }
        g_heard = nullptr;
    }
}

// Pause silences the sound at once, but the pause at a recording's end lets
// the last picture's sound play out (the decoder still starts afresh).
TEST(SoundBreaks, PauseSilencesButTheEndOfTheRecordingPlaysOut) {
    TempDir dir;
    ClipSpec clip;
    clip.start = LocalTime(2024, 3, 5, 14, 30, 0);
    clip.seconds = 2;
    clip.fps = 10;
    clip.keyInterval = 10;
    clip.audio = true;
    clip.audioPerSecond = 10;
    const std::string path = dir.File("end.dat");
    ASSERT_TRUE(WriteRecording(path, RECORDING_FORMAT_MIREX, MakeClip(clip)));
    for (bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "the pause at the end" : "Pause mid-play");
        EngineOnFile<FakeMediaApi> e(path, RECORDING_FORMAT_MIREX);
        e.engine->SetOpenRecording(path);
        e.engine->SetRecordingAudioCodec(REC_AUDIO_G711);
        e.engine->SetPlayState(PLAY_STATE_PLAY);
        for (int t = 0; t < (atEnd ? 5000 : 1000) && !e.engine->IsEndOfFile(); ++t) {
            e.clock.Advance(1);
            e.engine->ForwardRender();
        }
        ASSERT_EQ(e.engine->IsEndOfFile(), atEnd);
        e.engine->SetPlayState(PLAY_STATE_PAUSE);  // as the panel pauses at the end
        const std::vector<std::string> calls = e.api.Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), atEnd ? "MediaResetAudio" : "MediaResetAudio(silence)");
        e.engine.reset();
    }
}
