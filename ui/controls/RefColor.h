#pragma once
// Colours in the user interface are written as COLORREF values 0x00BBGGRR.
#include <QColor>

#include "platform/WinTypes.h"

inline QColor ColorFromRef(COLORREF c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The COLORREF of a Qt colour (alpha dropped).
inline COLORREF RefFromColor(const QColor& c) {
    return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
           (static_cast<COLORREF>(c.blue()) << 16);
}
