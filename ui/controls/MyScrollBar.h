#pragma once
// The timeline's vertical row scroll bar, drawn from five bitmaps of four
// 9-pixel state columns (normal, hover, pressed, disabled). It reports to its
// parent with WM_VSCROLL events (wParam: MAKEWPARAM(code, position), lParam:
// the bar): SB_PAGEUP / SB_PAGEDOWN sent, SB_THUMBTRACK posted during a drag,
// SB_THUMBPOSITION posted at its end and sent by a wheel step.
#include <QImage>
#include <QWidget>

#include "platform/WinTypes.h"

class CMyScrollBar : public QWidget {
    Q_OBJECT
public:
    enum : UINT { IDB_TRACK = 160, IDB_THUMB_TOP = 161, IDB_THUMB_MIDDLE = 162, IDB_THUMB_BOTTOM = 163,
                  IDB_GRIP = 164 };
    enum { TIMER_REPEAT = 1000, REPEAT_MS = 200 };

    explicit CMyScrollBar(QWidget* parent = nullptr);
    ~CMyScrollBar() override;

    // The standard scroll information (SetScrollInfo / GetScrollInfo), no redraw.
    void SetScrollRange(int nMin, int nMax);
    void SetPageSize(int nPage);
    void GetScrollRange(int* pMin, int* pMax) const;
    int GetPageSize() const { return m_nPage; }
    int GetScrollPos() const { return m_nPos; }
    // nPos and the position field become pos, without redraw.
    void SetPos(int pos);
    // One wheel step: delta > 0 towards the minimum, else towards the maximum.
    void OnWheel(short delta, QPoint point);

    // Thumb length and top of the current geometry.
    int ThumbLength() const;
    int ThumbTop() const;
    // Where the thumb is drawn: a page press draws it at the paged position
    // until the owner sets the real one.
    int DrawnThumbTop() const { return m_nDrawTop >= 0 ? m_nDrawTop : ThumbTop(); }
    BOOL IsHover() const { return m_bHover; }
    BOOL IsDragging() const { return m_bDragging; }
    // The running repeat timer (TIMER_REPEAT) or 0.
    int RepeatTimer() const { return m_nTimer; }
    // One tick of the repeat timer, as the timer itself runs it.
    void OnRepeatTimer();

    // The picture in a state (0 normal, 1 hover, 2 pressed).
    QImage Render(int state) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void Draw(QPainter& p, int state, int thumbTop) const;
    void Redraw();
    void OnLButtonDown(const QPoint& pt);
    void OnMouseMove(const QPoint& pt);
    void SetThumbTop(int y);
    void StorePos(int pos);
    int Range() const { return m_nMax - m_nMin; }
    void StopTimer();

    QImage m_track;
    QImage m_thumbTop;
    QImage m_thumbBottom;
    QImage m_grip;
    QImage m_thumbMiddle;
    BOOL m_bHover = FALSE;
    BOOL m_bDragging = FALSE;
    BOOL m_bPageUp = FALSE;
    BOOL m_bPageDown = FALSE;
    int m_nTimer = 0;
    int m_nQtTimer = 0;
    int m_nDragOffset = 0;
    int m_nPos = 0;
    int m_nLastX = 0;
    int m_nLastY = 0;
    int m_nMin = 0;
    int m_nMax = 0;
    int m_nPage = 0;
    int m_nDrawTop = -1;  // a page press draws the thumb here until the owner moves it
    bool m_bButtonDown = false;
    QPoint m_ptCursor;
};
