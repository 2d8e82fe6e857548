#!/usr/bin/env bash
# Makes the small real streams under tests/data with the ffmpeg command-line
# tool's native encoders (and libx264). Tests never run ffmpeg; run this by
# hand when a fixture must change and commit its output.
set -euo pipefail
out=${1:-"$(cd "$(dirname "$0")/.." && pwd)/tests/data"}
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -y)
src() { echo "testsrc2=size=$1:rate=$2:duration=$3"; }

for size in 176x144 352x240; do
  # Motion-JPEG: concatenated JPEG pictures, one per frame.
  "${ff[@]}" -f lavfi -i "$(src $size 10 1)" -c:v mjpeg -q:v 8 -pix_fmt yuvj420p -f mjpeg "$out/mjpeg_$size.mjpeg"
  # H.264 baseline-like stream, no B-frames, an access unit delimiter per frame, key frame every 5.
  "${ff[@]}" -f lavfi -i "$(src $size 10 2)" -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -g 5 \
    -pix_fmt yuv420p -x264-params aud=1:keyint=5:min-keyint=5:scenecut=0 -crf 32 -f h264 "$out/h264_$size.h264"
  # MPEG-4 Part 2 (simple profile), key frame every 5.
  "${ff[@]}" -f lavfi -i "$(src $size 10 2)" -c:v mpeg4 -bf 0 -g 5 -q:v 8 -f m4v "$out/mpeg4_$size.m4v"
done
# H.264 with B-frames in closed groups of 10, 40 pictures, Main and High:
# two B-frames between references without a pyramid, three with one.
for profile in main high; do
  "${ff[@]}" -f lavfi -i "$(src 352x240 10 4)" -c:v libx264 -preset veryfast -profile:v $profile -bf 2 -g 10 \
    -pix_fmt yuv420p -x264-params aud=1:keyint=10:min-keyint=10:scenecut=0:open-gop=0:b-adapt=0:b-pyramid=0 \
    -crf 40 -f h264 "$out/h264_ibbp_${profile}_352x240.h264"
  "${ff[@]}" -f lavfi -i "$(src 352x240 10 4)" -c:v libx264 -preset veryfast -profile:v $profile -bf 3 -g 10 \
    -pix_fmt yuv420p -x264-params aud=1:keyint=10:min-keyint=10:scenecut=0:open-gop=0:b-adapt=0:b-pyramid=normal \
    -crf 40 -f h264 "$out/h264_pyramid_${profile}_352x240.h264"
done
# Three B-frames with a pyramid in one group of 40 pictures (a file with one
# key frame): reverse play cuts its pictures into several spans.
"${ff[@]}" -f lavfi -i "$(src 352x240 10 4)" -c:v libx264 -preset veryfast -profile:v high -bf 3 -g 40 \
  -pix_fmt yuv420p -x264-params aud=1:keyint=40:min-keyint=40:scenecut=0:open-gop=0:b-adapt=0:b-pyramid=normal \
  -crf 40 -f h264 "$out/h264_pyramid_onegroup_352x240.h264"
# H.264 as other cameras write it, 40 pictures each in groups of 10:
# open groups (key pictures after the first are I pictures that are no IDR,
# followed by a B-picture shown before them that refers to the group before),
# three B-frames with a pyramid;
"${ff[@]}" -f lavfi -i "$(src 352x240 10 4)" -c:v libx264 -preset veryfast -profile:v high -bf 3 -g 10 \
  -pix_fmt yuv420p -x264-params aud=1:keyint=10:min-keyint=10:scenecut=0:open-gop=1:b-adapt=0:b-pyramid=normal \
  -crf 40 -f h264 "$out/h264_opengop_high_352x240.h264"
# interlaced, macroblock-adaptive frame/field, top field first, with a
# picture-timing SEI in every picture;
"${ff[@]}" -f lavfi -i "$(src 352x240 10 4)" -c:v libx264 -preset veryfast -profile:v high -bf 2 -g 10 \
  -pix_fmt yuv420p -flags +ildct+ilme \
  -x264-params aud=1:keyint=10:min-keyint=10:scenecut=0:open-gop=0:b-adapt=0:b-pyramid=0:tff=1:pic-struct=1 \
  -crf 40 -f h264 "$out/h264_mbaff_high_352x240.h264"
