#pragma once
// What the program's white dialogs share: the face (white, a grey title band,
// a separator, a 3-pixel black frame) and dragging by the title band.
#include <QPainter>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

namespace lumivo {

struct DialogFace {
    int bandRight;     // the title band runs from (3, 3) to (bandRight, bandBottom)
    int bandBottom;
    int separatorY;    // a 1-pixel line from x 3 to separatorEnd (exclusive)
    int separatorEnd;
};

void DrawDialogFace(QPainter& p, const QRect& client, const DialogFace& face);

// Moves a window while the left button, pressed in its top `band` pixels, is down.
class CaptionDrag {
public:
    explicit CaptionDrag(int band) : m_nBand(band) {}
    // Each returns true when it used the event.
    bool Press(QWidget* window, QMouseEvent* event);
    bool Move(QWidget* window, QMouseEvent* event);
    bool Release(QMouseEvent* event);

private:
    int m_nBand;
    bool m_bDragging = false;
    QPoint m_ptOffset;
};

}  // namespace lumivo
