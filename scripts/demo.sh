#!/usr/bin/env bash
# Builds clipvoice and speaks a short play-list of test tones through lptsay, the
# parallel-port player, into a WAV file whose path it prints.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/deps.sh"
cmake --preset release -S "$top" >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" --target lptsay yinclip >/dev/null
bin="$top/build/release/bin"

out="${CLIPVOICE_DEMO_DIR:-$top/out/demo}"
rm -rf "$out"
mkdir -p "$out/store/YIN" "$out/tones"
# Three rising tones and a low one for the fallback clip.
for note in "c4 261.63" "e4 329.63" "g4 392.00" "low 110"; do
  set -- $note
  sox -q -n -r 11025 -b 16 -c 1 "$out/tones/$1.wav" synth 0.4 sine "$2" fade 0.02 0.4 0.05 vol 0.8
done
"$bin/yinclip" encode "$out/tones/c4.wav" "$out/tones/e4.wav" "$out/tones/g4.wav" -o "$out/store/YIN"
"$bin/yinclip" encode "$out/tones/low.wav" -o "$out/tones"
mv "$out/tones/flow.YIN" "$out/NOYIN.YIN"

cd "$out"
# The directory line names the clip store as a DOS path on drive D:.
printf 'D:\\store\r\nc4 0 4410\r\ne4 0 4410\r\ng4 0 4410\r\n' > qdxtemp.tmp
CLIPVOICE_DRIVE_D="$out" CLIPVOICE_AUDIO="wav:$out/lptsay.wav" CLIPVOICE_CLOCK=virtual \
  "$bin/lptsay" 0
echo "$out/lptsay.wav"
