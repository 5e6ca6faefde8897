#!/usr/bin/env bash
# Live sound: the release players on the real clock into sound servers of our own (PulseAudio,
# and PipeWire with pipewire-pulse and wireplumber; a null sink each, one low-latency reader on
# its monitor), each run captured back and measured against the virtual clock's recording of
# the same run, with paplay of that recording beside it. Per server, player and material (a
# 1.8 s tone, the 4.8 s demo sentence): dropouts, correlation, wall / sound, CPU / wall and
# the time to first sound, the start with nothing to play taken off the first two; medians, each
# beside paplay's of the same runs, with its goal (CPU at most paplay's or 1 % of a core,
# whichever is higher; wake-ups at most paplay's; first sound at most paplay's + 5 ms). The
# status is 3 when a goal was missed. Not part of scripts/test.sh: these move with the host.
#   bench/live_bench.sh [PLAYERS...]      (default: lptsay spksay cardsay)
# LIVE_BUILD: the build directory (default build/live-rel); RUNS: runs per case (3);
# SERVERS: pulseaudio,pipewire; MATERIALS: tone,demo.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${LIVE_BUILD:-$root/build/live-rel}

for tool in pulseaudio parec paplay pactl pipewire wireplumber pipewire-pulse dbus-daemon; do
  command -v "$tool" >/dev/null || {
    echo "live_bench: $tool is not installed (scripts/deps.sh installs it)" >&2
    exit 1
  }
done

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target live_bench lptsay spksay clipjoin cardsay ctvdsk_drv demo_store \
  -j"$(nproc)" >/dev/null
exec "$build/bin/live_bench" --runs "${RUNS:-3}" --servers "${SERVERS:-pulseaudio,pipewire}" \
  --materials "${MATERIALS:-tone,demo}" "$@"
