#pragma once
// A DirectSound-style sound output: a device object, a primary buffer that
// takes the output format, and looping secondary buffers with lock/unlock,
// play and write cursors, notification positions that signal an event and a
// volume in hundredths of a decibel. Sound leaves through an audio backend:
// SDL2 by default, or one a test installs.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/WinTypes.h"

namespace lumivo {

class Event;

using HRESULT = int32_t;
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;
};

struct DSBUFFERDESC {
    DWORD dwSize = 0;
    DWORD dwFlags = 0;
    DWORD dwBufferBytes = 0;
    DWORD dwReserved = 0;
    const WAVEFORMATEX* lpwfxFormat = nullptr;
};

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset = 0;
    Event* hEventNotify = nullptr;
};

enum class DSInterface { SoundBuffer8, SoundNotify };

class IDirectSoundNotify {
public:
    virtual HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) = 0;
    virtual DWORD Release() = 0;

protected:
    virtual ~IDirectSoundNotify() = default;
};

class IDirectSoundBuffer {
public:
    virtual HRESULT QueryInterface(DSInterface which, void** ppv) = 0;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags) = 0;
    virtual HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetVolume(LONG hundredthsDb) = 0;
    virtual HRESULT GetVolume(LONG* hundredthsDb) = 0;

protected:
    virtual ~IDirectSoundBuffer() = default;
};
using IDirectSoundBuffer8 = IDirectSoundBuffer;

class IDirectSound8 {
public:
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD level) = 0;
    virtual DWORD Release() = 0;

protected:
    virtual ~IDirectSound8() = default;
};

// device: 0 for the default output. outer must be 0.
HRESULT DirectSoundCreate8(const void* device, IDirectSound8** ds, void* outer);

// Gain for a volume in hundredths of a decibel: 1.0 at 0, silence at -10000.
double VolumeToGain(LONG hundredthsDb);

// ---- audio backends ----

// One running output stream: it pulls bytes of its format from the
// callback on its own thread until destroyed.
class IAudioStream {
public:
    virtual ~IAudioStream() = default;
    // Bytes the device takes at each pull.
    virtual int ChunkBytes() const = 0;
};

using AudioPullFn = std::function<void(uint8_t* out, int bytes)>;

class IAudioBackend {
public:
    virtual ~IAudioBackend() = default;
    // Called once per device object; false when there is no output at all.
    virtual bool Acquire() = 0;
    virtual void Unacquire() = 0;
    virtual std::unique_ptr<IAudioStream> OpenStream(const WAVEFORMATEX& format, AudioPullFn pull) = 0;
};

// SDL2 audio (the SDL_AUDIODRIVER chosen driver; dummy and disk headless).
IAudioBackend& SdlAudioBackend();
// The backend in use; SetAudioBackend(nullptr) restores SDL.
IAudioBackend& CurrentAudioBackend();
void SetAudioBackend(IAudioBackend* backend);

// A backend for tests: no thread; the test pulls bytes from the last
// stream opened, as the device would.
class ManualAudioBackend : public IAudioBackend {
public:
    explicit ManualAudioBackend(int chunkBytes = 256) : chunkBytes_(chunkBytes) {}
    bool Acquire() override { return available; }
    void Unacquire() override {}
    std::unique_ptr<IAudioStream> OpenStream(const WAVEFORMATEX& format, AudioPullFn pull) override;
    // Pulls bytes from the open stream; empty when none is open.
    std::vector<uint8_t> Pull(int bytes);
    bool HasStream();
    WAVEFORMATEX LastFormat();

    bool available = true;   // false: no device at all
    bool failOpen = false;   // streams cannot be opened

private:
    struct Shared;
    class Stream;
    int chunkBytes_;
    std::shared_ptr<Shared> shared_ = nullptr;
};

}  // namespace lumivo
