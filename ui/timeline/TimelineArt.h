#pragma once
// The timeline's and the range bar's own pictures: the play head's line and
// knob and the range bar's thumbs. Key-colour (magenta) pixels come out
// transparent.
#include <QImage>

#include "platform/WinTypes.h"

namespace lumivo {

constexpr UINT kBmpTrackThumbs = 165;  // 28 x 14: normal, hover, pressed, disabled thumbs
constexpr UINT kBmpHeadLine = 166;     // 3 x 29
constexpr UINT kBmpHeadKnob = 167;     // 27 x 27 area

// The skin bitmap with that id when the program carries one, else the
// picture painted here at the same size.
QImage LoadTimelineBitmap(UINT id);

}  // namespace lumivo
