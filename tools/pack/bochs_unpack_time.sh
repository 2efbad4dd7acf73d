#!/usr/bin/env bash
# Measures how long INTRO.COM takes to unpack itself, on Bochs: boots INTRO.IMG
# (the resident DOS starts the program at 1000:0100) with Bochs's debugger
# stopping at 1000:0100 twice, when the unpacker starts and when it jumps to
# the unpacked program, and prints the instructions between, and the time they
# take at the emulated processor's speed.
#
#   tools/pack/bochs_unpack_time.sh [--ips N] INTRO.IMG
#
# --ips: the instructions a second Bochs emulates (default 20000000, as the
# Bochs test runs it). Needs Debian's bochs, bochs-sdl, bochsbios and vgabios;
# runs headless (SDL's dummy video driver), bounded by a minute.
set -euo pipefail

ips=20000000
image=""
while [ $# -gt 0 ]; do
  case "$1" in
    --ips) ips="${2:-}"; shift 2 ;;
    -*) echo "usage: $0 [--ips N] INTRO.IMG" >&2; exit 2 ;;
    *) [ -z "$image" ] || { echo "usage: $0 [--ips N] INTRO.IMG" >&2; exit 2; }; image="$1"; shift ;;
  esac
done
[ -n "$image" ] || { echo "usage: $0 [--ips N] INTRO.IMG" >&2; exit 2; }
[[ "$ips" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --ips: a count from 1, not '$ips'" >&2; exit 2; }
[ -f "$image" ] || { echo "$0: $image not found" >&2; exit 2; }
command -v bochs >/dev/null || { echo "$0: bochs not found (apt-get install bochs bochs-sdl)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$image" "$work/floppy.img"
cat >"$work/bochsrc" <<CONF
megs: 16
romimage: file=/usr/share/bochs/BIOS-bochs-latest, options=fastboot
vgaromimage: file=/usr/share/vgabios/vgabios.bin
floppya: 1_44=$work/floppy.img, status=inserted
boot: floppy
display_library: sdl2
cpu: ips=$ips
log: $work/bochs.log
panic: action=fatal
error: action=report
info: action=ignore
CONF
# The tick count is the count of instructions run.
printf 'lb 0x10100\nc\nptime\nc\nptime\nq\n' >"$work/commands"
SDL_VIDEODRIVER=dummy timeout 60 bochs -q -f "$work/bochsrc" -rc "$work/commands" \
  >"$work/out.txt" 2>"$work/err.txt" || true
mapfile -t ticks < <(grep -a -o '^ptime: [0-9]*' "$work/out.txt" | cut -d' ' -f2)
if [ "${#ticks[@]}" -ne 2 ]; then
  echo "$0: Bochs did not stop at 1000:0100 twice; it said:" >&2
  tail -n 20 "$work/out.txt" "$work/err.txt" >&2
  exit 1
fi
instructions=$((ticks[1] - ticks[0]))
micro=$((instructions * 1000000 / ips))
printf "unpacking: %d instructions, %d.%03d ms at %d instructions a second\n" \
  "$instructions" $((micro / 1000)) $((micro % 1000)) "$ips"
