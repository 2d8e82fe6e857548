/*
 * Plays PCM through a looping secondary sound buffer of kBlockCount equal blocks, each with a
 * notification event near its middle. Write copies records into a mutex-guarded queue and wakes
 * the feed thread. ThreadProc waits on the event, and each turn runs Feed, which tracks the device
 * write cursor as a running byte count. Feed fills from where the written sound ends, or a lead
 * past the cursor, up to the end of the block after the cursor: queued sound first, silence after
 * it. Init creates the device and event and must come before Open, which builds the buffers,
 * resets the feed state, starts the thread and starts playback; Stop joins the thread before the
 * buffer or queue is touched.
 */
#include "media/AudioRenderer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Debug.h"
#include "platform/DirectSound.h"
#include "platform/Event.h"

using namespace lumivo;

namespace {
// Flags of the looping buffer: position notifications for the feed, volume control for SetVolume
// and Mute, and global focus so it keeps playing when the window is not active.
constexpr DWORD kSecondaryFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY |
                                  DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCSOFTWARE;
}

CDSAudioRenderer::CDSAudioRenderer(HWND hWnd) : m_hWnd(hWnd) {}

// The thread is joined first, so the feed no longer reads the buffer or queue while they are
// released; the lock then keeps other callers out of the queue.
CDSAudioRenderer::~CDSAudioRenderer() {
    StopThread();
    std::lock_guard<std::recursive_mutex> g(m_csQueue);
    ReleaseBuffers();
    m_PcmQueue.clear();
    m_nQueuedBytes = 0;
    if (m_pDS) {
        m_pDS->Release();
        m_pDS = nullptr;
    }
    delete m_hNotifyEvent;
    m_hNotifyEvent = nullptr;
}

// A frame is channels * bits / 8 bytes, and a block is 2 / kBlockCount seconds (100 ms) rounded
// down to whole frames. Example: 1 channel, 8000 Hz, 16 bits gives 16000 bytes a second and 16000
// * 2 / 20 = 1600 bytes. Bit depths that are not whole bytes give 0, and so does a format whose
// whole buffer would pass 0x0FFFFFFF bytes.
int CDSAudioRenderer::BlockBytesFor(int channels, int samplesPerSec, int bitsPerSample) {
    if (channels < 1 || samplesPerSec < 1 || bitsPerSample < 8 || bitsPerSample % 8 != 0) return 0;
    const int64_t align = static_cast<int64_t>(channels) * bitsPerSample / 8;
    const int64_t perSecond = align * samplesPerSec;
    const int64_t block = perSecond * 2 / kBlockCount / align * align;
    if (block <= 0 || block * kBlockCount > 0x0FFFFFFF) return 0;
    return static_cast<int>(block);
}

// Steps of 0.3 dB down from full volume: 100 gives 0, 50 gives -1500 (-15 dB) and 1 gives -2970. 0
// maps to the lowest volume the buffer allows, and values outside 0 to 100 are clamped first.
int CDSAudioRenderer::VolumeToHundredthsDb(int volume) {
    volume = std::clamp(volume, 0, 100);
    return volume == 0 ? DSBVOLUME_MIN : (volume - 100) * 30;
}

int CDSAudioRenderer::Init() {
    // The event is made once and kept across calls; only the failures below delete it.
    if (!m_hNotifyEvent) {
        m_hNotifyEvent = new (std::nothrow) Event(false, false);
        if (!m_hNotifyEvent) {
            DebugOutput("[Orvix3] Can't Create Notify Event for Direct Sound!\n");
            return MEDIA_ERR_DIRECTSOUND;
        }
    }
    // A device from an earlier Init is released first, so repeated calls hold only one.
    if (m_pDS) {
        m_pDS->Release();
        m_pDS = nullptr;
    }
    // On either failure below the event is deleted too, so a later Init starts from nothing.
    if (FAILED(DirectSoundCreate8(nullptr, &m_pDS, nullptr))) {
        m_pDS = nullptr;
        delete m_hNotifyEvent;
        m_hNotifyEvent = nullptr;
        DebugOutput("[Orvix3] Can't Create DirectSound8!\n");
        return MEDIA_ERR_DIRECTSOUND;
    }
    // Exclusive level on the window given at construction, which lets CreateBuffers set the
    // primary buffer's format.
    if (FAILED(m_pDS->SetCooperativeLevel(m_hWnd, DSSCL_EXCLUSIVE))) {
        m_pDS->Release();
        m_pDS = nullptr;
        delete m_hNotifyEvent;
        m_hNotifyEvent = nullptr;
        DebugOutput("[Orvix3] Can't SetCooperativeLevel!\n");
        return MEDIA_ERR_DIRECTSOUND;
    }
    return MEDIA_OK;
}

