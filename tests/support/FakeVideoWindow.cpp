/*
 * Keeps a settable client size and a copy of the last presented picture, each access under one
 * mutex so a playback thread can present while the test reads. Present turns the caller's pitched
 * rows into packed 32-bit pixels with the top byte cleared.
 */
#include "support/FakeVideoWindow.h"

#include <cstring>

namespace testsupport {

void FakeVideoWindow::GetClientSize(int* width, int* height) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (width) *width = width_;
    if (height) *height = height_;
}

void FakeVideoWindow::SetClientSize(int width, int height) {
    std::lock_guard<std::mutex> lock(mutex_);
    width_ = width;
    height_ = height;
}

void FakeVideoWindow::Present(const uint8_t* pixels, int width, int height, int pitch) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++presents_;
    // Negative sizes clamp to zero. The buffer is zero-filled first, so a null pixel pointer still
    // counts as a present and leaves a black picture of the given size.
    last_.width = width > 0 ? width : 0;
    last_.height = height > 0 ? height : 0;
    last_.pixels.assign(size_t(last_.width) * size_t(last_.height), 0);
    if (pixels == nullptr) return;
    for (int y = 0; y < last_.height; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(pitch);
        uint32_t* out = &last_.pixels[size_t(y) * size_t(last_.width)];
        // Only width*4 bytes of each row are copied, so row padding is skipped: width 3 with pitch
        // 16 copies 12 of every 16 bytes. The mask then clears the X byte so tests compare
        // 0x00RRGGBB.
        std::memcpy(out, row, size_t(last_.width) * 4);
        for (int x = 0; x < last_.width; ++x) out[x] &= 0x00FFFFFFu;
    }
}

FakeVideoWindow::Picture FakeVideoWindow::LastPicture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
}

int FakeVideoWindow::PresentCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presents_;
}

}  // namespace testsupport
