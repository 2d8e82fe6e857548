#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "media/AudioDecoder.h"
#include "media/AudioRenderer.h"
#include "platform/DirectSound.h"

using lumivo::ManualAudioBackend;

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Pred>
bool WaitFor(Pred p, int ms = 2000) {
    for (int i = 0; i < ms; ++i) {
        if (p()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return p();
}

Bytes Ramp(int bytes, int start = 1) {
    Bytes b(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes / 2; ++i) {
        const uint16_t v = static_cast<uint16_t>(start + i);
        b[2 * i] = static_cast<uint8_t>(v & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return b;
}

bool AllZero(const Bytes& b) {
    for (uint8_t v : b)
        if (v) return false;
    return true;
}

class AudioRendererTest : public ::testing::Test {
protected:
    void SetUp() override { lumivo::SetAudioBackend(&backend); }
    void TearDown() override { lumivo::SetAudioBackend(nullptr); }

    // Plays up to the next notification and waits for the feed thread's block.
    void PlayToNextNotification(CDSAudioRenderer& r, int bytes) {
        const int before = r.GetBlocksWritten();
        played.push_back(backend.Pull(bytes));
        ASSERT_TRUE(WaitFor([&] { return r.GetBlocksWritten() > before; }));
    }

    ManualAudioBackend backend{256};
    std::vector<Bytes> played;
};

}  // namespace

TEST(AudioRendererGeometry, BlockSizesAndVolumeMapping) {
    const struct { int ch, rate, bits, block; } geo[] = {
        {1, 8000, 16, 1600}, {1, 8192, 16, 1638}, {1, 16000, 16, 3200}, {2, 44100, 16, 17640},
        {1, 8000, 8, 800},   {1, 0, 16, 0},       {0, 8000, 16, 0},     {1, 8000, 12, 0},
    };
    for (const auto& g : geo)
        EXPECT_EQ(CDSAudioRenderer::BlockBytesFor(g.ch, g.rate, g.bits), g.block) << g.rate << " " << g.bits;
    const struct { int volume, cb; } vol[] = {{100, 0}, {50, -1500}, {1, -2970}, {0, -10000}, {150, 0}, {-5, -10000}};
    for (const auto& v : vol) EXPECT_EQ(CDSAudioRenderer::VolumeToHundredthsDb(v.volume), v.cb) << v.volume;
    EXPECT_DOUBLE_EQ(lumivo::VolumeToGain(0), 1.0);
    EXPECT_DOUBLE_EQ(lumivo::VolumeToGain(-10000), 0.0);
    EXPECT_NEAR(lumivo::VolumeToGain(-2000), 0.1, 1e-12);

    CDSAudioRenderer r(nullptr);
    EXPECT_EQ(r.GetVolume(), 50);
    r.SetVolume(150);
    EXPECT_EQ(r.GetVolume(), 100);
    r.SetVolume(-5);
    EXPECT_EQ(r.GetVolume(), 0);
}

TEST_F(AudioRendererTest, WriteIsRefusedUntilOpenAndAfterStop) {
    CDSAudioRenderer r(nullptr);
    const Bytes pcm = Ramp(100);
    EXPECT_EQ(r.Write(pcm.data(), 100), MEDIA_ERR_AUDIO_NOT_STARTED);
    ASSERT_EQ(r.Init(), MEDIA_OK);
    EXPECT_EQ(r.Write(pcm.data(), 100), MEDIA_ERR_AUDIO_NOT_STARTED);
    ASSERT_TRUE(r.Open(1, 8000, 16));
    EXPECT_EQ(r.Write(pcm.data(), 100), MEDIA_OK);
    EXPECT_EQ(r.Write(nullptr, 100), MEDIA_OK);
    EXPECT_EQ(r.Write(pcm.data(), 0), MEDIA_OK);
    EXPECT_EQ(r.QueuedBytes(), 100);
    r.Stop();
    EXPECT_EQ(r.QueuedBytes(), 0);
    EXPECT_EQ(r.Write(pcm.data(), 100), MEDIA_ERR_AUDIO_NOT_STARTED);
}

TEST_F(AudioRendererTest, NotificationsMidBlockFeedTheBlockAfterTheWriteCursor) {
    for (int rate : {8000, 8192}) {
        SCOPED_TRACE(rate);
        played.clear();
        CDSAudioRenderer r(nullptr);
        ASSERT_EQ(r.Init(), MEDIA_OK);
        ASSERT_TRUE(r.Open(1, rate, 16));
        const int block = r.GetBlockBytes();
        // Position k * block + block / 2 - 1: nothing before it, a block once it is passed.
        played.push_back(backend.Pull(block / 2 - 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(r.GetBlocksWritten(), 0);
        PlayToNextNotification(r, 1);
        EXPECT_EQ(r.GetNextBlock(), block);  // write cursor is in block 0
        // Around the loop: one block per notification, 20 in all, wrapping to block 0.
        for (int k = 1; k < CDSAudioRenderer::kBlockCount; ++k) {
            PlayToNextNotification(r, block);
            EXPECT_EQ(r.GetNextBlock(), ((k + 1) % CDSAudioRenderer::kBlockCount) * block) << k;
        }
        EXPECT_EQ(r.GetBlocksWritten(), CDSAudioRenderer::kBlockCount);
        // With nothing queued every block played is silence.
        for (const Bytes& b : played) EXPECT_TRUE(AllZero(b));
        EXPECT_EQ(backend.LastFormat().nSamplesPerSec, static_cast<DWORD>(rate));
    }
}

TEST_F(AudioRendererTest, QueuedPcmPlaysInOrderAfterSilence) {
    CDSAudioRenderer r(nullptr);
    ASSERT_EQ(r.Init(), MEDIA_OK);
    ASSERT_TRUE(r.Open(1, 8000, 16));
    r.SetVolume(100);
    PlayToNextNotification(r, 800);  // block 1 gets silence: nothing queued yet
    const Bytes pcm = Ramp(2500, 1000);
    ASSERT_EQ(r.Write(pcm.data(), 2500), MEDIA_OK);
    PlayToNextNotification(r, 1600);  // block 2 gets the first 1600 bytes
    PlayToNextNotification(r, 1600);  // block 3 the last 900, then silence
    played.push_back(backend.Pull(2400));
    Bytes stream;
    for (const Bytes& b : played) stream.insert(stream.end(), b.begin(), b.end());
    ASSERT_EQ(stream.size(), 6400u);
    EXPECT_TRUE(AllZero(Bytes(stream.begin(), stream.begin() + 3200)));
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), stream.begin() + 3200));
    EXPECT_TRUE(AllZero(Bytes(stream.begin() + 5700, stream.end())));
}

TEST_F(AudioRendererTest, TakeBlockSplitsEntries) {
    CDSAudioRenderer r(nullptr);
    ASSERT_EQ(r.Init(), MEDIA_OK);
    ASSERT_TRUE(r.Open(1, 8000, 16));
    const Bytes a = Ramp(2500, 1), b = Ramp(400, 5000);
    r.Write(a.data(), 2500);
    r.Write(b.data(), 400);
    Bytes block(1600);
    int taken = 0;
    ASSERT_TRUE(r.TakeBlock(block.data(), &taken));
    EXPECT_EQ(taken, 1600);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), a.begin()));
    ASSERT_TRUE(r.TakeBlock(block.data(), &taken));
    EXPECT_EQ(taken, 1300);  // the 900 left of the first entry, then the second whole
    EXPECT_TRUE(std::equal(a.begin() + 1600, a.end(), block.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), block.begin() + 900));
    EXPECT_FALSE(r.TakeBlock(block.data(), &taken));
    EXPECT_EQ(taken, 0);
}

