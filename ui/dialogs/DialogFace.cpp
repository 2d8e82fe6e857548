#include "ui/dialogs/DialogFace.h"

#include "ui/controls/SkinDraw.h"

namespace lumivo {

void DrawDialogFace(QPainter& p, const QRect& client, int bandRight, int separatorEnd) {
    p.fillRect(client, ColorFromRef(0xFFFFFF));
    p.fillRect(QRect(QPoint(3, 3), QPoint(bandRight - 1, 35)), ColorFromRef(0xD8D8D8));
    p.fillRect(QRect(3, 134, separatorEnd - 3, 1), ColorFromRef(0xC9C9C9));
    // The frame: a 3-pixel pen along lines 1 pixel inside the top and left
    // edges and 2 pixels inside the right and bottom ones.
    const int w = client.width();
    const int h = client.height();
    p.fillRect(QRect(0, 0, w, 3), Qt::black);
    p.fillRect(QRect(w - 3, 0, 3, h), Qt::black);
    p.fillRect(QRect(0, h - 3, w, 3), Qt::black);
    p.fillRect(QRect(0, 0, 3, h), Qt::black);
}

}  // namespace lumivo
