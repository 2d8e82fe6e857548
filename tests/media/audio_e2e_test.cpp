// Sound end to end: mu-law packets through the media library's handle API
// come out of SDL's disk driver as the expected PCM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

// Offset of want inside got, or -1.
long Find(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    for (size_t o = 0; o + want.size() <= got.size(); ++o)
        if (std::equal(want.begin(), want.end(), got.begin() + static_cast<long>(o))) return static_cast<long>(o);
    return -1;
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
    for (const auto& p : testsupport::SplitBlocks(ulaw, 160))
        ASSERT_EQ(MediaDecodeAudio(h, p.data(), static_cast<int>(p.size()), AUDIO_CODEC_G711_CAM), MEDIA_OK);
    // Two seconds of sound after at most a block or two of leading silence;
    // a loaded machine may take longer to play it out, so wait until it is there.
    std::vector<int16_t> got;
    for (int waited = 0; waited < 20000; waited += 200) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (waited < 2600) continue;
        got = Samples(testsupport::ReadFileBytes(out));
        if (Find(got, want) >= 0) break;
    }
    MediaDestroy(h);
    MediaUninitialize();
    SetAudioRendererOverride(nullptr);
    unsetenv("SDL_AUDIODRIVER");

    got = Samples(testsupport::ReadFileBytes(out));
    ASSERT_GT(got.size(), want.size());
    const long at = Find(got, want);
    ASSERT_GE(at, 0) << "the decoded sound is not in the device output";
    EXPECT_LE(at, 3 * 800);  // leading silence: less than three blocks
    for (long i = 0; i < at; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], 0) << i;
}
