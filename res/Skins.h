#pragma once
// The skin images compiled into the program, looked up by resource id.
#include <QString>

#include "platform/WinTypes.h"

namespace lumivo {

// Registers the compiled-in images; safe to call any number of times.
void InitSkinResources();

// Resource paths of a PNG image and of a bitmap with the given id.
QString PngResourcePath(UINT id);
QString BitmapResourcePath(UINT id);

}  // namespace lumivo
