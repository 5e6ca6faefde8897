#!/usr/bin/env bash
# Live sound: the release players on the real clock into a PulseAudio server of our own (null
# sink, one low-latency reader on its monitor), speaking about 10 seconds of sound.
# Prints wall time over sound length and CPU time over wall time for each run.
#   bench/live_bench.sh [PROGRAMS...]      (default: lptsay spksay cardsay)
# LIVE_BUILD: the build directory (default build/live-rel); RUNS: runs per program (3);
# SECONDS_OF_SOUND: the play-list's length (10).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${LIVE_BUILD:-$root/build/live-rel}
runs=${RUNS:-3}
want=${SECONDS_OF_SOUND:-10}
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(lptsay spksay cardsay)

for tool in pulseaudio parec; do
  command -v "$tool" >/dev/null || { echo "live_bench: $tool is not installed" >&2; exit 1; }
done

cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target lptsay spksay clipjoin cardsay ctvdsk_drv -j"$(nproc)" >/dev/null
bin=$build/bin

work=$(mktemp -d)
chmod 700 "$work"
server_pid="" reader_pid=""
cleanup() {
  [ -z "$reader_pid" ] || kill -TERM "$reader_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill -TERM "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the server: headless, a null sink as default, in a private runtime directory
export PULSE_SERVER=unix:$work/native
XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work HOME=$work \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --load="module-native-protocol-unix socket=$work/native auth-anonymous=1" \
  --load="module-null-sink sink_name=nullsink rate=44100 channels=2" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -S "$work/native" ] && break; sleep 0.05; done
[ -S "$work/native" ] || { cat "$work/server.log" >&2; echo "live_bench: no server" >&2; exit 1; }
# An idle null sink renders seconds ahead and stalls new streams: keep a reader attached, and
# start measuring once it gets sound.
parec -d nullsink.monitor --latency-msec=10 2>/dev/null | { head -c 4096 >"$work/ready"; cat >/dev/null; } &
reader_pid=$!
for _ in $(seq 200); do [ "$(stat -c %s "$work/ready" 2>/dev/null || echo 0)" -ge 4096 ] && break; sleep 0.05; done

# ---- a clip store: one clip of 5000 samples at 11025 per second, a slow sawtooth
mkdir -p "$work/TONES/YIN"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
{
  printf 'RIFF\0\0\0\0\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf\x10\0\0\0\x01\0\x01\0'
  le32 11025; le32 11025
  printf '\x01\0\x08\0\xd2\xd3\xd4\xd5'
  le32 5000
} >"$work/TONES/YIN/ft.YIN"
for i in $(seq 0 63); do printf "\\x$(printf %02x $((i * 2 + 1)))"; done >"$work/tooth"
for _ in $(seq 79); do cat "$work/tooth"; done | head -c 5000 >>"$work/TONES/YIN/ft.YIN"

# "t 0 5000" plays 4955 samples; enough lines for the wanted length at 11025.
lines=$(awk -v s="$want" 'BEGIN { n = s * 11025 / 4955; print (n == int(n) ? n : int(n) + 1) }')
samples=$((lines * 4955))
write_playlist() {
  { echo 'TONES'; for _ in $(seq "$lines"); do echo 't 0 5000'; done; } >"$work/qdxtemp.tmp"
}
# The rate each player sounds at: the timer's for 11025 (1193180 / 108), the clip's, and the
# voice file's time constant 166.
rate_of() {
  case $1 in
    lptsay) echo "1193180 / 108" ;;
    spksay) echo 11025 ;;
    cardsay) echo "1000000 / 90" ;;
  esac
}

export CLIPVOICE_AUDIO=pulse CLIPVOICE_CLOCK=auto CLIPVOICE_STATE=$work/.state
unset CLIPVOICE_TRACE CLIPVOICE_MEMORY CLIPVOICE_KEYS CLIPVOICE_DRIVE_C
export SOUND=$build/share/clipvoice BLASTER="A220 I5 D1"

printf '%-8s %8s %8s %8s %8s %10s %8s\n' program sound wall user sys wall/sound cpu/wall
for prog in "${programs[@]}"; do
  sound=$(awk "BEGIN { printf \"%.3f\", $samples / ($(rate_of "$prog")) }")
  for _ in $(seq "$runs"); do
    (cd "$work" && rm -f qdxtemp.tmp QDXTMP.VOC)
    case $prog in
      cardsay)
        write_playlist
        (cd "$work" && CLIPVOICE_AUDIO=none CLIPVOICE_CLOCK=virtual "$bin/clipjoin" >/dev/null)
        args=(QDXTMP.VOC) ;;
      lptsay) write_playlist; args=(SAY) ;;
      *) write_playlist; args=() ;;
    esac
    status=0
    (cd "$work" && timeout 120 /usr/bin/time -f '%e %U %S' -o "$work/time" "$bin/$prog" "${args[@]}" \
      </dev/null >"$work/out" 2>"$work/err") || status=$?
    if [ "$status" -ne 0 ]; then
      echo "$prog: status $status: $(cat "$work/err")" >&2
      continue
    fi
    read -r wall user sys <"$work/time"
    awk -v p="$prog" -v s="$sound" -v w="$wall" -v u="$user" -v y="$sys" 'BEGIN {
      printf "%-8s %8.3f %8.2f %8.2f %8.2f %10.3f %7.1f%%\n", p, s, w, u, y, w / s, 100 * (u + y) / w }'
  done
done
