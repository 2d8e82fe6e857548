/*
 * Draws the range bar and turns drags of its two thumbs into edits of the linked CTimeline's
 * selection. SyncThumbsToTimeline or ClearThumbs set the thumb positions from outside. OnMouseMove
 * clamps the dragged thumb and maps its x to a time with the timeline's view start, zoom span,
 * margin and width. It writes that time into m_nSelStart or m_nSelEnd and repaints both widgets.
 * Painting goes through Render into an offscreen image, and releasing a pressed thumb emits
 * Command.
 */
#include "ui/timeline/TrackBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "res/Skins.h"
#include "ui/controls/SkinDraw.h"
#include "ui/timeline/Timeline.h"
#include "ui/timeline/TimelineArt.h"

namespace {

using lumivo::ColorFromRef;
using lumivo::LineTo;

constexpr COLORREF kGroove = 0x4F4F4F;
constexpr COLORREF kBack = 0x616161;
constexpr COLORREF kHighlight = 0x313131;
constexpr COLORREF kLine1 = 0x333333;
constexpr COLORREF kLine2 = 0x393939;
constexpr COLORREF kLine3 = 0x414141;
constexpr COLORREF kLine4 = 0x2F2F2F;
// One picture of the thumb strip; Draw cuts picture n from x = n * 7.
constexpr int kThumbW = 7;
constexpr int kThumbH = 14;

}  // namespace

