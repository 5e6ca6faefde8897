#!/usr/bin/env bash
# lptsay on the virtual clock against libsoxr alone on the same samples: the release lptsay
# speaks SECONDS (default 240) of a play-list of clips of 5000 played samples (the timer at
# 1193180 / 108 per second) into a WAV file and without a sink, and bench/soxr_alone resamples
# the very samples lptsay puts on the line-out with its settings. The runs alternate, ROUNDS
# (default 5) of each; medians of the whole processes' wall times.
#   bench/lptsay_soxr_bench.sh [SECONDS]
# SPEED_BUILD: the build directory (default build/speed-rel); SPEED_CMAKE_ARGS: more
# configure arguments; LPTSAY_OLD: another lptsay binary timed beside it (both sinks).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SPEED_BUILD:-$root/build/speed-rel}
rounds=${ROUNDS:-5}
seconds=${1:-240}

read -r -a extra <<<"${SPEED_CMAKE_ARGS:-}"
cd "$root"
cmake --preset release -B "$build" -DCLIPVOICE_BENCH=ON -DCLIPVOICE_TESTS=OFF "${extra[@]}" >/dev/null
cmake --build "$build" --target lptsay soxr_alone -j"${JOBS:-6}" >/dev/null
lptsay=$build/bin/lptsay
soxr=$build/bin/soxr_alone

# shellcheck source=bench/lptsay_clips.sh
. "$root/bench/lptsay_clips.sh"

clips=$(awk -v s="$seconds" 'BEGIN { n = s * 1193180 / 108 / 5000; print (n == int(n) ? n : int(n) + 1) }')
real=$(awk -v n="$clips" 'BEGIN { printf "%.2f", n * 5000 * 108 / 1193180 }')
playlist() {
  {
    echo 'C:\TONES'
    for i in $(seq 0 $(($1 - 1))); do printf 'c%02d 0 0\n' $((i % 100)); done
  } >"$work/qdxtemp.tmp"
}

# The samples of one clip as the line-out gets them: the data-port writes of a traced run
# (one per timer tick). All clips are alike, and the chunks at one rate are one run.
playlist 1
(cd "$work" && CLIPVOICE_AUDIO=none CLIPVOICE_TRACE=$work/trace "$lptsay" SAY)
perl -ne 'print chr hex $1 if /^out 0378 ([0-9a-f]{2})$/' "$work/trace" >"$work/chunk"
[ "$(stat -c %s "$work/chunk")" -eq 5000 ] || { echo "expected 5000 samples a clip" >&2; exit 1; }
rm -f "$work/trace"

wall() {  # prints the wall time of "$@" in seconds
  local t0=$EPOCHREALTIME
  "$@"
  awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

old=${LPTSAY_OLD:-}
: >"$work/t.soxr"; : >"$work/t.wav"; : >"$work/t.none"; : >"$work/t.oldwav"; : >"$work/t.oldnone"
for _ in $(seq "$rounds"); do
  wall "$soxr" "$work/chunk" "$clips" "$work/soxr.raw" 2>/dev/null >>"$work/t.soxr"
  playlist "$clips"
  (cd "$work" && CLIPVOICE_AUDIO=wav:$work/out.wav wall "$lptsay" SAY) >>"$work/t.wav"
  playlist "$clips"
  (cd "$work" && CLIPVOICE_AUDIO=none wall "$lptsay" SAY) >>"$work/t.none"
  if [ -n "$old" ]; then
    playlist "$clips"
    (cd "$work" && CLIPVOICE_AUDIO=wav:$work/old.wav wall "$old" SAY) >>"$work/t.oldwav"
    playlist "$clips"
    (cd "$work" && CLIPVOICE_AUDIO=none wall "$old" SAY) >>"$work/t.oldnone"
  fi
done

# Like with like: libsoxr alone made the very frames of lptsay's WAV file.
size=$(stat -c %s "$work/soxr.raw")
if ! tail -c "$size" "$work/out.wav" | cmp -s - "$work/soxr.raw" ||
   [ $(($(stat -c %s "$work/out.wav") - size)) -ne 44 ]; then
  echo "libsoxr alone and lptsay's WAV file differ: not the same samples or settings" >&2
  exit 1
fi

if [ -n "$old" ] && ! cmp -s "$work/old.wav" "$work/out.wav"; then
  echo "LPTSAY_OLD's WAV file differs from lptsay's" >&2
  exit 1
fi

s=$(median <"$work/t.soxr"); w=$(median <"$work/t.wav"); n=$(median <"$work/t.none")
echo "sound: $real s ($clips clips); medians of $rounds runs each, whole processes"
awk -v r="$real" -v s="$s" -v w="$w" -v n="$n" 'BEGIN {
  printf "%-16s %9s %11s %10s\n", "run", "wall s", "x real time", "x soxr"
  printf "%-16s %9.3f %10.0fx %10.2f\n", "libsoxr alone", s, r / s, 1
  printf "%-16s %9.3f %10.0fx %10.2f   goal <= 1.3\n", "lptsay into WAV", w, r / w, w / s
  printf "%-16s %9.3f %10.0fx %10.2f   goal >= 5000x\n", "lptsay, no sink", n, r / n, n / s
}'
if [ -n "$old" ]; then
  ow=$(median <"$work/t.oldwav"); on=$(median <"$work/t.oldnone")
  awk -v r="$real" -v s="$s" -v w="$ow" -v n="$on" 'BEGIN {
    printf "%-16s %9.3f %10.0fx %10.2f\n", "old, into WAV", w, r / w, w / s
    printf "%-16s %9.3f %10.0fx %10.2f\n", "old, no sink", n, r / n, n / s
  }'
fi
