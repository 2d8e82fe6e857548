#pragma once
// The video renderer: puts pictures into video windows through software
// surfaces. One renderer serves every media object of a main window; each
// media object draws through its own render slot. A picture travels: caller's
// pixels -> decode surface (row copy) -> off-screen surface of the display
// rectangle's size (stretch) -> on-screen text -> the slot's window.
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "media/MediaTypes.h"
#include "platform/WinTypes.h"
#include "platform/qt/SoftDraw.h"

// Slots 0 to kRenderSlots - 1 index the per-slot arrays; media objects use 1 and up.
constexpr int kRenderSlots = 32;
// Picture adjustments are kept for this many slots.
constexpr int kAdjustSlots = 100;

struct OsdBitmap;

// Bytes of one row of a picture of the given width in a pixel format; 0 for
// formats the renderer cannot copy.
int RowBytesForFormat(int pixelFormat, int width);

class CVideoRenderer {
public:
    virtual ~CVideoRenderer() = default;
    virtual int Init() = 0;
    virtual void Release() = 0;
    virtual int GetPixelFormat() const = 0;

    virtual HWND GetMainWindow() const = 0;
    virtual void SetSlotWindow(int slot, HWND wnd) = 0;
    virtual void SetDisplayRect(int slot, const RECT& rc) = 0;
    virtual RECT GetDisplayRect(int slot) const = 0;

    // Copies height rows of a packed picture into the slot's decode surface.
    virtual int DrawDecodedImage(int slot, const BYTE* pixels, int len, int width, int height) = 0;
    // Converts a 4:2:0 picture (chroma (width + 1) / 2 x (height + 1) / 2)
    // into the slot's decode surface, in its pixel format.
    virtual int DrawDecodedPlanes(int slot, const BYTE* y, const BYTE* u, const BYTE* v, int yStride, int uvStride,
                                  int width, int height) = 0;
    // Direct decoding: the decode surface's memory, locked until
    // UnlockDecodeSurfaceBuffer; *pPitch and *pCapacity get its pitch and byte size.
    virtual BYTE* LockDecodeSurfaceBuffer(int slot, int width, int height, int* pPitch, size_t* pCapacity) = 0;
    virtual void UnlockDecodeSurfaceBuffer(int slot) = 0;
    virtual int DrawOffscreenImage(int slot) = 0;
    virtual void DrawStatusIcons(int slot) = 0;
    virtual void DrawOsdText(int align, int slot, const char* text, int length, COLORREF colour, int x, int y,
                             int width, int height) = 0;
    virtual void DrawOsdRect(int slot, int x, int y, int width, int height, COLORREF colour, int penWidth) = 0;
    virtual void DrawOsdBitmap(int slot, const OsdBitmap& bitmap) = 0;
    virtual int DrawFrontSurface(int slot) = 0;
    virtual void FillSlotWindow(int slot, COLORREF colour) = 0;
    // A 24-bit BMP file image of the slot's decode surface (new[]), or nullptr.
    virtual BYTE* GetSnapshot(int slot, size_t* pSize) = 0;

    // Picture adjustments per slot; nothing in the player changes them.
    BOOL HasNoAdjustment(int slot) const;
    int GetNoiseLevel(int slot) const;
    const BYTE* GetColorLut(int slot) const;
    // Applies the slot's colour table to the bytes of a picture in place.
    void ApplyColorLut(int slot, BYTE* pixels, size_t len) const;

    // Media objects holding this renderer; changed under the library's renderer list lock.
    int m_nRefCount = 0;

protected:
    CVideoRenderer();

    struct SlotAdjust {
        BYTE lut[256];
        int brightness = 0;
        int contrast = 0;
        int noiseLevel = 0;
        double x0 = 0.0, y0 = 0.0;
        double sx = 1.0, sy = 1.0;
    };
    SlotAdjust m_adjust[kAdjustSlots];
};

class CD2DVideoRenderer : public CVideoRenderer {
public:
    explicit CD2DVideoRenderer(HWND hMainWnd);
    ~CD2DVideoRenderer() override;

