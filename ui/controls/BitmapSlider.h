#pragma once
// A horizontal slider drawn from bitmaps: a channel whose left part shows
// filled up to the thumb, and a thumb with key-colour transparency. Every
// change of position posts WM_BITMAPSLIDER_MOVING to the parent, the end of
// a drag or a key press WM_BITMAPSLIDER_MOVED (wParam: control id, lParam:
// position); both are posted, never delivered inside the slider's handler.
#include <QImage>
#include <QWidget>

#include "platform/WinTypes.h"

class CBitmapSlider : public QWidget {
    Q_OBJECT
public:
    explicit CBitmapSlider(QWidget* parent = nullptr);
    ~CBitmapSlider() override;

    // Loads the empty and the filled channel; the slider takes their size.
    BOOL SetBitmapChannel(UINT idChannel, UINT idActive);
    // Loads the thumb and the thumb shown while dragging; `transparent`
    // (COLORREF) is their key colour.
    BOOL SetBitmapThumb(UINT idThumb, UINT idActive, COLORREF transparent);
    void SetRange(int nMin, int nMax);
    void SetPageSize(int nSize) { m_nPage = nSize; }
    void SetMargin(int nLeft, int nTop, int nRight, int nBottom);
    void DrawFocusRect(BOOL bDraw) { m_bDrawFocusRect = bDraw; }
    // Clamps to the range, repaints and posts WM_BITMAPSLIDER_MOVING.
    void SetPos(int nPos);
    int GetPos() const { return m_nPos; }
    int GetRangeMin() const { return m_nMin; }
    int GetRangeMax() const { return m_nMax; }
    int GetPageSize() const { return m_nPage; }
    // Without its enabled flag the slider takes no input and draws no thumb.
    void Enable(BOOL bEnable);
    BOOL IsSliderEnabled() const { return m_bEnable; }
    BOOL IsDragging() const { return m_bDragging; }
    void SetToolTipText(const QString& text);

    // Thumb centre of a position, and position of a thumb centre.
    int Pos2Pixel(int nPos) const;
    int Pixel2Pos(int nPixel) const;

    // The picture as the slider draws it.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Draw(QPainter& p) const;
    void PostToParent(int message);
    void MoveTo(int x);

    int m_nMax = 100;
    int m_nMin = 0;
    int m_nPos = 0;
    int m_nPage = 20;
    QRect m_rect;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nThumbWidth = 0;
    int m_nThumbHeight = 0;
    int m_nMarginLeft = 0;
    int m_nMarginRight = 0;
    int m_nMarginTop = 0;
    int m_nMarginBottom = 0;
    int m_nMouseOffset = 0;
    BOOL m_bChannelActive = FALSE;
    BOOL m_bThumbActive = FALSE;
    BOOL m_bTransparentThumb = FALSE;
    BOOL m_bThumb = FALSE;
    BOOL m_bChannel = FALSE;
    BOOL m_bDragging = FALSE;
    BOOL m_bFocus = FALSE;
    BOOL m_bDrawFocusRect = TRUE;
    BOOL m_bEnable = TRUE;
    QImage m_channel;
    QImage m_channelActive;
    QImage m_thumb;        // key pixels already transparent
    QImage m_thumbActive;  // drawn through the normal thumb's mask
};
