/*
 * Provides a DirectSound 8 style API on top of a pluggable audio backend, SDL by default.
 * DirectSoundCreate8 acquires the current backend and returns a DirectSound that makes primary
 * buffers, which only hold a format, and secondary buffers. Each secondary buffer keeps a ring of
 * PCM bytes: callers write through Lock/Unlock on a staging copy, and the backend's audio callback
 * calls Pull. Pull copies from the play cursor with gain applied, sets notification events, and
 * then wraps or stops. Each secondary buffer holds a reference on its DirectSound, whose last
 * Release releases the backend. ManualAudioBackend lets a caller drive Pull itself with a fixed
 * chunk size.
 */
#include "platform/DirectSound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/Event.h"

namespace lumivo {

namespace {

// Null selects the SDL backend; SetAudioBackend swaps it atomically.
std::atomic<IAudioBackend*> g_backend{nullptr};

// SDL's open, close and subsystem calls are made one at a time.
std::mutex& SdlMutex() {
    static std::mutex m;
    return m;
}

class SdlStream : public IAudioStream {
public:
    explicit SdlStream(AudioPullFn pull) : pull_(std::move(pull)) {}
    ~SdlStream() override {
        if (id_ != 0) {
            std::lock_guard<std::mutex> g(SdlMutex());
            // Taken under SdlMutex like every other SDL open, close and subsystem call.
            SDL_CloseAudioDevice(id_);  // waits for a callback in progress
        }
    }
    int ChunkBytes() const override { return chunk_; }

    bool Open(const WAVEFORMATEX& f) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(f.nSamplesPerSec);
        want.format = f.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = static_cast<Uint8>(f.nChannels);
        // A device buffer of about 20-40 ms keeps notifications distinct.
        Uint16 samples = 64;
        while (samples < 8192 && samples < f.nSamplesPerSec / 50) samples = static_cast<Uint16>(samples * 2);
        want.samples = samples;
        want.callback = &SdlStream::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        std::lock_guard<std::mutex> g(SdlMutex());
        // No allowed changes: SDL converts rates and formats the device lacks.
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (id_ == 0) return false;
        // The byte count SDL requests per callback; GetCurrentPosition uses it as the lag between
        // the write and play cursors.
        chunk_ = static_cast<int>(have.size);
        // Unpausing starts callbacks at once; Pull gives silence until the buffer's Play.
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }

private:
    // Runs on SDL's audio thread, with user being the stream that opened the device.
    static void Callback(void* user, Uint8* out, int len) {
        static_cast<SdlStream*>(user)->pull_(out, len);
    }

    AudioPullFn pull_;
    SDL_AudioDeviceID id_ = 0;
    int chunk_ = 0;
};

class SdlBackend : public IAudioBackend {
public:
    bool Acquire() override {
        std::lock_guard<std::mutex> g(SdlMutex());
        // SDL would turn SIGINT and SIGTERM into quit events that nobody
        // reads; the application handles those signals itself.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Only the first Acquire starts the audio subsystem; a failed start leaves the count at
        // zero.
        if (refs_ == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        ++refs_;
        return true;
    }
    void Unacquire() override {
        std::lock_guard<std::mutex> g(SdlMutex());
        // The last Unacquire shuts the subsystem down; extra calls at zero do nothing.
        if (refs_ > 0 && --refs_ == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::unique_ptr<IAudioStream> OpenStream(const WAVEFORMATEX& format, AudioPullFn pull) override {
        auto s = std::make_unique<SdlStream>(std::move(pull));
        if (!s->Open(format)) return nullptr;
        return s;
    }

private:
    int refs_ = 0;
};

// Accepts 8- or 16-bit PCM with 1 to 8 channels and consistent derived fields. For example, 44100
// Hz stereo 16-bit needs nBlockAlign 4 and nAvgBytesPerSec 176400.
bool ValidPcmFormat(const WAVEFORMATEX* f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 8) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nSamplesPerSec < 100 || f->nSamplesPerSec > 200000) return false;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
    return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

class DirectSound;

class PrimaryBuffer : public IDirectSoundBuffer {
public:
    HRESULT QueryInterface(DSInterface, void** ppv) override {
        if (ppv) *ppv = nullptr;
        return DSERR_NOINTERFACE;
    }
    DWORD AddRef() override { return ++refs_; }
    DWORD Release() override {
        const DWORD r = --refs_;
        // The destructor is private, so Release reaching zero is the only way these objects are
        // freed.
        if (r == 0) delete this;
        return r;
    }
    // Holds no sound of its own, so both cursors stay at 0 and Lock and Unlock are refused.
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override {
        if (!ValidPcmFormat(format)) return DSERR_INVALIDPARAM;
        format_ = *format;
        return DS_OK;
    }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DS_OK; }
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetVolume(LONG*) override { return DSERR_CONTROLUNAVAIL; }

private:
    ~PrimaryBuffer() override = default;
    std::atomic<DWORD> refs_{1};
    WAVEFORMATEX format_{};
};

class SecondaryBuffer : public IDirectSoundBuffer, public IDirectSoundNotify {
public:
    SecondaryBuffer(DirectSound* ds, const DSBUFFERDESC& desc);
    bool Start(IAudioBackend& backend);

