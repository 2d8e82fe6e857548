#pragma once
// A video window for tests: a settable client size, and a copy of every
// presented picture's pixels (32-bit, B, G, R, X) for inspection.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/VideoWindow.h"

namespace testsupport {

class FakeVideoWindow : public lumivo::IVideoWindow {
public:
    FakeVideoWindow(int width = 320, int height = 240) : width_(width), height_(height) {}

    void GetClientSize(int* width, int* height) const override;
    void Present(const uint8_t* pixels, int width, int height, int pitch) override;

    void SetClientSize(int width, int height);

    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;  // 0x00RRGGBB per pixel, rows packed
        uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    };
    // The last presented picture (empty before the first).
    Picture LastPicture() const;
    int PresentCount() const;

private:
    mutable std::mutex mutex_;
    int width_;
    int height_;
    Picture last_;
    int presents_ = 0;
};

}  // namespace testsupport
