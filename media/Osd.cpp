/*
 * Places and draws on-screen display items into a slot's off-screen surface. GetOsdRect turns a
 * placement code (column = code % 3, row = code / 3) and an offset into a box inside the surface.
 * OsdAlignFlags gives the matching text alignment, so a text lines up inside its box the same way
 * the box lines up in the surface. Each draw method takes the slot mutex, skips a slot with no
 * off-screen surface, no picture or a blank picture, and clears m_abScaled. InitOsdText and
 * UpdateOsdText fill the records that hold a text item's string and placement.
 */
#include "media/Osd.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "media/VideoRenderer.h"

using namespace lumivo;

OsdId NextOsdId() {
    // The counter starts at 1. When fetch_add wraps past 2^32 back to 0, the loop takes the next
    // value, so 0 is never handed out.
    static std::atomic<uint32_t> next{1};
    OsdId id = next.fetch_add(1);
    while (id == 0) id = next.fetch_add(1);
    return id;
}

void GetOsdRect(RECT* out, int l, int t, int r, int b, int align, int x, int y, int width, int height) {
    if (out == nullptr) return;
    // A width of -1 means the full area width r - l. A height of -1 means 15 rows.
    const int w = width == -1 ? r - l : width;
    const int h = height == -1 ? 15 : height;
    int left, top;
    // Take the area (0,0,640,480), code 4, offset 0,0, width 100 and height -1. Then h is 15, left
    // = 320 - 50 = 270 and top = 240 - 7 = 233, so the box is (270,233,370,248). Code 8 gives left
    // 640 - 100 = 540 and top 480 - 15 = 465.
    switch (align % 3) {
        case 0: left = x; break;
        case 1: left = x + (l + r) / 2 - w / 2; break;
        default: left = r + x - w; break;
    }
    switch (align / 3) {
        case 0: top = y; break;
        case 1: top = y + (t + b) / 2 - h / 2; break;
        default: top = y + b - h; break;
    }
    // A code outside 0..8, negative ones included, yields the empty box whatever the switches
    // computed.
    if (align < 0 || align > 8) {
        *out = RECT{0, 0, 0, 0};
        return;
    }
    *out = RECT{left, top, left + w, top + h};
}

UINT OsdAlignFlags(int align) {
    // An out-of-range code adds no alignment, so the text keeps only kOsdTextFlags.
    if (align < 0 || align > 8) return 0;
    static const UINT horizontal[3] = {0, DT_CENTER, DT_RIGHT};
    static const UINT vertical[3] = {0, DT_VCENTER, DT_BOTTOM};
    return horizontal[align % 3] | vertical[align / 3];
}

void InitOsdText(OsdText* rec, const char* text, int x, int y, int width, int height, COLORREF colour) {
    // A null text is stored as an empty string, so Length() is 0 and DrawOsdText skips the item.
    rec->text.assign(text ? text : "");
    rec->align = 0;
    rec->x = x;
    rec->y = y;
    rec->width = width;
    rec->height = height;
    rec->colour = colour;
}

void UpdateOsdText(OsdText* rec, const char* text, int x, int y, int width, int height, COLORREF colour) {
    rec->text.clear();
    // shrink_to_fit asks for the old buffer to be released before the copy, so a short text that
    // replaces a long one need not keep the long one's capacity.
    rec->text.shrink_to_fit();
    InitOsdText(rec, text, x, y, width, height, colour);
}

// ---------------------------------------------------------------------------
// Drawing of the items into a slot's off-screen surface.

void CD2DVideoRenderer::DrawOsdText(int align, int slot, const char* text, int length, COLORREF colour, int x,
                                    int y, int width, int height) {
    if (!ValidSlot(slot)) return;
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    SoftSurface* surface = m_apOffscreen[slot].get();
    if (surface == nullptr || m_abNoPicture[slot] || m_abBlank[slot]) return;
    if (text == nullptr || length < 1) return;
    // Clearing the flag makes the next DrawOffscreenImage rebuild the picture from the decode
    // surface instead of keeping this drawn-over off-screen content.
    m_abScaled[slot] = false;
    RECT box;
    GetOsdRect(&box, 0, 0, surface->Width(), surface->Height(), align, x, y, width, height);
    const UINT flags = kOsdTextFlags | OsdAlignFlags(align);
    SurfacePainter* dc = nullptr;
    if (surface->GetDC(&dc) != DD_OK || dc == nullptr) return;
    dc->SetFont("Sans Serif", 12, 400);
    // Only the RGB part (low 24 bits) is tested. A non-zero text colour gets a fixed shadow value
    // that depends on whether the display is 565, and a zero text colour gets 0xFFFFFF.
    const COLORREF shadow = (colour & 0xFFFFFF) != 0 ? (GetPixelFormat() == PIXFMT_R565 ? 0x0A0A0A : 0x010101) : 0xFFFFFF;
    dc->SetTextColor(shadow);
    // The shadow is drawn one pixel right, then one pixel right and down, and the text goes on top
    // at the unshifted box.
    RECT r = box;
    r.left += 1;
    r.right += 1;
    dc->DrawText(text, length, r, flags);
    r.top += 1;
    dc->DrawText(text, length, r, flags);
    dc->SetTextColor(colour);
    dc->DrawText(text, length, box, flags);
    surface->ReleaseDC(dc);
}

