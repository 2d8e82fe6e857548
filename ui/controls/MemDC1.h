#pragma once
// Off-screen drawing for one paint: draw through the object, and its
// destruction copies the picture to the target in one operation. On a
// printer the drawing goes straight to the target.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <memory>

#include "platform/WinTypes.h"

class CMemDC1 {
public:
    // Covers *pRect, or the target's clip area (its whole device without one).
    // bBg TRUE starts from what the target's device shows (when it can be
    // read back), else from `background`.
    CMemDC1(QPainter* pDC, const QRect* pRect = nullptr, BOOL bBg = FALSE,
            const QColor& background = QColor(Qt::white));
    ~CMemDC1();
    CMemDC1(const CMemDC1&) = delete;
    CMemDC1& operator=(const CMemDC1&) = delete;

    QPainter* operator->() { return m_pPainter; }
    QPainter& painter() { return *m_pPainter; }
    operator QPainter*() { return m_pPainter; }

    BOOL IsOffScreen() const { return m_bMemDC; }
    const QRect& Rect() const { return m_rect; }

private:
    QImage m_bitmap;
    std::unique_ptr<QPainter> m_own;
    QPainter* m_pDC;
    QPainter* m_pPainter;
    QRect m_rect;
    BOOL m_bMemDC;
};
