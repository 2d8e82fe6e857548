#pragma once
// On-screen display items of a media object: text lines (and frames and
// bitmaps, which the drawing pass understands but nothing in the player makes),
// drawn over every picture after it has been scaled to the display size.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/Media.h"
#include "platform/WinTypes.h"

enum : int {
    OSD_TEXT = 0,
    OSD_BITMAP = 1,
    OSD_RECT = 2,
};

// Placement codes: 0 top left ... 8 bottom right (row-major, three per row).
enum : int {
    OSD_ALIGN_TOP_LEFT = 0,
    OSD_ALIGN_TOP_CENTER = 1,
    OSD_ALIGN_TOP_RIGHT = 2,
    OSD_ALIGN_MIDDLE_LEFT = 3,
    OSD_ALIGN_MIDDLE_CENTER = 4,
    OSD_ALIGN_MIDDLE_RIGHT = 5,
    OSD_ALIGN_BOTTOM_LEFT = 6,
    OSD_ALIGN_BOTTOM_CENTER = 7,
    OSD_ALIGN_BOTTOM_RIGHT = 8,
};

// Base text flags of every item: single line, no prefix, end ellipsis.
constexpr UINT kOsdTextFlags = 0x8820;

struct OsdText {
    std::string text;  // the bytes without a terminator; empty for an empty text
    int align = 0;
    int x = 0, y = 0;
    int width = 0;   // -1: the area's width
    int height = 0;  // -1: 15
    COLORREF colour = 0;
    int Length() const { return int(text.size()); }
};

struct OsdRect {
    int x = 0, y = 0, width = 0, height = 0;
    COLORREF colour = 0;
    int penWidth = 1;
};

struct OsdBitmap {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows packed
    int align = 0;
    int x = 0, y = 0, boxWidth = 0, boxHeight = 0;
    COLORREF transparent = 0;
};

struct OsdItem {
    int kind = OSD_TEXT;
    BOOL visible = FALSE;
    int slot = 0;
    OsdId id = 0;
    std::unique_ptr<OsdText> text;
    std::unique_ptr<OsdRect> rect;
    std::unique_ptr<OsdBitmap> bitmap;
};

// A process-wide new item id (never 0, never repeated).
OsdId NextOsdId();

// Box of an item inside the area (l, t, r, b) for a placement code; the empty
// box for a code above 8. width -1 means the area's width, height -1 means 15.
void GetOsdRect(RECT* out, int l, int t, int r, int b, int align, int x, int y, int width, int height);
// The text alignment flags a placement code adds to kOsdTextFlags.
UINT OsdAlignFlags(int align);

// Fills a text record (copy of strlen(text) bytes, align 0).
void InitOsdText(OsdText* rec, const char* text, int x, int y, int width, int height, COLORREF colour);
void UpdateOsdText(OsdText* rec, const char* text, int x, int y, int width, int height, COLORREF colour);
