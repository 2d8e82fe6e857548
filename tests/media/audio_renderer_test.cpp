#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "media/AudioDecoder.h"
#include "media/AudioRenderer.h"
#include "platform/DirectSound.h"
#include "support/DevicePull.h"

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

// The device's side in step with the feed thread, 8000 Hz 16-bit mono
// (blocks of 1600 bytes, half a block of lead 800): sound is pulled in the
// device's pieces and each record is written at a chosen place of the
// device; where each record is heard is found in what was played.
class AudioFeedTest : public AudioRendererTest {
protected:
    static constexpr int kBlock = 1600;
    static constexpr int kLead = 800;

    void Open(CDSAudioRenderer& r) {
        ASSERT_EQ(r.Init(), MEDIA_OK);
        ASSERT_TRUE(r.Open(1, 8000, 16));
        r.SetVolume(100);  // what is played is what was written
        ASSERT_EQ(r.GetBlockBytes(), kBlock);
        ASSERT_EQ(r.GetStartLeadBytes(), kLead);
    }
    // Plays on to the device place `to`, in pieces of 256 bytes; the feed's
    // turn at each notification passed is waited for.
    void PlayTo(CDSAudioRenderer& r, int64_t to) { ASSERT_TRUE(testsupport::PlayDeviceTo(backend, r, &pos, to, &stream)); }
    // Writes a record at the device's place now, and waits for the feed's turn.
    void Send(CDSAudioRenderer& r, const Bytes& pcm) {
        const int before = r.GetFeedTurns();
        ASSERT_EQ(r.Write(pcm.data(), static_cast<int>(pcm.size())), MEDIA_OK);
        ASSERT_TRUE(WaitFor([&] { return r.GetFeedTurns() > before; }));
        sentAt.push_back(pos);
    }
    // Where the first n bytes of pcm are heard (-1: not heard), the bytes a
    // start after sound that gave way rises over not compared.
    int64_t HeardAt(const Bytes& pcm, size_t n = SIZE_MAX) const {
        n = std::min(n, pcm.size());
        const long from = std::min<long>(kFadeBytes, static_cast<long>(n) - 1);
        const auto it = std::search(stream.begin(), stream.end(), pcm.begin() + from, pcm.begin() + static_cast<long>(n));
        return it == stream.end() ? -1 : it - stream.begin() - from;
    }
    // 8 kHz, 16-bit mono.
    static constexpr int kFadeBytes = 8000 * CDSAudioRenderer::kFadeInMs / 1000 * 2;
    static Bytes Record(int i, int bytes = kBlock) { return Ramp(bytes, 1000 * (i + 1)); }

    int64_t pos = 0;
    Bytes stream;
    std::vector<int64_t> sentAt;
};

// A record that comes after the feed wrote silence (the output started
// before it) plays half a block after the write cursor, not behind the
// silence; in order, whole, silence after it.
TEST_F(AudioFeedTest, LateFirstRecordPlaysRightAfterTheWriteCursor) {
    CDSAudioRenderer r(nullptr);
    Open(r);
    PlayTo(r, 800);  // the first notification: nothing queued, silence
    const Bytes pcm = Ramp(2500, 1000);
    Send(r, pcm);
    PlayTo(r, 6400);
    ASSERT_EQ(stream.size(), 6400u);
    EXPECT_EQ(HeardAt(pcm), 800 + kLead);
    EXPECT_TRUE(AllZero(Bytes(stream.begin(), stream.begin() + 800 + kLead)));
    EXPECT_TRUE(AllZero(Bytes(stream.begin() + 800 + kLead + 2500, stream.end())));
}