    HRESULT QueryInterface(DSInterface which, void** ppv) override {
        if (!ppv) return DSERR_INVALIDPARAM;
        if (which == DSInterface::SoundBuffer8) {
            AddRef();
            *ppv = static_cast<IDirectSoundBuffer*>(this);
            return DS_OK;
        }
        // The notify interface is only handed out for buffers created with
        // DSBCAPS_CTRLPOSITIONNOTIFY.
        if (which == DSInterface::SoundNotify && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY)) {
            AddRef();
            *ppv = static_cast<IDirectSoundNotify*>(this);
            return DS_OK;
        }
        *ppv = nullptr;
        return DSERR_NOINTERFACE;
    }
    DWORD AddRef() override { return ++refs_; }
    DWORD Release() override;

    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        std::lock_guard<std::mutex> g(m_);
        const DWORD size = static_cast<DWORD>(ring_.size());
        // The device has taken everything before play_: that is where writing
        // is safe. What is heard lags by the chunk the device holds.
        const DWORD held = playing_ ? std::min<DWORD>(static_cast<DWORD>(chunk_), size - 1) : 0;
        // Capping held at size-1 keeps the result inside the ring. Example: size 8000, play_ 1000,
        // chunk 4096 gives a play cursor of (1000+8000-4096)%8000 = 4904 and a write cursor of
        // 1000.
        if (play) *play = (play_ + size - held) % size;
        if (write) *write = play_;
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }

    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) override {
        std::lock_guard<std::mutex> g(m_);
        const DWORD size = static_cast<DWORD>(ring_.size());
        // This flag overrides the offset and byte count with the whole ring.
        if (flags & DSBLOCK_ENTIREBUFFER) {
            offset = 0;
            bytes = size;
        }
        if (!p1 || !n1 || offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        // Only one lock may be outstanding; a second one fails until Unlock.
        if (locked_) return DSERR_INVALIDCALL;
        // Writers fill a copy; Unlock moves it in while the device is held off.
        const DWORD first = std::min(bytes, size - offset);
        staging_.assign(ring_.begin() + offset, ring_.begin() + offset + first);
        staging_.insert(staging_.end(), ring_.begin(), ring_.begin() + (bytes - first));
        locked_ = true;
        lockOffset_ = offset;
        *p1 = staging_.data();
        *n1 = first;
        if (p2) *p2 = bytes > first ? staging_.data() + first : nullptr;
        if (n2) *n2 = bytes - first;
        return DS_OK;
    }

    HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) override {
        std::lock_guard<std::mutex> g(m_);
        // p1 must be the pointer Lock returned; counts are clamped to the staging size and to the
        // ring end.
        if (!locked_ || p1 != staging_.data()) return DSERR_INVALIDCALL;
        const DWORD size = static_cast<DWORD>(ring_.size());
        n1 = std::min<DWORD>(n1, std::min<DWORD>(static_cast<DWORD>(staging_.size()), size - lockOffset_));
        std::memcpy(ring_.data() + lockOffset_, staging_.data(), n1);
        if (p2 && n2) {
            n2 = std::min<DWORD>(n2, static_cast<DWORD>(staging_.size()) - n1);
            // The second part is copied from the staging bytes after the first part to the ring
            // start; p2 is only checked for being non-null.
            std::memcpy(ring_.data(), staging_.data() + n1, n2);
        }
        locked_ = false;
        return DS_OK;
    }

    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        std::lock_guard<std::mutex> g(m_);
        playing_ = true;
        // The position arguments are ignored; looping decides whether Pull wraps or stops at the
        // ring end.
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
        return DS_OK;
    }
    HRESULT Stop() override {
        std::lock_guard<std::mutex> g(m_);
        playing_ = false;
        return DS_OK;
    }
    HRESULT SetVolume(LONG v) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_);
        volume_ = v;
        // Unity gain is 65536. Example: -600 gives 10^-0.3 ≈ 0.5012, so gainQ16_ is 32846.
        gainQ16_ = static_cast<int32_t>(std::lround(VolumeToGain(v) * 65536.0));
        return DS_OK;
    }
    HRESULT GetVolume(LONG* v) override {
        if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (!v) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(m_);
        *v = volume_;
        return DS_OK;
    }

    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override {
        std::lock_guard<std::mutex> g(m_);
        // Positions can only change while stopped; all entries are checked before any replace the
        // old list, and a count of 0 clears it.
        if (playing_) return DSERR_INVALIDCALL;
        if (count > 0 && !positions) return DSERR_INVALIDPARAM;
        for (DWORD i = 0; i < count; ++i)
            if (positions[i].dwOffset >= ring_.size() || !positions[i].hEventNotify) return DSERR_INVALIDPARAM;
        notes_.assign(positions, positions + count);
        return DS_OK;
    }

    // The device's side: the next bytes of sound at the play cursor.
    void Pull(uint8_t* out, int bytes);

