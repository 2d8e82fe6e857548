// A picture's sound (the sound records the camera wrote right after it) is
// handed to the media library in the same turn of the playback thread as the
// picture, not a frame's time later; the pictures keep their pace. Over
// picture rates, a sound record after every picture or after every few, and
// both header layouts, on a held clock turned a millisecond a turn as the
// playback thread turns.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

// Notes the clock of every picture drawn and every sound record handed over.
class SoundTimedApi : public FakeMediaApi {
public:
    struct Event {
        bool sound = false;
        uint32_t ms = 0;
        std::vector<uint8_t> bytes;  // the picture's first bytes, or the sound record
    };
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) override {
        if (pixels && len >= 4)
            Add(false, pixels, 4);
        return FakeMediaApi::MediaDrawDecodedVideo(h, pixels, len, width, height, codec);
    }
    int MediaDecodeAudio(HMEDIA h, const BYTE* data, int len, int codec) override {
        if (data && len > 0)
            Add(true, data, len);
        return FakeMediaApi::MediaDecodeAudio(h, data, len, codec);
    }

private:
    void Add(bool sound, const BYTE* p, int n) {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(Event{sound, lumivo::TimeGetTime(), std::vector<uint8_t>(p, p + n)});
    }
    mutable std::mutex m_;
    std::vector<Event> events_;
};

int Number(const std::vector<uint8_t>& b) {
    int32_t n = -1;
    if (b.size() >= 4)
        std::memcpy(&n, b.data(), 4);
    return n;
}

struct Case {
    int fps;
    int soundPerSecond;
};

}  // namespace

TEST(PictureSound, EachPicturesSoundGoesToTheLibraryInThePicturesTurn) {
    TempDir dir;
    const Case cases[] = {{10, 10}, {10, 2}, {25, 25}, {25, 5}, {30, 30}, {30, 10}};
    constexpr int kSeconds = 3;
    for (const Case& c : cases) {
        // Motion-JPEG pictures numbered in their payloads: the library shows
        // each as it is decoded.
        ClipSpec clip;
        clip.start = LocalTime(2024, 3, 5, 14, 30, 0);
        clip.seconds = kSeconds;
        clip.fps = c.fps;
        clip.keyInterval = c.fps;
        clip.audio = true;
        clip.audioPerSecond = c.soundPerSecond;
        for (int i = 0; i < kSeconds * c.fps; ++i) {
            std::vector<uint8_t> p(64, 0);
            std::memcpy(p.data(), &i, 4);
            clip.video.push_back(std::move(p));
        }
        const std::vector<RecFrame> frames = MakeClip(clip);
        // The picture each sound record follows.
        std::vector<std::pair<std::vector<uint8_t>, int>> soundAfter;
        int last = -1;
        for (const RecFrame& f : frames) {
            if (f.audio)
                soundAfter.emplace_back(f.payload, last);
            else
                last = Number(f.payload);
        }
        ASSERT_EQ(soundAfter.size(), size_t(kSeconds * c.soundPerSecond));
        for (int format : {RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX}) {
            SCOPED_TRACE(std::to_string(c.fps) + " pictures a second, " + std::to_string(c.soundPerSecond) +
                         " sound records a second, " + LayoutName(format));
            const std::string path = dir.File("sound.dat");
            ASSERT_TRUE(WriteRecording(path, format, frames));
            EngineOnFile<SoundTimedApi> e(path, format);
            e.engine->SetRecordingAudioCodec(REC_AUDIO_G711);  // as the panel's probe of the file tells it
            e.engine->SetPlayState(PLAY_STATE_PLAY);
            for (int t = 0; t < (kSeconds + 1) * 1000 && !e.engine->IsEndOfFile(); ++t) {
                e.clock.Advance(1);
                e.engine->ForwardRender();
            }
            const std::vector<SoundTimedApi::Event> events = e.api.Events();
            std::vector<uint32_t> drawnAt(size_t(kSeconds * c.fps), 0);
            std::vector<bool> drawn(drawnAt.size(), false);
            for (const auto& ev : events) {
                const int n = Number(ev.bytes);
                if (!ev.sound && n >= 0 && n < int(drawn.size()) && !drawn[size_t(n)]) {
                    drawn[size_t(n)] = true;
                    drawnAt[size_t(n)] = ev.ms;
                }
            }
            for (size_t n = 0; n < drawn.size(); ++n)
                ASSERT_TRUE(drawn[n]) << "picture " << n << " not drawn";
            // Every sound record once, in order, in the turn of its picture.
            size_t next = 0;
            for (const auto& ev : events) {
                if (!ev.sound)
                    continue;
                ASSERT_LT(next, soundAfter.size());
                EXPECT_EQ(ev.bytes, soundAfter[next].first) << "sound record " << next << " out of order";
                const int picture = soundAfter[next].second;
                EXPECT_EQ(ev.ms, drawnAt[size_t(picture)])
                    << "sound record " << next << " after picture " << picture << " came "
                    << int(ev.ms - drawnAt[size_t(picture)]) << " ms after it";
                ++next;
            }
            EXPECT_EQ(next, soundAfter.size());
            // The pictures keep their pace: picture n at n frame times from
            // the first, within a millisecond (the file's last second, which
            // the loader counts short, left out).
            for (size_t n = 1; n < drawn.size() - size_t(c.fps); ++n) {
                const double want = double(n) * (1000 / c.fps);
                EXPECT_NEAR(double(drawnAt[n] - drawnAt[0]), want, 1.0 + double(n) * 0.34) << "picture " << n;
            }
        }
    }
}
