#!/usr/bin/env bash
# clipsay with the Mandarin store: its start with the lexicon loaded against the English
# path, text to play-list in MB/s on one core, and a book to WAV against espeak-ng -v cmn,
# side by side, with the peak memory of each at a quarter of the book and the whole of it.
#   bench/zh_bench.sh [CHARACTERS]      (default 200000: the book's length)
# ZH_BUILD: the build directory (default build/zh-rel); ROUNDS: start-up runs (default 200).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZH_BUILD:-$root/build/zh-rel}
chars=${1:-200000}
rounds=${ROUNDS:-200}

cmake --preset release -B "$build" -DCLIPVOICE_BENCH=OFF -DCLIPVOICE_TESTS=OFF >/dev/null
cmake --build "$build" --target clipsay lptsay demo_store store_cmn -j"$(nproc)" >/dev/null
prog=$build/bin/clipsay
lexicon=$build/share/clipvoice/stores/cmn/lexicon.lex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CLIPVOICE_STATE=$work/.state TMPDIR=$work
unset CLIPVOICE_TRACE CLIPVOICE_MEMORY CLIPVOICE_KEYS CLIPVOICE_STORE

# book N: N characters of words of the lexicon (Basic Multilingual Plane only, 2 to 4
# characters), six to a clause, clauses ending in ， and 。, eight clauses a line.
book() {
  awk -v want="$1" -F'\t' 'BEGIN { srand(7) }
    NR > 1 && length($1) >= 6 && length($1) <= 12 && $1 !~ /[\360-\367]/ { k[n++] = $1 }
    END {
      c = 0
      while (c < want) {
        line = ""
        for (s = 0; s < 8 && c < want; s++) {
          for (w = 0; w < 6 && c < want; w++) { x = k[int(rand() * n)]; line = line x; c += length(x) / 3 }
          line = line (s % 2 ? "。" : "，"); c++
        }
        print line
      }
    }' "$lexicon"
}

ms() { date +%s%N; }

echo "== start-up, $rounds runs each (ms a run)"
for args in "-l en --playlist the" "--playlist 你"; do
  t0=$(ms)
  for _ in $(seq "$rounds"); do "$prog" $args >/dev/null; done
  t1=$(ms)
  printf '  clipsay %-22s %6.2f ms\n' "$args" "$(awk -v a="$t0" -v b="$t1" -v n="$rounds" 'BEGIN { print (b - a) / 1e6 / n }')"
done

echo "== text to play-list on one core"
book "$chars" >"$work/book.txt"
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$work/book.txt"; done >"$work/ten.txt"
bytes=$(stat -c %s "$work/ten.txt")
best=""
for _ in 1 2 3; do
  t0=$(ms)
  taskset -c 0 "$prog" -l cmn --playlist <"$work/ten.txt" >/dev/null
  t1=$(ms)
  s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) / 1e9 }')
  if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; fi
done
printf '  %d bytes in %.3f s: %.1f MB/s\n' "$bytes" "$best" "$(awk -v n="$bytes" -v s="$best" 'BEGIN { print n / s / 1e6 }')"

echo "== a book to WAV, side by side"
printf '  %-9s %10s %10s %12s %10s\n' chars who wall 'peak RSS' heard
for n in $((chars / 4)) "$chars"; do
  book "$n" >"$work/b.txt"
  /usr/bin/time -f '%e %M' -o "$work/t1" "$prog" -l cmn -w "$work/c.wav" <"$work/b.txt"
  /usr/bin/time -f '%e %M' -o "$work/t2" espeak-ng -v cmn -w "$work/e.wav" -f "$work/b.txt"
  for who in clipsay espeak-ng; do
    if [ "$who" = clipsay ]; then f=c.wav; t=t1; else f=e.wav; t=t2; fi
    read -r secs kib <"$work/$t"
    # The length from the file's size: a WAV past 4 GiB no longer says its own.
    heard=$(stat -c %s "$work/$f" | awk -v r="$([ $who = clipsay ] && echo 88200 || echo 44100)" '{ printf "%.0f", $1 / r }')
    printf '  %-9s %10s %8s s %8s KiB %8s s\n' "$n" "$who" "$secs" "$kib" "$heard"
  done
  rm -f "$work/c.wav" "$work/e.wav"
done
