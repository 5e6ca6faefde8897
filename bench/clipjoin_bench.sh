#!/usr/bin/env bash
# clipjoin against cat: time and peak memory of the release build joining a play-list of
# clip lines of 5000 bytes each, and of cat concatenating the same clip files.
#   bench/clipjoin_bench.sh [LINES...]      (default: 1000 10000)
# CLIPJOIN_BUILD: the build directory; CLIPJOIN_CMAKE_ARGS: more configure arguments.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CLIPJOIN_BUILD:-$root/build/join-rel}
runs=${RUNS:-5}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 10000)

read -r -a extra <<<"${CLIPJOIN_CMAKE_ARGS:-}"
# The release preset turns the Google Benchmark suite on; it is not needed here.
[ -f "$root/bench/CMakeLists.txt" ] || extra+=(-DCLIPVOICE_BENCH=OFF)
log=$(mktemp)
if ! { cmake --preset release -B "$build" "${extra[@]}" &&
  cmake --build "$build" --target clipjoin -j"$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
prog=$build/bin/clipjoin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CLIPVOICE_AUDIO=none CLIPVOICE_CLOCK=virtual CLIPVOICE_STATE=$work/.state
unset CLIPVOICE_TRACE CLIPVOICE_MEMORY

# 100 distinct clip files of 5045 bytes; "cNN 0 0" takes 5000 of them (positions 0..4999).
mkdir -p "$work/store/YIN"
for i in $(seq -w 0 99); do
  head -c 5045 /dev/urandom >"$work/store/YIN/fc$i.YIN"
done

# The best of $runs runs: "seconds peak-KiB".
best() {
  local best_t="" best_m="" t m
  for _ in $(seq "$runs"); do
    "$@"
    read -r t m <"$work/time.txt"
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
    if [ -z "$best_m" ] || [ "$m" -gt "$best_m" ]; then best_m=$m; fi
  done
  echo "$best_t $best_m"
}

run_clipjoin() {
  cp "$work/list.txt" "$work/qdxtemp.tmp"
  (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/time.txt" "$prog")
}

run_cat() {
  (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/time.txt" \
    xargs -a "$work/files.txt" cat >"$work/cat.out")
}

printf "%8s %12s %14s %8s %10s %8s\n" lines clipjoin_s clipjoin_KiB cat_s cat_KiB ratio
for n in "${sizes[@]}"; do
  {
    echo "store"
    for ((k = 0; k < n; k++)); do printf "c%02d 0 0\n" $((k % 100)); done
  } >"$work/list.txt"
  for ((k = 0; k < n; k++)); do printf "store/YIN/fc%02d.YIN\n" $((k % 100)); done \
    >"$work/files.txt"

  read -r jt jm < <(best run_clipjoin)
  want=$((26 + n * 5006 + 1))
  got=$(stat -c %s "$work/QDXTMP.VOC")
  [ "$got" -eq "$want" ] || { echo "QDXTMP.VOC is $got bytes, not $want" >&2; exit 1; }
  read -r ct cm < <(best run_cat)
  ratio=$(awk "BEGIN{ printf \"%.2f\", ($ct > 0 ? $jt / $ct : 0) }")
  printf "%8d %12s %14s %8s %10s %8s\n" "$n" "$jt" "$jm" "$ct" "$cm" "$ratio"
done