// Records of a block each, one a block as the pictures come; one comes
// later than the lead. Every other record is heard whole at the lead after
// it was written, before the late one and after it alike: the lag the late
// one brought is not kept (only its own tail gives way, or all of it when
// the next record came before the device reached it).
TEST_F(AudioFeedTest, LateRecordMidPlayLeavesNoLag) {
    for (int lateBy : {300, 1000, 1500}) {
        SCOPED_TRACE(lateBy);
        CDSAudioRenderer r(nullptr);
        pos = 0;
        stream.clear();
        sentAt.clear();
        Open(r);
        constexpr int kRecords = 10, kLate = 4;
        for (int i = 0; i < kRecords; ++i) {
            PlayTo(r, 800 + int64_t{kBlock} * i + (i == kLate ? lateBy : 0));
            Send(r, Record(i));
        }
        PlayTo(r, pos + 3 * kBlock);
        for (int i = 0; i < kRecords; ++i) {
            SCOPED_TRACE(i);
            if (i == kLate) {
                // Its start past the rise, wherever it is heard; none of it
                // when its successor came before the device reached it.
                const Bytes late = Record(i);
                const int64_t at = HeardAt(Bytes(late.begin(), late.begin() + kFadeBytes + 64));
                const bool reached = sentAt[size_t(i)] + kLead <= sentAt[size_t(i) + 1];
                if (reached) {
                    ASSERT_GE(at, 0) << "not heard";
                    EXPECT_LE(at - sentAt[size_t(i)], kLead);
                } else {
                    EXPECT_EQ(at, -1) << "a piece of it is heard";
                }
                continue;
            }
            const int64_t at = HeardAt(Record(i));
            ASSERT_GE(at, 0) << "not heard";
            EXPECT_EQ(at - sentAt[size_t(i)], kLead);
        }
    }
}

// Two records written at once after silence (at a resume the record read
// before the picture's, then the picture's own): the newer one is heard at
// the lead, the older gives way, wherever the write cursor stands in its block.
TEST_F(AudioFeedTest, TwoRecordsAtOnceAfterSilenceKeepNoLag) {
    for (int64_t at : {1700, 2400, 3100}) {
        SCOPED_TRACE(at);
        CDSAudioRenderer r(nullptr);
        pos = 0;
        stream.clear();
        sentAt.clear();
        Open(r);
        PlayTo(r, at);
        Send(r, Record(0));
        Send(r, Record(1));
        PlayTo(r, at + 4 * kBlock);
        EXPECT_EQ(HeardAt(Record(1)) - sentAt[1], kLead);
        EXPECT_LT(HeardAt(Record(0), 64), HeardAt(Record(1)));  // if at all, before it
    }
}

// Records queued before the device takes its first bytes are not a backlog
// that stays: the newest block of them is heard at the start, and a record
// written afterwards is heard within the lead of its writing.
TEST_F(AudioFeedTest, StartWhileRecordsWaitKeepsNoBacklog) {
    CDSAudioRenderer r(nullptr);
    Open(r);
    for (int i = 0; i < 3; ++i)
        Send(r, Record(i));
    PlayTo(r, 3200);
    Send(r, Record(3));
    PlayTo(r, 8000);
    EXPECT_EQ(HeardAt(Record(0)), -1);
    EXPECT_EQ(HeardAt(Record(1)), -1);
    const int64_t first = HeardAt(Record(2));
    ASSERT_GE(first, 0);
    EXPECT_LE(first, kBlock / 2 + 256 + kLead);  // the first notification, a piece late at most, the lead
    const int64_t next = HeardAt(Record(3));
    ASSERT_GE(next, 0);
    EXPECT_EQ(next, first + kBlock);  // right after it
    EXPECT_LE(next - sentAt[3], kLead);
}