TEST_F(AudioRendererTest, QueueKeepsTheNewestTwoSeconds) {
    CDSAudioRenderer r(nullptr);
    ASSERT_EQ(r.Init(), MEDIA_OK);
    ASSERT_TRUE(r.Open(1, 8000, 16));
    const Bytes sec = Ramp(16000, 1);
    for (int i = 0; i < 3; ++i) r.Write(sec.data(), 16000);
    EXPECT_EQ(r.QueuedBytes(), 32000);
    Bytes block(1600);
    int taken = 0;
    ASSERT_TRUE(r.TakeBlock(block.data(), &taken));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), sec.begin()));  // the second write's start
    // One write beyond the bound keeps its own newest part.
    r.Stop();
    ASSERT_TRUE(r.Open(1, 8000, 16));
    const Bytes big = Ramp(40000, 1);
    r.Write(big.data(), 40000);
    EXPECT_EQ(r.QueuedBytes(), 32000);
    ASSERT_TRUE(r.TakeBlock(block.data(), &taken));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), big.begin() + 8000));
}

TEST_F(AudioRendererTest, VolumeAndMuteReachTheOutput) {
    CDSAudioRenderer r(nullptr);
    ASSERT_EQ(r.Init(), MEDIA_OK);
    ASSERT_TRUE(r.Open(1, 8000, 16));
    Bytes pcm(1600 * 8);
    for (size_t i = 0; i < pcm.size(); i += 2) {
        pcm[i] = 0x10;  // 10000
        pcm[i + 1] = 0x27;
    }
    r.Write(pcm.data(), static_cast<int>(pcm.size()));
    auto sample = [](const Bytes& b) { return static_cast<int16_t>(b[100] | b[101] << 8); };
    PlayToNextNotification(r, 800);  // block 1 filled
    backend.Pull(800);
    PlayToNextNotification(r, 800);  // first half of block 1 played
    EXPECT_NEAR(sample(played.back()), 1778, 2);  // volume 50: 10000 * 10^(-1500/2000)
    r.Mute(TRUE);
    EXPECT_TRUE(AllZero(backend.Pull(800)));
    // The feed thread keeps the mute at its next block.
    PlayToNextNotification(r, 800);
    EXPECT_TRUE(AllZero(played.back()));
    // Unmuting restores the stored volume at once; a new volume waits for the next block.
    r.Mute(FALSE);
    r.SetVolume(100);
    PlayToNextNotification(r, 1600);
    EXPECT_NEAR(sample(played.back()), 1778, 2);
    PlayToNextNotification(r, 1600);
    EXPECT_EQ(sample(played.back()), 10000);
    r.SetVolume(0);
    PlayToNextNotification(r, 1600);
    played.push_back(backend.Pull(800));
    EXPECT_TRUE(AllZero(played.back()));
}