private:
    ~SecondaryBuffer() override = default;
    void CopyOut(uint8_t* out, const uint8_t* in, int n) const;

    DirectSound* ds_;
    std::atomic<DWORD> refs_{1};
    const DWORD flags_;
    const WAVEFORMATEX format_;
    std::unique_ptr<IAudioStream> stream_;
    int chunk_ = 0;

    std::mutex m_;
    std::vector<uint8_t> ring_;
    // Next ring byte the device will take; Pull advances it and wraps to 0.
    DWORD play_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    LONG volume_ = 0;
    // Gain in 16.16 fixed point, read by CopyOut under m_.
    int32_t gainQ16_ = 65536;
    std::vector<DSBPOSITIONNOTIFY> notes_;
    std::vector<uint8_t> staging_;
    bool locked_ = false;
    DWORD lockOffset_ = 0;
};

class DirectSound : public IDirectSound8 {
public:
    explicit DirectSound(IAudioBackend& backend) : backend_(backend) {}

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override {
        if (!desc || !buffer || outer || desc->dwSize == 0) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // A primary buffer takes neither a size nor a format.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
            auto* p = new (std::nothrow) PrimaryBuffer();
            if (!p) return DSERR_OUTOFMEMORY;
            *buffer = p;
            return DS_OK;
        }
        if (!ValidPcmFormat(desc->lpwfxFormat)) return DSERR_INVALIDPARAM;
        // Size must be 4 bytes to 0x0FFFFFFF and a whole number of sample frames.
        if (desc->dwBufferBytes < 4 || desc->dwBufferBytes > 0x0FFFFFFF ||
            desc->dwBufferBytes % desc->lpwfxFormat->nBlockAlign != 0)
            return DSERR_INVALIDPARAM;
        SecondaryBuffer* b = nullptr;
        try {
            b = new SecondaryBuffer(this, *desc);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        if (!b->Start(backend_)) {
            // This Release also drops the DirectSound reference the constructor took.
            b->Release();
            return DSERR_NODRIVER;
        }
        *buffer = b;
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        // The window only decides focus on other systems; any window will do.
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        level_ = level;
        return DS_OK;
    }

