# Sourced by the lptsay benchmarks: a work directory ($work, removed on exit) set up as drive
# C: on the virtual clock, holding 100 clips of 5046 samples at 11025 in TONES\YIN, data a
# slow sawtooth; "cNN 0 0" plays 5000 of them.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CLIPVOICE_CLOCK=virtual CLIPVOICE_STATE=$work/.state CLIPVOICE_DRIVE_C=$work
unset CLIPVOICE_TRACE CLIPVOICE_MEMORY CLIPVOICE_KEYS

mkdir -p "$work/TONES/YIN"
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
{
  printf 'RIFF\0\0\0\0\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf\x10\0\0\0\x01\0\x01\0'
  le32 11025; le32 11025
  printf '\x01\0\x08\0\xd2\xd3\xd4\xd5'
  le32 5046
} >"$work/header"
for i in $(seq 0 63); do printf "\\x$(printf %02x $((i * 2)))"; done >"$work/tooth"
for i in $(seq 79); do cat "$work/tooth"; done | head -c 5046 >"$work/data"
for i in $(seq -w 0 99); do cat "$work/header" "$work/data" >"$work/TONES/YIN/fc$i.YIN"; done
