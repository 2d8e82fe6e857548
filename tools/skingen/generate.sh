#!/bin/sh
# Rebuilds the skin images under res/skins and the resource list res/skins.qrc.
#   tools/skingen/generate.sh [--preview FILE] [--sheet FILE]
# --preview also writes an enlarged picture of the panel with every state,
# --sheet one of every other bitmap.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-skingen"
cmake -S "$root/tools/skingen" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/skingen" "$root/res" "$@"