    DWORD AddRef() { return ++refs_; }
    DWORD Release() override {
        const DWORD r = --refs_;
        if (r == 0) {
            // The last reference releases the backend acquired in DirectSoundCreate8.
            backend_.Unacquire();
            delete this;
        }
        return r;
    }

private:
    ~DirectSound() override = default;
    IAudioBackend& backend_;
    std::atomic<DWORD> refs_{1};
    DWORD level_ = 0;
};

SecondaryBuffer::SecondaryBuffer(DirectSound* ds, const DSBUFFERDESC& desc)
    : ds_(ds), flags_(desc.dwFlags), format_(*desc.lpwfxFormat), ring_(desc.dwBufferBytes,
                                                                       desc.lpwfxFormat->wBitsPerSample == 8 ? 0x80 : 0) {
    // Keeps the DirectSound alive while this buffer exists; released in Release.
    ds_->AddRef();
}

bool SecondaryBuffer::Start(IAudioBackend& backend) {
    // The callback captures this, so stream_ must be closed before the buffer is freed, which
    // Release does first.
    stream_ = backend.OpenStream(format_, [this](uint8_t* out, int bytes) { Pull(out, bytes); });
    if (!stream_) return false;
    std::lock_guard<std::mutex> g(m_);
    chunk_ = stream_->ChunkBytes();
    return true;
}

DWORD SecondaryBuffer::Release() {
    const DWORD r = --refs_;
    if (r == 0) {
        stream_.reset();  // no pull runs after this
        DirectSound* ds = ds_;
        delete this;
        // ds_ is copied before delete, because the buffer's own memory is gone when its owner is
        // released.
        ds->Release();
    }
    return r;
}