// Stops playback before releasing the buffer. It also empties the block, which ThreadProc takes to
// mean there are no buffers.
void CDSAudioRenderer::ReleaseBuffers() {
    if (m_pDSSecondBuffer) {
        m_pDSSecondBuffer->Stop();
        m_pDSSecondBuffer->Release();
        m_pDSSecondBuffer = nullptr;
    }
    if (m_pDSPrimary) {
        m_pDSPrimary->Release();
        m_pDSPrimary = nullptr;
    }
    m_pBlock.clear();
    m_pBlock.shrink_to_fit();
    m_nBlockBytes = 0;
}

bool CDSAudioRenderer::CreateBuffers(int channels, int samplesPerSec, int bitsPerSample) {
    // Without a device this open fails now, but Init is tried again so that the next Open can
    // succeed.
    if (!m_pDS || !m_hNotifyEvent) {
        DebugOutput("[Orvix3] Can't Init Direct Sound!\n");
        if (Init() != MEDIA_OK) DebugOutput("[Orvix3] Recreate Direct Sound Failed!\n");
        return false;
    }
    const int block = BlockBytesFor(channels, samplesPerSec, bitsPerSample);
    // Only 8- or 16-bit formats with up to eight channels are played.
    if (block <= 0 || bitsPerSample > 16 || channels > 8) {
        DebugOutput("[Orvix3] Can't Set Sound Format!\n");
        return false;
    }

    DSBUFFERDESC primary;
    primary.dwSize = 36;
    primary.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(m_pDS->CreateSoundBuffer(&primary, &m_pDSPrimary, nullptr))) {
        m_pDSPrimary = nullptr;
        DebugOutput("[Orvix3] Can't Create Primary Buffer!\n");
        return false;
    }

    WAVEFORMATEX wf;
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(channels);
    wf.nSamplesPerSec = static_cast<DWORD>(samplesPerSec);
    wf.wBitsPerSample = static_cast<WORD>(bitsPerSample);
    wf.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
    wf.cbSize = 18;
    if (FAILED(m_pDSPrimary->SetFormat(&wf))) {
        DebugOutput("[Orvix3] Can't Set Sound Format!\n");
        return false;
    }

    DSBUFFERDESC desc;
    desc.dwSize = 36;
    desc.dwFlags = kSecondaryFlags;
    desc.dwBufferBytes = static_cast<DWORD>(block) * kBlockCount;
    desc.lpwfxFormat = &wf;
    IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(m_pDS->CreateSoundBuffer(&desc, &buffer, nullptr))) {
        DebugOutput("[Orvix3] Can't Create Sound Buffer!\n");
        return false;
    }
    void* b8 = nullptr;
    const HRESULT hr = buffer->QueryInterface(DSInterface::SoundBuffer8, &b8);
    buffer->Release();
    if (FAILED(hr)) {
        DebugOutput("[Orvix3] Can't Get DS Buffer Interface!\n");
        return false;
    }
    m_pDSSecondBuffer = static_cast<IDirectSoundBuffer8*>(b8);

    void* n = nullptr;
    if (FAILED(m_pDSSecondBuffer->QueryInterface(DSInterface::SoundNotify, &n))) {
        DebugOutput("[Orvix3] Can't Get DS Notify Interface!\n");
        return false;
    }
    auto* notify = static_cast<IDirectSoundNotify*>(n);
    // Each notification sits one byte before the middle of its block: with 1600-byte blocks at
    // 799, 2399, 3999 and so on. The feed thread therefore wakes once per block.
    DSBPOSITIONNOTIFY pos[kBlockCount];
    for (int k = 0; k < kBlockCount; ++k) {
        pos[k].dwOffset = static_cast<DWORD>(k * block + block / 2 - 1);
        pos[k].hEventNotify = m_hNotifyEvent;
    }
    const HRESULT nhr = notify->SetNotificationPositions(kBlockCount, pos);
    notify->Release();
    if (FAILED(nhr)) {
        DebugOutput("[Orvix3] Can't Set Notify Position!\n");
        return false;
    }

    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The buffer starts as silence (0x80 for unsigned 8-bit samples, 0 for signed 16-bit), so the
    // loop plays nothing until the feed writes. A failed lock leaves the buffer as it is.
    const int silence = bitsPerSample == 8 ? 0x80 : 0;
    if (!FAILED(m_pDSSecondBuffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) {
        std::memset(p1, silence, n1);
        if (p2) std::memset(p2, silence, n2);
        m_pDSSecondBuffer->Unlock(p1, n1, p2, n2);
    }

    // A non-empty m_pBlock tells ThreadProc that the buffers are ready. The format fields are
    // stored only after everything has succeeded.
    try {
        m_pBlock.assign(static_cast<size_t>(block), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_nBlockBytes = block;
    m_nChannels = channels;
    m_nSamplesPerSec = samplesPerSec;
    m_nBitsPerSample = bitsPerSample;
    return true;
}

BOOL CDSAudioRenderer::Open(int channels, int samplesPerSec, int bitsPerSample) {
    // Stop joins any earlier feed thread and empties the queue, so no thread runs while the
    // buffers are rebuilt.
    Stop();
    // The buffers of an earlier open go first, so none is left behind.
    ReleaseBuffers();
    // A half-built set is released again, so nothing partial stays.
    if (!CreateBuffers(channels, samplesPerSec, bitsPerSample)) {
        ReleaseBuffers();
        DebugOutput("[Orvix3] Cretae Sound Buffer Failed. See Above Error!\n");
        return FALSE;
    }
    // A stale signal is dropped, and the feed state restarts at write cursor 0 with no sound
    // written. m_llLastBlock of -1 makes the first block fed count.
    m_hNotifyEvent->Reset();
    m_bRunning = TRUE;
    m_nNextBlock = 0;
    m_nBlocksWritten = 0;
    m_nFeedTurns = 0;
    m_bFlush = false;
    m_dwLastWrite = 0;
    m_llWriteAt = 0;
    m_llSoundEnd = 0;
    m_llSoundStart = 0;
    m_llLastBlock = -1;
    try {
        // The thread starts before Play; its feeds return early until the write cursor has moved.
        m_hThread = std::thread(&CDSAudioRenderer::ThreadProc, this);
    } catch (const std::system_error&) {
        m_bRunning = FALSE;
        ReleaseBuffers();
        DebugOutput("[Orvix3] Cretae Sound Buffer Failed. See Above Error!\n");
        return FALSE;
    }
    // The volume is set before Play, so the first sound comes at the chosen level.
    ApplyVolume();
    m_pDSSecondBuffer->Play(0, 0, DSBPLAY_LOOPING);
    return TRUE;
}

void CDSAudioRenderer::StopThread() {
    // The flag is cleared before the event is set, so the woken thread sees it and leaves at once
    // instead of after its one-second wait.
    m_bRunning = FALSE;
    if (m_hNotifyEvent) m_hNotifyEvent->Set();
    if (m_hThread.joinable()) m_hThread.join();
}

void CDSAudioRenderer::Stop() {
    // The thread is gone before the buffer is stopped and the queue emptied, so the feed cannot
    // write into either meanwhile.
    StopThread();
    if (m_pDSSecondBuffer) m_pDSSecondBuffer->Stop();
    ClearQueue();
}

// Stop comes first so the thread is joined before the buffers and device it uses go; Init must run
// again before the next Open.
void CDSAudioRenderer::Release() {
    Stop();
    ReleaseBuffers();
    if (m_pDS) {
        m_pDS->Release();
        m_pDS = nullptr;
    }
    delete m_hNotifyEvent;
    m_hNotifyEvent = nullptr;
}

int CDSAudioRenderer::Write(const BYTE* pcm, int len) {
    // Records written before Open or after Stop are refused; null or empty records are accepted
    // and do nothing.
    if (!m_bRunning) return MEDIA_ERR_AUDIO_NOT_STARTED;
    QueuePcm(pcm, len);
    // The feed takes it now, not at the next notification up to a block later.
    if (pcm && len > 0 && m_hNotifyEvent) m_hNotifyEvent->Set();
    return MEDIA_OK;
}

void CDSAudioRenderer::Flush() {
    // Feed takes the flag on its next turn and pulls the end of the written sound back to the
    // write cursor. That turn is then dry, so everything after the cursor is overwritten with
    // silence and new sound only.
    if (!m_bRunning) return;
    ClearQueue();
    m_bFlush = true;
    if (m_hNotifyEvent) m_hNotifyEvent->Set();
}

int CDSAudioRenderer::GetStartLeadBytes() const {
    // Half a block rounded down to whole frames: 1600-byte blocks of 16-bit mono give 800 bytes,
    // which is 50 ms.
    const int align = std::max(1, m_nChannels * m_nBitsPerSample / 8);
    return m_nBlockBytes / 2 / align * align;
}

void CDSAudioRenderer::QueuePcm(const BYTE* pcm, int len) {
    if (!pcm || len < 1) return;
    std::lock_guard<std::recursive_mutex> g(m_csQueue);
    // The queue holds about two seconds; the oldest sound makes room.
    const size_t limit = static_cast<size_t>(std::max(m_nBlockBytes, 1)) * kQueueBlocks;
    size_t n = static_cast<size_t>(len);
    // A record longer than the whole queue keeps only its last limit bytes.
    if (n > limit) {
        pcm += n - limit;
        n = limit;
    }
    // Drop whole sample frames so the stream stays aligned.
    const size_t align = static_cast<size_t>(std::max(1, m_nChannels * m_nBitsPerSample / 8));
    // Example with limit 32000 and 2-byte frames: 31000 queued and 1601 arriving is 601 too many.
    // That is rounded up to 602 and taken from the unread bytes of the oldest entries, each capped
    // at what the entry has left; an entry emptied this way is removed.
    while (m_nQueuedBytes + n > limit && !m_PcmQueue.empty()) {
        PcmEntry& front = m_PcmQueue.front();
        const size_t avail = front.data.size() - front.offset;
        size_t drop = std::min(avail, m_nQueuedBytes + n - limit);
        drop = std::min(avail, (drop + align - 1) / align * align);
        front.offset += drop;
        m_nQueuedBytes -= drop;
        if (front.offset >= front.data.size()) m_PcmQueue.pop_front();
    }
    try {
        m_PcmQueue.push_back(PcmEntry{std::vector<BYTE>(pcm, pcm + n), 0});
        m_nQueuedBytes += n;
    } catch (const std::bad_alloc&) {
        // Sound that cannot be copied is dropped.
    }
}

int CDSAudioRenderer::QueuedBytes() {
    std::lock_guard<std::recursive_mutex> g(m_csQueue);
    return static_cast<int>(m_nQueuedBytes);
}

// buffer must hold a full block; fewer bytes are moved when the queue runs short.
BOOL CDSAudioRenderer::TakeBlock(BYTE* buffer, int* taken) {
    const int pos = TakeBytes(buffer, m_nBlockBytes);
    if (taken) *taken = pos;
    return pos > 0;
}

// Copies across entry boundaries in queue order. Each entry's offset advances, entries read to the
// end are removed, and m_nQueuedBytes falls by the bytes moved; buffer must hold bytes bytes.
int CDSAudioRenderer::TakeBytes(BYTE* buffer, int bytes) {
    std::lock_guard<std::recursive_mutex> g(m_csQueue);
    int remain = bytes;
    int pos = 0;
    while (remain > 0 && !m_PcmQueue.empty()) {
        PcmEntry& e = m_PcmQueue.front();
        const int avail = static_cast<int>(e.data.size() - e.offset);
        const int n = std::min(avail, remain);
        std::memcpy(buffer + pos, e.data.data() + e.offset, static_cast<size_t>(n));
        pos += n;
        remain -= n;
        e.offset += static_cast<size_t>(n);
        m_nQueuedBytes -= static_cast<size_t>(n);
        if (e.offset >= e.data.size()) m_PcmQueue.pop_front();
    }
    return pos;
}

int64_t CDSAudioRenderer::BytesBeforeNewRecord(int64_t* newest) {
    std::lock_guard<std::recursive_mutex> g(m_csQueue);
    // Example: a first entry of 1600 bytes with 800 already read, then an unread 320-byte one,
    // gives *newest = 320 and a result of 1120 - 320 = 800. *newest is left alone when -1 is
    // returned.
    if (m_PcmQueue.empty() || m_PcmQueue.back().offset != 0) return -1;
    *newest = static_cast<int64_t>(m_PcmQueue.back().data.size());
    return static_cast<int64_t>(m_nQueuedBytes) - *newest;
}

void CDSAudioRenderer::DropAllButNewest() {
    std::lock_guard<std::recursive_mutex> g(m_csQueue);
    // Only the last entry stays; each dropped entry's unread bytes come off the count.
    while (m_PcmQueue.size() > 1) {
        m_nQueuedBytes -= m_PcmQueue.front().data.size() - m_PcmQueue.front().offset;
        m_PcmQueue.pop_front();
    }
}

void CDSAudioRenderer::TrimQueueForStart() {
    std::lock_guard<std::recursive_mutex> g(m_csQueue);
    if (m_PcmQueue.empty()) return;
    const PcmEntry& newest = m_PcmQueue.back();
    // keep is one block or the newest entry's unread bytes, whichever is more. Drops come from the
    // oldest entries, rounded up to whole frames, so the total can end a frame below keep.
    // Example: 1600-byte blocks, 5000 queued, newest with 320 unread: 3400 bytes go from the
    // front.
    const size_t keep = std::max(static_cast<size_t>(m_nBlockBytes), newest.data.size() - newest.offset);
    const size_t align = static_cast<size_t>(std::max(1, m_nChannels * m_nBitsPerSample / 8));
    while (m_nQueuedBytes > keep && !m_PcmQueue.empty()) {
        PcmEntry& front = m_PcmQueue.front();
        const size_t avail = front.data.size() - front.offset;
        size_t drop = std::min(avail, (m_nQueuedBytes - keep + align - 1) / align * align);
        front.offset += drop;
        m_nQueuedBytes -= drop;
        if (front.offset >= front.data.size()) m_PcmQueue.pop_front();
    }
}

void CDSAudioRenderer::FadeIn(BYTE* pcm, int bytes) const {
    const int frameBytes = std::max(1, m_nChannels * m_nBitsPerSample / 8);
    // Ramps the first kFadeInMs of sound linearly up from silence. At 8000 Hz that is 40 frames:
    // frame f is scaled by f / 40, so frame 0 is silent and frame 39 is at 39/40. Shorter input
    // ramps over all of its frames.
    const int frames = std::min(bytes / frameBytes, std::max(1, m_nSamplesPerSec * kFadeInMs / 1000));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < std::max(1, m_nChannels); ++c) {
            BYTE* s = pcm + f * frameBytes + c * (m_nBitsPerSample / 8);
            // 8-bit samples are unsigned and are scaled around their midpoint 128; 16-bit ones are
            // scaled around 0.
            if (m_nBitsPerSample == 8) {
                *s = static_cast<BYTE>(128 + (int(*s) - 128) * f / frames);
            } else {
                int16_t v = 0;
                std::memcpy(&v, s, 2);
                v = static_cast<int16_t>(int(v) * f / frames);
                std::memcpy(s, &v, 2);
            }
        }
    }
}