void CD2DVideoRenderer::DrawOsdRect(int slot, int x, int y, int width, int height, COLORREF colour, int penWidth) {
    (void)colour;
    (void)penWidth;
    if (!ValidSlot(slot)) return;
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    SoftSurface* surface = m_apOffscreen[slot].get();
    if (surface == nullptr || m_abNoPicture[slot] || m_abBlank[slot]) return;
    m_abScaled[slot] = false;
    const RECT box{x, y, x + width, y + height};
    SurfacePainter* dc = nullptr;
    if (surface->GetDC(&dc) != DD_OK || dc == nullptr) return;
    // The pen is selected but framing uses brushes: a black frame, and a
    // 0x1999ED frame inside it when there is room.
    dc->FrameRect(box, 0x000000);
    // With a width or height below 2 the inset rectangle would have its left past its right, so
    // only the outer frame is drawn.
    if (width >= 2 && height >= 2) dc->FrameRect(RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, 0x1999ED);
    surface->ReleaseDC(dc);
}

void CD2DVideoRenderer::DrawOsdBitmap(int slot, const OsdBitmap& bitmap) {
    if (!ValidSlot(slot)) return;
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    SoftSurface* surface = m_apOffscreen[slot].get();
    if (surface == nullptr || m_abNoPicture[slot] || m_abBlank[slot]) return;
    // pixels must hold width * height packed entries. The product is taken in size_t so it cannot
    // overflow int.
    if (bitmap.width < 1 || bitmap.height < 1 ||
        bitmap.pixels.size() < size_t(bitmap.width) * size_t(bitmap.height))
        return;
    m_abScaled[slot] = false;
    const int format = GetPixelFormat();
    // For one pixel RowBytesForFormat gives the bytes per pixel: 2 for 555/565, 3 for BGR3, 4 for
    // BGR4/BGRA. YV12 gives 1 and unknown formats give 0, so only packed RGB surfaces are drawn
    // on.
    const int bpp = RowBytesForFormat(format, 1);
    if (bpp < 2 || format == PIXFMT_YV12) return;
    RECT box;
    GetOsdRect(&box, 0, 0, surface->Width(), surface->Height(), bitmap.align, bitmap.x, bitmap.y, bitmap.boxWidth,
               bitmap.boxHeight);
    SurfaceDesc desc;
    if (surface->Lock(&desc) != DD_OK) return;
    for (int by = 0; by < bitmap.height; ++by) {
        const int sy = box.top + by;
        // The bitmap starts at the box's top-left and is clipped to both the box and the surface.
        // Pixels past either edge are skipped, not wrapped.
        if (sy < 0 || sy >= desc.height || sy >= box.bottom) continue;
        for (int bx = 0; bx < bitmap.width; ++bx) {
            const int sx = box.left + bx;
            if (sx < 0 || sx >= desc.width || sx >= box.right) continue;
            const uint32_t p = bitmap.pixels[size_t(by) * size_t(bitmap.width) + size_t(bx)] & 0xFFFFFF;
            // Pixels equal to the transparent key in their low 24 bits leave the surface
            // untouched.
            if (p == (bitmap.transparent & 0xFFFFFF)) continue;
            const uint32_t v = ColorValue(format, p);
            BYTE* dst = desc.bits + size_t(sy) * size_t(desc.pitch) + size_t(sx) * size_t(bpp);
            // Pixels are written low byte first, bpp bytes each. For example, in 565 the value
            // 0xFF0000 packs to 0xF800 and is stored as the bytes 0x00, 0xF8.
            for (int k = 0; k < bpp; ++k) dst[k] = BYTE(v >> (8 * k));
        }
    }
    surface->Unlock();
}
