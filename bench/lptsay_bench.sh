#!/usr/bin/env bash
# lptsay on the virtual clock: time and peak memory of the release build speaking a play-list
# of clips of 5000 played samples at 11025 per second, without a sink and into a WAV file,
# against the real time the utterance lasts.
#   bench/lptsay_bench.sh [CLIPS...]      (default: 100 1000)
# LPTSAY_BUILD: the build directory; LPTSAY_CMAKE_ARGS: more configure arguments.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${LPTSAY_BUILD:-$root/build/lpt-rel}
runs=${RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000)

read -r -a extra <<<"${LPTSAY_CMAKE_ARGS:-}"
cmake --preset release -B "$build" -DCLIPVOICE_BENCH=OFF -DCLIPVOICE_TESTS=OFF "${extra[@]}" >/dev/null
cmake --build "$build" --target lptsay -j"${JOBS:-6}" >/dev/null
prog=$build/bin/lptsay

# shellcheck source=bench/lptsay_clips.sh
. "$root/bench/lptsay_clips.sh"

samples_per_clip=5000
# The timer ticks at 1193180 / 108 per second for 11025.
real_seconds() { awk -v n="$1" 'BEGIN { printf "%.2f", n * 5000 * 108 / 1193180 }'; }

bench() {  # clips, sink
  local clips=$1 sink=$2 best="" rss=""
  for _ in $(seq "$runs"); do
    {
      echo 'C:\TONES'
      for i in $(seq 0 $((clips - 1))); do printf 'c%02d 0 0\n' $((i % 100)); done
    } >"$work/qdxtemp.tmp"
    (cd "$work" && CLIPVOICE_AUDIO=$sink /usr/bin/time -f '%e %M' -o "$work/time" "$prog" SAY)
    read -r secs kib <"$work/time"
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$secs
    fi
    rss=$kib
  done
  local real
  real=$(real_seconds "$clips")
  printf '%-6s %-5s %8s s %10s s %8.0fx %8s KiB\n' "$clips" "${sink%%:*}" "$real" "$best" \
    "$(awk -v r="$real" -v b="$best" 'BEGIN { print (b > 0 ? r / b : 0) }')" "$rss"
}

printf '%-6s %-5s %10s %12s %9s %12s\n' clips sink "real time" "run (best)" speed "peak RSS"
for n in "${sizes[@]}"; do
  bench "$n" none
  bench "$n" "wav:$work/out.wav"
done
