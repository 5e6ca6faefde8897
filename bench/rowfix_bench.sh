#!/usr/bin/env bash
# Times rowfix converting a file of random bytes against the reference converter
# (bench/rowfix_ref.c, plain and durable) and `cat` copying it, with peak memory.
# Usage: bench/rowfix_bench.sh [ROWFIX_BINARY] [MIB]
#   ROWFIX_BINARY  default build/release/bin/rowfix (from the repository root)
#   MIB            size of the file in MiB, default 512
# RUNS: rounds (default 5), each running every contestant once in turn; medians are shown.
# CPUS: a taskset CPU list to pin every run to (default 0,1; empty: no pinning).
# ROWFIX_OLD: another rowfix binary to time beside it (before and after a change).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rowfix=${1:-$root/build/release/bin/rowfix}
mib=${2:-512}
runs=${RUNS:-5}
cpus=${CPUS-0,1}
[[ -x $rowfix ]] || { echo "no rowfix at $rowfix (build the release preset first)" >&2; exit 1; }
rowfix=$(realpath "$rowfix")
old=${ROWFIX_OLD:+$(realpath "$ROWFIX_OLD")}

work=$(mktemp -d "${TMPDIR:-/tmp}/rowfix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"${CC:-cc}" -O2 -o rowfix_ref "$root/bench/rowfix_ref.c"
head -c "$((mib * 1024 * 1024))" /dev/urandom > in.QDX
cat in.QDX > /dev/null  # into the page cache for all
printf 'in out\n' > names
export CLIPVOICE_AUDIO=none CLIPVOICE_CLOCK=virtual CLIPVOICE_STATE="$work/.state"
unset CLIPVOICE_TRACE

pin=()
[[ -n $cpus ]] && command -v taskset >/dev/null && pin=(taskset -c "$cpus")

# One timed run of "$@" with standard input $1: appends "seconds peak-KiB" to $2.
once() {
    local input=$1 log=$2 t0 t1
    shift 2
    rm -f out.QDX out.QDX~*
    sync -f . 2>/dev/null || sync
    t0=$(date +%s%N)
    "${pin[@]}" /usr/bin/time -f "%M" -o mem.txt "$@" < "$input" > /dev/null
    t1=$(date +%s%N)
    [[ $(stat -c %s out.QDX) -eq $((mib * 1024 * 1024)) ]] ||
        { echo "$* left an output of the wrong size" >&2; exit 1; }
    echo "$(( (t1 - t0) / 1000 )) $(tail -n 1 mem.txt)" >> "$log"
}

names=(cat ref ref_durable rowfix)
[[ -n $old ]] && names+=(rowfix_old)
for ((r = 0; r < runs; r++)); do
    once /dev/null cat.log sh -c 'exec cat in.QDX > out.QDX'
    once /dev/null ref.log ./rowfix_ref in.QDX out.QDX
    once /dev/null ref_durable.log ./rowfix_ref -d in.QDX out.QDX
    once names rowfix.log "$rowfix"
    [[ -n $old ]] && once names rowfix_old.log "$old"
done

# Median seconds and the largest peak of a log.
median() { sort -n "$1" | awk '{t[NR]=$1} END{printf "%.3f", t[int((NR+1)/2)]/1e6}'; }
peak() { sort -n -k2 "$1" | tail -n 1 | cut -d' ' -f2; }
declare -A sec
echo "file: ${mib} MiB of random bytes, $runs rounds${pin:+, pinned to CPUs $cpus}"
for n in "${names[@]}"; do
    sec[$n]=$(median "$n.log")
    printf "%-12s %8s s  peak %6s KiB\n" "$n" "${sec[$n]}" "$(peak "$n.log")"
done
ratio() { awk "BEGIN{printf \"%.2f\", ($2 > 0 ? $1 / $2 : 0)}"; }
echo "rowfix / ref_durable: $(ratio "${sec[rowfix]}" "${sec[ref_durable]}") (goal: at most 1.1)"
echo "rowfix / ref:         $(ratio "${sec[rowfix]}" "${sec[ref]}")"
echo "rowfix / cat:         $(ratio "${sec[rowfix]}" "${sec[cat]}")"
echo "ref / cat:            $(ratio "${sec[ref]}" "${sec[cat]}")"
[[ -n $old ]] && echo "rowfix_old / ref:     $(ratio "${sec[rowfix_old]}" "${sec[ref]}")"
exit 0
