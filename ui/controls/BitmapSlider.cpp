/*
 * Draws a slider from bitmaps. SetBitmapChannel sizes the widget to the channel picture and
 * SetBitmapThumb loads the thumb pair. When SetBitmapThumb runs and no channel is loaded, the
 * geometry is taken from the widget's current size. Draw builds the picture from the empty channel
 * right of the thumb, the filled channel left of it, the thumb and a focus frame; paintEvent sends
 * it through a CMemDC1 and Render into an image. Pos2Pixel and Pixel2Pos convert over the span
 * left after the margins and the thumb width. Mouse drags reach SetPos through MoveTo and keys
 * reach it directly; SetPos clamps and posts the moving message. SetRange leaves the position as
 * it is until the next SetPos.
 */
#include "ui/controls/BitmapSlider.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/controls/MemDC1.h"
#include "ui/controls/SkinDraw.h"
#include "ui/controls/WndMessage.h"

namespace {

// trunc(v) as an int, with values out of range (or a zero span's NaN)
// pinned instead of converted undefined.
int TruncToInt(double v) {
    // v == v is false only for NaN; the next two checks pin values beyond the int range instead of
    // converting them.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(std::trunc(v));
}

}  // namespace

CBitmapSlider::CBitmapSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

CBitmapSlider::~CBitmapSlider() = default;

BOOL CBitmapSlider::SetBitmapChannel(UINT idChannel, UINT idActive) {
    m_channel = lumivo::LoadSkinBitmap(idChannel);
    m_channelActive = lumivo::LoadSkinBitmap(idActive);
    // On failure both pictures and flags are cleared and the widget keeps its size.
    if (m_channel.isNull() || m_channelActive.isNull()) {
        m_channel = m_channelActive = QImage();
        m_bChannel = m_bChannelActive = FALSE;
        return FALSE;
    }
    m_nWidth = m_channel.width();
    m_nHeight = m_channel.height();
    resize(m_nWidth, m_nHeight);
    m_rect = QRect(0, 0, m_nWidth, m_nHeight);
    m_bChannel = TRUE;
    m_bChannelActive = TRUE;
    return TRUE;
}

BOOL CBitmapSlider::SetBitmapThumb(UINT idThumb, UINT idActive, COLORREF transparent) {
    const QImage thumb = lumivo::LoadSkinBitmap(idThumb);
    const QImage active = lumivo::LoadSkinBitmap(idActive);
    if (thumb.isNull() || active.isNull()) {
        m_thumb = m_thumbActive = QImage();
        m_bThumb = m_bThumbActive = FALSE;
        return FALSE;
    }
    m_thumb = lumivo::KeyedImage(thumb, transparent);
    // Both pictures share the normal thumb's transparent pixels.
    m_thumbActive = active.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // DestinationIn keeps the active picture's pixels only as far as the keyed normal thumb is
        // opaque, so the active bitmap's own key colour is never consulted.
        QPainter mask(&m_thumbActive);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.drawImage(0, 0, m_thumb);
    }
    m_bThumbActive = TRUE;
    m_nThumbWidth = m_thumb.width();
    m_nThumbHeight = m_thumb.height();
    if (!m_bChannel) {
        m_rect = rect();
        m_nWidth = m_rect.width();
        m_nHeight = m_rect.height();
    }
    m_bTransparentThumb = TRUE;
    m_bThumb = TRUE;
    return TRUE;
}

void CBitmapSlider::SetRange(int nMin, int nMax) {
    m_nMin = nMin;
    m_nMax = nMax;
}

void CBitmapSlider::SetMargin(int nLeft, int nTop, int nRight, int nBottom) {
    m_nMarginLeft = nLeft;
    m_nMarginTop = nTop;
    m_nMarginRight = nRight;
    m_nMarginBottom = nBottom;
}

// The maximum is checked first, so an inverted range such as 10..0 leaves the position at 10. The
// moving message is posted even when the position did not change.
void CBitmapSlider::SetPos(int nPos) {
    m_nPos = nPos;
    if (m_nPos > m_nMax)
        m_nPos = m_nMax;
    if (m_nPos < m_nMin)
        m_nPos = m_nMin;
    update();
    PostToParent(WM_BITMAPSLIDER_MOVING);
}

void CBitmapSlider::Enable(BOOL bEnable) {
    m_bEnable = bEnable;
    update();
    setEnabled(bEnable != FALSE);
}

void CBitmapSlider::SetToolTipText(const QString& text) {
    setToolTip(text);
}

// Example: width 200, margins 5 and 5, thumb 10 gives a span of 180; with range 0..100, position
// 50 maps to 90 + 5 + 5 = 100.
int CBitmapSlider::Pos2Pixel(int nPos) const {
    const double span = double(m_nWidth - m_nMarginLeft - m_nMarginRight - m_nThumbWidth);
    // An empty range keeps the thumb at the left end.
    const double range = double(m_nMax) - m_nMin;
    const double offset = range != 0 ? (double(nPos) - m_nMin) / range * span : 0.0;
    return TruncToInt(offset) + m_nMarginLeft + m_nThumbWidth / 2;
}

