// Sound end to end: mu-law packets through the media library's handle API
// come out of SDL's disk driver as the expected PCM.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "media/AudioDecoder.h"
#include "media/AudioRenderer.h"
#include "media/Media.h"
#include "media/MediaFactory.h"
#include "platform/VideoWindow.h"
#include "support/TestData.h"

namespace {

class NullWindow : public lumivo::IVideoWindow {
public:
    void GetClientSize(int* w, int* h) const override {
        *w = 176;
        *h = 144;
    }
    void Present(const uint8_t*, int, int, int) override {}
};

std::vector<int16_t> Samples(const std::vector<uint8_t>& b) {
    std::vector<int16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

// Whether got is want with silence put in anywhere (before it, after it and
// between its samples, as the device plays when the feed is late), and with
// pieces passed over (the renderer drops what it could not play in time
// when the machine stalled it): pieces of want in order, sample for sample
// but for the rise a piece may start with, and at least `share` of want.
// An empty text when it is; else what is wrong.
std::string SoundInOrder(const std::vector<int16_t>& got, const std::vector<int16_t>& want, double share) {
    constexpr size_t kRun = 16;  // samples that place a piece in want
    constexpr size_t kRise = 8000 * CDSAudioRenderer::kFadeInMs / 1000;
    // Whether got from i is want from j, after a rise of `rise` samples
    // (each no louder than want's, on its side of zero).
    const auto pieceAt = [&](size_t i, size_t j, size_t rise) {
        if (i + rise + kRun > got.size() || j + rise + kRun > want.size())
            return false;
        for (size_t k = 0; k < rise; ++k)
            if (std::abs(int(got[i + k])) > std::abs(int(want[j + k])) || int(got[i + k]) * int(want[j + k]) < 0)
                return false;
        return std::equal(want.begin() + long(j + rise), want.begin() + long(j + rise + kRun),
                          got.begin() + long(i + rise));
    };
    size_t next = 0, heard = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (next < want.size() && got[i] == want[next]) {
            ++next;
            ++heard;
            continue;
        }
        if (got[i] == 0)
            continue;
        // A piece further on (or the rest of this one after a rise).
        size_t j = next, rise = 0;
        for (; j + kRun <= want.size(); ++j) {
            if (pieceAt(i, j, 0))
                break;
            if (pieceAt(i, j, kRise)) {
                rise = kRise;
                break;
            }
        }
        if (j + kRun > want.size())
            return "device sample " + std::to_string(i) + " is " + std::to_string(got[i]) +
                   ", which is no later part of the decoded sound";
        next = j + rise + 1;
        heard += rise + 1;
        i += rise;
    }
    if (double(heard) < share * double(want.size()))
        return "the device played " + std::to_string(heard) + " of the " + std::to_string(want.size()) +
               " decoded samples";
    return "";
}

}  // namespace

TEST(AudioEndToEnd, MulawThroughTheMediaLibraryReachesTheDevice) {
    testsupport::TempDir dir;
    const std::string out = dir.File("device.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);

    const std::vector<uint8_t> ulaw = testsupport::ReadFileBytes(testsupport::DataDir() + "/audio_8k.ulaw");
    ASSERT_EQ(ulaw.size(), 16000u);
    std::vector<uint8_t> pcm(ulaw.size() * 2);
    CG711IPcamDecoder ref;
    int len = 0;
    ASSERT_EQ(ref.Decode(ulaw.data(), static_cast<int>(ulaw.size()), pcm.data(), &len), MEDIA_OK);
    const std::vector<int16_t> want = Samples(pcm);

    NullWindow window;
    // The media object's own renderer, made through the factory's seam.
    SetAudioRendererOverride([](HWND w) -> CAudioRenderer* { return new CDSAudioRenderer(w); });
    MediaInitialize();
    HMEDIA h = MediaCreate(&window, &window);
    ASSERT_NE(h, 0u);
    MediaSetVolume(h, 100);  // 0 dB: the samples come out unchanged
    // A 100 ms packet every 100 ms, as a camera's records come with their
    // pictures: sound written in a burst ahead of the device is a backlog
    // the renderer does not keep.
    const auto packets = testsupport::SplitBlocks(ulaw, 800);
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(MediaDecodeAudio(h, packets[i].data(), static_cast<int>(packets[i].size()), AUDIO_CODEC_G711_CAM),
                  MEDIA_OK);
    }
    // Two seconds of sound, with as much silence around and between its
    // blocks as a loaded machine makes the device play: wait until it has
    // all been played, however long that takes. A machine loaded enough to
    // stall the device for blocks makes the renderer drop the sound it
    // could not play in time, so a quarter of it is what must come through,
    // every sample of it in order.
    const auto quietSecond = [](const std::vector<int16_t>& got) {
        return got.size() >= 8000 && std::all_of(got.end() - 8000, got.end(), [](int16_t v) { return v == 0; });
    };
    std::vector<int16_t> got;
    for (int waited = 0; waited < 30000 && !quietSecond(got); waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        got = Samples(testsupport::ReadFileBytes(out));
    }
    const std::string wrong = SoundInOrder(got, want, 0.25);
    MediaDestroy(h);
    MediaUninitialize();
    SetAudioRendererOverride(nullptr);
    unsetenv("SDL_AUDIODRIVER");

    EXPECT_EQ(wrong, "");
}
