#!/usr/bin/env bash
# Installs what is missing, builds, and then either starts the player
# ("run"), runs every test in a normal and a sanitizer build ("test"), or
# runs every test in a ThreadSanitizer build ("tsan", in build-tsan; the
# suppressions of the uninstrumented libraries are in tests/tsan.supp).
set -euo pipefail
mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(build-essential cmake ninja-build pkg-config git
  qt6-base-dev libsdl2-dev libavcodec-dev libavutil-dev libswscale-dev libjpeg62-turbo-dev libsqlite3-dev
  libgtest-dev libgmock-dev fonts-nanum libxcb1-dev xvfb xauth xdotool x11-apps openbox)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# Tests labelled xdisplay (tests/*/xdisplay_*_test.cpp) need a real X server:
# they run on Qt's xcb platform under Xvfb, once at 24-bit and once at 16-bit
# depth; every other test runs on the offscreen platform.
xdisplay_tests() {  # xdisplay_tests BUILD_DIR [ctest options...]
  local dir=$1; shift
  local depth
  for depth in 24 16; do
    echo "== tests on an X server of depth $depth"
    QT_QPA_PLATFORM=xcb LUMIVO_XDISPLAY_DEPTH=$depth \
      xvfb-run -a -s "-screen 0 1280x1024x$depth -nolisten tcp" \
      ctest --test-dir "$dir" -L xdisplay --output-on-failure "$@"
  done
}

case "$mode" in
  run)
    build "$root/build" -DLUMIVO_TESTS=OFF
    exec "$root/build/app/lumivo"
    ;;
  test)
    export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
    build "$root/build" -DLUMIVO_TESTS=ON
    ctest --test-dir "$root/build" -j "$jobs" -LE xdisplay --output-on-failure --timeout 300
    xdisplay_tests "$root/build" --timeout 300
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    build "$root/build-asan" -DLUMIVO_TESTS=ON -DLUMIVO_SANITIZE=ON
    ctest --test-dir "$root/build-asan" -j "$jobs" -LE xdisplay --output-on-failure --timeout 600
    xdisplay_tests "$root/build-asan" --timeout 600
    ;;
  tsan)
    export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
    # The tests carry the same options; this covers what runs outside ctest.
    export TSAN_OPTIONS=suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0
    build "$root/build-tsan" -DLUMIVO_TESTS=ON -DLUMIVO_TSAN=ON
    ctest --test-dir "$root/build-tsan" -j "$jobs" -LE xdisplay --output-on-failure
    xdisplay_tests "$root/build-tsan"
    ;;
  *)
    echo "usage: $0 run|test|tsan" >&2
    exit 2
    ;;
esac
