#pragma once
// Small drawing helpers shared by the skinned controls: skin bitmaps by
// resource id, COLORREF colours, key-colour transparency.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "platform/WinTypes.h"

class QWidget;

namespace lumivo {

// 0x00BBGGRR as a colour.
inline QColor ColorFromRef(COLORREF c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
inline COLORREF RefFromColor(const QColor& c) {
    return COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
}

// Bitmap resource id as an image; a null image when there is none.
QImage LoadSkinBitmap(UINT id);

// The image with every pixel of the key colour (COLORREF) made transparent.
QImage KeyedImage(const QImage& image, COLORREF key);

// TransparentBlt: the source part stretched to the destination, pixels of
// the key colour left out.
void TransparentBlt(QPainter& p, const QRect& dst, const QImage& src, const QRect& srcRect, COLORREF key);

// A line from a to b with b itself left out, as the window system draws it.
inline void LineTo(QPainter& p, int x0, int y0, int x1, int y1) {
    if (x0 == x1 && y0 == y1)
        return;
    const int dx = (x1 > x0) - (x1 < x0);
    const int dy = (y1 > y0) - (y1 < y0);
    p.drawLine(x0, y0, x1 - dx, y1 - dy);
}

// The control or its parent window is disabled.
bool IsDrawnDisabled(const QWidget* control);

// The picture `index` of a strip of `states` pictures side by side; an
// empty rectangle when the strip is too narrow for them.
QRect StateRect(const QImage& strip, int states, int index);

// DrawText with DT_WORDBREAK from the top left: lines break at blanks and
// line feeds only; a word wider than the rectangle is cut at its edge.
void DrawWordBreakText(QPainter& p, const QRect& rect, const QString& text);

// The user interface's font (where the skins name 굴림체, Gulim, Tahoma or
// Arial): a face that covers Korean and the arrows, `pixels` high.
QFont UiFont(int pixels, int weight = 400);

}  // namespace lumivo