void CDSAudioRenderer::ClearQueue() {
    // Called from Stop, Flush and the feed thread's timeout, so it takes the lock itself.
    std::lock_guard<std::recursive_mutex> g(m_csQueue);
    m_PcmQueue.clear();
    m_nQueuedBytes = 0;
}

void CDSAudioRenderer::Feed() {
    if (!m_pDSSecondBuffer || m_nBlockBytes <= 0) {
        DebugOutput("[Orvix3 Err] m_pDSSecondBuffer NULL Error!\n");
        return;
    }
    DWORD play = 0, write = 0;
    if (FAILED(m_pDSSecondBuffer->GetCurrentPosition(&play, &write))) {
        DebugOutput("[Orvix3 Err] Get Current Position Error!\n");
        return;
    }
    const int64_t size = int64_t{m_nBlockBytes} * kBlockCount;
    // The cursor's movement since the last turn, taken modulo the buffer size, is added to a count
    // that never wraps. Example with a 32000-byte buffer: last 31000, now 500, which adds 1500.
    m_llWriteAt += (static_cast<int64_t>(write) - m_dwLastWrite + size) % size;
    m_dwLastWrite = write;
    const int64_t at = m_llWriteAt;
    // A Flush pulls the end of the written sound back to the cursor, which makes this turn dry
    // below.
    if (m_bFlush.exchange(false)) m_llSoundEnd = std::min(m_llSoundEnd, at);
    // Nothing is fed before the device takes its first bytes: the sound
    // queued meanwhile is trimmed when it does.
    if (at == 0) return;
    // Example: with 1600-byte blocks and the count at 2500, block is 2, and its end at 4800 is as
    // far as this turn writes.
    const int64_t block = at / m_nBlockBytes + 1;  // the block after the write cursor
    const int64_t end = (block + 1) * m_nBlockBytes;
    // Sound that follows sound goes right after it; after silence it starts
    // a little after the write cursor, not behind the silence written. A
    // record that would start well behind that (the one before came late,
    // or records came in a burst) starts where sound after silence would:
    // the lag is not kept.
    const int64_t lead = GetStartLeadBytes();
    // Dry means the write cursor has already passed all the sound written.
    const bool dry = m_llSoundEnd <= at;
    // Records that come together cover a block's time at most; a new one
    // behind more than that (half a block at least, for the device's pulls
    // and the records' own unevenness) is late.
    int64_t newest = 0;
    const int64_t before = BytesBeforeNewRecord(&newest);
    // Example: lead 800, block 1600, newest record 320 bytes: allowed = 800 + max(1280, 800) =
    // 2080. The record is behind when the sound still ahead of the cursor plus the queued bytes
    // before the record exceed that.
    const int64_t allowed = lead + std::max<int64_t>(m_nBlockBytes - newest, m_nBlockBytes / 2);
    const bool behind = !dry && before >= 0 && m_llSoundEnd - at + before > allowed;
    // After silence the queue is cut to about a block; a late record discards the older queued
    // sound so that the record plays from the start point.
    if (dry)
        TrimQueueForStart();
    else if (behind)
        DropAllButNewest();
    const int64_t start = dry || behind ? at + lead : m_llSoundEnd;
    // Sound that gives way before the device reached it is not heard at all
    // (the few milliseconds of it up to the new start would be a blip).
    const bool unheard = behind && m_llSoundStart >= at;
    // When dry, or when the sound that gives way was not yet reached, writing begins at the cursor
    // so everything after it is replaced: silence up to start, then the new sound. Otherwise
    // writing begins at start, and the sound before it stays.
    const int64_t from = dry || unheard ? at : start;
    // Nothing is written when the sound already reaches the end of the block after the cursor.
    if (end <= from) return;
    const int bytes = static_cast<int>(end - from);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The lock wraps at the buffer end and returns a second part in p2. Example: a 32000-byte
    // buffer locked from 31000 for 2300 bytes gives 1000 bytes in p1 and 1300 in p2.
    if (FAILED(m_pDSSecondBuffer->Lock(static_cast<DWORD>(from % size), static_cast<DWORD>(bytes), &p1, &n1, &p2,
                                       &n2, 0)))
        return;
    // Filled in the work area, then copied into the locked part(s).
    std::vector<BYTE> area(static_cast<size_t>(bytes), static_cast<BYTE>(m_nBitsPerSample == 8 ? 0x80 : 0));
    // skip is the silence before the new sound. When dry with the cursor at 2500 and a lead of
    // 800: from is 2500, start 3300, skip 800, and up to 1500 queued bytes follow. Wherever the
    // queue runs short the rest stays silent.
    const int skip = static_cast<int>(std::min<int64_t>(start - from, bytes));
    const int taken = TakeBytes(area.data() + skip, bytes - skip);
    if ((dry || behind) && taken > 0) FadeIn(area.data() + skip, taken);
    std::memcpy(p1, area.data(), std::min<size_t>(n1, area.size()));
    if (p2 && n2 > 0 && area.size() > n1) std::memcpy(p2, area.data() + n1, std::min<size_t>(n2, area.size() - n1));
    m_pDSSecondBuffer->Unlock(p1, n1, p2, n2);
    // The end of the written sound moves only when sound was taken; silence alone leaves it, so
    // once the cursor passes it the next turn is dry.
    if (taken > 0) {
        if (dry || behind) m_llSoundStart = start;
        m_llSoundEnd = start + taken;
    }
    // The byte offset of the block just fed within the looping buffer: block 2 of 1600 bytes gives
    // 3200.
    m_nNextBlock = static_cast<int>((block % kBlockCount) * m_nBlockBytes);
    if (block != m_llLastBlock) {
        m_llLastBlock = block;
        ++m_nBlocksWritten;
    }
}

