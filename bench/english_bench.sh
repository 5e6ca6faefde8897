#!/usr/bin/env bash
# English prose through the word store against espeak-ng's own reading of it, and clipsay's
# start-up with the word store and the Mandarin lexicon against the demo store's English path.
#   bench/english_bench.sh [TEXT] [ROUNDS]   (default: the first 1,200 words of the GPL-3,
#                                             100 rounds)
# ENGLISH_BUILD: a build directory with the stores (default build/release).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ENGLISH_BUILD:-$root/build/release}
clipsay=$build/bin/clipsay
stores=$build/share/clipvoice
[ -d "$stores/stores/en/YIN" ] || { echo "$stores/stores/en: build store_en first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CLIPVOICE_STATE=$work/state CLIPVOICE_AUDIO=none

text=${1:-}
if [ -z "$text" ]; then
  text=$work/prose.txt
  awk '{ n += NF; print; if (n >= 1200) exit }' /usr/share/common-licenses/GPL-3 >"$text"
fi
words=$(wc -w <"$text")

# The recordings.
status=0
"$clipsay" -l en -w "$work/clipsay.wav" <"$text" 2>"$work/err" || status=$?
espeak-ng -v en-us -w "$work/espeak.wav" -f "$text"
seconds() { sox --i -D "$1"; }
c=$(seconds "$work/clipsay.wav")
e=$(seconds "$work/espeak.wav")
unsaid=$(grep -c "no clip" "$work/err" || true)
spelled=$("$clipsay" -l en --playlist <"$text" | awk 'NR > 1 && $1 ~ /^_[a-z]$/' | wc -l)
printf '%d words: clipsay %.1f s (exit %d, %d "no clip", %d letters spelled), espeak-ng %.1f s: %.2f×\n' \
  "$words" "$c" "$status" "$unsaid" "$spelled" "$e" "$(echo "$c / $e" | bc -l)"

# Start-up: the play-list of one word, the four cases taken in turn round after round, so
# that a busy host slows them alike.
rounds=${2:-100}
cases=("-l en --store $stores/demo/store --playlist hello" "-l en --playlist hello"
       "--playlist hello" "-l yue --playlist hello")
declare -a times
for ((r = 0; r < rounds; r++)); do
  for k in 0 1 2 3; do
    read -r -a args <<<"${cases[$k]}"
    a=$(date +%s%N)
    "$clipsay" "${args[@]}" >/dev/null 2>&1 || true
    b=$(date +%s%N)
    times[$k]+="$(((b - a) / 1000)) "
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1000 }'; }
demo=$(median "${times[0]}") en=$(median "${times[1]}") both=$(median "${times[2]}") yue=$(median "${times[3]}")
printf 'start-up, median of %d rounds: demo -l en %s ms; word store -l en %s ms (%.2f×); word store + cmn %s ms (%.2f×); + yue (-l yue) %s ms (%.2f×)\n' \
  "$rounds" "$demo" "$en" "$(echo "$en / $demo" | bc -l)" "$both" "$(echo "$both / $demo" | bc -l)" \
  "$yue" "$(echo "$yue / $demo" | bc -l)"
