#!/usr/bin/env bash
# The Chinese stores' voice against espeak-ng's own: tone shapes per tone, active level
# spread, clipped samples and identical clips of every clip of both stores, then the level
# jumps at joins and syllables a second over a few plain sentences (voice_bench.cpp). The
# reference is the store made as before this voice: espeak-ng's pinyin and Jyutping voices
# as they come, the same trim, no levelling; and espeak-ng reading each sentence's syllables.
#   bench/voice_bench.sh
# VOICE_BUILD: the build directory (default build/release).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOICE_BUILD:-$root/build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target voice_bench clipsay lptsay yinclip store_cmn store_yue \
  -j"$(nproc)" >/dev/null
bin=$build/bin
stores=$build/share/clipvoice/stores

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CLIPVOICE_STATE=$work/.state TMPDIR=$work
unset CLIPVOICE_TRACE CLIPVOICE_MEMORY CLIPVOICE_KEYS CLIPVOICE_STORE

declare -A voice=([cmn]=cmn-latn-pinyin [yue]=yue-Latn-jyutping)
declare -A sentences=(
  [cmn]="我们一起去银行，然后去长城看看。
今天天气很好，我们去公园散步吧。
他说明天要去北京开会。
这本书我已经看了三遍了。
请你把门关上，外面太冷了。"
  [yue]="我哋一齊去銀行，然後去長城睇下。
今日天氣好好，我哋去公園散步啦。
佢話聽日要去北京開會。
呢本書我已經睇咗三次。
唔該你閂埋道門，出面好凍。")

# say VOICE TEXT OUT: espeak-ng, trimmed as the stores' clips are.
say() {
  espeak-ng -v "$1" -w "$3.raw.wav" "$2"
  sox "$3.raw.wav" "$3" silence 1 0.005 0.3% reverse silence 1 0.005 0.3% reverse pad 0.005 0.02
  rm -f "$3.raw.wav"
}
export -f say

for lang in cmn yue; do
  ref=$work/ref-$lang
  mkdir -p "$ref/wav"
  grep -v '^#' "$stores/$lang/index.txt" | cut -d' ' -f1 | grep -vx pause |
    xargs -P "$(nproc)" -I{} bash -c 'say "$0" "{}" "$1/{}.wav"' "${voice[$lang]}" "$ref/wav"
  "$bin/yinclip" store "$ref/wav" -o "$ref/store" --rate 11025 >/dev/null
  cp "$stores/$lang/lexicon.lex" "$ref/store/"

  echo "== $lang, this voice ($stores/$lang)"
  "$bin/voice_bench" store "$lang" "$stores/$lang"
  echo "== $lang, espeak-ng's own (${voice[$lang]})"
  "$bin/voice_bench" store "$lang" "$ref/store"

  n=0
  lists=() ref_lists=()
  total_syl=0 total_s=0
  while IFS= read -r line; do
    n=$((n + 1))
    "$bin/clipsay" -l "$lang" --playlist "$line" >"$work/$lang-$n.lst"
    "$bin/clipsay" -l "$lang" --store "$ref/store" --playlist "$line" >"$work/$lang-ref-$n.lst"
    lists+=("$work/$lang-$n.lst")
    ref_lists+=("$work/$lang-ref-$n.lst")
    # espeak-ng reading the sentence's syllables as one text
    syl=$(tr -d '\r' <"$work/$lang-$n.lst" | awk 'NR > 1 && $1 != "pause" && $1 != prev { printf "%s ", $1 } { prev = $1 }')
    say "${voice[$lang]}" "$syl" "$work/$lang-espeak-$n.wav"
    total_syl=$((total_syl + $(wc -w <<<"$syl")))
    total_s=$(awk -v a="$total_s" -v b="$(soxi -D "$work/$lang-espeak-$n.wav")" 'BEGIN { print a + b }')
  done <<<"${sentences[$lang]}"
  echo "== $lang joins, $n sentences: this voice"
  "$bin/voice_bench" joins "$stores/$lang" "${lists[@]}"
  echo "== $lang joins: espeak-ng's own clips"
  "$bin/voice_bench" joins "$ref/store" "${ref_lists[@]}"
  awk -v n="$total_syl" -v s="$total_s" \
    'BEGIN { printf "== %d syllables read by espeak-ng as one text: %.2f syllables/s\n", n, n / s }'
done
