#pragma once
// The few Windows-style value types the player's code is written in.
#include <cstdint>

namespace lumivo {
class IVideoWindow;  // platform/VideoWindow.h
}

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using COLORREF = uint32_t;  // 0x00BBGGRR in the user interface, 0x00RRGGBB in the media library
// A window that pictures are drawn into; see platform/VideoWindow.h.
using HWND = lumivo::IVideoWindow*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct POINT {
    LONG x = 0;
    LONG y = 0;
};
