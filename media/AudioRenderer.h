#pragma once
// Audio renderers: play the 16-bit PCM the audio decoders produce.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "media/MediaTypes.h"
#include "platform/WinTypes.h"

namespace lumivo {
class Event;
class IDirectSound8;
class IDirectSoundBuffer;
}  // namespace lumivo

class CAudioRenderer {
public:
    CAudioRenderer() = default;
    virtual ~CAudioRenderer() = default;
    CAudioRenderer(const CAudioRenderer&) = delete;
    CAudioRenderer& operator=(const CAudioRenderer&) = delete;

    virtual int Init() = 0;
    virtual void Release() = 0;
    virtual BOOL Open(int channels, int samplesPerSec, int bitsPerSample) = 0;
    virtual void Stop() = 0;
    virtual int Write(const BYTE* pcm, int len) = 0;
    virtual BOOL SetVolume(int volume) = 0;
    virtual BOOL Mute(BOOL mute) = 0;
    // The sound that comes next does not follow what was written.
    virtual void Flush() {}
};

// Plays through a looping DirectSound-style buffer of kBlockCount blocks of
// 100 ms, one notification in the middle of each block; a feed thread moves
// the next block of queued PCM ahead of the write cursor at each one.
class CDSAudioRenderer : public CAudioRenderer {
public:
    static constexpr int kBlockCount = 20;
    // The PCM queue holds at most this many blocks; older data is dropped.
    static constexpr int kQueueBlocks = 20;
    // How long sound that starts after silence or where other sound gave
    // way takes to rise.
    static constexpr int kFadeInMs = 5;

    explicit CDSAudioRenderer(HWND hWnd);
    ~CDSAudioRenderer() override;

    int Init() override;
    void Release() override;
    BOOL Open(int channels, int samplesPerSec, int bitsPerSample) override;
    void Stop() override;
    int Write(const BYTE* pcm, int len) override;
    // The sound that comes next does not follow what was written: queued
    // sound is dropped and what the feed wrote ahead of the write cursor is
    // silenced, so the output goes quiet within a block.
    void Flush() override;
    BOOL SetVolume(int volume) override;
    BOOL Mute(BOOL mute) override;

    int GetVolume() const { return m_nVolume; }
    BOOL IsMuted() const { return m_bMute; }
    BOOL IsRunning() const { return m_bRunning; }
    int GetBlockBytes() const { return m_nBlockBytes; }
    int GetNextBlock() const { return m_nNextBlock; }
    // Blocks the feed thread has written since Open (a block counts once
    // however often the feed tops it up).
    int GetBlocksWritten() const { return m_nBlocksWritten; }
    // Turns of the feed thread since Open: a notification or sound written.
    int GetFeedTurns() const { return m_nFeedTurns; }
    // Bytes of sound after the write cursor at which sound that starts
    // after silence is placed: room for the device's pulls and for the next
    // record coming a little late.
    int GetStartLeadBytes() const;
    // Bytes waiting in the PCM queue.
    int QueuedBytes();

    // Block size for a format: 100 ms rounded down to whole sample frames
    // (0 for a format that cannot be played).
    static int BlockBytesFor(int channels, int samplesPerSec, int bitsPerSample);
    // Buffer volume in hundredths of a decibel for a volume of 0 to 100.
    static int VolumeToHundredthsDb(int volume);

    // Moves up to one block from the queue into buffer (block bytes long);
    // taken receives the bytes moved. Returns TRUE when any were.
    BOOL TakeBlock(BYTE* buffer, int* taken);
    // Moves up to bytes from the queue into buffer; the bytes moved.
    int TakeBytes(BYTE* buffer, int bytes);

private:
    struct PcmEntry {
        std::vector<BYTE> data;
        size_t offset = 0;  // bytes already taken from the front
    };

    void ThreadProc();
    bool CreateBuffers(int channels, int samplesPerSec, int bitsPerSample);
    void ReleaseBuffers();
    void QueuePcm(const BYTE* pcm, int len);
    // One turn of the feed: queued sound from where the sound written ends
    // (or, after silence, a little after the write cursor) up to the end of
    // the block after the write cursor, silence after it. A record just
    // written well behind the lead (more than a block's time less its own
    // length, half a block at least) starts where sound after silence would,
    // the sound before it giving way.
    void Feed();
    // At a start after silence: sound queued beyond the newest block (or
    // the newest entry, when longer) is dropped, so it does not stay behind.
    void TrimQueueForStart();
    // Queued bytes before the newest entry when that has not begun to play
    // (a record just written; its bytes in *newest); -1 otherwise.
    int64_t BytesBeforeNewRecord(int64_t* newest);
    void DropAllButNewest();
    // Sound that starts after silence or where other sound gave way may
    // begin in the middle of what the decoder made (a G.726 decoder rings on
    // after a tone, and the record after it may come late or the tone give
    // way): its first milliseconds rise from silence, so no click is heard.
    void FadeIn(BYTE* pcm, int bytes) const;
    void ApplyVolume();
    void ClearQueue();
    void StopThread();

    std::atomic<int> m_nVolume{50};
    std::atomic<BOOL> m_bMute{FALSE};
    HWND m_hWnd;
    int m_nBlockBytes = 0;
    int m_nChannels = 0;
    int m_nSamplesPerSec = 0;
    int m_nBitsPerSample = 0;
    lumivo::IDirectSound8* m_pDS = nullptr;
    lumivo::IDirectSoundBuffer* m_pDSPrimary = nullptr;
    lumivo::IDirectSoundBuffer* m_pDSSecondBuffer = nullptr;
    lumivo::Event* m_hNotifyEvent = nullptr;
    std::atomic<int> m_nNextBlock{0};
    std::atomic<int> m_nBlocksWritten{0};
    std::atomic<int> m_nFeedTurns{0};
    std::atomic<bool> m_bFlush{false};
    // Feed thread only: the write cursor unwrapped to a running byte count,
    // where the sound written ends on that count, and the last block fed.
    DWORD m_dwLastWrite = 0;
    int64_t m_llWriteAt = 0;
    int64_t m_llSoundEnd = 0;
    int64_t m_llSoundStart = 0;  // where the sound ending there began after silence or giving way
    int64_t m_llLastBlock = -1;
    std::recursive_mutex m_csQueue;
    std::deque<PcmEntry> m_PcmQueue;
    size_t m_nQueuedBytes = 0;
    std::thread m_hThread;
    std::atomic<BOOL> m_bRunning{FALSE};
    std::vector<BYTE> m_pBlock;
};
