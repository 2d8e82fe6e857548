#pragma once
// An engine on a fake media library, a scripted recording and a manual clock.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/Media.h"
#include "playback/Lumivo.h"
#include "platform/Clock.h"
#include "recording/SDCardLoaderMirex.h"
#include "recording/SDCardLoaderTovra.h"
#include "support/FakeFrameSource.h"
#include "support/FakeMediaApi.h"
#include "support/FakeVideoWindow.h"
#include "support/RecordingBuilder.h"

struct EngineHarness {
    lumivo::ManualClock clock{100000};
    testsupport::FakeMediaApi api;
    testsupport::FakeFrameSource src;
    testsupport::FakeVideoWindow window{720, 576};
    std::unique_ptr<CLumivo> engine;

    EngineHarness() {
        lumivo::SetClock(&clock);
        engine = std::make_unique<CLumivo>(&window, src.Source(), api);
    }
    ~EngineHarness() {
        engine.reset();
        lumivo::SetClock(nullptr);
    }

    // Frame numbers of the pictures drawn (draws without pixels left out).
    std::vector<int> Drawn() const {
        std::vector<int> out;
        for (const auto& d : api.Draws())
            if (!d.pixels.empty())
                out.push_back(testsupport::FakeFrameSource::FrameNumber(d.pixels));
        return out;
    }
    // Frame numbers handed to the decoder and accepted by it.
    std::vector<int> Decoded() const {
        std::vector<int> out;
        for (const auto& d : api.Decodes())
            if (!d.refused)
                out.push_back(testsupport::FakeFrameSource::FrameNumber(d.data));
        return out;
    }
    // Every accepted inter frame must come right after the frame decoded
    // before it: otherwise it was decoded against the wrong reference.
    // (step: frame numbers between two pictures, when other frames lie between).
    bool InterFramesFollowTheirReference(int step = 1) const {
        int prev = -100;
        for (const auto& d : api.Decodes()) {
            if (d.refused)
                continue;
            const int n = testsupport::FakeFrameSource::FrameNumber(d.data);
            if (d.frameType == 2 && n != prev + step)
                return false;
            prev = n;
        }
        return true;
    }
    // Runs render steps in the given state, as the playback thread does,
    // until `pictures` more were drawn (or `limit` steps ran), moving the
    // clock on by stepMs before each: reverse play decodes a group over
    // several turns before it draws the first of its pictures.
    void RunPictures(int state, size_t pictures, uint32_t stepMs = 1000, int limit = 10000) {
        engine->SetPlayState(state);
        const size_t target = Drawn().size() + pictures;
        for (int i = 0; i < limit && Drawn().size() < target; ++i) {
            clock.Advance(stepMs);
            if (engine->ReverseRender() == -1)
                engine->ForwardRender();
        }
    }
    // Runs `steps` render steps in the given state, moving the clock on by
    // stepMs before each.
    void Run(int state, int steps, uint32_t stepMs = 1000) {
        engine->SetPlayState(state);
        for (int i = 0; i < steps; ++i) {
            clock.Advance(stepMs);
            if (engine->ReverseRender() == -1)
                engine->ForwardRender();
        }
    }
};

// A fake media library that notes the clock and the frame number of every
// picture drawn.
class TimedMediaApi : public testsupport::FakeMediaApi {
public:
    std::vector<std::pair<uint32_t, int>> shown;
    int MediaDrawDecodedVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) override {
        Note(pixels, len);
        return FakeMediaApi::MediaDrawDecodedVideo(h, pixels, len, width, height, codec);
    }
    int MediaDrawKeptVideo(HMEDIA h, const BYTE* pixels, int len, int width, int height, int codec) override {
        Note(pixels, len);
        return FakeMediaApi::MediaDrawKeptVideo(h, pixels, len, width, height, codec);
    }
    std::vector<int> Numbers() const {
        std::vector<int> out;
        for (const auto& s : shown)
            out.push_back(s.second);
        return out;
    }

private:
    void Note(const BYTE* pixels, int len) {
        if (pixels && len >= 4) {
            int32_t n;
            std::memcpy(&n, pixels, 4);
            shown.emplace_back(lumivo::TimeGetTime(), n);
        }
    }
};

// A fake media library that reads what a record holds as the media library
// does (H.264 records cut from their access units); pictures are "decoded"
// as the fake does it.
class UnitsMediaApi : public testsupport::FakeMediaApi {
public:
    int MediaVideoFrameUnit(int codec, const BYTE* data, int len) override {
        return ::MediaVideoFrameUnit(codec, data, len);
    }
};

// The clock in use for a scope; the system clock again after it.
struct ClockInUse {
    explicit ClockInUse(lumivo::IClock* clock) { lumivo::SetClock(clock); }
    ~ClockInUse() { lumivo::SetClock(nullptr); }
    ClockInUse(const ClockInUse&) = delete;
    ClockInUse& operator=(const ClockInUse&) = delete;
};

// A loader of the header layout (RECORDING_FORMAT_*).
inline std::unique_ptr<CSDCardLoader> MakeLoader(int format) {
    if (format == RECORDING_FORMAT_TOVRA)
        return std::make_unique<CSDCardLoaderTovra>();
    return std::make_unique<CSDCardLoaderMirex>();
}

// An engine on a fake media library (Api) and a held clock, reading a
// recording file through a real loader placed at a byte offset (as an index
// row's spot places it; -1: at the file's start).
template <class Api>
struct EngineOnFile {
    lumivo::ManualClock clock{5000};
    ClockInUse useClock{&clock};
    Api api;
    testsupport::FakeVideoWindow window;
    std::unique_ptr<CSDCardLoader> loader;
    std::unique_ptr<CLumivo> engine;

    EngineOnFile(const std::string& path, int format, int64_t place = -1) : loader(MakeLoader(format)) {
        EXPECT_TRUE(loader->Open(path));
        if (place >= 0) {
            EXPECT_TRUE(loader->SetFilePosition(place));
        }
        engine = std::make_unique<CLumivo>(&window, MakeFrameSource(loader.get()), api);
    }
    ~EngineOnFile() { engine.reset(); }
};

inline const char* LayoutName(int format) { return format == RECORDING_FORMAT_TOVRA ? "176-byte" : "300-byte"; }


// A recording of 16x16 H.264 pictures numbered from 0 in their payloads (as
// FakeFrameSource::FrameNumber reads them back), `fps` a second in groups of
// keyInterval; with sound, an 800-byte audio frame after every picture (as
// a camera writing sound blocks of one picture's time does).
inline std::vector<testsupport::RecFrame> NumberedClip(int seconds, int fps, int keyInterval, bool sound) {
    std::vector<std::vector<uint8_t>> numbered;
    for (int i = 0; i < seconds * fps; ++i) {
        std::vector<uint8_t> p(32, 0);
        std::memcpy(p.data(), &i, 4);
        numbered.push_back(std::move(p));
    }
    testsupport::ClipSpec clip = testsupport::H264Clip(testsupport::LocalTime(2024, 3, 5, 14, 30, 0), seconds, fps,
                                                       keyInterval, 16, 16, std::move(numbered));
    clip.audio = sound;
    clip.audioPerSecond = fps;
    return testsupport::MakeClip(clip);
}