TEST_F(AudioRendererTest, NoDeviceAndFailedOpens) {
    backend.available = false;
    {
        CDSAudioRenderer r(nullptr);
        EXPECT_EQ(r.Init(), MEDIA_ERR_DIRECTSOUND);
        EXPECT_FALSE(r.Open(1, 8000, 16));
        EXPECT_EQ(r.Write(Ramp(10).data(), 10), MEDIA_ERR_AUDIO_NOT_STARTED);
        EXPECT_TRUE(r.SetVolume(30));
        EXPECT_TRUE(r.Mute(TRUE));
        r.Stop();
        r.Release();
    }
    backend.available = true;
    backend.failOpen = true;
    CDSAudioRenderer r(nullptr);
    ASSERT_EQ(r.Init(), MEDIA_OK);
    EXPECT_FALSE(r.Open(1, 8000, 16));
    EXPECT_FALSE(r.IsRunning());
    EXPECT_EQ(r.GetBlockBytes(), 0);
    EXPECT_FALSE(r.Open(1, 0, 16));
    backend.failOpen = false;
    ASSERT_TRUE(r.Open(1, 16000, 16));
    EXPECT_EQ(r.GetBlockBytes(), 3200);
    // A second open replaces the first output.
    ASSERT_TRUE(r.Open(1, 8000, 16));
    EXPECT_EQ(backend.LastFormat().nSamplesPerSec, 8000u);
    EXPECT_TRUE(backend.HasStream());
    r.Release();
    EXPECT_FALSE(backend.HasStream());
}

TEST_F(AudioRendererTest, SilentDeviceEmptiesTheQueue) {
    CDSAudioRenderer r(nullptr);
    ASSERT_EQ(r.Init(), MEDIA_OK);
    ASSERT_TRUE(r.Open(1, 8000, 16));
    const Bytes pcm = Ramp(3000);
    r.Write(pcm.data(), 3000);
    // No notification for a second: stale sound is dropped.
    EXPECT_TRUE(WaitFor([&] { return r.QueuedBytes() == 0; }, 3000));
}

TEST(AudioRendererSdl, DummyDriverDrivesTheFeedThread) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    lumivo::SetAudioBackend(nullptr);
    CDSAudioRenderer r(nullptr);
    ASSERT_EQ(r.Init(), MEDIA_OK);
    ASSERT_TRUE(r.Open(1, 8000, 16));
    const Bytes pcm = Ramp(3200);
    r.Write(pcm.data(), 3200);
    EXPECT_TRUE(WaitFor([&] { return r.GetBlocksWritten() >= 3; }, 3000));
    EXPECT_EQ(r.QueuedBytes(), 0);
    r.Release();
}
