/*
 * Draws a skinned vertical scroll bar and reports user scrolling to the parent as WM_VSCROLL, with
 * the bar itself as lParam. Range, page and position are stored as given, and each paint derives
 * the thumb's length and top from them and the widget height. A drag posts SB_THUMBTRACK on each
 * position change and SB_THUMBPOSITION on release. A track press sends SB_PAGEUP or SB_PAGEDOWN
 * and starts a repeat timer that presses again while the button stays down. The paged thumb top is
 * kept in m_nDrawTop, and the parent sets the position.
 */
#include "ui/controls/MyScrollBar.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>

#include "ui/controls/SkinDraw.h"
#include "ui/controls/WndMessage.h"

namespace {

// Each skin bitmap holds one 9-pixel column per state, which Draw picks by x: normal 0, hover 1,
// pressed 2, disabled 3.
constexpr int kColumn = 9;  // one state column of a skin bitmap
constexpr int kCap = 9;
constexpr int kMinThumb = 18;
constexpr int kGripW = 9;
constexpr int kGripH = 7;

// Saturates a 64-bit intermediate to the int range instead of letting it wrap.
int Clamp64(long long v) {
    return int(std::clamp<long long>(v, -2147483647LL - 1, 2147483647LL));
}

}  // namespace

CMyScrollBar::CMyScrollBar(QWidget* parent)
    : QWidget(parent),
      m_track(lumivo::LoadSkinBitmap(IDB_TRACK)),
      m_thumbTop(lumivo::LoadSkinBitmap(IDB_THUMB_TOP)),
      m_thumbBottom(lumivo::LoadSkinBitmap(IDB_THUMB_BOTTOM)),
      m_grip(lumivo::LoadSkinBitmap(IDB_GRIP)),
      m_thumbMiddle(lumivo::LoadSkinBitmap(IDB_THUMB_MIDDLE)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::NoFocus);
}

CMyScrollBar::~CMyScrollBar() = default;

void CMyScrollBar::SetScrollRange(int nMin, int nMax) {
    m_nMin = nMin;
    m_nMax = nMax;
    // Changes to range, page or position set m_nDrawTop to -1, dropping the thumb top kept from a
    // page press.
    m_nDrawTop = -1;
}

void CMyScrollBar::SetPageSize(int nPage) {
    m_nPage = std::max(0, nPage);
    m_nDrawTop = -1;
}

void CMyScrollBar::GetScrollRange(int* pMin, int* pMax) const {
    if (pMin != nullptr)
        *pMin = m_nMin;
    if (pMax != nullptr)
        *pMax = m_nMax;
}

void CMyScrollBar::SetPos(int pos) {
    StorePos(pos);
    m_nDrawTop = -1;
}

void CMyScrollBar::StorePos(int pos) {
    m_nPos = pos;
}

int CMyScrollBar::ThumbLength() const {
    const long long h = height();
    // The length is height times page over Range() plus page. A 200-pixel bar with Range() 90 and
    // page 10 gives 200*10/100 = 20.
    const long long total = (long long)Range() + m_nPage;
    // Nothing to scroll through: the thumb fills the bar.
    long long t = total > 0 ? h * m_nPage / total : h;
    // A short thumb grows to 18 when the bar is at least 18 tall; on a shorter bar it keeps its
    // length, but no less than 4.
    if (t < kMinThumb) {
        if (h >= kMinThumb)
            t = kMinThumb;
        else if (t < 4)
            t = 4;
    }
    return Clamp64(t);
}

int CMyScrollBar::ThumbTop() const {
    const int h = height();
    const int t = ThumbLength();
    const long long range = Range() != 0 ? Range() : 1;
    // The top travels h - t pixels in proportion to pos - min over Range(), and a zero range
    // divides by 1. With h 200, t 20, Range() 90 and pos 45 above min, the top is 90.
    long long top = (long long)(h - t) * ((long long)m_nPos - m_nMin) / range;
    if (top + t > h)
        top = h - t;
    // On a bar shorter than its thumb the top may go negative down to h - t; otherwise it is at
    // least 0.
    return Clamp64(std::max<long long>(top, std::min(0, h - t)));
}

