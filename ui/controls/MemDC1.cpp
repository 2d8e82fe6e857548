/*
 * Sends one paint into an off-screen image that covers a chosen rectangle, and the destructor
 * draws that image onto the target painter at the rectangle's top-left. A printer target or an
 * empty rectangle skips the image, and callers then draw straight to the target through the same
 * accessors. The inner painter is translated, so callers use the target's coordinates either way.
 */
#include "ui/controls/MemDC1.h"

#include <QPaintDevice>

namespace {

bool IsPrinting(const QPainter* p) {
    const QPaintDevice* device = p->device();
    return device != nullptr && device->devType() == QInternal::Printer;
}

}  // namespace

CMemDC1::CMemDC1(QPainter* pDC, const QRect* pRect, BOOL bBg, const QColor& background)
    : m_pDC(pDC), m_pPainter(pDC), m_bMemDC(!IsPrinting(pDC)) {
    if (pRect != nullptr) {
        m_rect = *pRect;
    } else if (pDC->hasClipping()) {
        m_rect = pDC->clipBoundingRect().toAlignedRect();
    } else if (pDC->device() != nullptr) {
        m_rect = QRect(0, 0, pDC->device()->width(), pDC->device()->height());
    }
    if (!m_bMemDC || m_rect.isEmpty()) {
        // Printing (or nothing to cover): draw straight to the target.
        m_bMemDC = FALSE;
        return;
    }
    // The image is sized in device pixels; a 100x40 area at ratio 2 gets a 200x80 image.
    const qreal dpr = pDC->device() != nullptr ? pDC->device()->devicePixelRatioF() : 1.0;
    m_bitmap = QImage((QSizeF(m_rect.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    m_bitmap.setDevicePixelRatio(dpr);
    // Reading back what is shown works only when the target paints into a QImage; any other device
    // starts from `background`.
    const auto* shown = dynamic_cast<const QImage*>(pDC->device());
    if (bBg && shown != nullptr) {
        m_bitmap.fill(Qt::transparent);
        QPainter copy(&m_bitmap);
        copy.setCompositionMode(QPainter::CompositionMode_Source);
        copy.drawImage(QPoint(0, 0), *shown, QRectF(QPointF(m_rect.topLeft()) * dpr, QSizeF(m_rect.size()) * dpr).toRect());
    } else {
        m_bitmap.fill(background);
    }
    m_own = std::make_unique<QPainter>(&m_bitmap);
    // The same logical coordinates as on the target.
    m_own->translate(-m_rect.topLeft());
    m_own->setFont(pDC->font());
    m_own->setPen(pDC->pen());
    m_pPainter = m_own.get();
}

CMemDC1::~CMemDC1() {
    if (!m_bMemDC)
        return;  // nothing of the target belongs to us
    // The image's painter must end before the image is drawn onto the target.
    m_own->end();
    m_own.reset();
    m_pDC->drawImage(m_rect.topLeft(), m_bitmap);
}