void SecondaryBuffer::CopyOut(uint8_t* out, const uint8_t* in, int n) const {
    // Unity gain copies the bytes unchanged.
    if (gainQ16_ == 65536) {
        std::memcpy(out, in, static_cast<size_t>(n));
        return;
    }
    const int64_t g = gainQ16_;
    if (format_.wBitsPerSample == 8) {
        // 8-bit samples are scaled around 128 with rounding. Example: 228 at gain 32768 gives
        // (100*32768+32768)>>16 = 50, so 178.
        for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(128 + (((in[i] - 128) * g + 32768) >> 16));
        return;
    }
    int i = 0;
    for (; i + 1 < n; i += 2) {
        // 16-bit samples are read and written little-endian; a trailing odd byte is zeroed.
        const int s = static_cast<int16_t>(in[i] | (in[i + 1] << 8));
        const int v = static_cast<int>((s * g + 32768) >> 16);
        out[i] = static_cast<uint8_t>(v & 0xFF);
        out[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    if (i < n) out[i] = 0;
}

void SecondaryBuffer::Pull(uint8_t* out, int bytes) {
    std::lock_guard<std::mutex> g(m_);
    const uint8_t silence = format_.wBitsPerSample == 8 ? 0x80 : 0;
    const DWORD size = static_cast<DWORD>(ring_.size());
    int done = 0;
    while (done < bytes && playing_) {
        // Each piece stops at the ring end. Example: size 8000, play_ 7000, 2048 bytes looping
        // copies 1000 bytes, wraps, then 1048.
        const DWORD n = std::min<DWORD>(static_cast<DWORD>(bytes - done), size - play_);
        CopyOut(out + done, ring_.data() + play_, static_cast<int>(n));
        const DWORD from = play_;
        play_ += n;
        done += static_cast<int>(n);
        for (const DSBPOSITIONNOTIFY& note : notes_)
            if (note.dwOffset >= from && note.dwOffset < play_) note.hEventNotify->Set();
        if (play_ >= size) {
            play_ = 0;
            // A non-looping buffer stops at the end, and the rest of out is filled with silence
            // below.
            if (!looping_) playing_ = false;
        }
    }
    if (done < bytes) std::memset(out + done, silence, static_cast<size_t>(bytes - done));
}

}  // namespace

HRESULT DirectSoundCreate8(const void* device, IDirectSound8** ds, void* outer) {
    // Only the default device (null) is accepted.
    if (!ds || outer || device) return DSERR_INVALIDPARAM;
    *ds = nullptr;
    IAudioBackend& backend = CurrentAudioBackend();
    if (!backend.Acquire()) return DSERR_NODRIVER;
    auto* obj = new (std::nothrow) DirectSound(backend);
    if (!obj) {
        // Balances the Acquire above when the object cannot be made.
        backend.Unacquire();
        return DSERR_OUTOFMEMORY;
    }
    *ds = obj;
    return DS_OK;
}

// Hundredths of a decibel to linear gain: -2000 gives 0.1, DSBVOLUME_MIN or lower gives 0, and 0
// or above gives 1.
double VolumeToGain(LONG hundredthsDb) {
    if (hundredthsDb <= DSBVOLUME_MIN) return 0.0;
    if (hundredthsDb >= 0) return 1.0;
    return std::pow(10.0, hundredthsDb / 2000.0);
}

IAudioBackend& SdlAudioBackend() {
    static SdlBackend backend;
    return backend;
}

IAudioBackend& CurrentAudioBackend() {
    IAudioBackend* b = g_backend.load();
    return b ? *b : SdlAudioBackend();
}

void SetAudioBackend(IAudioBackend* backend) { g_backend.store(backend); }

// ---- manual backend ----

struct ManualAudioBackend::Shared {
    std::mutex m;
    AudioPullFn pull;
    WAVEFORMATEX format{};
};

class ManualAudioBackend::Stream : public IAudioStream {
public:
    Stream(std::shared_ptr<Shared> shared, int chunk) : shared_(std::move(shared)), chunk_(chunk) {}
    // Clearing pull makes later Pull and HasStream calls see no stream.
    ~Stream() override {
        std::lock_guard<std::mutex> g(shared_->m);
        shared_->pull = nullptr;
    }
    int ChunkBytes() const override { return chunk_; }

private:
    std::shared_ptr<Shared> shared_;
    int chunk_;
};

std::unique_ptr<IAudioStream> ManualAudioBackend::OpenStream(const WAVEFORMATEX& format, AudioPullFn pull) {
    // failOpen makes every open fail, to test the DSERR_NODRIVER path.
    if (failOpen) return nullptr;
    if (!shared_) shared_ = std::make_shared<Shared>();
    std::lock_guard<std::mutex> g(shared_->m);
    // A new open replaces the previous pull; only the latest stream is driven.
    shared_->pull = std::move(pull);
    shared_->format = format;
    return std::make_unique<Stream>(shared_, chunkBytes_);
}

std::vector<uint8_t> ManualAudioBackend::Pull(int bytes) {
    std::vector<uint8_t> out;
    if (!shared_ || bytes <= 0) return out;
    std::lock_guard<std::mutex> g(shared_->m);
    if (!shared_->pull) return out;
    out.resize(static_cast<size_t>(bytes));
    // Runs the buffer's Pull on the caller's thread while holding the shared mutex, which Pull
    // nests with the buffer's own lock.
    shared_->pull(out.data(), bytes);
    return out;
}

bool ManualAudioBackend::HasStream() {
    if (!shared_) return false;
    std::lock_guard<std::mutex> g(shared_->m);
    return static_cast<bool>(shared_->pull);
}

WAVEFORMATEX ManualAudioBackend::LastFormat() {
    if (!shared_) return {};
    std::lock_guard<std::mutex> g(shared_->m);
    return shared_->format;
}

}  // namespace lumivo
