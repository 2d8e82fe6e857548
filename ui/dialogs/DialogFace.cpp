/*
 * Paints the shared white dialog face and moves frameless dialogs by their title band. Each dialog
 * keeps one CaptionDrag, forwards its press, move and release events to it, and passes an event on
 * to QDialog when the call returns false.
 */
#include "ui/dialogs/DialogFace.h"

#include <QMouseEvent>
#include <QWidget>

#include "ui/controls/SkinDraw.h"

namespace lumivo {

void DrawDialogFace(QPainter& p, const QRect& client, const DialogFace& face) {
    p.fillRect(client, ColorFromRef(0xFFFFFF));
    p.fillRect(QRect(QPoint(3, 3), QPoint(face.bandRight - 1, face.bandBottom - 1)), ColorFromRef(0xD8D8D8));
    p.fillRect(QRect(3, face.separatorY, face.separatorEnd - 3, 1), ColorFromRef(0xC9C9C9));
    // The frame: a 3-pixel pen along lines 1 pixel inside the top and left
    // edges and 2 pixels inside the right and bottom ones.
    const int w = client.width();
    const int h = client.height();
    // The frame is filled last, so it covers any part of the band or separator that reaches into
    // the outer 3 pixels.
    p.fillRect(QRect(0, 0, w, 3), Qt::black);
    p.fillRect(QRect(w - 3, 0, 3, h), Qt::black);
    p.fillRect(QRect(0, h - 3, w, 3), Qt::black);
    p.fillRect(QRect(0, 0, 3, h), Qt::black);
}

bool CaptionDrag::Press(QWidget* window, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || event->position().y() >= double(m_nBand))
        return false;
    m_bDragging = true;
    // The offset is where the cursor sits within the window. A press at global (130, 60) on a
    // window at (100, 50) gives (30, 10), and a move to (200, 90) then puts the window at (170,
    // 80).
    m_ptOffset = event->globalPosition().toPoint() - window->pos();
    event->accept();
    return true;
}

bool CaptionDrag::Move(QWidget* window, QMouseEvent* event) {
    if (!m_bDragging)
        return false;
    window->move(event->globalPosition().toPoint() - m_ptOffset);
    event->accept();
    return true;
}

bool CaptionDrag::Release(QMouseEvent* event) {
    // Only a left-button release ends a drag, while every move during a drag is taken whichever
    // button is held.
    if (!m_bDragging || event->button() != Qt::LeftButton)
        return false;
    m_bDragging = false;
    event->accept();
    return true;
}

}  // namespace lumivo
