/*
 * Renders decoded pictures into per-slot windows through three surfaces. Each slot has a decode
 * surface at picture size and an off-screen surface at display-rect size, and every slot shares
 * one primary surface. A picture enters the decode surface through DrawDecodedImage,
 * DrawDecodedPlanes or LockDecodeSurfaceBuffer. DrawOffscreenImage then blits it, cropped by the
 * slot's adjustment, into the off-screen surface, unless CopyAndScale already filled that surface.
 * Off-screen overlays follow, and DrawFrontSurface presents the result to the slot window. A
 * per-slot recursive mutex guards slot state and m_csMain guards the device and primary, always
 * taken after a slot mutex. Lost or mis-sized surfaces are rebuilt and reported as
 * MEDIA_ERR_SURFACE_LOST or MEDIA_ERR_SURFACE.
 */
#include "media/VideoRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/ColorConvert.h"
#include "platform/Debug.h"
#include "platform/VideoWindow.h"

using namespace lumivo;

namespace {


// Bytes are written least significant first whatever the host byte order, as the BMP header
// written by GetSnapshot needs.
void PutLe16(BYTE* p, uint32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
void PutLe32(BYTE* p, uint32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// Copies a row into a surface with stores that bypass the caches: the
// decode surface is read again only for redraws and snapshots, and the
// caches are better left to the rows being scaled and presented.
void CopyRowStreaming(BYTE* dst, const BYTE* src, size_t n) {
#if defined(__SSE2__)
    // This is the count of bytes up to the next 16-byte boundary of dst. A dst ending in 0x4 gives
    // (16 - 4) & 15 = 12, and an aligned dst gives 16 & 15 = 0. For n below that count the whole
    // row goes through this memcpy.
    const size_t head = std::min(n, size_t((16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15));
    std::memcpy(dst, src, head);
    size_t i = head;
    // Each pass moves 64 bytes with aligned streaming stores. Fewer than 64 bytes left over go
    // through the final memcpy.
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
    }
    std::memcpy(dst + i, src + i, n - i);
#else
    std::memcpy(dst, src, n);
#endif
}

}  // namespace

// YV12 counts only the one-byte-per-pixel luma row. An unknown format gives 0, which the draw
// paths treat as not writable.
int RowBytesForFormat(int pixelFormat, int width) {
    switch (pixelFormat) {
        case PIXFMT_R555:
        case PIXFMT_R565: return width * 2;
        case PIXFMT_BGR3: return width * 3;
        case PIXFMT_BGR4:
        case PIXFMT_BGRA: return width * 4;
        case PIXFMT_YV12: return width;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------

CVideoRenderer::CVideoRenderer() {
    // Each slot starts with the identity table, so ApplyColorLut changes nothing until the table
    // is set.
    for (SlotAdjust& a : m_adjust)
        for (int i = 0; i < 256; ++i) a.lut[i] = BYTE(i);
}

BOOL CVideoRenderer::HasNoAdjustment(int slot) const {
    // An out-of-range slot counts as having no adjustment.
    if (slot < 0 || slot >= kAdjustSlots) return TRUE;
    const SlotAdjust& a = m_adjust[slot];
    return (a.brightness == 0 && a.contrast == 0 && a.noiseLevel == 0) ? TRUE : FALSE;
}

int CVideoRenderer::GetNoiseLevel(int slot) const {
    return (slot >= 0 && slot < kAdjustSlots) ? m_adjust[slot].noiseLevel : 0;
}

const BYTE* CVideoRenderer::GetColorLut(int slot) const {
    return (slot >= 0 && slot < kAdjustSlots) ? m_adjust[slot].lut : nullptr;
}

// The table maps every byte, not every pixel. A slot out of range or a null buffer leaves the data
// unchanged.
void CVideoRenderer::ApplyColorLut(int slot, BYTE* pixels, size_t len) const {
    const BYTE* lut = GetColorLut(slot);
    if (lut == nullptr || pixels == nullptr) return;
    for (size_t i = 0; i < len; ++i) pixels[i] = lut[pixels[i]];
}

// ---------------------------------------------------------------------------

CD2DVideoRenderer::CD2DVideoRenderer(HWND hMainWnd) : m_hMainWnd(hMainWnd) {
    // Every slot starts with no picture and blank, so the OSD draws and DrawOffscreenImage do
    // nothing for it until a picture arrives. Icon indices start at -1.
    for (int s = 0; s < kRenderSlots; ++s) {
        m_abNoPicture[s] = TRUE;
        m_abBlank[s] = TRUE;
        m_ahSlotWnd[s] = nullptr;
        m_anDecodeSize[s][0] = m_anDecodeSize[s][1] = 0;
        m_anOffscreenSize[s][0] = m_anOffscreenSize[s][1] = 0;
        m_abDecodeLocked[s] = false;
        m_abScaled[s] = false;
        m_arcDisplay[s] = RECT{};
        for (auto& icon : m_anIcon) icon[s] = -1;
    }
}

CD2DVideoRenderer::~CD2DVideoRenderer() { Release(); }

int CD2DVideoRenderer::Init() {
    std::lock_guard<std::recursive_mutex> lock(m_csMain);
    if (SoftDisplay::Create(&m_pDD) != DD_OK) return MEDIA_ERR_DIRECTDRAW;
    // On failure the device is dropped, so no half-set-up device is kept in m_pDD.
    if (m_pDD->SetCooperativeLevel(m_hMainWnd, 0x408) != DD_OK) {
        m_pDD.reset();
        return MEDIA_ERR_DIRECTDRAW;
    }
    CreateFrontSurface();
    return MEDIA_OK;
}

void CD2DVideoRenderer::Release() {
    // Each slot mutex is taken and released in turn before m_csMain, which keeps the
    // slot-then-main order used elsewhere.
    for (int s = 0; s < kRenderSlots; ++s) {
        std::lock_guard<std::recursive_mutex> lock(m_acsSlot[s]);
        // A decode surface still locked through LockDecodeSurfaceBuffer is unlocked before it is
        // freed.
        if (m_abDecodeLocked[s] && m_apDecode[s]) m_apDecode[s]->Unlock();
        m_abDecodeLocked[s] = false;
        m_apOffscreen[s].reset();
        m_apDecode[s].reset();
    }
    std::lock_guard<std::recursive_mutex> lock(m_csMain);
    m_pPrimary.reset();
    m_pDD.reset();
}

void CD2DVideoRenderer::SetSlotWindow(int slot, HWND wnd) {
    if (!ValidSlot(slot)) return;
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    m_ahSlotWnd[slot] = wnd;
}

void CD2DVideoRenderer::SetDisplayRect(int slot, const RECT& rc) {
    if (!ValidSlot(slot)) return;
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    m_arcDisplay[slot] = rc;
    m_abScaled[slot] = false;
}

RECT CD2DVideoRenderer::GetDisplayRect(int slot) const {
    if (!ValidSlot(slot)) return RECT{};
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    return m_arcDisplay[slot];
}

int CD2DVideoRenderer::PixelFormatOfMode(const DisplayMode& mode) {
    if (!mode.rgb) return PIXFMT_NONE;
    switch (mode.bitsPerPixel) {
        // A 16-bit mode with red mask 0xF800 is taken as 565. Any other 16-bit mask is taken as
        // 555.
        case 16: return mode.redMask == 0xF800 ? PIXFMT_R565 : PIXFMT_R555;
        case 24: return PIXFMT_BGR3;
        case 32: return PIXFMT_BGRA;
        default: return PIXFMT_NONE;
    }
}

void CD2DVideoRenderer::DetectPixelFormat() {
    DisplayMode mode;
    int format = PIXFMT_NONE;
    if (m_pDD && m_pDD->GetDisplayMode(&mode) == DD_OK) format = PixelFormatOfMode(mode);
    // The format is kept in an atomic, which the slot draws read through GetPixelFormat.
    m_nPixelFormat.store(format);
}

BOOL CD2DVideoRenderer::CreateFrontSurface() {
    std::lock_guard<std::recursive_mutex> lock(m_csMain);
    if (m_hMainWnd == nullptr || !m_pDD) return FALSE;
    // The old primary is released first. If creation fails, m_pPrimary stays empty and the next
    // DrawFrontSurface tries again.
    m_pPrimary.reset();
    HRESULT hr = m_pDD->CreateSurface(SURFACE_PRIMARY, 0, 0, &m_pPrimary);
    if (hr != DD_OK) {
        DebugPrintf("[Orvix3] Create Front Surface Failed - hr: 0x%X\n", unsigned(hr));
        return FALSE;
    }
    // The display format is read again on every rebuild, because a rebuild can follow a mode
    // change.
    DetectPixelFormat();
    return TRUE;
}

void CD2DVideoRenderer::FollowDisplayMode() {
    DisplayMode mode;
    if (!m_pDD || m_pDD->GetDisplayMode(&mode) != DD_OK) return;
    // Rebuilds the primary only when the display format no longer matches the stored one or the
    // primary is lost. Callers remake their slot surfaces themselves.
    if (PixelFormatOfMode(mode) != GetPixelFormat() || (m_pPrimary && m_pPrimary->IsLost())) CreateFrontSurface();
}

uint32_t CD2DVideoRenderer::ColorValue(int pixelFormat, COLORREF colour) {
    switch (pixelFormat) {
        case PIXFMT_R565:
            // The top 5, 6 and 5 bits of bytes 2, 1 and 0 are packed into one 16-bit value. For
            // example 0xFF0000 gives 0xF800, 0x00FF00 gives 0x07E0 and 0x0000FF gives 0x001F.
            // Formats with 24 or more bits pass the value through unchanged.
            return ((colour >> 8) & 0xF800) | ((colour >> 5) & 0x7E0) | ((colour >> 3) & 0x1F);
        case PIXFMT_R555:
            return ((colour >> 9) & 0x7C00) | ((colour >> 6) & 0x3E0) | ((colour >> 3) & 0x1F);
        default:
            return colour;
    }
}

void CD2DVideoRenderer::ColorFillSurface(SoftSurface* surface, COLORREF colour) {
    if (surface == nullptr) return;
    surface->ColorFill(nullptr, ColorValue(GetPixelFormat(), colour));
}

BOOL CD2DVideoRenderer::CreateDecodeSurface(int width, int height, int slot) {
    if (width < 1 || height < 1 || !m_pDD || !ValidSlot(slot)) return FALSE;
    m_apDecode[slot].reset();
    m_abDecodeLocked[slot] = false;
    m_abScaled[slot] = false;
    // The recorded size is zeroed before creation. A failed create then leaves 0x0, and the next
    // draw's size check calls this again.
    m_anDecodeSize[slot][0] = m_anDecodeSize[slot][1] = 0;
    if (m_pDD->CreateSurface(SURFACE_SYSTEM_MEMORY, width, height, &m_apDecode[slot]) != DD_OK) return FALSE;
    m_anDecodeSize[slot][0] = width;
    m_anDecodeSize[slot][1] = height;
    ColorFillSurface(m_apDecode[slot].get(), 0);
    return TRUE;
}

BOOL CD2DVideoRenderer::CreateOffscreenSurface(int width, int height, int slot) {
    if (width < 1 || height < 1 || !m_pDD || !ValidSlot(slot)) return FALSE;
    m_apOffscreen[slot].reset();
    m_abScaled[slot] = false;
    m_anOffscreenSize[slot][0] = m_anOffscreenSize[slot][1] = 0;
    HRESULT hr = m_pDD->CreateSurface(SURFACE_VIDEO_MEMORY, width, height, &m_apOffscreen[slot]);
    // A video-memory surface is tried first and system memory is the fallback.
    if (hr != DD_OK) hr = m_pDD->CreateSurface(SURFACE_SYSTEM_MEMORY, width, height, &m_apOffscreen[slot]);
    if (hr != DD_OK) {
        DebugPrintf("[Orvix3] Create Front Surface Failed - hr: 0x%X\n", unsigned(hr));
        return FALSE;
    }
    m_anOffscreenSize[slot][0] = width;
    m_anOffscreenSize[slot][1] = height;
    ColorFillSurface(m_apOffscreen[slot].get(), 0);
    return TRUE;
}

void CD2DVideoRenderer::FillSlotWindow(int slot, COLORREF colour) {
    if (!ValidSlot(slot)) return;
    std::lock_guard<std::recursive_mutex> slotLock(m_acsSlot[slot]);
    const RECT& rc = m_arcDisplay[slot];
    // The off-screen surface is made from the display rect if missing, so the fill reaches the
    // window even before any picture.
    if (!m_apOffscreen[slot]) CreateOffscreenSurface(rc.right - rc.left, rc.bottom - rc.top, slot);
    ColorFillSurface(m_apDecode[slot].get(), colour);
    ColorFillSurface(m_apOffscreen[slot].get(), colour);
    m_abBlank[slot] = TRUE;
    m_abScaled[slot] = false;
    std::lock_guard<std::recursive_mutex> lock(m_csMain);
    // The window is presented at once, so it shows the colour without waiting for a frame.
    if (m_pPrimary && m_apOffscreen[slot]) m_pPrimary->PresentToWindow(m_ahSlotWnd[slot], m_apOffscreen[slot].get());
}

// This fast path writes each source row into the decode surface and also stretches it straight
// into the off-screen surface. That saves the later blit, and DrawOffscreenImage skips it through
// m_abScaled. The caller must hold the slot mutex and have checked the slot.
bool CD2DVideoRenderer::CopyAndScale(int slot, const BYTE* pixels, int rowBytes, int width, int height) {
    SoftSurface* decode = m_apDecode[slot].get();
    SoftSurface* offscreen = m_apOffscreen[slot].get();
    const RECT& rc = m_arcDisplay[slot];
    const int dw = m_anOffscreenSize[slot][0], dh = m_anOffscreenSize[slot][1];
    const SlotAdjust& a = m_adjust[slot];
    if (decode == nullptr || offscreen == nullptr || dw != rc.right - rc.left || dh != rc.bottom - rc.top)
        return false;
    // Any crop or zoom needs the general blit in DrawOffscreenImage.
    if (a.x0 != 0.0 || a.y0 != 0.0 || a.sx != 1.0 || a.sy != 1.0) return false;
    // Both surfaces must share one layout, and the source rows must be packed exactly
    // bytes-per-pixel times width.
    if (decode->Layout() != offscreen->Layout() || BytesPerPixel(decode->Layout()) * width != rowBytes) return false;
    SurfaceDesc d, o;
    if (decode->Lock(&d) != DD_OK) return false;
    if (d.pitch < rowBytes || d.height < height || d.width < width || offscreen->Lock(&o) != DD_OK) {
        decode->Unlock();
        return false;
    }
    const RowStretcher rows(width, dw, BytesPerPixel(o.layout));
    const size_t outBytes = size_t(dw) * size_t(BytesPerPixel(o.layout));
    int dy = 0;
    for (int y = 0; y < height; ++y) {
        const BYTE* in = pixels + size_t(y) * size_t(rowBytes);
        CopyRowStreaming(d.bits + size_t(y) * size_t(d.pitch), in, size_t(rowBytes));
        // Every off-screen row whose source is this row, while the row is at hand.
        BYTE* first = nullptr;
        // dy carries over between source rows, so each off-screen row is written at most once,
        // while its source row is at hand. Rows that share a source are copied from the first one
        // stretched instead of being stretched again.
        for (; dy < dh && RowStretcher::SourceIndex(dy, dh, height) == y; ++dy) {
            BYTE* out = o.bits + size_t(dy) * size_t(o.pitch);
            if (first == nullptr) {
                rows.Row(out, in);
                first = out;
            } else {
                std::memcpy(out, first, outBytes);
            }
        }
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed rows are visible before the surface is unlocked
#endif
    offscreen->Unlock();
    decode->Unlock();
    return true;
}

void CD2DVideoRenderer::DropDecodeSurface(int slot) {
    m_apDecode[slot].reset();
    m_anDecodeSize[slot][0] = m_anDecodeSize[slot][1] = 0;
}

int CD2DVideoRenderer::DecodeLockFailed(int slot, bool hadSurface, HRESULT hr, int width, int height) {
    // An existing surface that failed to lock for a reason other than loss is not rebuilt.
    if (hadSurface && hr != DDERR_SURFACELOST) return MEDIA_ERR_SURFACE;
    FollowDisplayMode();
    CreateDecodeSurface(width, height, slot);
    // The off-screen surface is remade at its recorded size. A recorded size of 0 makes
    // CreateOffscreenSurface refuse, leaving the surface as it is.
    CreateOffscreenSurface(m_anOffscreenSize[slot][0], m_anOffscreenSize[slot][1], slot);
    return MEDIA_ERR_SURFACE_LOST;
}

int CD2DVideoRenderer::DrawDecodedImage(int slot, const BYTE* pixels, int len, int width, int height) {
    // This is the buffer check for the packed-picture path. The size and slot checks follow.
    if (pixels == nullptr || len < 1) return MEDIA_ERR_BUFFER;
    if (!ValidSlot(slot) || width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
        return MEDIA_ERR_INVALID_SIZE;
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    if (m_abDecodeLocked[slot]) return MEDIA_ERR_SURFACE;
    // A new picture size, or a decode surface dropped earlier, makes a fresh surface. If that
    // fails the lock below sees no surface.
    if (m_anDecodeSize[slot][0] != width || m_anDecodeSize[slot][1] != height || !m_apDecode[slot])
        CreateDecodeSurface(width, height, slot);
    const int rowBytes = RowBytesForFormat(GetPixelFormat(), width);
    // The caller's buffer must hold every row that is copied.
    if (rowBytes > 0 && uint64_t(rowBytes) * uint64_t(height) > uint64_t(len)) return MEDIA_ERR_BUFFER;
    m_abScaled[slot] = false;
    // When the fast path fills both surfaces, m_abScaled is left true so the next
    // DrawOffscreenImage does not blit again.
    if (rowBytes > 0 && CopyAndScale(slot, pixels, rowBytes, width, height)) {
        m_abNoPicture[slot] = FALSE;
        m_abBlank[slot] = FALSE;
        m_abScaled[slot] = true;
        return MEDIA_OK;
    }
    SoftSurface* surface = m_apDecode[slot].get();
    SurfaceDesc desc;
    const HRESULT hr = surface ? surface->Lock(&desc) : DDERR_SURFACELOST;
    if (hr == DD_OK) {
        // The surface must fit the picture and the format must have rows. Otherwise the surface is
        // dropped so the next call makes one of the right size.
        if (desc.pitch >= rowBytes && desc.height >= height && rowBytes >= 1 && desc.width >= width) {
            for (int y = 0; y < height; ++y)
                std::memcpy(desc.bits + size_t(y) * size_t(desc.pitch), pixels + size_t(y) * size_t(rowBytes),
                            size_t(rowBytes));
            surface->Unlock();
            m_abNoPicture[slot] = FALSE;
            m_abBlank[slot] = FALSE;
            return MEDIA_OK;
        }
        surface->Unlock();
        DropDecodeSurface(slot);
        return MEDIA_ERR_SURFACE_SIZE;
    }
    // A lock failure on a missing or lost surface rebuilds both slot surfaces. Any other failure
    // is passed on as MEDIA_ERR_SURFACE.
    return DecodeLockFailed(slot, surface != nullptr, hr, width, height);
}

int CD2DVideoRenderer::DrawDecodedPlanes(int slot, const BYTE* y, const BYTE* u, const BYTE* v, int yStride,
                                         int uvStride, int width, int height) {
    if (y == nullptr || u == nullptr || v == nullptr) return MEDIA_ERR_BUFFER;
    if (!ValidSlot(slot) || width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide)
        return MEDIA_ERR_INVALID_SIZE;
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    if (m_abDecodeLocked[slot]) return MEDIA_ERR_SURFACE;
    if (m_anDecodeSize[slot][0] != width || m_anDecodeSize[slot][1] != height || !m_apDecode[slot])
        CreateDecodeSurface(width, height, slot);
    m_abScaled[slot] = false;
    SoftSurface* surface = m_apDecode[slot].get();
    SurfaceDesc desc;
    const HRESULT hr = surface ? surface->Lock(&desc) : DDERR_SURFACELOST;
    if (hr == DD_OK) {
        const int rowBytes = RowBytesForFormat(GetPixelFormat(), width);
        const bool fits = desc.pitch >= rowBytes && desc.height >= height && rowBytes >= 1 && desc.width >= width;
        // The planes are converted into the display format. A YV12 display is never written here.
        const BOOL written = fits && GetPixelFormat() != PIXFMT_YV12 &&
                             Yv12ToPixelFormat(GetPixelFormat(), desc.bits, desc.pitch, y, u, v, yStride, uvStride,
                                               width, height);
        surface->Unlock();
        if (written) {
            m_abNoPicture[slot] = FALSE;
            m_abBlank[slot] = FALSE;
            return MEDIA_OK;
        }
        if (fits) return MEDIA_ERR_SURFACE;  // a display format it cannot write
        DropDecodeSurface(slot);
        return MEDIA_ERR_SURFACE_SIZE;
    }
    return DecodeLockFailed(slot, surface != nullptr, hr, width, height);
}

BYTE* CD2DVideoRenderer::LockDecodeSurfaceBuffer(int slot, int width, int height, int* pPitch, size_t* pCapacity) {
    if (!ValidSlot(slot) || width < 1 || height < 1 || pPitch == nullptr) return nullptr;
    // On success the mutex stays held after return, so other threads wait until
    // UnlockDecodeSurfaceBuffer. Being a recursive mutex, it must be released by the same thread.
    m_acsSlot[slot].lock();  // held until UnlockDecodeSurfaceBuffer when the lock succeeds
    // A second lock of the same slot is refused while the first is outstanding.
    if (m_abDecodeLocked[slot]) {
        m_acsSlot[slot].unlock();
        return nullptr;
    }
    if (m_anDecodeSize[slot][0] != width || m_anDecodeSize[slot][1] != height || !m_apDecode[slot])
        CreateDecodeSurface(width, height, slot);
    const int rowBytes = RowBytesForFormat(GetPixelFormat(), width);
    SoftSurface* surface = m_apDecode[slot].get();
    SurfaceDesc desc;
    const HRESULT hr = surface ? surface->Lock(&desc) : DDERR_SURFACELOST;
    if (hr == DD_OK) {
        if (desc.pitch >= rowBytes && desc.height >= height && rowBytes >= 1 && desc.width >= width) {
            *pPitch = desc.pitch;
            m_abScaled[slot] = false;
            // The capacity covers whole pitch-wide rows for the full surface height, so it can
            // exceed width times bytes per pixel.
            if (pCapacity) *pCapacity = size_t(desc.pitch) * size_t(desc.height);
            // The slot is marked as holding a picture before the caller writes one, so a later
            // draw shows whatever the buffer then holds.
            m_abNoPicture[slot] = FALSE;
            m_abBlank[slot] = FALSE;
            m_abDecodeLocked[slot] = true;
            return desc.bits;
        }
        surface->Unlock();
        DropDecodeSurface(slot);
        DebugPrintf("[Orvix3] LockDecodeSurfaceBuffer -> Size Error (Pitch:%d, Stride:%d)\n", desc.pitch, rowBytes);
        m_acsSlot[slot].unlock();
        return nullptr;
    }
    // A missing or lost surface is rebuilt for the next call, but this call still returns null.
    if (surface == nullptr || hr == DDERR_SURFACELOST) {
        FollowDisplayMode();
        CreateDecodeSurface(width, height, slot);
    }
    DebugPrintf("[Orvix3] LockDecodeSurfaceBuffer -> DecodeBuffer is NULL or Lock Failed (hr:0x%X)\n", unsigned(hr));
    m_acsSlot[slot].unlock();
    return nullptr;
}

void CD2DVideoRenderer::UnlockDecodeSurfaceBuffer(int slot) {
    if (!ValidSlot(slot)) return;
    // The guard adds a second hold on the recursive mutex. The explicit unlock below drops the
    // hold from LockDecodeSurfaceBuffer, and the guard drops its own on return.
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    if (!m_abDecodeLocked[slot]) return;
    if (m_apDecode[slot]) m_apDecode[slot]->Unlock();
    m_abDecodeLocked[slot] = false;
    m_acsSlot[slot].unlock();  // the hold taken by LockDecodeSurfaceBuffer
}

int CD2DVideoRenderer::DrawOffscreenImage(int slot) {
    if (!ValidSlot(slot)) return MEDIA_ERR_SURFACE;
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    const RECT& rc = m_arcDisplay[slot];
    const int dw = rc.right - rc.left, dh = rc.bottom - rc.top;
    if (!m_apOffscreen[slot] && !CreateOffscreenSurface(dw, dh, slot)) return MEDIA_ERR_SURFACE;
    const int w = m_anDecodeSize[slot][0], h = m_anDecodeSize[slot][1];
    const SlotAdjust& a = m_adjust[slot];
    RECT src;
    // The crop is taken from the adjustment fractions, rounded to whole pixels. For w = 640, x0 =
    // 0.25 and sx = 0.5, left is trunc(160.5) = 160 and right is trunc(320 + 160 + 0.5) = 480.
    src.left = LONG(std::trunc(a.x0 * w + 0.5));
    src.top = LONG(std::trunc(a.y0 * h + 0.5));
    src.right = LONG(std::trunc(a.sx * w + a.x0 * w + 0.5));
    src.bottom = LONG(std::trunc(a.sy * h + a.y0 * h + 0.5));
    const RECT dst{0, 0, m_anOffscreenSize[slot][0], m_anOffscreenSize[slot][1]};
    // Until a picture has been drawn there is nothing to blit, and the off-screen surface keeps
    // its fill.
    if (m_abNoPicture[slot] || !m_apDecode[slot]) return MEDIA_OK;
    // The flag is consumed here. A picture CopyAndScale already placed is kept, unless either
    // surface was lost since, in which case the blit runs.
    if (m_abScaled[slot]) {
        m_abScaled[slot] = false;
        if (!m_apOffscreen[slot]->IsLost() && !m_apDecode[slot]->IsLost()) return MEDIA_OK;
    }
    const HRESULT hr = m_apOffscreen[slot]->Blt(&dst, m_apDecode[slot].get(), &src);
    if (hr == DD_OK) return MEDIA_OK;
    DebugPrintf("[Orvix3] Surface Lost - Decode -> Offscreen! (hr:0x%X)\n", unsigned(hr));
    if (hr != DDERR_SURFACELOST && hr != DDERR_INVALIDPIXELFORMAT) return MEDIA_ERR_SURFACE;
    // Whichever of the two was lost (or left in an old display format) is
    // made again; the picture shows with the next draw.
    FollowDisplayMode();
    // The decode surface is remade only if it was lost or the format changed. The off-screen
    // surface is always remade at the display-rect size.
    if (m_apDecode[slot]->IsLost() || hr == DDERR_INVALIDPIXELFORMAT) CreateDecodeSurface(w, h, slot);
    CreateOffscreenSurface(dw, dh, slot);
    return MEDIA_ERR_SURFACE_LOST;
}

void CD2DVideoRenderer::DrawStatusIcons(int slot) {
    if (!ValidSlot(slot) || m_abNoPicture[slot] || m_abBlank[slot]) return;
    // No status icon is ever set in this player; every index stays -1.
    for (auto& icon : m_anIcon)
        if (icon[slot] >= 0) return;
}

int CD2DVideoRenderer::DrawFrontSurface(int slot) {
    if (!ValidSlot(slot)) return MEDIA_ERR_SURFACE;
    std::lock_guard<std::recursive_mutex> slotLock(m_acsSlot[slot]);
    const RECT& rc = m_arcDisplay[slot];
    const int dw = rc.right - rc.left, dh = rc.bottom - rc.top;
    // A zero-width or zero-height display rect presents nothing.
    if (dw == 0 || dh == 0) return MEDIA_ERR_EMPTY_WINDOW;
    // A missing or resized off-screen surface is remade at the new size and nothing is presented
    // this round. The next DrawOffscreenImage refills it.
    if (!m_apOffscreen[slot] || m_anOffscreenSize[slot][0] != dw || m_anOffscreenSize[slot][1] != dh) {
        DebugPrintf("[Orvix3] Window Size is Changed ( (%d, %d) -> (%d, %d) ) - Recreate Offscreen and OSD Surface!\n",
            m_anOffscreenSize[slot][0], m_anOffscreenSize[slot][1], dw, dh);
        CreateOffscreenSurface(dw, dh, slot);
        return MEDIA_ERR_SURFACE;
    }
    std::lock_guard<std::recursive_mutex> lock(m_csMain);
    HRESULT hr = m_pPrimary ? m_pPrimary->PresentToWindow(m_ahSlotWnd[slot], m_apOffscreen[slot].get())
                            : DDERR_SURFACELOST;
    if (hr == DD_OK) return MEDIA_OK;
    DebugPrintf("[Orvix3] Surface Lost - Offscreen -> Front! (hr:0x%X)\n", unsigned(hr));
    // With a primary in place, only loss, mode errors and DDERR_GENERIC lead to a rebuild. Without
    // a primary, a rebuild is always tried.
    if (m_pPrimary && hr != DDERR_SURFACELOST && hr != DDERR_WRONGMODE && hr != DDERR_UNSUPPORTEDMODE &&
        hr != DDERR_GENERIC)
        return MEDIA_ERR_SURFACE;
    // A new primary may bring a new display format, so both slot surfaces are remade at their
    // recorded sizes.
    if (CreateFrontSurface()) {
        CreateDecodeSurface(m_anDecodeSize[slot][0], m_anDecodeSize[slot][1], slot);
        CreateOffscreenSurface(m_anOffscreenSize[slot][0], m_anOffscreenSize[slot][1], slot);
    }
    return MEDIA_ERR_SURFACE_LOST;
}

BYTE* CD2DVideoRenderer::GetSnapshot(int slot, size_t* pSize) {
    if (!ValidSlot(slot)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_acsSlot[slot]);
    SoftSurface* surface = m_apDecode[slot].get();
    const int width = m_anDecodeSize[slot][0], height = m_anDecodeSize[slot][1];
    // A snapshot is refused while LockDecodeSurfaceBuffer holds the surface, because its content
    // may be half written.
    if (surface == nullptr || width < 1 || height < 1 || m_abDecodeLocked[slot]) {
        DebugPrintf("[Orvix3] Create Front Surface Failed - hr: 0x%X\n", unsigned(DDERR_INVALIDPARAMS));
        return nullptr;
    }
    SurfaceDesc desc;
    if (surface->Lock(&desc) != DD_OK) return nullptr;
    // BMP rows are padded to a multiple of 4 bytes. For width 641 this gives (641 * 24 + 31) / 32
    // * 4 = 1924, one byte past 641 * 3 = 1923.
    const size_t rowBytes = (size_t(width) * 24 + 31) / 32 * 4;
    const size_t imageSize = rowBytes * size_t(height);
    const size_t total = 54 + imageSize;
    // The BMP size fields are 32-bit, so an image whose total does not fit is refused. The caller
    // owns the buffer and frees it with delete[].
    BYTE* bmp = (total <= 0xFFFFFFFFu) ? new (std::nothrow) BYTE[total] : nullptr;
    if (bmp == nullptr) {
        surface->Unlock();
        return nullptr;
    }
    std::memset(bmp, 0, total);
    // This is the 14-byte file header plus the 40-byte info header. The fields are the file size
    // at offset 2, the pixel offset 54 at 10, the header size 40 at 14, the width and height at 18
    // and 22, 1 plane at 26, 24 bits at 28 and the image size at 34. Zeroed fields leave
    // compression at none.
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe32(bmp + 2, uint32_t(total));
    PutLe32(bmp + 10, 54);
    PutLe32(bmp + 14, 40);
    PutLe32(bmp + 18, uint32_t(width));
    PutLe32(bmp + 22, uint32_t(height));
    PutLe16(bmp + 26, 1);
    PutLe16(bmp + 28, 24);
    PutLe32(bmp + 34, uint32_t(imageSize));
    // The conversion follows the surface's own layout, which is the display format it was made in.
    const SurfaceLayout layout = desc.layout;
    for (int row = 0; row < height; ++row) {
        // A positive height means the BMP stores rows bottom-up, so output row 0 takes the
        // surface's last row.
        const BYTE* in = desc.bits + size_t(height - 1 - row) * size_t(desc.pitch);
        BYTE* out = bmp + 54 + size_t(row) * rowBytes;
        for (int x = 0; x < width; ++x, out += 3) {
            switch (layout) {
                case SurfaceLayout::Bgrx32:
                    out[0] = in[4 * x];
                    out[1] = in[4 * x + 1];
                    out[2] = in[4 * x + 2];
                    break;
                case SurfaceLayout::Bgr24:
                    out[0] = in[3 * x];
                    out[1] = in[3 * x + 1];
                    out[2] = in[3 * x + 2];
                    break;
                case SurfaceLayout::Rgb565: {
                    // Each 5- or 6-bit field is shifted into the top of its output byte, with the
                    // low bits left zero. For example, p = 0xFFFF gives blue 0xF8, green 0xFC and
                    // red 0xF8.
                    const unsigned p = unsigned(in[2 * x]) | (unsigned(in[2 * x + 1]) << 8);
                    out[0] = BYTE((p << 3) & 0xF8);
                    out[1] = BYTE((p >> 3) & 0xFC);
                    out[2] = BYTE((p >> 8) & 0xF8);
                    break;
                }
                case SurfaceLayout::Rgb555: {
                    const unsigned p = unsigned(in[2 * x]) | (unsigned(in[2 * x + 1]) << 8);
                    out[0] = BYTE((p << 3) & 0xF8);
                    out[1] = BYTE((p >> 2) & 0xF8);
                    out[2] = BYTE((p >> 7) & 0xF8);
                    break;
                }
                case SurfaceLayout::Gray8:
                    break;  // no RGB display format: zero bytes
            }
        }
    }
    surface->Unlock();
    if (pSize) *pSize = total;
    return bmp;
}
