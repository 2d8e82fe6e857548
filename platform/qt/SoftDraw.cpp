/*
 * Software drawing surfaces backed by QImage. A process-wide state holds the cached screen mode,
 * an optional test mode and the set of live surfaces, and a generation counter bumped by each test
 * mode change lets a surface see that it was made under an older mode. CreateSurface picks a
 * layout from the current mode, allocates the image (none for the primary surface) and registers
 * the surface. Off-screen surfaces are drawn through Lock, ColorFill, Blt (nearest pixel through
 * RowStretcher, with AVX-512 permutes where allowed) and a QPainter-based SurfacePainter. The
 * primary surface converts a source to 32-bit B, G, R, X rows for the window, and every drawing
 * call first checks usability and then that no lock or painter is open.
 */
#include "platform/qt/SoftDraw.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#include <new>
#include <set>
#include <vector>

#include "platform/SimdLevel.h"
#include "platform/VideoWindow.h"

#if defined(LUMIVO_HAVE_XCB)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace lumivo {
namespace {

// Largest surface side; the library refuses pictures above 8192 long before this.
constexpr int kMaxSurfaceSide = 16384;

// The screen mode is read once and cached, a test mode overrides it while set, and surfaces lists
// the live surfaces so that loss can be injected into them.
struct DisplayState {
    std::mutex mutex;
    bool haveTestMode = false;
    DisplayMode testMode;
    bool haveScreenMode = false;
    DisplayMode screenMode;
    std::set<SoftSurface*> surfaces;
};

DisplayState& State() {
    // Never freed, so surface destructors that run during static destruction still find the mutex
    // and the set.
    static DisplayState* state = new DisplayState;  // outlives every static surface owner
    return *state;
}

// Raised by every display mode change; surfaces remember the value they were made under.
std::atomic<uint64_t> g_modeGeneration{1};

#if defined(LUMIVO_HAVE_XCB)
// The X server's own description of the default screen: the pixmap format of
// its root depth gives the bits each pixel really takes (a 24-bit colour depth
// is stored in 32-bit pixels on practically every server), the root visual
// gives the channel masks.
bool ReadX11ScreenMode(QGuiApplication* app, DisplayMode* mode) {
    // Only the X11 Qt platform gives an xcb connection; elsewhere this fails and the caller uses
    // the screen depth instead.
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup == nullptr) return false;
    char* host = nullptr;
    int displayNumber = 0, screenNumber = 0;
    // With a null name xcb_parse_display reads the DISPLAY variable; if that cannot be parsed,
    // screen 0 is used.
    if (!xcb_parse_display(nullptr, &host, &displayNumber, &screenNumber)) screenNumber = 0;
    std::free(host);
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(setup);
    // Stops at the last root, so a screen number beyond the count picks the last screen.
    for (int i = 0; i < screenNumber && roots.rem > 1; ++i) xcb_screen_next(&roots);
    const xcb_screen_t* screen = roots.data;
    if (screen == nullptr) return false;
    int bitsPerPixel = 0;
    // If several pixmap formats share the root depth, the last one listed wins.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth) bitsPerPixel = f.data->bits_per_pixel;
    const xcb_visualtype_t* visual = nullptr;
    // The outer loop ends as soon as the root visual is found in some allowed depth.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) {
                visual = v.data;
                break;
            }
    // Without both facts nothing is written and the caller falls back.
    if (bitsPerPixel == 0 || visual == nullptr) return false;
    *mode = X11DisplayMode(bitsPerPixel, visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                                             visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR,
                           visual->red_mask, visual->green_mask, visual->blue_mask);
    return true;
}
#endif

// Starts from 32-bit RGB, which stays the answer without a GUI application; the X server's
// description wins, otherwise the primary screen's colour depth is mapped.
DisplayMode ReadScreenMode() {
    DisplayMode mode = DisplayModeRgb32();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
#if defined(LUMIVO_HAVE_XCB)
        if (ReadX11ScreenMode(app, &mode)) return mode;
#endif
        if (QScreen* screen = app->primaryScreen()) mode = DisplayModeForColourDepth(screen->depth());
    }
    return mode;
}