# four slices a picture, with an SEI in every picture.
"${ff[@]}" -f lavfi -i "$(src 352x240 10 4)" -c:v libx264 -preset veryfast -profile:v main -bf 2 -g 10 \
  -pix_fmt yuv420p \
  -x264-params aud=1:keyint=10:min-keyint=10:scenecut=0:open-gop=0:b-adapt=0:b-pyramid=0:slices=4:pic-struct=1 \
  -crf 40 -f h264 "$out/h264_slices4_main_352x240.h264"
# Field pictures (PAFF: every frame two fields, each its own coded picture)
# come from the shared field-coded streams, which ffmpeg's encoders do not
# write: copied as they are, when they are there.
fields=${LUMIVO_FIELD_STREAMS:-/work/shared/data/h264-fields}
if [ -d "$fields" ]; then
  cp "$fields/paff_nob.h264" "$out/h264_paff_nob_352x288.h264"
  cp "$fields/paff_b2.h264" "$out/h264_paff_b2_352x288.h264"
  cp "$fields/paff_b2_s4.h264" "$out/h264_paff_b2_s4_352x288.h264"
  cp "$fields/paff_d1_b2.h264" "$out/h264_paff_b2_720x576.h264"
fi
# The picture size changing inside a stream: 20 pictures at 352x240, then 20
# at 176x144, without B-frames (groups of 5) and with two (closed groups of 10).
parts=$(mktemp -d)
for size in 352x240 176x144; do
  "${ff[@]}" -f lavfi -i "$(src $size 10 2)" -c:v libx264 -preset veryfast -tune zerolatency -bf 0 -g 5 \
    -pix_fmt yuv420p -x264-params aud=1:keyint=5:min-keyint=5:scenecut=0 -crf 40 -f h264 "$parts/p_$size.h264"
  "${ff[@]}" -f lavfi -i "$(src $size 10 2)" -c:v libx264 -preset veryfast -profile:v main -bf 2 -g 10 \
    -pix_fmt yuv420p -x264-params aud=1:keyint=10:min-keyint=10:scenecut=0:open-gop=0:b-adapt=0:b-pyramid=0 \
    -crf 40 -f h264 "$parts/b_$size.h264"
done
cat "$parts/p_352x240.h264" "$parts/p_176x144.h264" >"$out/h264_sizes_352x240_176x144.h264"
cat "$parts/b_352x240.h264" "$parts/b_176x144.h264" >"$out/h264_sizes_ibbp_352x240_176x144.h264"
rm -r "$parts"
# MPEG-4 with quarter-pel and B-VOPs for the decoder's harder paths.
"${ff[@]}" -f lavfi -i "$(src 176x144 10 2)" -c:v mpeg4 -bf 2 -g 10 -q:v 6 -flags +qpel+mv4 -f m4v "$out/mpeg4_qpel_bvop_176x144.m4v"
# MPEG-4 short video header (H.263 baseline) at QCIF.
"${ff[@]}" -f lavfi -i "$(src 176x144 10 2)" -c:v h263 -g 5 -q:v 8 -f h263 "$out/h263_176x144.h263"
# Odd picture size for converters and edge handling.
"${ff[@]}" -f lavfi -i "$(src 170x98 10 1)" -c:v mjpeg -q:v 8 -pix_fmt yuvj420p -f mjpeg "$out/mjpeg_170x98.mjpeg"
# Two Motion-JPEG pictures at the cameras' full PAL size.
"${ff[@]}" -f lavfi -i "$(src 720x576 10 0.2)" -c:v mjpeg -q:v 16 -pix_fmt yuvj420p -f mjpeg "$out/mjpeg_720x576.mjpeg"

# Audio: 8 kHz mono, two seconds: a tone and a sweep.
asrc="aevalsrc=0.4*sin(2*PI*(300+200*t)*t):s=8000:d=2"
"${ff[@]}" -f lavfi -i "$asrc" -ac 1 -ar 8000 -c:a pcm_mulaw -f mulaw "$out/audio_8k.ulaw"
"${ff[@]}" -f lavfi -i "$asrc" -ac 1 -ar 8000 -c:a pcm_s16le -f s16le "$out/audio_8k.s16"
for rate in 16000 24000 32000 40000; do
  "${ff[@]}" -f lavfi -i "$asrc" -ac 1 -ar 8000 -c:a g726 -b:a $rate -f g726 "$out/audio_8k_g726_$((rate / 1000))k.g726"
  "${ff[@]}" -f lavfi -i "$asrc" -ac 1 -ar 8000 -c:a g726le -b:a $rate -f g726le "$out/audio_8k_g726le_$((rate / 1000))k.g726"
done
"${ff[@]}" -f lavfi -i "$asrc" -ac 1 -ar 8000 -c:a adpcm_ima_wav -f wav "$out/audio_8k_ima.wav"

