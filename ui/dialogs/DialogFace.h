#pragma once
// The face the about box and the message box share: white, a grey title
// band, a separator and a 3-pixel black frame.
#include <QPainter>
#include <QRect>

namespace lumivo {

// bandRight: right edge of the title band; separatorEnd: the separator's end (exclusive).
void DrawDialogFace(QPainter& p, const QRect& client, int bandRight, int separatorEnd);

}  // namespace lumivo
