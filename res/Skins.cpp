#include "res/Skins.h"

#include <QtGlobal>
#include <mutex>

// Outside any namespace, as the resource macro requires.
static void InitSkinsQrc() {
    Q_INIT_RESOURCE(skins);
}

namespace lumivo {

void InitSkinResources() {
    // The images live in a static library, whose registration the linker
    // would drop unless something refers to it.
    static std::once_flag once;
    std::call_once(once, InitSkinsQrc);
}

QString PngResourcePath(UINT id) {
    return QStringLiteral(":/png/%1").arg(id);
}

QString BitmapResourcePath(UINT id) {
    return QStringLiteral(":/bmp/%1").arg(id);
}

}  // namespace lumivo