    int Init() override;
    void Release() override;
    int GetPixelFormat() const override { return m_nPixelFormat.load(); }

    HWND GetMainWindow() const override { return m_hMainWnd; }
    void SetSlotWindow(int slot, HWND wnd) override;
    void SetDisplayRect(int slot, const RECT& rc) override;
    RECT GetDisplayRect(int slot) const override;

    int DrawDecodedImage(int slot, const BYTE* pixels, int len, int width, int height) override;
    int DrawDecodedPlanes(int slot, const BYTE* y, const BYTE* u, const BYTE* v, int yStride, int uvStride, int width,
                          int height) override;
    BYTE* LockDecodeSurfaceBuffer(int slot, int width, int height, int* pPitch, size_t* pCapacity) override;
    void UnlockDecodeSurfaceBuffer(int slot) override;
    int DrawOffscreenImage(int slot) override;
    void DrawStatusIcons(int slot) override;
    void DrawOsdText(int align, int slot, const char* text, int length, COLORREF colour, int x, int y, int width,
                     int height) override;
    void DrawOsdRect(int slot, int x, int y, int width, int height, COLORREF colour, int penWidth) override;
    void DrawOsdBitmap(int slot, const OsdBitmap& bitmap) override;
    int DrawFrontSurface(int slot) override;
    void FillSlotWindow(int slot, COLORREF colour) override;
    BYTE* GetSnapshot(int slot, size_t* pSize) override;

    // The fill value of a 0x00RRGGBB colour in a pixel format.
    static uint32_t ColorValue(int pixelFormat, COLORREF colour);
    // PIXFMT_* of a display mode.
    static int PixelFormatOfMode(const lumivo::DisplayMode& mode);

private:
    BOOL CreateFrontSurface();
    void DetectPixelFormat();
    // After a loss: when the display mode no longer matches the detected
    // format, the primary is made again (and the format detected again)
    // before any surface is remade.
    void FollowDisplayMode();
    BOOL CreateDecodeSurface(int width, int height, int slot);
    // A decode surface too small for the picture: made again at the next draw.
    void DropDecodeSurface(int slot);
    // The decode surface would not lock: a lost one (or none) is made again,
    // with the slot's off-screen surface, and the draw answers that it was
    // lost; any other failure is a surface error.
    int DecodeLockFailed(int slot, bool hadSurface, lumivo::HRESULT hr, int width, int height);
    BOOL CreateOffscreenSurface(int width, int height, int slot);
    void ColorFillSurface(lumivo::SoftSurface* surface, COLORREF colour);
    static bool ValidSlot(int slot) { return slot >= 0 && slot < kRenderSlots; }

    BOOL m_abNoPicture[kRenderSlots];
    BOOL m_abBlank[kRenderSlots];
    HWND m_hMainWnd;
    HWND m_ahSlotWnd[kRenderSlots];
    std::atomic<int> m_nPixelFormat{PIXFMT_NONE};
    std::unique_ptr<lumivo::SoftDisplay> m_pDD;
    std::unique_ptr<lumivo::SoftSurface> m_pPrimary;
    std::unique_ptr<lumivo::SoftSurface> m_apDecode[kRenderSlots];
    std::unique_ptr<lumivo::SoftSurface> m_apOffscreen[kRenderSlots];
    int m_anDecodeSize[kRenderSlots][2];
    int m_anOffscreenSize[kRenderSlots][2];
    bool m_abDecodeLocked[kRenderSlots];
    // The off-screen surface already holds the plain scale of the picture
    // just copied (the copy scales each row while it is at hand); the next
    // DrawOffscreenImage takes it instead of scaling again.
    bool m_abScaled[kRenderSlots];
    // Copies rows into the decode surface and scales them into the
    // off-screen surface in one pass; false when that cannot be done.
    bool CopyAndScale(int slot, const BYTE* pixels, int rowBytes, int width, int height);
    mutable std::recursive_mutex m_csMain;
    mutable std::recursive_mutex m_acsSlot[kRenderSlots];
    int m_anIcon[7][kRenderSlots];
    RECT m_arcDisplay[kRenderSlots];
};