// Text needs a running GUI application; a program without one (a tool, a
// benchmark) gets a headless one.
void EnsureGuiApplication() {
    static std::once_flag once;
    std::call_once(once, [] {
        // An application the program made itself is used as is.
        if (QCoreApplication::instance() != nullptr) return;
        // A platform the user chose is kept; otherwise the offscreen one needs no display server.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because Qt keeps references to argc and argv for the application's lifetime.
        static int argc = 1;
        static char name[] = "lumivo";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);  // lives as long as the process
    });
}

// One Qt format per layout, so the QImage's own bits are the memory Lock hands out.
QImage::Format ImageFormat(SurfaceLayout layout) {
    switch (layout) {
        case SurfaceLayout::Gray8: return QImage::Format_Grayscale8;
        case SurfaceLayout::Rgb555: return QImage::Format_RGB555;
        case SurfaceLayout::Rgb565: return QImage::Format_RGB16;
        case SurfaceLayout::Bgr24: return QImage::Format_BGR888;
        case SurfaceLayout::Bgrx32: return QImage::Format_RGB32;
    }
    return QImage::Format_RGB32;
}

// Rectangles are not clipped: one reaching outside the surface, or an empty one, is rejected.
// nullptr means the whole surface and fails only for a 0 x 0 one such as the primary.
bool ClipRect(const RECT* rc, int width, int height, RECT* out) {
    if (rc == nullptr) {
        *out = RECT{0, 0, width, height};
        return width > 0 && height > 0;
    }
    if (rc->left < 0 || rc->top < 0 || rc->right > width || rc->bottom > height) return false;
    if (rc->right <= rc->left || rc->bottom <= rc->top) return false;
    *out = *rc;
    return true;
}

template <int BPP>
inline void CopyPixel(uint8_t* dst, const uint8_t* src) {
    if constexpr (BPP == 1) {
        *dst = *src;
    } else if constexpr (BPP == 2) {
        std::memcpy(dst, src, 2);
    } else if constexpr (BPP == 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    } else {
        std::memcpy(dst, src, 4);
    }
}

// Nearest-pixel stretch of rectangle s of src over rectangle d of dst.
void Stretch(int bpp, uint8_t* dst, int dstPitch, const RECT& d, const uint8_t* src, int srcPitch, const RECT& s) {
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    const int sw = s.right - s.left, sh = s.bottom - s.top;
    const RowStretcher rows(sw, dw, bpp);
    // Destination rows that map to the source row just used are copied from the row already
    // written: with dh 3 and sh 2, SourceIndex gives 0, 1, 1, so the third row copies the second.
    int lastSy = -1;
    const uint8_t* lastRow = nullptr;
    for (int y = 0; y < dh; ++y) {
        const int sy = s.top + RowStretcher::SourceIndex(y, dh, sh);
        uint8_t* out = dst + size_t(d.top + y) * size_t(dstPitch) + size_t(d.left) * bpp;
        if (sy == lastSy) {
            std::memcpy(out, lastRow, size_t(dw) * bpp);
            continue;
        }
        // The row pointer starts at s.left, and the stretcher's offsets are relative to it.
        rows.Row(out, src + size_t(sy) * size_t(srcPitch) + size_t(s.left) * bpp);
        lastSy = sy;
        lastRow = out;
    }
}

