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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CLIPVOICE_CLOCK=virtual CLIPVOICE_STATE=$work/.state CLIPVOICE_DRIVE_C=$work
unset CLIPVOICE_TRACE CLIPVOICE_MEMORY CLIPVOICE_KEYS

# 100 clips of 5046 samples at 11025, data a slow sawtooth; "cNN 0 0" plays 5000 of them.
mkdir -p "$work/TONES/YIN"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
{
  printf 'RIFF\0\0\0\0\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf\x10\0\0\0\x01\0\x01\0'
  le32 11025; le32 11025
  printf '\x01\0\x08\0\xd2\xd3\xd4\xd5'
  le32 5046
} >"$work/header"
for i in $(seq 0 63); do printf "\\x$(printf %02x $((i * 2)))"; done >"$work/tooth"
for i in $(seq 79); do cat "$work/tooth"; done | head -c 5046 >"$work/data"
for i in $(seq -w 0 99); do cat "$work/header" "$work/data" >"$work/TONES/YIN/fc$i.YIN"; done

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
