#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each (or the ones named)
# for a bounded time. Usage: tools/run-fuzz.sh [-t SECONDS] [target...]
# Crashes land in fuzz/out/<target>/; turn each into a regression test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=60
if [ "${1:-}" = "-t" ]; then secs=$2; shift 2; fi
build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIVO_FUZZ=ON -DLUMIVO_TESTS=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$root"/fuzz/*_fuzz.cpp; do [ -e "$f" ] && targets+=("$(basename "$f" .cpp)"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  corpus=$root/fuzz/corpus-$t
  out=$root/fuzz/out/$t
  mkdir -p "$corpus" "$out"
  seeds=()
  [ -d "$root/fuzz/seeds/$t" ] && seeds+=("$root/fuzz/seeds/$t")
  echo "== $t for ${secs}s"
  "$build/fuzz/$t" -max_total_time="$secs" -artifact_prefix="$out/" -print_final_stats=1 \
    "$corpus" "${seeds[@]}" 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Done' || true
done