void CMyScrollBar::Draw(QPainter& p, int state, int top) const {
    const int w = width();
    const int h = height();
    const int t = ThumbLength();
    const QWidget* parent = parentWidget();
    int x;
    // A disabled parent forces the disabled column and a drag forces the pressed column, whatever
    // state is passed.
    if (parent != nullptr && !parent->isEnabled())
        x = 3 * kColumn;
    else if (m_bDragging)
        x = 2 * kColumn;
    else
        x = (state == 1 ? 1 : state == 2 ? 2 : 0) * kColumn;
    // Each part is stretched into dst from the chosen column. Only its first `rows` rows are used:
    // 1 for the track and middle, 9 for the caps.
    auto column = [&](const QImage& img, const QRect& dst, int rows) {
        if (!img.isNull() && dst.width() > 0 && dst.height() > 0)
            p.drawImage(dst, img, QRect(x, 0, kColumn, std::min(rows, img.height())));
    };
    p.fillRect(rect(), QColor(0x31, 0x31, 0x31));
    column(m_track, QRect(0, 0, w, top), 1);
    column(m_track, QRect(0, top + t, w, h - top - t), 1);
    // Thumbs of 18 or more get 9-pixel caps, a stretched middle and, from 25 pixels, a centred
    // grip. Shorter thumbs are one stretched middle, with the grip at x 0 when its 7 rows fit.
    if (t >= kMinThumb) {
        column(m_thumbTop, QRect(0, top, w, kCap), kCap);
        column(m_thumbBottom, QRect(0, top + t - kCap, w, kCap), kCap);
        column(m_thumbMiddle, QRect(0, top + kCap, w, t - 2 * kCap), 1);
        if (t >= 25 && !m_grip.isNull())
            p.drawImage(QPoint(std::max(0, (w - kGripW) / 2), top + (t - kGripH) / 2), m_grip,
                        QRect(x, 0, kGripW, kGripH));
    } else {
        column(m_thumbMiddle, QRect(0, top, w, t), 1);
        if (t >= kGripH && !m_grip.isNull())
            p.drawImage(QPoint(0, top + (t - kGripH) / 2), m_grip, QRect(x, 0, kGripW, kGripH));
    }
}

QImage CMyScrollBar::Render(int state) const {
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    Draw(p, state, DrawnThumbTop());
    return img;
}

void CMyScrollBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Draw(p, m_bDragging ? 2 : m_bHover ? 1 : 0, DrawnThumbTop());
}

void CMyScrollBar::Redraw() {
    // Mouse feedback shows at once.
    repaint();
}

void CMyScrollBar::mouseMoveEvent(QMouseEvent* event) {
    m_ptCursor = event->position().toPoint();
    OnMouseMove(m_ptCursor);
    event->accept();
}

void CMyScrollBar::OnMouseMove(const QPoint& pt) {
    if (!m_bDragging) {
        const int top = ThumbTop();
        // Hover means the pointer is on the thumb, with both ends included.
        m_bHover = rect().contains(pt) && pt.y() >= top && pt.y() <= top + ThumbLength();
        Redraw();
        return;
    }
    // Only vertical moves count; an unchanged y skips the recalculation and the post.
    if (pt.y() == m_nLastY)
        return;
    m_nLastX = pt.x();
    m_nLastY = pt.y();
    const int before = m_nPos;
    // Subtracting the grab offset keeps the grabbed point under the pointer instead of jumping the
    // thumb's top to it.
    SetThumbTop(pt.y() - m_nDragOffset);
    if (m_nPos != before)
        lumivo::PostWndMessage(parentWidget(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, m_nPos),
                               reinterpret_cast<intptr_t>(this));
}

void CMyScrollBar::SetThumbTop(int y) {
    m_nDrawTop = -1;
    const long long h = height();
    const long long total = (long long)Range() + m_nPage;
    if (h <= 0 || total <= 0) {
        // Nothing to move through.
        StorePos(m_nMin);
        Redraw();
        return;
    }
    // Maps a thumb top back to a position as total*y/h: with h 200 and total 100, y 90 gives 45.
    // When the natural thumb is under 18 pixels, the divisor becomes h + t0 - 18 to match the
    // lengthened thumb.
    const long long t0 = h * m_nPage / total;
    long long p = total * y / h;
    if (t0 < kMinThumb) {
        const long long d = h + t0 - kMinThumb;
        p = d > 0 ? total * y / d : (y > 0 ? m_nMax : m_nMin);
    }
    const int t = ThumbLength();
    // A thumb at or past the bottom, or a result at or past the maximum, pins the position to
    // m_nMax, and a negative top pins it to m_nMin.
    if (y + t >= h || p >= m_nMax)
        p = m_nMax;
    StorePos(Clamp64(p));
    const long long yy = y + t > h ? h - t : y;
    if (yy < 0)
        StorePos(m_nMin);
    else if (yy + t >= h)
        StorePos(m_nMax);
    Redraw();
}

void CMyScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_bButtonDown = true;
    m_ptCursor = event->position().toPoint();
    OnLButtonDown(m_ptCursor);
    event->accept();
}

void CMyScrollBar::OnLButtonDown(const QPoint& pt) {
    // The bar takes no focus, so the parent gets it.
    if (QWidget* parent = parentWidget())
        parent->setFocus(Qt::MouseFocusReason);
    const int top = ThumbTop();
    const int t = ThumbLength();
    const bool inside = rect().contains(pt);
    // A press on the thumb, ends included, starts a drag and clears the page flags.
    if (inside && pt.y() >= top && pt.y() <= top + t) {
        m_bPageUp = m_bPageDown = FALSE;
        m_bDragging = TRUE;
        m_nDragOffset = pt.y() - top;
        m_nLastX = pt.x();
        m_nLastY = pt.y();
        m_nDrawTop = -1;
        Redraw();
        return;
    }
    const bool above = inside && pt.y() < top;
    // A press on the other side of a running repeat stops it.
    if (m_nTimer != 0 && (above ? m_bPageDown : m_bPageUp)) {
        StopTimer();
        return;
    }
    m_bPageUp = m_bPageDown = FALSE;
    // Only a press with no timer running starts it and sets a direction flag; calls from
    // OnRepeatTimer find the timer running.
    if (m_nTimer == 0) {
        (above ? m_bPageUp : m_bPageDown) = TRUE;
        m_nTimer = TIMER_REPEAT;
        m_nQtTimer = startTimer(REPEAT_MS);
    }
    const int old = m_nPos;
    // Paging up stops at 0 and paging down stops at m_nMax (and at 0). Pos 5 with page 10 pages up
    // to 0.
    const int paged = above ? std::max(Clamp64((long long)m_nPos - m_nPage), 0)
                            : std::max(std::min(Clamp64((long long)m_nPos + m_nPage), m_nMax), 0);
    // Only drawn there: the owner decides the real position.
    StorePos(paged);
    m_nDrawTop = ThumbTop();
    Redraw();
    StorePos(old);
    lumivo::SendWndMessage(parentWidget(), WM_VSCROLL, above ? SB_PAGEUP : SB_PAGEDOWN,
                           reinterpret_cast<intptr_t>(this));
}

void CMyScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_bButtonDown = false;
    // Only a drag reports on release. After page presses, clearing m_bButtonDown stops the repeat
    // at its next tick.
    if (m_bDragging) {
        m_bDragging = FALSE;
        m_bHover = FALSE;
        Redraw();
        if (QWidget* parent = parentWidget())
            parent->setFocus(Qt::MouseFocusReason);
        lumivo::PostWndMessage(parentWidget(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, m_nPos),
                               reinterpret_cast<intptr_t>(this));
    }
    event->accept();
}

void CMyScrollBar::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void CMyScrollBar::leaveEvent(QEvent* event) {
    m_bHover = FALSE;
    update();
    QWidget::leaveEvent(event);
}

void CMyScrollBar::StopTimer() {
    if (m_nQtTimer != 0)
        killTimer(m_nQtTimer);
    m_nQtTimer = 0;
    m_nTimer = 0;
}

void CMyScrollBar::OnRepeatTimer() {
    if (!m_bButtonDown) {
        StopTimer();
        return;
    }
    // A repeat presses again at the last known cursor point, only while that point is inside the
    // bar.
    if (rect().contains(m_ptCursor))
        OnLButtonDown(m_ptCursor);
}

void CMyScrollBar::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_nQtTimer)
        OnRepeatTimer();
    else
        QWidget::timerEvent(event);
}

// Each wheel event moves one unit whatever the delta's size, and does nothing at the range's end.
void CMyScrollBar::OnWheel(short delta, QPoint) {
    int pos;
    if (delta > 0) {
        if (m_nPos <= m_nMin)
            return;
        pos = m_nPos - 1;
    } else {
        if (m_nPos >= m_nMax)
            return;
        pos = m_nPos + 1;
    }
    SetPos(pos);
    lumivo::SendWndMessage(parentWidget(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, pos),
                           reinterpret_cast<intptr_t>(this));
    // A wheel event brings no mouse move, so the cursor is read from the screen to refresh hover
    // under the moved thumb; a hidden bar keeps its last point.
    if (isVisible())
        m_ptCursor = mapFromGlobal(QCursor::pos());
    OnMouseMove(m_ptCursor);
    update();
}
