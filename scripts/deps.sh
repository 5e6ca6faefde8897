#!/usr/bin/env bash
# Installs the Debian packages clipvoice builds and tests with, when they are missing.
# As root it installs them; otherwise it prints the exact command and fails.
set -euo pipefail

packages=(
  cmake g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libsoxr-dev libpulse-dev libsonic-dev
  pulseaudio pulseaudio-utils sox espeak-ng
  pipewire pipewire-pulse wireplumber dbus
  clang clang-format libclang-rt-14-dev tmux
  libbz2-dev unicode-data rime-data-terra-pinyin rime-data-jyut6ping3
  rime-data-luna-pinyin rime-data-pinyin-simp libopencc-data scowl sound-icons
  speech-dispatcher speech-dispatcher-espeak-ng python3-speechd
  libespeak-ng-dev
  opencc libopencc1.1
  libicu-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "clipvoice needs these packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
