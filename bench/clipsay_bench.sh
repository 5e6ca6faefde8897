#!/usr/bin/env bash
# clipsay -w on the demo store: time per word and peak memory of the release build for
# utterances of growing length (the demo sentence over and over), against the time the
# recording lasts; and clipsay's own memory, without a player (--playlist).
#   bench/clipsay_bench.sh [WORDS...]      (default: 10 100 1000 3000)
# CLIPSAY_BUILD: the build directory; CLIPSAY_CMAKE_ARGS: more configure arguments.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CLIPSAY_BUILD:-$root/build/clipsay-rel}
runs=${RUNS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100 1000 3000)

read -r -a extra <<<"${CLIPSAY_CMAKE_ARGS:-}"
cmake --preset release -B "$build" -DCLIPVOICE_BENCH=OFF -DCLIPVOICE_TESTS=OFF "${extra[@]}" >/dev/null
cmake --build "$build" --target clipsay demo_store -j"$(nproc)" >/dev/null
prog=$build/bin/clipsay

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CLIPVOICE_STATE=$work/.state TMPDIR=$work
unset CLIPVOICE_TRACE CLIPVOICE_MEMORY CLIPVOICE_KEYS CLIPVOICE_STORE

sentence=(clipvoice says the quick brown fox jumps over the lazy dog)
words() {  # n: the first n words of the sentence said over and over
  local i
  for ((i = 0; i < $1; ++i)); do printf '%s\n' "${sentence[i % ${#sentence[@]}]}"; done
}

best_of() {  # command...: prints the best wall time and the peak RSS (KiB) of its runs
  local best="" rss=0 secs kib
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null
    read -r secs kib <"$work/time"
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$secs
    fi
    [ "$kib" -gt "$rss" ] && rss=$kib
  done
  echo "$best $rss"
}

printf '%-6s %10s %10s %12s %9s %14s %14s\n' words recording wall 'ms/word' faster \
  'peak RSS' 'clipsay alone'
for n in "${sizes[@]}"; do
  mapfile -t list < <(words "$n")
  read -r secs rss < <(best_of "$prog" -w "$work/said.wav" -- "${list[@]}")
  read -r _ alone < <(best_of "$prog" --playlist -- "${list[@]}")
  heard=$(soxi -D "$work/said.wav" 2>/dev/null || echo 0)
  printf '%-6s %8.1f s %8.2f s %12.2f %8.0fx %10s KiB %10s KiB\n' "$n" "$heard" "$secs" \
    "$(awk -v s="$secs" -v n="$n" 'BEGIN { print 1000 * s / n }')" \
    "$(awk -v h="$heard" -v s="$secs" 'BEGIN { print (s > 0 ? h / s : 0) }')" "$rss" "$alone"
done
