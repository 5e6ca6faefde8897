#!/usr/bin/env bash
# clipjoin against cat: time and peak memory of the release build joining a play-list of
# clip lines of 5000 bytes each, and of cat concatenating the same clip files.
#   bench/clipjoin_bench.sh [LINES...]      (default: 10000 100000)
# CLIPJOIN_BUILD: the build directory; CLIPJOIN_CMAKE_ARGS: more configure arguments.
# RUNS: rounds (default 5), each running every contestant once in turn; medians are shown.
# CPUS: a taskset CPU list to pin every run to (default 0,1; empty: no pinning).
# CLIPJOIN_OLD: another clipjoin binary to time beside it (before and after a change).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${CLIPJOIN_BUILD:-$root/build/join-rel}
runs=${RUNS:-5}
cpus=${CPUS-0,1}
old=${CLIPJOIN_OLD:+$(realpath "$CLIPJOIN_OLD")}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)

read -r -a extra <<<"${CLIPJOIN_CMAKE_ARGS:-}"
log=$(mktemp)
if ! { cmake --preset release -B "$build" -DCLIPVOICE_TESTS=OFF "${extra[@]}" &&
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

pin=()
[[ -n $cpus ]] && command -v taskset >/dev/null && pin=(taskset -c "$cpus")

# 100 distinct clip files of 5045 bytes; "cNN 0 0" takes 5000 of them (positions 0..4999).
mkdir -p "$work/store/YIN"
for i in $(seq -w 0 99); do
  head -c 5045 /dev/urandom >"$work/store/YIN/fc$i.YIN"
done

# One timed run of "$@" in $work, the play-list fresh: appends "microseconds peak-KiB" to
# $work/$1.log.
once() {
  local name=$1 t0 t1
  shift
  rm -f "$work/QDXTMP.VOC" "$work/cat.out"
  cp "$work/list.txt" "$work/qdxtemp.tmp"
  sync -f "$work" 2>/dev/null || sync
  t0=$(date +%s%N)
  (cd "$work" && "${pin[@]}" /usr/bin/time -f "%M" -o "$work/mem.txt" "$@")
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000)) $(tail -n 1 "$work/mem.txt")" >>"$work/$name.log"
}

median() { sort -n "$1" | awk '{t[NR]=$1} END{printf "%.3f", t[int((NR+1)/2)]/1e6}'; }
peak() { sort -n -k2 "$1" | tail -n 1 | cut -d' ' -f2; }
ratio() { awk "BEGIN{printf \"%.2f\", ($2 > 0 ? $1 / $2 : 0)}"; }

echo "$runs rounds${pin:+, pinned to CPUs $cpus}; seconds (median) and peak KiB"
printf "%8s %10s %8s %10s %8s %8s %12s %9s" lines clipjoin KiB cat KiB ratio synced cost
[ -n "$old" ] && printf " %9s %9s" old old_ratio
echo
for n in "${sizes[@]}"; do
  {
    echo "store"
    for ((k = 0; k < n; k++)); do printf "c%02d 0 0\n" $((k % 100)); done
  } >"$work/list.txt"
  for ((k = 0; k < n; k++)); do printf "store/YIN/fc%02d.YIN\n" $((k % 100)); done \
    >"$work/files.txt"
  rm -f "$work"/*.log
  want=$((26 + n * 5006 + 1))
  for ((r = 0; r < runs; r++)); do
    once join sh -c 'exec "$0"' "$prog"
    got=$(stat -c %s "$work/QDXTMP.VOC")
    [ "$got" -eq "$want" ] || { echo "QDXTMP.VOC is $got bytes, not $want" >&2; exit 1; }
    once cat sh -c 'exec xargs -a files.txt cat > cat.out'
    # What a durable voice file would cost: the same run, then the file synced to the disk.
    once synced sh -c '"$0" && exec sync QDXTMP.VOC' "$prog"
    if [ -n "$old" ]; then once old sh -c 'exec "$0"' "$old"; fi
  done
  jt=$(median "$work/join.log") ct=$(median "$work/cat.log") st=$(median "$work/synced.log")
  printf "%8d %10s %8s %10s %8s %8s %12s %8s%%" "$n" "$jt" "$(peak "$work/join.log")" "$ct" \
    "$(peak "$work/cat.log")" "$(ratio "$jt" "$ct")" "$st" \
    "$(awk "BEGIN{printf \"%.0f\", ($jt > 0 ? ($st - $jt) * 100 / $jt : 0)}")"
  if [ -n "$old" ]; then
    ot=$(median "$work/old.log")
    printf " %9s %9s" "$ot" "$(ratio "$ot" "$ct")"
  fi
  echo
done