int CBitmapSlider::Pixel2Pos(int nPixel) const {
    const double span = double(m_nWidth - m_nMarginLeft - m_nMarginRight - m_nThumbWidth);
    // A thumb as wide as the channel has nowhere to go: the minimum.
    if (span <= 0)
        return m_nMin;
    // The inverse of Pos2Pixel: pixel 100 gives (100 - 5 - 5) / 180 * 100 + 0 = 50. The result is
    // truncated toward zero, so a round trip can land one position low.
    return TruncToInt(double(nPixel - m_nThumbWidth / 2 - m_nMarginLeft) / span * (double(m_nMax) - m_nMin) + m_nMin);
}

void CBitmapSlider::PostToParent(int message) {
    // wParam carries the control id and lParam the current position.
    lumivo::PostWndMessage(parentWidget(), message, lumivo::GetDlgCtrlID(this), m_nPos);
}

void CBitmapSlider::Draw(QPainter& p) const {
    if (m_bChannel) {
        if (m_bChannelActive && m_bEnable) {
            // The empty channel is drawn from the thumb centre to the right edge.
            const int x = std::clamp(Pos2Pixel(m_nPos), 0, m_nWidth);
            p.drawImage(QRect(x, 0, m_nWidth - x, m_nHeight), m_channel, QRect(x, 0, m_nWidth - x, m_nHeight));
            // The filled part grows in steps of three.
            const int p3 = (m_nPos + 2) / 3 * 3;
            const int fill = std::clamp(Pos2Pixel(p3), 0, m_nWidth);
            p.drawImage(QRect(0, 0, fill, m_nHeight), m_channelActive, QRect(0, 0, fill, m_nHeight));
        } else {
            p.drawImage(QPoint(0, 0), m_channel);
        }
    }
    if (m_bThumb && m_bEnable) {
        const QImage& img = m_bDragging && m_bThumbActive ? m_thumbActive : m_thumb;
        // The thumb's left edge is its centre minus half its width and its top is the top margin;
        // the active picture is used only while dragging.
        p.drawImage(QPoint(Pos2Pixel(m_nPos) - m_nThumbWidth / 2, m_nMarginTop), img);
    }
    if (m_bDrawFocusRect && m_bFocus && m_bEnable) {
        QPen pen(QColor(0xFF, 0xFF, 0xFF));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

QImage CBitmapSlider::Render() const {
    // Filled with the background colour given to CMemDC1 in paintEvent, so this image matches the
    // painted widget.
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(palette().color(backgroundRole()));
    QPainter p(&img);
    Draw(p);
    return img;
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    QPainter target(this);
    const QRect client = rect();
    CMemDC1 dc(&target, &client, FALSE, palette().color(backgroundRole()));
    Draw(dc.painter());
}

// The pointer minus the grab offset is clamped to the thumb centre's travel. With the example
// above, lo is 10 and hi is 190, so a pointer at 250 gives 190 and position 100. SetPos runs only
// when the pixel differs, so a move that stays on the current pixel posts nothing.
void CBitmapSlider::MoveTo(int pointerX) {
    const int lo = m_nMarginLeft + m_nThumbWidth / 2;
    const int hi = m_nWidth - m_nMarginRight - m_nThumbWidth / 2;
    const int x = std::max(lo, std::min(pointerX - m_nMouseOffset, hi));
    if (x != Pos2Pixel(m_nPos))
        SetPos(Pixel2Pos(x));
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event) {
    if (!m_bEnable || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_bDragging = TRUE;
    const int x = event->position().toPoint().x();
    const int dist = x - Pos2Pixel(m_nPos);
    // A press on the thumb keeps it where it is; beside it, it jumps.
    m_nMouseOffset = std::abs(dist) <= m_nThumbWidth / 2 ? dist : 0;
    MoveTo(x);
    update();
    event->accept();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_bEnable && m_bDragging)
        MoveTo(event->position().toPoint().x());
    event->accept();
}

// Any left release that arrives while enabled ends the drag and posts the moved message, even when
// nothing moved.
void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_bEnable || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = FALSE;
    update();
    PostToParent(WM_BITMAPSLIDER_MOVED);
    event->accept();
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event) {
    if (!m_bEnable) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Page keys step by m_nPage and arrows by 1. Left and Down step downward, Right and Up step
    // upward, and Home and End jump to the ends.
    long long pos;  // wide enough for a step past either end of the int range
    switch (event->key()) {
    case Qt::Key_PageUp: pos = (long long)m_nPos + m_nPage; break;
    case Qt::Key_PageDown: pos = (long long)m_nPos - m_nPage; break;
    case Qt::Key_End: pos = m_nMax; break;
    case Qt::Key_Home: pos = m_nMin; break;
    case Qt::Key_Left:
    case Qt::Key_Down: pos = (long long)m_nPos - 1; break;
    case Qt::Key_Right:
    case Qt::Key_Up: pos = (long long)m_nPos + 1; break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // The upper bound max(min, max) keeps clamp's lo <= hi rule for an inverted range and pins
    // such a range to the minimum. The moving message from SetPos comes before the moved message.
    SetPos(int(std::clamp<long long>(pos, m_nMin, std::max(m_nMin, m_nMax))));
    PostToParent(WM_BITMAPSLIDER_MOVED);
    event->accept();
}

void CBitmapSlider::focusInEvent(QFocusEvent* event) {
    // The focus flag affects only the dotted frame that Draw adds.
    m_bFocus = TRUE;
    update();
    QWidget::focusInEvent(event);
}

void CBitmapSlider::focusOutEvent(QFocusEvent* event) {
    m_bFocus = FALSE;
    update();
    QWidget::focusOutEvent(event);
}
