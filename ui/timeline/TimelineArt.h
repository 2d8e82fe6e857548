#pragma once
// The timeline's and the range bar's skin bitmaps, with their key colour
// (magenta) made transparent.
#include <QImage>

#include "platform/WinTypes.h"
#include "ui/controls/SkinDraw.h"

namespace lumivo {

constexpr UINT kBmpTrackThumbs = 165;  // 28 x 14: normal, hover, pressed, disabled thumbs
constexpr UINT kBmpHeadLine = 166;     // 3 x 29
constexpr UINT kBmpHeadKnob = 167;     // a 27 x 27 area
constexpr COLORREF kSkinKey = 0xFF00FF;

inline QImage LoadTimelineBitmap(UINT id) { return KeyedImage(LoadSkinBitmap(id), kSkinKey); }

}  // namespace lumivo
