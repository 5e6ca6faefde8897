#!/usr/bin/env bash
# Builds clipvoice (release) with its demo clip store and speaks the demo sentence through
# each player: lptsay (parallel-port converter), spksay (DigPlay driver), and clipjoin
# followed by cardsay (Sound Blaster); then the Mandarin sentence (demo/mandarin.txt) with
# clipsay and the Mandarin store. Every run is recorded into a WAV file whose path is
# printed; when a sound server answers, each is also played live.
#
#   CLIPVOICE_DEMO_DIR  where the runs happen and the recordings go (default out/demo)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bash "$top/scripts/deps.sh"
cmake --preset release -S "$top" >/dev/null
# The target demo builds the clip store, the four players, the driver image and, when the
# data packages are there, the Chinese stores (a few minutes, once).
cmake --build "$top/build/release" -j "$(nproc)" --target demo yinclip >/dev/null
bin="$top/build/release/bin"
share="$top/build/release/share/clipvoice"   # DRV/CTVDSK.DRV and demo/
demo="$share/demo"                           # store/YIN, NOYIN.YIN, qdxtemp.tmp

out="${CLIPVOICE_DEMO_DIR:-$top/out/demo}"
rm -rf "$out"
mkdir -p "$out/run"
cd "$out/run"

# The play-list's directory line is "D:\store": drive D: is the demo directory.
export CLIPVOICE_DRIVE_D="$demo"
export SOUND="$share" BLASTER="A220 I5 D1"

# Every player deletes the play-list it read, so each run gets a fresh copy; the fallback
# clip lies beside it.
fresh_list() { cp "$demo/qdxtemp.tmp" "$demo/NOYIN.YIN" .; }

# Runs a player; a run that fails, or outlasts half a minute, is reported and the demo goes on.
failed=0
player() {
  local status=0
  timeout --foreground 30 "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "${1##*/} ended with status $status" >&2
    failed=1
  fi
}

# speak AUDIO [NOTE]: the sentence through every player once, to the line-out AUDIO, in
# which @ stands for the player's name.
speak() {
  local audio="$1" note="${2:-}"
  fresh_list
  CLIPVOICE_AUDIO="${audio//@/lptsay}" player "$bin/lptsay" 0
  fresh_list
  CLIPVOICE_AUDIO="${audio//@/spksay}" player "$bin/spksay"
  fresh_list
  CLIPVOICE_AUDIO=none player "$bin/clipjoin"
  CLIPVOICE_AUDIO="${audio//@/cardsay}" player "$bin/cardsay" QDXTMP.VOC
  [ -z "$note" ] || echo "$note"
}

speak "wav:$out/@.wav"
for p in lptsay spksay cardsay; do echo "$out/$p.wav"; done

# A picture of what lptsay said: the recording made back into a clip and drawn.
mkdir -p "$out/clip"
"$bin/yinclip" encode "$out/lptsay.wav" -o "$out/clip" >/dev/null
"$bin/yinclip" info --plot "$out/sentence.svg" "$out/clip/flptsay.YIN" >/dev/null
echo "$out/sentence.svg"

# The Mandarin sentence, by clipsay with the Mandarin store, recorded and drawn the same way.
mandarin=0
if [ -f "$share/stores/cmn/lexicon.lex" ]; then
  mandarin=1
  player "$bin/clipsay" -w "$out/mandarin.wav" <"$top/demo/mandarin.txt"
  # The syllables' names under their bursts, from the play-list the recording was made from.
  "$bin/clipsay" --playlist <"$top/demo/mandarin.txt" >"$out/mandarin.lst"
  "$bin/yinclip" encode "$out/mandarin.wav" -o "$out/clip" >/dev/null
  "$bin/yinclip" info --plot "$out/mandarin.svg" --labels "$out/mandarin.lst" \
    "$out/clip/fmandarin.YIN" >/dev/null
  echo "$out/mandarin.wav"
  echo "$out/mandarin.svg"
fi

if command -v pactl >/dev/null && timeout 3 pactl info >/dev/null 2>&1; then
  speak pulse "played live through the sound server"
  if [ "$mandarin" -eq 1 ]; then
    player "$bin/clipsay" <"$top/demo/mandarin.txt"
    echo "the Mandarin sentence, played live by clipsay"
  fi
else
  echo "no sound server answered: listen to the WAV files"
fi
exit "$failed"