CTrackBar::CTrackBar(QWidget* parent) : QWidget(parent) {
    m_skin = lumivo::LoadTimelineBitmap(lumivo::kBmpTrackThumbs);
    // Tracking lets hover states change with no button held; the paint event covers the widget
    // with an opaque image, so Qt need not clear it first.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CTrackBar::~CTrackBar() = default;

void CTrackBar::SyncThumbsToTimeline() {
    if (m_pTimeline) {
        m_nThumbX1 = m_pTimeline->SelStartX();
        m_nThumbX2 = m_pTimeline->SelEndX();
    }
    update();
}

void CTrackBar::ClearThumbs() {
    m_nThumbX1 = m_nThumbX2 = 0;
    m_nHighlightX1 = m_nThumbX1;
    m_nHighlightX2 = m_nThumbX2;
    update();
}

// Maps m_nPos linearly onto the range; for example m_nPos 58 would give 100 * 39 / 78 = 50.
int CTrackBar::Value() const { return (m_nRangeMax - m_nRangeMin) * (m_nPos - 19) / 78; }

bool CTrackBar::InThumb(int thumbX, int x, int y) const {
    // A thumb at x 0 is hidden and never hit. The hit area is six pixels, thumbX - 3 to thumbX +
    // 2, over the bottom 14 rows, so a thumb at 200 takes x 197 to 202.
    if (thumbX == 0)
        return false;
    const int b = height();
    return x >= thumbX - 3 && x < thumbX + 3 && y >= b - kThumbH && y < b;
}

int CTrackBar::TimeAtX(int x) const {
    const CTimeline* tl = m_pTimeline;
    // Without a timeline or width no x maps to a time, and 0 is returned; callers treat t <= 0 as
    // no time.
    if (tl == nullptr || tl->m_nWidth <= 0)
        return 0;
    const int64_t span = CTimeline::ZoomSpan(tl->m_nZoom);
    // Linear map done in 64 bits; with margin 122, width 600, span 3600 and view start 1000, x 422
    // gives 1000 + 300 * 3600 / 600 = 2800.
    return static_cast<int>(tl->m_tViewStart + (static_cast<int64_t>(x) - tl->m_nMargin) * span / tl->m_nWidth);
}

void CTrackBar::Draw(QPainter& p) {
    const int L = 0, R = width(), B = height();
    p.fillRect(rect(), ColorFromRef(kBack));
    p.fillRect(QRect(L, B - 3, R - L, 3), ColorFromRef(kGroove));

    const CTimeline* tl = m_pTimeline;
    // The highlight needs both selection ends set.
    if (tl && tl->m_nSelStart != 0 && tl->m_nSelEnd != 0) {
        const int viewStart = static_cast<int>(tl->m_tViewStart);
        const int viewEnd = static_cast<int>(tl->m_tViewEnd);
        // A thumb at x 0 marks an end outside the view. A selection crossing the view start then
        // highlights from the margin, and one crossing the view end highlights to margin plus
        // width. The highlight edges are set only here and in ClearThumbs.
        bool startSide = m_nThumbX1 != 0;
        bool endSide = m_nThumbX2 != 0;
        if (m_nThumbX1 == 0 && tl->m_nSelStart <= viewStart && tl->m_nSelEnd >= viewStart) {
            m_nHighlightX1 = tl->m_nMargin;
            startSide = true;
        }
        if (m_nThumbX2 == 0 && tl->m_nSelStart < viewEnd && tl->m_nSelEnd >= viewEnd) {
            m_nHighlightX2 = tl->m_nMargin + tl->m_nWidth;
            endSide = true;
        }
        if (startSide && endSide && m_nHighlightX2 > m_nHighlightX1)
            p.fillRect(QRect(m_nHighlightX1, B - 3, m_nHighlightX2 - m_nHighlightX1, 3), ColorFromRef(kHighlight));
    }

    p.setPen(ColorFromRef(kLine1));
    LineTo(p, L, B - 5, R, B - 5);
    p.setPen(ColorFromRef(kLine2));
    LineTo(p, L, B - 4, R, B - 4);
    p.setPen(ColorFromRef(kLine3));
    // Keeps the outline inside a bar under three pixels tall.
    const int top = B < 3 ? B : B - 3;
    LineTo(p, L, top, R, top);
    LineTo(p, R, top, R, B);
    LineTo(p, R, B, L, B);
    LineTo(p, L, B, L, top);
    p.setPen(ColorFromRef(kLine4));
    LineTo(p, L, B + 1, L, B - 3);
    LineTo(p, L, B - 3, R - 1, B - 3);
    LineTo(p, R - 1, B - 3, R - 1, B + 1);

    const bool enabled = !lumivo::IsDrawnDisabled(this);
    auto drawThumb = [&](int x, int state) {
        if (x == 0)
            return;
        // A disabled bar always shows picture 3; otherwise pressed (1) shows picture 2, hover (2)
        // shows picture 1, normal shows 0.
        int picture = 3;
        if (enabled)
            picture = state == 1 ? 2 : state == 2 ? 1 : 0;
        // The thumb sits 3 pixels left of its x and stands on the bar's bottom.
        p.drawImage(QPoint(x - 3, B - kThumbH), m_skin, QRect(picture * kThumbW, 0, kThumbW, kThumbH));
    };
    drawThumb(m_nThumbX1, m_nThumbState1);
    // The end thumb is drawn last, so it lies on top when the two overlap.
    drawThumb(m_nThumbX2, m_nThumbState2);
}

QImage CTrackBar::Render() {
    // At least 1 x 1, so a widget with no size still gives QPainter a valid image; RGB32 has no
    // alpha, which is fine since Draw fills every pixel.
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    QPainter p(&img);
    Draw(p);
    p.end();
    return img;
}

void CTrackBar::paintEvent(QPaintEvent*) {
    const QImage img = Render();
    QPainter p(this);
    p.drawImage(0, 0, img);
}

void CTrackBar::OnLButtonDown(int x, int y) {
    m_nDragOffset = 0;
    // Repaints if a thumb was hovered, since its hover picture is cleared next.
    if (m_nThumbState1 == 2 || m_nThumbState2 == 2)
        update();
    m_nThumbState1 = m_nThumbState2 = 0;
    // The end thumb is tested first, so it wins when both thumbs overlap.
    if (InThumb(m_nThumbX2, x, y))
        m_nThumbState2 = 1;
    else if (InThumb(m_nThumbX1, x, y))
        m_nThumbState1 = 1;
    if (m_nThumbState1 == 1 || m_nThumbState2 == 1) {
        setFocus();
        // Keeps the grab point: a thumb at 200 pressed at x 198 gives offset 2, so a later x of
        // 250 puts it at 252.
        m_nDragOffset = (m_nThumbState1 == 1 ? m_nThumbX1 : m_nThumbX2) - x;
        update();
    }
}

void CTrackBar::OnMouseMove(int x, int y) {
    const int R = width();
    // With no thumb pressed only hover changes; hovering one thumb resets the other, and only a
    // change repaints.
    if (m_nThumbState1 != 1 && m_nThumbState2 != 1) {
        bool changed = false;
        if (InThumb(m_nThumbX2, x, y)) {
            if (m_nThumbState2 != 2) {
                m_nThumbState2 = 2;
                m_nThumbState1 = 0;
                changed = true;
            }
        } else if (m_nThumbState2 != 0) {
            m_nThumbState2 = 0;
            changed = true;
        }
        if (InThumb(m_nThumbX1, x, y)) {
            if (m_nThumbState1 != 2) {
                m_nThumbState1 = 2;
                m_nThumbState2 = 0;
                changed = true;
            }
        } else if (m_nThumbState1 != 0) {
            m_nThumbState1 = 0;
            changed = true;
        }
        if (changed)
            update();
        return;
    }

    // With width 800 the right limit is 788. The start thumb stays between kDragLeft and the end
    // thumb (or the right limit); the end thumb stays between the start thumb (or kDragLeft) and
    // the right limit.
    const int right = R - kDragRightGap;
    const int nx = x + m_nDragOffset;
    if (m_nThumbState1 == 1) {
        const int limit = m_nThumbX2 != 0 ? m_nThumbX2 : right;
        if (nx < kDragLeft)
            m_nThumbX1 = kDragLeft;
        else if (nx >= limit)
            m_nThumbX1 = limit;
        else
            m_nThumbX1 = std::min(nx, right);
    } else {
        const int limit = m_nThumbX1 != 0 ? m_nThumbX1 : kDragLeft;
        if (nx < kDragLeft)
            m_nThumbX2 = kDragLeft;
        else if (nx <= limit)
            m_nThumbX2 = limit;
        else
            m_nThumbX2 = std::min(nx, right);
        m_nThumbX2 = std::max(m_nThumbX2, m_nThumbX1);
    }

    CTimeline* tl = m_pTimeline;
    // A zero-wide timeline maps no x to a time: only the thumb moves.
    if (tl == nullptr || tl->m_nWidth <= 0) {
        update();
        return;
    }
    // The time is read 2 pixels right of the thumb's x; a non-positive time leaves the selection
    // unchanged.
    int t = TimeAtX(x + m_nDragOffset + 2);
    if (t <= 0) {
        update();
        return;
    }
    // Caps the time at the last second inside the view.
    if (t >= tl->m_tViewEnd)
        t = static_cast<int>(tl->m_tViewEnd - 1);

    if (m_nThumbState1 == 1) {
        if (t <= tl->m_nSelEnd) {
            tl->m_nSelStart = t;
        } else {
            // The start thumb passed the end time: both thumbs join, the press moves to the end
            // thumb, and both ends are read again from the thumbs.
            m_nThumbX2 = m_nThumbX1;
            m_nThumbState1 = 0;
            m_nThumbState2 = 1;
            tl->m_nSelStart = TimeAtX(m_nThumbX1 + 2);
            tl->m_nSelEnd = TimeAtX(m_nThumbX2 + 2);
        }
    } else {
        if (t >= tl->m_nSelStart) {
            tl->m_nSelEnd = t;
        } else {
            // The end thumb passed the start time: the thumbs swap, the press moves to the start
            // thumb, and both ends are read again.
            std::swap(m_nThumbX1, m_nThumbX2);
            m_nThumbState1 = 1;
            m_nThumbState2 = 0;
            tl->m_nSelStart = TimeAtX(m_nThumbX1 + 2);
            tl->m_nSelEnd = TimeAtX(m_nThumbX2 + 2);
        }
    }
    // Thumbs on the same x make a zero-length selection.
    if (m_nThumbX1 == m_nThumbX2)
        tl->m_nSelEnd = tl->m_nSelStart;
    tl->update();
    update();
}

void CTrackBar::OnLButtonUp(int, int) {
    // Command is sent only when a press ends; a plain hover and release sends nothing.
    const bool wasPressed = m_nThumbState1 == 1 || m_nThumbState2 == 1;
    m_nThumbState1 = m_nThumbState2 = 0;
    if (wasPressed)
        emit Command(ID_TRACKBAR, 0, Value());
    update();
}

void CTrackBar::mousePressEvent(QMouseEvent* event) {
    // The base handler runs first; only the left button starts or ends a drag, while every move
    // updates hover or drag.
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        const QPoint pt = event->position().toPoint();
        OnLButtonDown(pt.x(), pt.y());
    }
}

void CTrackBar::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    const QPoint pt = event->position().toPoint();
    OnMouseMove(pt.x(), pt.y());
}

void CTrackBar::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        const QPoint pt = event->position().toPoint();
        OnLButtonUp(pt.x(), pt.y());
    }
}
