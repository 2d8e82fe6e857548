#pragma once
// Software drawing surfaces for the video renderer: a display object that
// reports the screen's pixel format and makes surfaces in it, surfaces with a
// pitch, lock/unlock, colour fill and stretch blit, a text painter, and a
// primary surface that presents pictures into a video window.
//
// Results are HRESULT-style codes so that callers can tell a lost surface from
// other failures. A surface becomes lost when a test injects the loss or when
// the display mode it was made in is no longer the current one; a lost surface
// stays lost: its owner makes it again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WinTypes.h"

class QImage;
class QPainter;

namespace lumivo {

using HRESULT = int32_t;
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_SURFACELOST = HRESULT(0x887601C2u);
constexpr HRESULT DDERR_WRONGMODE = HRESULT(0x8876024Bu);
constexpr HRESULT DDERR_UNSUPPORTEDMODE = HRESULT(0x8876024Eu);
constexpr HRESULT DDERR_GENERIC = HRESULT(0x80004005u);  // E_FAIL
constexpr HRESULT DDERR_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT DDERR_INVALIDPARAMS = HRESULT(0x80070057u);
constexpr HRESULT DDERR_SURFACEBUSY = HRESULT(0x887601AEu);
constexpr HRESULT DDERR_CANTCREATEDC = HRESULT(0x8876021Cu);
constexpr HRESULT DDERR_NOTLOCKED = HRESULT(0x887601E6u);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = HRESULT(0x88760091u);

// The screen's display mode.
struct DisplayMode {
    bool rgb = true;  // false for palette modes
    int bitsPerPixel = 32;
    uint32_t redMask = 0x00FF0000;
    uint32_t greenMask = 0x0000FF00;
    uint32_t blueMask = 0x000000FF;
};

// Display modes a test may choose.
DisplayMode DisplayModeRgb32();
DisplayMode DisplayModeRgb24();
DisplayMode DisplayModeRgb565();
DisplayMode DisplayModeRgb555();
DisplayMode DisplayModePalette8();

// The mode of an X screen: the bits per pixel of its root depth's pixmap
// format, whether its root visual is a true- or direct-colour one, and that
// visual's channel masks.
DisplayMode X11DisplayMode(int bitsPerPixel, bool trueColour, uint32_t redMask, uint32_t greenMask,
                           uint32_t blueMask);
// The mode of a screen known only by its colour depth (platforms that do not
// tell the bits per pixel): 16 and 15 are 5-6-5 and 5-5-5, 24 and 32 are
// stored in 32-bit pixels, anything else is a palette.
DisplayMode DisplayModeForColourDepth(int depth);

// The mode the screen reports (from the bits per pixel it stores, not its
// colour depth), or the one a test has set. Setting a new mode
// is a display mode change: surfaces made before it are lost.
DisplayMode CurrentDisplayMode();
void SetTestDisplayMode(const DisplayMode* mode);  // nullptr: the screen again

// Storage layout of surfaces made in a display mode.
enum class SurfaceLayout {
    Gray8,   // palette display: one byte per pixel
    Rgb555,  // 16-bit x-5-5-5
    Rgb565,  // 16-bit 5-6-5
    Bgr24,   // bytes B, G, R
    Bgrx32,  // bytes B, G, R, X
};
SurfaceLayout LayoutForMode(const DisplayMode& mode);
int BytesPerPixel(SurfaceLayout layout);

// Where a surface lives: loss can be injected per kind.
enum SurfaceCaps : unsigned {
    SURFACE_PRIMARY = 1,
    SURFACE_VIDEO_MEMORY = 2,
    SURFACE_SYSTEM_MEMORY = 4,
};

// Marks every live surface whose caps match the mask as lost (a test seam
// for the loss of surfaces that a display change or another program causes).
void InjectSurfaceLoss(unsigned capsMask);

struct SurfaceDesc {
    int width = 0;
    int height = 0;
    int pitch = 0;
    SurfaceLayout layout = SurfaceLayout::Bgrx32;
    uint8_t* bits = nullptr;  // only while locked
};

// DrawText-style flags of SurfacePainter::DrawText.
enum : UINT {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_SINGLELINE = 0x20,
    DT_NOCLIP = 0x100,
    DT_NOPREFIX = 0x800,
    DT_END_ELLIPSIS = 0x8000,
};

class SoftSurface;

// Nearest-pixel resampling of rows: each destination pixel takes the source
// pixel under its centre. Blt uses it; callers that produce rows themselves
// can scale them on the fly with the same result.
class RowStretcher {
public:
    RowStretcher(int srcWidth, int dstWidth, int bytesPerPixel);
    // Source index of destination index d when dstLen pixels (or rows) cover srcLen.
    static int SourceIndex(int d, int dstLen, int srcLen) {
        return int((2 * int64_t(d) + 1) * srcLen / (2 * int64_t(dstLen)));
    }
    // Writes dstWidth pixels to out from the srcWidth pixels at in.
    void Row(uint8_t* out, const uint8_t* in) const;
    // The path Row takes: "avx512" (permutes) or "scalar".
    const char* Path() const { return vectorBlocks_ > 0 ? "avx512" : "scalar"; }

private:
    int srcWidth_;
    int dstWidth_;
    int bpp_;
    std::vector<int> xoff_;  // byte offset in the source row of each destination pixel
    // 32-bit pixels at SIMD level AVX-512 (sampled when the stretcher is
    // made; see platform/SimdLevel.h): blocks of 16
    // destination pixels whose sources lie within 32 pixels of a block start
    // are picked by one permute; blockStart_ holds each block's first source
    // pixel, blockPick_ the 16 offsets from it.
    int vectorBlocks_ = 0;
    std::vector<int> blockStart_;
    std::vector<uint32_t> blockPick_;
};

// Draws text and frames on a surface; made by SoftSurface::GetDC and returned
// with ReleaseDC. Colours are 0x00RRGGBB.
class SurfacePainter {
public:
    ~SurfacePainter();
    // A font of the family with the given character height in pixels and weight (400 normal).
    void SetFont(const char* family, int pixelHeight, int weight);
    void SetTextColor(COLORREF rgb);
    // Single line of len bytes (UTF-8) inside box, aligned by the DT_* flags;
    // clipped to the box unless DT_NOCLIP; cut with an ellipsis when
    // DT_END_ELLIPSIS is set and the text is wider than the box.
    void DrawText(const char* text, int len, const RECT& box, UINT flags);
    // One-pixel frame just inside rc.
    void FrameRect(const RECT& rc, COLORREF rgb);

private:
    friend class SoftSurface;
    SurfacePainter() = default;
    std::unique_ptr<QPainter> painter_;
    COLORREF textColor_ = 0;
};

class SoftSurface {
public:
    ~SoftSurface();
    SoftSurface(const SoftSurface&) = delete;
    SoftSurface& operator=(const SoftSurface&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    SurfaceLayout Layout() const { return layout_; }
    unsigned Caps() const { return caps_; }
    bool IsLost() const;

    HRESULT GetSurfaceDesc(SurfaceDesc* desc) const;
    // Gives the pixels and the pitch until Unlock.
    HRESULT Lock(SurfaceDesc* desc);
    HRESULT Unlock();

    // Fills rc (the whole surface for nullptr) with a raw pixel value of the
    // surface's layout (16-bit word, 24-bit or 32-bit value, or one byte).
    HRESULT ColorFill(const RECT* rc, uint32_t value);
    // Stretches srcRect of src (whole surface for nullptr) over dstRect of this
    // surface (whole for nullptr), nearest pixel. Both must share a layout.
    HRESULT Blt(const RECT* dstRect, SoftSurface* src, const RECT* srcRect);

    // Primary surfaces only: shows the whole of src in the window, converted
    // to 32-bit pixels.
    HRESULT PresentToWindow(HWND wnd, SoftSurface* src);

    HRESULT GetDC(SurfacePainter** painter);
    HRESULT ReleaseDC(SurfacePainter* painter);

private:
    friend class SoftDisplay;
    SoftSurface(int width, int height, SurfaceLayout layout, unsigned caps, uint64_t modeGeneration);
    HRESULT CheckUsable() const;

    int width_;
    int height_;
    SurfaceLayout layout_;
    unsigned caps_;
    uint64_t modeGeneration_;
    std::unique_ptr<QImage> image_;  // null for the primary surface
    std::atomic<bool> lost_{false};
    bool locked_ = false;
    bool painting_ = false;
    std::unique_ptr<uint8_t[]> presentBuffer_;  // conversion rows of PresentToWindow
    size_t presentBufferSize_ = 0;

    friend void InjectSurfaceLoss(unsigned capsMask);
};

// The display object: reports the display mode and makes surfaces in it.
class SoftDisplay {
public:
    // Makes the display object; fails only when the drawing system cannot start.
    static HRESULT Create(std::unique_ptr<SoftDisplay>* display);
    ~SoftDisplay();

    HRESULT SetCooperativeLevel(HWND wnd, DWORD flags);
    HRESULT GetDisplayMode(DisplayMode* mode) const;

    // caps: SURFACE_PRIMARY, or SURFACE_VIDEO_MEMORY / SURFACE_SYSTEM_MEMORY
    // for an off-screen surface of width x height in the display's format.
    HRESULT CreateSurface(unsigned caps, int width, int height, std::unique_ptr<SoftSurface>* surface);

private:
    SoftDisplay() = default;
};

}  // namespace lumivo