ls -l "$out"

# MPEG-4 Part 2 and H.263 intra-only streams for the decoder's reference check:
# several quantisers and sizes, video packets, data partitioning, AC
# prediction, MPEG quantisation.
i1=(-threads 1 -flags +bitexact -g 1 -bf 0)
"${ff[@]}" -f lavfi -i "$(src 176x144 10 0.3)" -c:v mpeg4 "${i1[@]}" -q:v 2 -f m4v "$out/mpeg4_intra_q2_176x144.m4v"
"${ff[@]}" -f lavfi -i "$(src 176x144 10 0.3)" -c:v mpeg4 "${i1[@]}" -q:v 31 -f m4v "$out/mpeg4_intra_q31_176x144.m4v"
"${ff[@]}" -f lavfi -i "$(src 720x576 10 0.2)" -c:v mpeg4 "${i1[@]}" -q:v 10 -f m4v "$out/mpeg4_intra_720x576.m4v"
"${ff[@]}" -f lavfi -i "$(src 170x98 10 0.3)" -c:v mpeg4 "${i1[@]}" -q:v 5 -f m4v "$out/mpeg4_intra_170x98.m4v"
"${ff[@]}" -f lavfi -i "$(src 176x144 10 0.3)" -c:v mpeg4 "${i1[@]}" -q:v 6 -ps 300 -f m4v "$out/mpeg4_intra_packets_176x144.m4v"
"${ff[@]}" -f lavfi -i "$(src 176x144 10 0.3)" -c:v mpeg4 "${i1[@]}" -q:v 6 -ps 300 -data_partitioning 1 -f m4v "$out/mpeg4_intra_dp_176x144.m4v"
"${ff[@]}" -f lavfi -i "$(src 176x144 10 0.3)" -c:v mpeg4 -threads 1 -flags +bitexact+aic -g 1 -bf 0 -q:v 4 -f m4v "$out/mpeg4_intra_aic_176x144.m4v"
"${ff[@]}" -f lavfi -i "$(src 176x144 10 0.3)" -c:v mpeg4 "${i1[@]}" -q:v 3 -mpeg_quant 1 -f m4v "$out/mpeg4_intra_mpegq_176x144.m4v"
"${ff[@]}" -f lavfi -i "$(src 352x288 10 0.3)" -c:v h263 "${i1[@]}" -q:v 5 -ps 500 -f h263 "$out/h263_intra_352x288.h263"
# Odd picture size: the chroma planes are rounded up (50x38 for 99x75).
# testsrc2 only makes even sizes; scaling gives the odd one.
"${ff[@]}" -f lavfi -i "$(src 100x76 10 0.3)" -vf scale=99:75 -c:v mpeg4 "${i1[@]}" -q:v 4 -f m4v "$out/mpeg4_intra_99x75.m4v"

# Predicted pictures for the reference check: one stream per tool.
p1=(-threads 1 -flags +bitexact -bf 0)
moving="testsrc2=size=176x144:rate=10:duration=1.2"
fast="testsrc2=size=176x144:rate=10:duration=1.2,scroll=h=0.045:v=-0.03"
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 "${p1[@]}" -g 12 -q:v 5 -f m4v "$out/mpeg4_p_176x144.m4v"
"${ff[@]}" -f lavfi -i "$(src 100x76 10 1.2)" -vf scale=99:75 -c:v mpeg4 "${p1[@]}" -g 12 -q:v 4 -f m4v "$out/mpeg4_p_99x75.m4v"
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 -threads 1 -flags +bitexact+mv4 -bf 0 -g 12 -q:v 5 -f m4v "$out/mpeg4_p_mv4_176x144.m4v"
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 -threads 1 -flags +bitexact+qpel -bf 0 -g 12 -q:v 5 -f m4v "$out/mpeg4_p_qpel_176x144.m4v"
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 -threads 1 -flags +bitexact+mv4+qpel -bf 0 -g 12 -q:v 5 -f m4v "$out/mpeg4_p_mv4qpel_176x144.m4v"
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 -threads 1 -flags +bitexact+aic -bf 0 -g 12 -b:v 150k -lumi_mask 0.3 -p_mask 0.3 \
  -f m4v "$out/mpeg4_p_aic_dquant_176x144.m4v"
