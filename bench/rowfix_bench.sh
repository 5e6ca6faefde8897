#!/usr/bin/env bash
# Times rowfix converting a file of random bytes against `cat` copying it, with peak memory.
# Usage: bench/rowfix_bench.sh [ROWFIX_BINARY] [MIB]
#   ROWFIX_BINARY  default build/release/bin/rowfix (from the repository root)
#   MIB            size of the file in MiB, default 512
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rowfix=${1:-$root/build/release/bin/rowfix}
mib=${2:-512}
[[ -x $rowfix ]] || { echo "no rowfix at $rowfix (build the release preset first)" >&2; exit 1; }
rowfix=$(realpath "$rowfix")

work=$(mktemp -d "${TMPDIR:-/tmp}/rowfix-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "$((mib * 1024 * 1024))" /dev/urandom > in.QDX
cat in.QDX > /dev/null  # into the page cache for both

# Best of three for each, as "seconds peak-KiB"; $1 is the standard input.
best() {
    local input=$1 best_t="" best_m="" line t m
    shift
    for _ in 1 2 3; do
        rm -f out.QDX
        line=$({ /usr/bin/time -f "%e %M" "$@" < "$input" > /dev/null; } 2>&1 | tail -n 1)
        read -r t m <<<"$line"
        if [[ -z $best_t ]] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_m=$m; fi
    done
    echo "$best_t $best_m"
}

printf 'in out\n' > names
read -r cat_t cat_m < <(best /dev/null sh -c 'exec cat in.QDX > out.QDX')
read -r fix_t fix_m < <(CLIPVOICE_AUDIO=none CLIPVOICE_CLOCK=virtual \
    CLIPVOICE_STATE="$work/.state" best names "$rowfix")
[[ $(stat -c %s out.QDX) -eq $((mib * 1024 * 1024)) ]] ||
    { echo "rowfix's output has the wrong size" >&2; exit 1; }

ratio=$(awk "BEGIN{printf \"%.2f\", ($cat_t > 0 ? $fix_t / $cat_t : 0)}")
echo "file:   ${mib} MiB of random bytes in $work"
echo "cat:    ${cat_t} s, peak ${cat_m} KiB"
echo "rowfix: ${fix_t} s, peak ${fix_m} KiB"
echo "ratio:  ${ratio} (goal: at most 1.5)"