// xoff holds byte offsets into the row, not pixel indices.
template <int BPP>
void GatherRow(uint8_t* out, const uint8_t* in, const int* xoff, int dw) {
    for (int x = 0; x < dw; ++x) CopyPixel<BPP>(out + size_t(x) * BPP, in + xoff[x]);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMIVO_HAVE_AVX512_STRETCH 1

constexpr int kPickBlock = 16;   // destination pixels per permute
constexpr int kPickWindow = 32;  // source pixels a permute can pick from

// GCC 12's AVX-512 intrinsics pass an undefined register as the unused merge
// source, which its flow analysis reports as uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
// Blocks of 16 32-bit pixels, each picked from the 32 source pixels at its start.
__attribute__((target("avx512f"))) void PickRow32(uint8_t* out, const uint8_t* in, const int* start,
                                                  const uint32_t* pick, int blocks) {
    // Each block loads 128 bytes from its start in two halves; the permute takes indices 0 to 15
    // from lo and 16 to 31 from hi, so a pick is the source pixel's distance from the block start.
    for (int b = 0; b < blocks; ++b) {
        const uint8_t* s = in + size_t(start[b]) * 4;
        const __m512i lo = _mm512_loadu_si512(s);
        const __m512i hi = _mm512_loadu_si512(s + 64);
        const __m512i idx = _mm512_loadu_si512(pick + size_t(b) * kPickBlock);
        _mm512_storeu_si512(out + size_t(b) * kPickBlock * 4, _mm512_permutex2var_epi32(lo, idx, hi));
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Widens a 5- or 6-bit channel by repeating its top bits below: 31 gives 248 | 7 = 255, 16 gives
// 132, and 63 in six bits gives 252 | 3 = 255.
inline uint8_t Expand5(unsigned v) { return uint8_t((v << 3) | (v >> 2)); }
inline uint8_t Expand6(unsigned v) { return uint8_t((v << 2) | (v >> 4)); }

// One row of the layout into 32-bit B, G, R, 0xFF pixels.
void RowToBgrx(SurfaceLayout layout, const uint8_t* in, uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, out += 4) {
        switch (layout) {
            case SurfaceLayout::Gray8:
                out[0] = out[1] = out[2] = in[x];
                break;
            case SurfaceLayout::Rgb565: {
                // 16-bit pixels are read low byte first, so full red in 5-6-5 (0xF800) sits in
                // memory as bytes 00 F8.
                unsigned p = unsigned(in[2 * x]) | (unsigned(in[2 * x + 1]) << 8);
                out[0] = Expand5(p & 0x1F);
                out[1] = Expand6((p >> 5) & 0x3F);
                out[2] = Expand5((p >> 11) & 0x1F);
                break;
            }
            case SurfaceLayout::Rgb555: {
                unsigned p = unsigned(in[2 * x]) | (unsigned(in[2 * x + 1]) << 8);
                out[0] = Expand5(p & 0x1F);
                out[1] = Expand5((p >> 5) & 0x1F);
                out[2] = Expand5((p >> 10) & 0x1F);
                break;
            }
            case SurfaceLayout::Bgr24:
                out[0] = in[3 * x];
                out[1] = in[3 * x + 1];
                out[2] = in[3 * x + 2];
                break;
            case SurfaceLayout::Bgrx32:
                // Only the colour bytes are taken; the fourth becomes 0xFF below.
                std::memcpy(out, in + 4 * x, 3);
                break;
        }
        out[3] = 0xFF;
    }
}

}  // namespace

DisplayMode DisplayModeRgb32() { return DisplayMode{true, 32, 0x00FF0000, 0x0000FF00, 0x000000FF}; }
DisplayMode DisplayModeRgb24() { return DisplayMode{true, 24, 0x00FF0000, 0x0000FF00, 0x000000FF}; }
DisplayMode DisplayModeRgb565() { return DisplayMode{true, 16, 0xF800, 0x07E0, 0x001F}; }
DisplayMode DisplayModeRgb555() { return DisplayMode{true, 16, 0x7C00, 0x03E0, 0x001F}; }
DisplayMode DisplayModePalette8() { return DisplayMode{false, 8, 0, 0, 0}; }

DisplayMode X11DisplayMode(int bitsPerPixel, bool trueColour, uint32_t redMask, uint32_t greenMask,
                           uint32_t blueMask) {
    // A non-true-colour visual keeps its bits per pixel but gets zero masks, which LayoutForMode
    // turns into Gray8.
    if (!trueColour) return DisplayMode{false, bitsPerPixel, 0, 0, 0};
    return DisplayMode{true, bitsPerPixel, redMask, greenMask, blueMask};
}

DisplayMode DisplayModeForColourDepth(int depth) {
    switch (depth) {
        case 16: return DisplayModeRgb565();
        case 15: return DisplayModeRgb555();
        // Without the platform's own word, 24 colour bits are taken to live in
        // 32-bit pixels, as they do on every current desktop.
        case 24:
        case 32: return DisplayModeRgb32();
        // Any other depth, 8 or 30 alike, becomes a palette mode.
        default: return DisplayModePalette8();
    }
}

DisplayMode CurrentDisplayMode() {
    DisplayState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    // While a test mode is set, the screen is not read at all.
    if (st.haveTestMode) return st.testMode;
    // The screen is read once, on first demand and under the lock; later changes of the real
    // screen are not seen.
    if (!st.haveScreenMode) {
        st.screenMode = ReadScreenMode();
        st.haveScreenMode = true;
    }
    return st.screenMode;
}

void SetTestDisplayMode(const DisplayMode* mode) {
    DisplayState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.haveTestMode = mode != nullptr;
    if (mode) st.testMode = *mode;
    // Bumped even for an unchanged mode or nullptr, so every call loses all earlier surfaces.
    g_modeGeneration.fetch_add(1);
}

SurfaceLayout LayoutForMode(const DisplayMode& mode) {
    if (!mode.rgb) return SurfaceLayout::Gray8;
    switch (mode.bitsPerPixel) {
        // 16-bit modes are told apart by the red mask alone: 0xF800 is 5-6-5, any other mask is
        // taken as 5-5-5.
        case 16: return mode.redMask == 0xF800 ? SurfaceLayout::Rgb565 : SurfaceLayout::Rgb555;
        case 24: return SurfaceLayout::Bgr24;
        case 32: return SurfaceLayout::Bgrx32;
        // Only 16, 24 and 32 bits get colour layouts; an 8-bit RGB mode also becomes Gray8.
        default: return SurfaceLayout::Gray8;
    }
}

int BytesPerPixel(SurfaceLayout layout) {
    switch (layout) {
        case SurfaceLayout::Gray8: return 1;
        case SurfaceLayout::Rgb555:
        case SurfaceLayout::Rgb565: return 2;
        case SurfaceLayout::Bgr24: return 3;
        case SurfaceLayout::Bgrx32: return 4;
    }
    return 4;
}

void InjectSurfaceLoss(unsigned capsMask) {
    DisplayState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    // The state lock is also taken by the surface destructor, so no surface is destroyed while
    // being marked.
    for (SoftSurface* s : st.surfaces)
        if (s->caps_ & capsMask) s->lost_.store(true);
}

// ---------------------------------------------------------------------------

RowStretcher::RowStretcher(int srcWidth, int dstWidth, int bytesPerPixel)
    : srcWidth_(srcWidth), dstWidth_(dstWidth), bpp_(bytesPerPixel) {
    // Equal widths need no table because Row copies the row whole; a zero-width destination builds
    // none either.
    if (srcWidth_ == dstWidth_ || dstWidth_ < 1) return;
    xoff_.resize(size_t(dstWidth_));
    // With 100 source pixels over 200, (2x + 1) * 100 / 400 sends destination pixels 0 and 1 to
    // source 0, and 2 and 3 to source 1: byte offsets 0, 0, 4, 4 for 32-bit pixels.
    for (int x = 0; x < dstWidth_; ++x) xoff_[size_t(x)] = SourceIndex(x, dstWidth_, srcWidth_) * bpp_;
#if defined(LUMIVO_HAVE_AVX512_STRETCH)
    // The vector path needs 32-bit pixels and a full 32-pixel window in the row. The SIMD level is
    // sampled only here, so a later ForceSimdLevel leaves an existing stretcher as it is.
    if (bpp_ != 4 || srcWidth_ < kPickWindow || ActiveSimdLevel() < SimdLevel::Avx512) return;
    const int blocks = dstWidth_ / kPickBlock;
    // Only leading blocks are vectorised. When 300 pixels shrink to 100, block 0 needs sources 1
    // to 46, a span of 45, so no block is.
    for (int b = 0; b < blocks; ++b) {
        const int first = xoff_[size_t(b) * kPickBlock] / 4;
        const int last = xoff_[size_t(b) * kPickBlock + kPickBlock - 1] / 4;
        if (last - first >= kPickWindow) break;  // stronger reduction: the rest by pixel
        // The window of source pixels loaded stays inside the row.
        const int start = std::min(first, srcWidth_ - kPickWindow);
        blockStart_.push_back(start);
        for (int k = 0; k < kPickBlock; ++k)
            blockPick_.push_back(uint32_t(xoff_[size_t(b) * kPickBlock + k] / 4 - start));
        vectorBlocks_ = b + 1;
    }
#endif
}

void RowStretcher::Row(uint8_t* out, const uint8_t* in) const {
    if (srcWidth_ == dstWidth_) {
        std::memcpy(out, in, size_t(dstWidth_) * size_t(bpp_));
        return;
    }
#if defined(LUMIVO_HAVE_AVX512_STRETCH)
    // The tail is gathered pixel by pixel from the same offsets, which gives the same bytes: that
    // is the blocks after a break plus the final dstWidth % 16 pixels.
    if (vectorBlocks_ > 0) {
        PickRow32(out, in, blockStart_.data(), blockPick_.data(), vectorBlocks_);
        const int done = vectorBlocks_ * kPickBlock;
        GatherRow<4>(out + size_t(done) * 4, in, xoff_.data() + done, dstWidth_ - done);
        return;
    }
#endif
    // Four-byte pixels and any unexpected size use 4-byte copies.
    switch (bpp_) {
        case 1: GatherRow<1>(out, in, xoff_.data(), dstWidth_); break;
        case 2: GatherRow<2>(out, in, xoff_.data(), dstWidth_); break;
        case 3: GatherRow<3>(out, in, xoff_.data(), dstWidth_); break;
        default: GatherRow<4>(out, in, xoff_.data(), dstWidth_); break;
    }
}

// ---------------------------------------------------------------------------

SurfacePainter::~SurfacePainter() = default;

void SurfacePainter::SetFont(const char* family, int pixelHeight, int weight) {
    if (!painter_) return;
    QFont font(QString::fromUtf8(family ? family : ""));
    // Heights below 1 become 1, and weights are clamped to Qt's 100 to 900 range before the cast.
    font.setPixelSize(std::max(1, pixelHeight));
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    font.setStyleStrategy(QFont::PreferAntialias);
    painter_->setFont(font);
}

// Only the 0x00RRGGBB bits are kept.
void SurfacePainter::SetTextColor(COLORREF rgb) { textColor_ = rgb & 0xFFFFFF; }

void SurfacePainter::DrawText(const char* text, int len, const RECT& box, UINT flags) {
    if (!painter_ || text == nullptr || len < 1) return;
    const QRect rect(box.left, box.top, box.right - box.left, box.bottom - box.top);
    if (rect.width() <= 0 || rect.height() <= 0) return;
    QString s = QString::fromUtf8(text, len);
    // Elision measures with the painter's current font, so the cut matches the text drawn.
    if (flags & DT_END_ELLIPSIS) s = QFontMetrics(painter_->font()).elidedText(s, Qt::ElideRight, rect.width());
    int align = Qt::TextSingleLine;
    // Text is always one line; DT_CENTER wins over DT_RIGHT and DT_VCENTER over DT_BOTTOM, and no
    // flag means left and top.
    align |= (flags & DT_CENTER) ? Qt::AlignHCenter : (flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    align |= (flags & DT_VCENTER) ? Qt::AlignVCenter : (flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    // save and restore keep this call's clip and pen out of later drawing on the same painter.
    painter_->save();
    if (!(flags & DT_NOCLIP)) painter_->setClipRect(rect);
    painter_->setPen(QColor(int((textColor_ >> 16) & 0xFF), int((textColor_ >> 8) & 0xFF), int(textColor_ & 0xFF)));
    painter_->drawText(rect, align, s);
    painter_->restore();
}

void SurfacePainter::FrameRect(const RECT& rc, COLORREF rgb) {
    if (!painter_) return;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return;
    const QColor c(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    // Four one-pixel strips; for a rectangle one pixel wide or high they overlap into a filled
    // line.
    painter_->fillRect(rc.left, rc.top, w, 1, c);
    painter_->fillRect(rc.left, rc.bottom - 1, w, 1, c);
    painter_->fillRect(rc.left, rc.top, 1, h, c);
    painter_->fillRect(rc.right - 1, rc.top, 1, h, c);
}

// ---------------------------------------------------------------------------

SoftSurface::SoftSurface(int width, int height, SurfaceLayout layout, unsigned caps, uint64_t modeGeneration)
    : width_(width), height_(height), layout_(layout), caps_(caps), modeGeneration_(modeGeneration) {}

// Leaving the registry under the lock keeps InjectSurfaceLoss from reaching a destroyed surface.
SoftSurface::~SoftSurface() {
    DisplayState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.surfaces.erase(this);
}

bool SoftSurface::IsLost() const { return CheckUsable() != DD_OK; }

HRESULT SoftSurface::CheckUsable() const {
    // A mode change reads as a wrong mode on the primary surface and as loss on off-screen ones;
    // it is checked before the injected flag, and neither is ever cleared.
    if (modeGeneration_ != g_modeGeneration.load()) return (caps_ & SURFACE_PRIMARY) ? DDERR_WRONGMODE : DDERR_SURFACELOST;
    if (lost_.load()) return DDERR_SURFACELOST;
    return DD_OK;
}

HRESULT SoftSurface::GetSurfaceDesc(SurfaceDesc* desc) const {
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    desc->width = width_;
    desc->height = height_;
    desc->layout = layout_;
    // The primary surface has no image and reports pitch 0; bits are set only by Lock.
    desc->pitch = image_ ? int(image_->bytesPerLine()) : 0;
    desc->bits = nullptr;
    return DD_OK;
}

HRESULT SoftSurface::Lock(SurfaceDesc* desc) {
    if (desc == nullptr || !image_) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = CheckUsable(); hr != DD_OK) return hr;
    // One lock at a time, and none while a painter is open, since both write the same pixels.
    if (locked_ || painting_) return DDERR_SURFACEBUSY;
    GetSurfaceDesc(desc);
    desc->bits = image_->bits();
    locked_ = true;
    return DD_OK;
}

HRESULT SoftSurface::Unlock() {
    // Usability is not checked, so a surface lost while locked can still be unlocked.
    if (!locked_) return DDERR_NOTLOCKED;
    locked_ = false;
    return DD_OK;
}

HRESULT SoftSurface::ColorFill(const RECT* rc, uint32_t value) {
    if (!image_) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = CheckUsable(); hr != DD_OK) return hr;
    if (locked_ || painting_) return DDERR_SURFACEBUSY;
    RECT r;
    if (!ClipRect(rc, width_, height_, &r)) return DDERR_INVALIDPARAMS;
    const int bpp = BytesPerPixel(layout_);
    const size_t pitch = size_t(image_->bytesPerLine());
    uint8_t* base = image_->bits();
    // Bytes of value, low first; only the first bpp are used. In Rgb565, 0xF800 fills red; in
    // Bgrx32, 0x00FF0000 gives bytes 00 00 FF 00, also red.
    uint8_t px[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    const int w = r.right - r.left;
    // Fill the first row pixel by pixel, then copy it down.
    uint8_t* first = base + size_t(r.top) * pitch + size_t(r.left) * bpp;
    for (int x = 0; x < w; ++x) std::memcpy(first + size_t(x) * bpp, px, size_t(bpp));
    // Each later row copies the finished first row.
    for (int y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(base + size_t(y) * pitch + size_t(r.left) * bpp, first, size_t(w) * bpp);
    return DD_OK;
}

HRESULT SoftSurface::Blt(const RECT* dstRect, SoftSurface* src, const RECT* srcRect) {
    if (src == nullptr || !image_ || !src->image_) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = CheckUsable(); hr != DD_OK) return hr;
    if (HRESULT hr = src->CheckUsable(); hr != DD_OK) return hr;
    if (locked_ || painting_ || src->locked_ || src->painting_) return DDERR_SURFACEBUSY;
    // No format conversion is done, so both surfaces need the same layout.
    if (src->layout_ != layout_) return DDERR_INVALIDPIXELFORMAT;
    RECT d, s;
    if (!ClipRect(dstRect, width_, height_, &d) || !ClipRect(srcRect, src->width_, src->height_, &s))
        return DDERR_INVALIDPARAMS;
    // Stretch copies with memcpy and has no overlap handling, so a surface cannot be its own
    // source.
    if (src == this) return DDERR_INVALIDPARAMS;
    uint8_t* dst = image_->bits();
    const uint8_t* sp = src->image_->constBits();
    const int dp = int(image_->bytesPerLine()), spitch = int(src->image_->bytesPerLine());
    Stretch(BytesPerPixel(layout_), dst, dp, d, sp, spitch, s);
    return DD_OK;
}

HRESULT SoftSurface::PresentToWindow(HWND wnd, SoftSurface* src) {
    // The primary surface needs no image of its own; src must be an off-screen surface with
    // pixels.
    if (!(caps_ & SURFACE_PRIMARY) || src == nullptr || !src->image_ || wnd == nullptr) return DDERR_INVALIDPARAMS;
    if (HRESULT hr = CheckUsable(); hr != DD_OK) return hr;
    if (HRESULT hr = src->CheckUsable(); hr != DD_OK) return hr;
    if (src->locked_ || src->painting_) return DDERR_SURFACEBUSY;
    const QImage& img = *src->image_;
    // 32-bit rows go to the window unconverted, and the window ignores their fourth byte.
    if (src->layout_ == SurfaceLayout::Bgrx32) {
        wnd->Present(img.constBits(), src->width_, src->height_, int(img.bytesPerLine()));
        return DD_OK;
    }
    const size_t pitch = size_t(src->width_) * 4;
    const size_t need = pitch * size_t(src->height_);
    // The buffer grows only for a larger picture and is reused across presents. If allocation
    // fails, the old buffer is released and the size reset, so the next call tries again.
    if (presentBufferSize_ < need) {
        presentBuffer_.reset(new (std::nothrow) uint8_t[need]);
        presentBufferSize_ = presentBuffer_ ? need : 0;
        if (!presentBuffer_) return DDERR_OUTOFMEMORY;
    }
    for (int y = 0; y < src->height_; ++y)
        RowToBgrx(src->layout_, img.constScanLine(y), presentBuffer_.get() + size_t(y) * pitch, src->width_);
    wnd->Present(presentBuffer_.get(), src->width_, src->height_, int(pitch));
    return DD_OK;
}

HRESULT SoftSurface::GetDC(SurfacePainter** painter) {
    if (painter == nullptr) return DDERR_INVALIDPARAMS;
    *painter = nullptr;
    // Gray8 surfaces get no painter, and neither does the primary surface, which has no image.
    if (!image_ || layout_ == SurfaceLayout::Gray8) return DDERR_CANTCREATEDC;
    if (HRESULT hr = CheckUsable(); hr != DD_OK) return hr;
    if (locked_ || painting_) return DDERR_SURFACEBUSY;
    std::unique_ptr<SurfacePainter> p(new (std::nothrow) SurfacePainter);
    if (!p) return DDERR_OUTOFMEMORY;
    p->painter_.reset(new (std::nothrow) QPainter);
    // begin fails on an image Qt cannot paint on; p then frees the painter on return.
    if (!p->painter_ || !p->painter_->begin(image_.get())) return DDERR_CANTCREATEDC;
    p->painter_->setRenderHint(QPainter::TextAntialiasing, true);
    // Until ReleaseDC, Lock, ColorFill, Blt and presenting from this surface all report busy.
    painting_ = true;
    *painter = p.release();
    return DD_OK;
}

HRESULT SoftSurface::ReleaseDC(SurfacePainter* painter) {
    if (painter == nullptr) return DDERR_INVALIDPARAMS;
    // end finishes the QPainter's drawing on the image before it is deleted.
    if (painter->painter_) painter->painter_->end();
    delete painter;
    painting_ = false;
    return DD_OK;
}

// ---------------------------------------------------------------------------

HRESULT SoftDisplay::Create(std::unique_ptr<SoftDisplay>* display) {
    if (display == nullptr) return DDERR_INVALIDPARAMS;
    // SurfacePainter text needs a QGuiApplication; one is made here once if the program has none.
    EnsureGuiApplication();
    display->reset(new (std::nothrow) SoftDisplay);
    return *display ? DD_OK : DDERR_OUTOFMEMORY;
}

SoftDisplay::~SoftDisplay() = default;

// Accepted and ignored: surfaces depend on neither the window nor the flags.
HRESULT SoftDisplay::SetCooperativeLevel(HWND, DWORD) { return DD_OK; }

HRESULT SoftDisplay::GetDisplayMode(DisplayMode* mode) const {
    if (mode == nullptr) return DDERR_INVALIDPARAMS;
    *mode = CurrentDisplayMode();
    return DD_OK;
}

HRESULT SoftDisplay::CreateSurface(unsigned caps, int width, int height, std::unique_ptr<SoftSurface>* surface) {
    if (surface == nullptr) return DDERR_INVALIDPARAMS;
    surface->reset();
    // The generation is read before the mode. A mode change between the two then leaves the new
    // surface lost at once, instead of giving an old layout a current generation.
    const uint64_t generation = g_modeGeneration.load();
    const SurfaceLayout layout = LayoutForMode(CurrentDisplayMode());
    std::unique_ptr<SoftSurface> s;
    if (caps & SURFACE_PRIMARY) {
        // 0 x 0 with no image; it takes the display's layout and only the PRIMARY cap.
        s.reset(new (std::nothrow) SoftSurface(0, 0, layout, SURFACE_PRIMARY, generation));
        if (!s) return DDERR_OUTOFMEMORY;
    } else {
        if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return DDERR_INVALIDPARAMS;
        // Caps without VIDEO_MEMORY count as system memory; the two differ only to
        // InjectSurfaceLoss.
        const unsigned memory = (caps & SURFACE_VIDEO_MEMORY) ? SURFACE_VIDEO_MEMORY : SURFACE_SYSTEM_MEMORY;
        s.reset(new (std::nothrow) SoftSurface(width, height, layout, memory, generation));
        if (!s) return DDERR_OUTOFMEMORY;
        s->image_.reset(new (std::nothrow) QImage(width, height, ImageFormat(layout)));
        // On failure s is destroyed here, before registration, and the out pointer stays empty.
        if (!s->image_ || s->image_->isNull()) return DDERR_OUTOFMEMORY;
    }
    {
        DisplayState& st = State();
        std::lock_guard<std::mutex> lock(st.mutex);
        // A surface is registered only once it is fully made, and it leaves the set in its
        // destructor.
        st.surfaces.insert(s.get());
    }
    *surface = std::move(s);
    return DD_OK;
}

}  // namespace lumivo