"${ff[@]}" -f lavfi -i "$fast" -c:v mpeg4 -threads 1 -flags +bitexact+mv4 -bf 0 -g 12 -q:v 5 -f m4v "$out/mpeg4_p_edges_176x144.m4v"
"${ff[@]}" -f lavfi -i "$fast" -c:v mpeg4 -threads 1 -flags +bitexact+mv4+qpel -bf 0 -g 12 -q:v 5 -f m4v "$out/mpeg4_p_edges_qpel_176x144.m4v"
m8=$(printf '8,%.0s' $(seq 63))8
m9=$(for i in $(seq 0 63); do printf '%d,' $((16 + (i % 8) + (i / 8) * 2)); done); m9=${m9%,}
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 "${p1[@]}" -g 12 -q:v 4 -mpeg_quant 1 -intra_matrix "$m8" -inter_matrix "$m9" \
  -f m4v "$out/mpeg4_p_mpegq_176x144.m4v"
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 -threads 1 -flags +bitexact+mv4 -bf 0 -g 12 -q:v 5 -ps 300 -f m4v "$out/mpeg4_p_packets_176x144.m4v"
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 -threads 1 -flags +bitexact+mv4 -bf 0 -g 12 -q:v 5 -ps 300 -data_partitioning 1 \
  -f m4v "$out/mpeg4_p_dp_176x144.m4v"
# Smaller packets: data-partitioned P-VOPs of two packets each.
"${ff[@]}" -f lavfi -i "$(src 176x144 10 0.3)" -c:v mpeg4 -threads 1 -flags +bitexact+mv4 -bf 0 -g 12 -q:v 5 -ps 100 \
  -data_partitioning 1 -f m4v "$out/mpeg4_p_dp_packets_176x144.m4v"
"${ff[@]}" -f lavfi -i "$moving,tinterlace=mode=interleave_top,scale=176x144" -c:v mpeg4 -threads 1 \
  -flags +bitexact+ildct+ilme -alternate_scan 1 -bf 0 -g 12 -q:v 5 -f m4v "$out/mpeg4_p_interlaced_176x144.m4v"