// A G.726 decoder rings on for a few samples after a tone it was given;
// where that tone gave way (a start, records in a burst) or the record after
// it came late, that record would begin with the ring alone in silence: a
// click. Sound that starts after silence or where other sound gave way
// rises over its first milliseconds; sound that follows sound is heard as
// written.
TEST_F(AudioFeedTest, SoundWhereOtherGaveWayRisesWithoutAClick) {
    // Silence with the ring at its start (as decoded after a 1 kHz tone
    // peaking at 16000), then a low ramp to find it by.
    const int16_t ring[] = {72, 5460, 784, 576, 272, -572, -392, 312, 440, 96, -356, -140};
    Bytes tail(kBlock, 0);
    for (size_t i = 0; i < std::size(ring); ++i)
        std::memcpy(&tail[2 * i], &ring[i], 2);
    for (int i = kFadeBytes / 2; i < kBlock / 2; ++i) {
        const int16_t v = static_cast<int16_t>(i);
        std::memcpy(&tail[2 * size_t(i)], &v, 2);
    }
    const Bytes tone = Record(7);
    struct Case {
        const char* name;
        bool gaveWay;
        std::function<void(CDSAudioRenderer&)> play;
    };
    const std::vector<Case> cases = {
        {"two records written together after silence", true,
         [&](CDSAudioRenderer& r) {
             PlayTo(r, 1700);
             ASSERT_EQ(r.Write(tone.data(), kBlock), MEDIA_OK);
             Send(r, tail);
         }},
        {"the record before already written after silence", true,
         [&](CDSAudioRenderer& r) {
             PlayTo(r, 2400);
             Send(r, tone);
             Send(r, tail);
         }},
        {"records waiting when the device starts", true,
         [&](CDSAudioRenderer& r) {
             Send(r, tone);
             Send(r, tail);
         }},
        {"a record in a burst mid-play", true,
         [&](CDSAudioRenderer& r) {
             PlayTo(r, 800);
             Send(r, Record(1));
             PlayTo(r, 800 + kBlock);
             Send(r, tone);
             PlayTo(r, 900 + kBlock);
             Send(r, tail);
         }},
        {"after silence", true,
         [&](CDSAudioRenderer& r) {
             PlayTo(r, 2400);
             Send(r, tail);
         }},
        {"a late record after the one before played out", true,
         [&](CDSAudioRenderer& r) {
             PlayTo(r, 800);
             Send(r, tone);
             PlayTo(r, 800 + kBlock + 1000);
             Send(r, tail);
         }},
        {"following sound", false,
         [&](CDSAudioRenderer& r) {
             PlayTo(r, 800);
             Send(r, tone);
             PlayTo(r, 800 + kBlock);
             Send(r, tail);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDSAudioRenderer r(nullptr);
        pos = 0;
        stream.clear();
        sentAt.clear();
        Open(r);
        c.play(r);
        PlayTo(r, pos + 4 * kBlock);
        const int64_t at = HeardAt(tail);
        ASSERT_GE(at, 0) << "not heard";
        int peak = 0;
        for (size_t i = 0; i < std::size(ring); ++i) {
            int16_t v = 0;
            std::memcpy(&v, &stream[size_t(at) + 2 * i], 2);
            peak = std::max(peak, std::abs(int(v)));
            if (c.gaveWay) {
                EXPECT_LE(std::abs(int(v)), std::abs(int(ring[i])) * int(i) / (kFadeBytes / 2) + 1) << i;
            } else {
                EXPECT_EQ(v, ring[i]) << i;
            }
        }
        if (c.gaveWay) {
            EXPECT_LT(peak, 16000 / 5) << "a click";
        }
    }
}

// Flush (Pause) silences what was written ahead of the write cursor and
// what waits in the queue: what the device takes next is silence.
TEST_F(AudioFeedTest, FlushSilencesTheOutputWithinABlock) {
    CDSAudioRenderer r(nullptr);
    Open(r);
    PlayTo(r, 800);
    Send(r, Record(0, 4 * kBlock));  // 400 ms: written as far as the block after the cursor, the rest queued
    PlayTo(r, 2000);
    ASSERT_FALSE(AllZero(Bytes(stream.begin() + 800 + kLead, stream.end())));
    const int before = r.GetFeedTurns();
    r.Flush();
    ASSERT_TRUE(WaitFor([&] { return r.GetFeedTurns() > before; }));
    EXPECT_EQ(r.QueuedBytes(), 0);
    const size_t paused = stream.size();
    PlayTo(r, 8000);
    EXPECT_TRUE(AllZero(Bytes(stream.begin() + static_cast<long>(paused), stream.end())));
    // Sound after it starts afresh at the lead.
    Send(r, Record(1));
    PlayTo(r, 12000);
    EXPECT_EQ(HeardAt(Record(1)) - sentAt.back(), kLead);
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