void CDSAudioRenderer::ApplyVolume() {
    if (!m_pDSSecondBuffer) return;
    const LONG target = m_bMute ? DSBVOLUME_MIN : VolumeToHundredthsDb(m_nVolume);
    LONG current = 0;
    // Writes the volume only when it differs from the buffer's or cannot be read; mute overrides
    // the volume.
    if (FAILED(m_pDSSecondBuffer->GetVolume(&current)) || current != target) m_pDSSecondBuffer->SetVolume(target);
}

void CDSAudioRenderer::ThreadProc() {
    while (m_bRunning) {
        // After a second without any wake the queue is emptied, so sound that piled up meanwhile
        // does not play late.
        if (!m_hNotifyEvent->Wait(1000)) {
            DebugOutput("[Orvix3 Err] Audio Wait Timeout. Clear Buffer.\n");
            ClearQueue();
            continue;
        }
        // Each wake (a notification, Write, Flush or StopThread) runs one feed turn, unless the
        // thread is stopping.
        if (!m_bRunning) break;
        // Skipped until CreateBuffers has sized m_pBlock.
        if (m_pBlock.empty()) continue;
        Feed();
        // Changes made by SetVolume reach the buffer here, on the next turn.
        ApplyVolume();
        ++m_nFeedTurns;
    }
}

BOOL CDSAudioRenderer::SetVolume(int volume) {
    // Only stores the value; ApplyVolume on the feed thread, or the next Open, puts it on the
    // buffer.
    m_nVolume = std::clamp(volume, 0, 100);
    return TRUE;
}

BOOL CDSAudioRenderer::Mute(BOOL mute) {
    m_bMute = mute ? TRUE : FALSE;
    // Without a buffer the setting waits for ApplyVolume after Open.
    if (!m_pDSSecondBuffer) return TRUE;
    // Applied at once; the feed thread keeps it at each block.
    const LONG target = m_bMute ? DSBVOLUME_MIN : VolumeToHundredthsDb(m_nVolume);
    return FAILED(m_pDSSecondBuffer->SetVolume(target)) ? FALSE : TRUE;
}
