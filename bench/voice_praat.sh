#!/usr/bin/env bash
# The tone match of clip stores judged from praat's pitch track beside our own tracker's:
# every clip decoded (yinclip decode), tracked by praat (bench/voice_pitch.praat: To Pitch,
# 10 ms, 60 to 500 Hz), then classified by voice_bench as from its own track.
#   bench/voice_praat.sh [cmn|yue STORE]...   (default: this build's two stores)
# praat is for this bench only: apt-get install praat. VOICE_BUILD: the build directory.
set -euo pipefail

if ! command -v praat >/dev/null; then
  echo "voice_praat.sh: praat is not installed (apt-get install praat)" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VOICE_BUILD:-$root/build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target voice_bench yinclip -j"$(nproc)" >/dev/null
bin=$build/bin
if [ $# -eq 0 ]; then
  set -- cmn "$build/share/clipvoice/stores/cmn" yue "$build/share/clipvoice/stores/yue"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
while [ $# -ge 2 ]; do
  lang=$1 store=$2
  shift 2
  tracks=$work/$lang-$(basename "$(dirname "$(dirname "$store")")")-$RANDOM
  mkdir -p "$tracks"
  grep -v '^#' "$store/index.txt" | cut -d' ' -f1 | grep -vx pause |
    xargs -P "$(nproc)" -I{} "$bin/yinclip" decode "$store/YIN/f{}.YIN" "$tracks/{}.wav"
  # praat one process per core, each on its share of the files
  ls "$tracks" | split -n "r/$(nproc)" - "$tracks/.part-"
  for part in "$tracks"/.part-*; do
    mkdir -p "$part.d"
    xargs -I{} mv "$tracks/{}" "$part.d/" <"$part"
    praat --run "$root/bench/voice_pitch.praat" "$part.d" &
  done
  wait
  mv "$tracks"/.part-*.d/*.f0 "$tracks/"
  echo "== $lang ($store), our tracker"
  "$bin/voice_bench" store "$lang" "$store" | grep -E 'F0|tone'
  echo "== $lang ($store), praat's track"
  "$bin/voice_bench" store "$lang" "$store" "$tracks" | grep -E 'F0|tone'
done
