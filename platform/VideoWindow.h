#pragma once
// The window that video pictures are drawn into (the HWND of the video area).
// The media library only needs its client size and a way to show a finished
// picture; both may be called from any thread.
#include <cstdint>

#include "platform/WinTypes.h"

namespace lumivo {

class IVideoWindow {
public:
    virtual ~IVideoWindow() = default;

    // Size of the client area in pixels (0 x 0 while hidden or collapsed).
    virtual void GetClientSize(int* width, int* height) const = 0;

    // Shows a picture of width x height 32-bit pixels, bytes B, G, R, X in
    // memory (the fourth byte is ignored: the picture is opaque); rows are
    // pitch bytes apart. The window copies the pixels before returning and
    // stretches them over its client area when the sizes differ.
    virtual void Present(const uint8_t* pixels, int width, int height, int pitch) = 0;
};

}  // namespace lumivo

// Client rectangle of a window: (0, 0, width, height). FALSE for no window.
inline BOOL GetClientRect(HWND wnd, RECT* rc) {
    if (wnd == nullptr || rc == nullptr) return FALSE;
    int w = 0, h = 0;
    wnd->GetClientSize(&w, &h);
    rc->left = 0;
    rc->top = 0;
    rc->right = w;
    rc->bottom = h;
    return TRUE;
}
