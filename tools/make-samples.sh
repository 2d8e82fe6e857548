#!/usr/bin/env bash
# Makes the two demo card folders under samples/ from streams encoded here by
# the ffmpeg command-line tool (native Motion-JPEG, libx264, mu-law, G.726)
# and wrapped into card folders by the test suite's card builder. Run by hand
# when the samples must change, and commit the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-"$root/build"}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff=(ffmpeg -hide_banner -loglevel error -y)

# One minute of picture and sound per card (four 15-second recordings).
"${ff[@]}" -f lavfi -i "testsrc2=size=352x240:rate=5:duration=60" -c:v mjpeg -q:v 10 -pix_fmt yuvj420p \
  -f mjpeg "$tmp/card1.mjpeg"
"${ff[@]}" -f lavfi -i "testsrc=size=352x240:rate=10:duration=60" -c:v libx264 -preset veryfast -tune zerolatency \
  -bf 0 -pix_fmt yuv420p -x264-params aud=1:keyint=10:min-keyint=10:scenecut=0 -crf 30 -f h264 "$tmp/card2.h264"
"${ff[@]}" -f lavfi -i "aevalsrc=0.3*sin(2*PI*(330+110*sin(2*PI*t/4))*t):s=8000:d=60" -ac 1 -ar 8000 \
  -c:a pcm_mulaw -f mulaw "$tmp/card1.ulaw"
"${ff[@]}" -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*t/2)):s=8000:d=60" -ac 1 -ar 8000 \
  -c:a g726 -b:a 32000 -f g726 "$tmp/card2.g726"

cmake --build "$build" --target make_samples >/dev/null
"$build/tests/make_samples" "$tmp" "$root/samples"
du -sh "$root/samples"/*
