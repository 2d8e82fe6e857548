#include "ui/controls/PathBackground.h"

#include <QPainter>

#include "ui/controls/SkinDraw.h"

namespace {
constexpr COLORREF kWhite = 0xFFFFFF;
}

CPathBackground::CPathBackground(QWidget* parent) : QWidget(parent) {}

CPathBackground::~CPathBackground() = default;

void CPathBackground::SetPathText(const QString& text) {
    m_strPath = text;
    update();
}

void CPathBackground::DrawItem(QPainter& p, const QRect& rect) const {
    // The bar always covers x 0 to 232 and y 0 to 23, whatever the control's size.
    const QImage edge = lumivo::LoadSkinBitmap(IDB_EDGE);
    const QImage bar = lumivo::LoadSkinBitmap(IDB_BAR);
    lumivo::TransparentBlt(p, QRect(0, 0, 1, 23), edge, QRect(0, 0, 1, 23), kWhite);
    lumivo::TransparentBlt(p, QRect(1, 0, 231, 23), bar, QRect(0, 0, 1, 23), kWhite);
    p.setPen(lumivo::ColorFromRef(kWhite));
    // Top-left, wrapped at word breaks; a word too long is cut at the edge.
    const QRect text = rect.adjusted(5, 5, 0, 0);
    lumivo::DrawWordBreakText(p, text, m_strPath);
}

void CPathBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    DrawItem(p, rect());
}
