#pragma once
// A video decoder for media-object tests: "decodes" a frame whose first byte
// is 0x01 into a picture of one colour (bytes 1-3: R, G, B) in the pixel
// format it was set up for; a first byte of 0xEE fails the frame.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/AudioRenderer.h"
#include "media/MediaFactory.h"
#include "media/MediaTypes.h"
#include "media/VideoDecoder.h"
#include "media/VideoRenderer.h"

namespace mediatest {

constexpr int kFakeCodec = 0x4000;  // an id no real decoder uses

inline std::atomic<int> g_fakeDecodersMade{0};
inline std::atomic<int> g_fakeDecodersLive{0};

class FakeVideoDecoder : public CVideoDecoder {
public:
    FakeVideoDecoder() {
        ++g_fakeDecodersMade;
        ++g_fakeDecodersLive;
    }
    ~FakeVideoDecoder() override { --g_fakeDecodersLive; }
    int Init(int width, int height, int pixelFormat) override {
        m_nWidth = width;
        m_nHeight = height;
        m_nPixelFormat = pixelFormat;
        return MEDIA_OK;
    }
    void Close() override {}
    int Decode(const BYTE* data, int len, int width, int height, int, int pitch, BYTE* out, int* pOutLen,
               size_t outCapacity) override {
        if (data == nullptr || out == nullptr || pOutLen == nullptr) return MEDIA_ERR_INVALID_PARAM;
        if (len < 4 || data[0] == 0xEE) return MEDIA_ERR_VIDEO_DECODE;
        const int row = RowBytesForFormat(m_nPixelFormat, width);
        const size_t stride = pitch > 0 ? size_t(pitch) : size_t(row);
        if (row < 1 || stride * size_t(height) > outCapacity) return MEDIA_ERR_INVALID_SIZE;
        const COLORREF rgb = (COLORREF(data[1]) << 16) | (COLORREF(data[2]) << 8) | data[3];
        const uint32_t v = CD2DVideoRenderer::ColorValue(m_nPixelFormat, rgb);
        const int bpp = row / width;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < bpp; ++k) out[size_t(y) * stride + size_t(x) * bpp + k] = BYTE(v >> (8 * k));
        *pOutLen = row * height;
        return MEDIA_OK;
    }
};

inline CVideoDecoder* MakeFakeDecoder() { return new FakeVideoDecoder; }

// A frame of the fake codec in one colour (0x00RRGGBB).
inline std::vector<BYTE> FakeFrame(COLORREF rgb) {
    return {0x01, BYTE(rgb >> 16), BYTE(rgb >> 8), BYTE(rgb)};
}
inline std::vector<BYTE> BadFrame() { return {0xEE, 0, 0, 0}; }

// Installs the fake decoder under kFakeCodec for the life of the object.
struct FakeCodecScope {
    FakeCodecScope() { SetVideoDecoderOverride(kFakeCodec, MakeFakeDecoder); }
    ~FakeCodecScope() { SetVideoDecoderOverride(0, nullptr); }
};

// An audio renderer that records what it is asked to do.
struct AudioLog {
    std::mutex mutex;
    std::vector<std::string> calls;  // "open 1 8000 16", "stop", "write 320", "volume 30", "release"
    bool failOpen = false;
    bool failInit = false;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(s);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};
inline AudioLog g_audioLog;

class FakeAudioRenderer : public CAudioRenderer {
public:
    int Init() override { return g_audioLog.failInit ? MEDIA_ERR_DIRECTSOUND : MEDIA_OK; }
    void Release() override { g_audioLog.Add("release"); }
    BOOL Open(int channels, int rate, int bits) override {
        g_audioLog.Add("open " + std::to_string(channels) + " " + std::to_string(rate) + " " + std::to_string(bits));
        running_ = !g_audioLog.failOpen;
        return running_ ? TRUE : FALSE;
    }
    void Stop() override {
        g_audioLog.Add("stop");
        running_ = false;
    }
    int Write(const BYTE*, int len) override {
        if (!running_) return MEDIA_ERR_AUDIO_NOT_STARTED;
        g_audioLog.Add("write " + std::to_string(len));
        return MEDIA_OK;
    }
    BOOL SetVolume(int volume) override {
        g_audioLog.Add("volume " + std::to_string(volume));
        return TRUE;
    }
    BOOL Mute(BOOL) override { return TRUE; }

private:
    bool running_ = false;
};

inline CAudioRenderer* MakeFakeAudioRenderer(HWND) { return new FakeAudioRenderer; }

// Media objects made while it lives get a recording audio renderer.
struct FakeAudioScope {
    FakeAudioScope() {
        g_audioLog.Take();
        g_audioLog.failOpen = g_audioLog.failInit = false;
        SetAudioRendererOverride(MakeFakeAudioRenderer);
    }
    ~FakeAudioScope() { SetAudioRendererOverride(nullptr); }
};

}  // namespace mediatest
