#!/usr/bin/env bash
# Times the plane pipeline against ImageMagick doing the same work on the same
# card side: colour adjustment, inversion into three 8-bit planes, a
# Floyd-Steinberg black plane and the 180-degree turn. Both run several times,
# alternating, in this one run; prints the ratio of the median times as "N.Nx"
# (how many times faster plane_pipeline is) and fails below 5.0x.
#
#   compare_separation.sh [BIN_DIR] [RUNS]     BIN_DIR holds plane_pipeline
set -euo pipefail
bin=${1:-build/release/bin}
runs=${2:-7}
pipeline="$bin/plane_pipeline"
[ -x "$pipeline" ] || { echo "no $pipeline; build the release tree first" >&2; exit 2; }
# The ImageMagick binary itself, not a wrapper in front of it.
convert=${CONVERT:-$(command -v convert-im6.q16 || command -v convert)}
[ -n "$convert" ] || { echo "ImageMagick's convert is not installed (scripts/install-deps.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/ours" "$work/im"
"$pipeline" --generate "$work/side.ppm"

ours() { "$pipeline" "$work/side.ppm" "$work/ours"; }
theirs() {
  "$convert" "$work/side.ppm" -brightness-contrast 4x4 -gamma 1.2 -rotate 180 \
    \( +clone -colorspace Gray -dither FloydSteinberg -monochrome -negate -write "$work/im/black.pgm" +delete \) \
    -negate -separate "$work/im/plane-%d.pgm"
}
elapsed_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/ours.t"
: >"$work/im.t"
for _ in $(seq "$runs"); do
  elapsed_ns ours >>"$work/ours.t"
  elapsed_ns theirs >>"$work/im.t"
done
ours_ns=$(median <"$work/ours.t")
im_ns=$(median <"$work/im.t")
for f in yellow magenta cyan black; do [ -s "$work/ours/$f.pgm" ] || { echo "plane_pipeline wrote no $f plane" >&2; exit 1; }; done
awk -v a="$im_ns" -v b="$ours_ns" -v n="$runs" \
  'BEGIN { printf "plane_pipeline %.1f ms, convert %.1f ms (medians of %d runs each)\n", b / 1e6, a / 1e6, n }' >&2
awk -v a="$im_ns" -v b="$ours_ns" 'BEGIN { r = a / b; printf "%.1fx\n", r; exit (r >= 5.0 ? 0 : 1) }'
