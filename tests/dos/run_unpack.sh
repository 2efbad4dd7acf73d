#!/usr/bin/env bash
# Runs packed files in DOSBox beside their images, and has unpack_check judge
# what they wrote: that each unpacks to its image and starts it with the
# registers, flags, stack and PSP that DOS gives the image itself; that one
# given just the memory it asks for runs, and one given a paragraph less says
# so and ends with exit code 1.
#
#   run_unpack.sh --dosbox DOSBOX --programs DIR --check UNPACK_CHECK --work DIR
#
# DIR (--programs) holds DUMP.COM, INTRO-UNPACKED.COM and INJECT.COM. Two
# DOSBox runs, headless; every wait is bounded.
set -euo pipefail
source "$(dirname "$0")/dosbox_common.sh"

usage() {
  echo "usage: $0 --dosbox DOSBOX --programs DIR --check UNPACK_CHECK --work DIR" >&2
  exit 2
}

dosbox="" programs="" check="" work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dosbox) dosbox="${2:-}"; shift 2 ;;
    --programs) programs="${2:-}"; shift 2 ;;
    --check) check="${2:-}"; shift 2 ;;
    --work) work="${2:-}"; shift 2 ;;
    *) echo "$0: unexpected argument $1" >&2; usage ;;
  esac
done
for value in "$dosbox" "$programs" "$check" "$work"; do [ -n "$value" ] || usage; done
check_dosbox "$dosbox"

rm -rf "$work"
mkdir -p "$work/c" "$work/home"
cp "$programs/INJECT.COM" "$work/c/"
"$check" cases "$programs/DUMP.COM" "$programs/INTRO-UNPACKED.COM" "$work/c"

# DOSBox with this batch file, headless.
run_dosbox() {
  write_dosbox_config "$work/dosbox-$1.conf" vgaonly max "$work/c"
  HOME="$work/home" run_dosbox_headless "$dosbox" "$work/dosbox-$1.conf" "$work/dosbox-$1.log"
}

# The memory left for the low-memory runs: 16 KB, enough for DOS to load the
# files and little enough for the packer to ask for more.
paragraphs=1024
{
  for name in TINY IMAGE RUNS NOISE MIXED; do
    printf '%sU\nREN UNPACK.DAT %sU.DAT\n%s\nREN UNPACK.DAT %s.DAT\n' $name $name $name $name
  done
  printf 'INJECT MEMORY %d TINYU.COM\nREN UNPACK.DAT LOWU.DAT\n' $paragraphs
} | run_dosbox 1

status=0
"$check" compare "$work/c" || status=1
if "$check" low-memory "$work/c"; then
  {
    printf 'INJECT MEMORY %d LOWFT.COM\nREN UNPACK.DAT LOWFT.DAT\n' $paragraphs
    printf 'INJECT MEMORY %d LOWSH.COM > LOWSH.TXT\n' $paragraphs
    printf 'IF ERRORLEVEL 1 ECHO X>E1.TXT\nIF ERRORLEVEL 2 ECHO X>E2.TXT\n'
  } | run_dosbox 2
  "$check" low-memory-result "$work/c" || status=1
else
  status=1
fi
exit $status