for f in sqcif:128x96 qcif:176x144 cif:352x288 4cif:704x576; do
  n=${f%%:*}; s=${f##*:}; d=0.8; [ "$n" = 4cif ] && d=0.4
  "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=10:duration=$d" -c:v h263 "${p1[@]}" -g 12 -q:v 8 -f h263 "$out/h263_p_$n.h263"
  "${ff[@]}" -f lavfi -i "testsrc2=size=$s:rate=10:duration=$d" -c:v h263 "${p1[@]}" -g 12 -q:v 8 -ps 200 -f h263 "$out/h263_p_gob_$n.h263"
done

# More predicted pictures for the second decoder's reference check: four
# vectors with AC prediction at a size that is not a multiple of 16, full D1,
# B-VOPs, and scrolling pictures whose vectors reach across the right and
# bottom edges of a size that is not a multiple of 16.
"${ff[@]}" -f lavfi -i "$(src 170x98 10 0.6)" -c:v mpeg4 "${p1[@]}" -g 6 -q:v 5 -flags +bitexact+mv4+aic -f m4v "$out/mpeg4_p_mv4_aic_170x98.m4v"
"${ff[@]}" -f lavfi -i "$(src 720x576 10 0.3)" -c:v mpeg4 "${p1[@]}" -g 3 -q:v 20 -flags +bitexact+mv4 -f m4v "$out/mpeg4_p_720x576.m4v"
# Forty pictures, one vector per macroblock, whose P-VOPs end now and then
# with an inter macroblock of nothing coded filling its last byte (011111).
"${ff[@]}" -f lavfi -i "mandelbrot=size=352x288:rate=10,trim=duration=4" -c:v mpeg4 "${p1[@]}" -g 100 -q:v 31 \
  -f m4v "$out/mpeg4_p_352x288.m4v"
"${ff[@]}" -f lavfi -i "$(src 176x144 10 0.6)" -c:v mpeg4 -threads 1 -flags +bitexact -bf 1 -g 6 -q:v 5 -f m4v "$out/mpeg4_bvop_176x144.m4v"
"${ff[@]}" -f lavfi -i "testsrc2=size=170x98:rate=10:duration=0.6,scroll=horizontal=0.03:vertical=0.02" -c:v mpeg4 "${p1[@]}" -g 10 -q:v 8 -flags +bitexact+mv4 -f m4v "$out/mpeg4_p_scroll_170x98.m4v"
"${ff[@]}" -f lavfi -i "testsrc2=size=170x98:rate=10:duration=0.6,scroll=horizontal=-0.03:vertical=-0.02" -c:v mpeg4 "${p1[@]}" -g 10 -q:v 8 -f m4v "$out/mpeg4_p_scroll_back_170x98.m4v"

# Bidirectional pictures for the reference check: two B-VOPs between
# references, one stream per tool (closed GOPs; four vectors with vectors
# across the edges; quarter samples; interlaced with field prediction, field
# DCT and either field first; video packets with quantiser changes).
b2=(-threads 1 -bf 2 -g 12 -q:v 5)
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 "${b2[@]}" -flags +bitexact+cgop -sc_threshold 1000000000 -f m4v "$out/mpeg4_b_cgop_176x144.m4v"
"${ff[@]}" -f lavfi -i "$fast" -c:v mpeg4 "${b2[@]}" -flags +bitexact+mv4 -f m4v "$out/mpeg4_b_mv4_176x144.m4v"
"${ff[@]}" -f lavfi -i "$fast" -c:v mpeg4 "${b2[@]}" -flags +bitexact+mv4+qpel -f m4v "$out/mpeg4_b_qpel_176x144.m4v"
for top in 0 1; do
  "${ff[@]}" -f lavfi -i "$moving,tinterlace=mode=interleave_top,scale=176x144" -top $top -c:v mpeg4 "${b2[@]}" \
    -flags +bitexact+ildct+ilme -alternate_scan 1 -f m4v "$out/mpeg4_b_interlaced_top${top}_176x144.m4v"
done
# Interlaced with quarter samples: the reference decoder filters a 16x8 field
# block as two 8x8 blocks (shown by its own test).
"${ff[@]}" -f lavfi -i "$moving,tinterlace=mode=interleave_top,scale=176x144" -c:v mpeg4 "${b2[@]}" \
  -flags +bitexact+ildct+ilme+qpel+mv4 -f m4v "$out/mpeg4_b_interlaced_qpel_176x144.m4v"
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 -threads 1 -bf 2 -g 12 -flags +bitexact -b:v 100k -mbd rd -trellis 1 \
  -mpv_flags +qp_rd -lumi_mask 0.5 -ps 300 -f m4v "$out/mpeg4_b_packets_176x144.m4v"
# The same with four vectors: packets that start with a four-vector
# macroblock, after which the reference decoder forgets a vector of the
# macroblock before them (shown by its own test).
"${ff[@]}" -f lavfi -i "$moving" -c:v mpeg4 -threads 1 -bf 2 -g 12 -flags +bitexact+mv4 -b:v 150k -lumi_mask 0.3 -p_mask 0.3 \
  -ps 300 -f m4v "$out/mpeg4_b_mv4_packets_176x144.m4v"

# Four vectors on the last macroblock row: a picture scrolling up, so that
# bottom-row blocks point well into the border below (100 pictures, one
# I-VOP; at 352x288 the lower half of a larger picture, at 720x576 blurred
# to keep the stream small).
bottom="testsrc2=size=704x576:rate=25:duration=4,scroll=vertical=-0.004:horizontal=0.003,crop=352:288:176:288"
"${ff[@]}" -f lavfi -i "$bottom" -c:v mpeg4 "${p1[@]}" -g 100 -q:v 20 -flags +bitexact+mv4 -f m4v "$out/mpeg4_p_mv4_bottom_352x288.m4v"
bottom720="testsrc2=size=720x576:rate=25:duration=4,scroll=vertical=-0.004:horizontal=0.003,gblur=sigma=8"
"${ff[@]}" -f lavfi -i "$bottom720" -c:v mpeg4 "${p1[@]}" -g 100 -q:v 31 -flags +bitexact+mv4 -f m4v "$out/mpeg4_p_mv4_bottom_720x576.m4v"

# Seeds of the Penta fuzz target: a control byte, the post-filter level, the
# width and height less 16 (16 bits each, big-endian), then the first
# pictures of a stream above.
seeds=$(cd "$(dirname "$0")/.." && pwd)/fuzz/seeds/penta_fuzz
mkdir -p "$seeds"
pseed() {  # name control level width height
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x\\x%02x' "$2" "$3" $((($4 - 16) >> 8)) $((($4 - 16) & 255)) \
    $((($5 - 16) >> 8)) $((($5 - 16) & 255)))" >"$seeds/$1"
  head -c 12000 "$out/$1.m4v" >>"$seeds/$1"
}
pseed mpeg4_p_mpegq_176x144 0 0 176 144
pseed mpeg4_bvop_176x144 2 30 176 144
pseed mpeg4_p_interlaced_176x144 7 0 176 144
pseed mpeg4_p_mv4_aic_170x98 4 60 170 98
