#!/usr/bin/env bash
# Mandarin readings of real text against a reference converter from npm (pinyin-pro),
# installed into the build tree at run time, never into the product.
#   bench/zh_accuracy.sh [CHARACTERS] [SEED]     (default 62000 characters, seed 26)
# Needs debian-reference-zh-cn, fortunes-zh and manpages-zh (apt-get), node and npm.
# ZH_BUILD: the build directory (default build/zh-rel).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZH_BUILD:-$root/build/zh-rel}
cmake --preset release -B "$build" -DCLIPVOICE_BENCH=OFF -DCLIPVOICE_TESTS=OFF >/dev/null
cmake --build "$build" --target clipsay store_cmn demo_store -j"$(nproc)" >/dev/null

reference=$build/zh-reference
if [ ! -d "$reference/node_modules/pinyin-pro" ]; then
  mkdir -p "$reference"
  npm install --prefix "$reference" --silent --no-audit --no-fund pinyin-pro@3 >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CLIPVOICE_STATE=$work/.state TMPDIR=$work
unset CLIPVOICE_TRACE CLIPVOICE_MEMORY CLIPVOICE_KEYS CLIPVOICE_STORE
echo "pinyin-pro $(node -p "require('$reference/node_modules/pinyin-pro/package.json').version")"
/usr/bin/python3 "$root/bench/zh_accuracy.py" "$build/bin/clipsay" "$root/bench/zh_reference.js" \
  "$reference/node_modules/pinyin-pro" "${1:-62000}" "${2:-26}"
