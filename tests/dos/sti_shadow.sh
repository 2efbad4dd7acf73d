#!/usr/bin/env bash
# Reads the code of a .COM program image (INTRO.COM, unpacked) and checks what
# follows every sti: a processor runs the instruction after sti before it takes
# a pending interrupt, and the emulated PC takes them at the end of the
# operation that enables interrupts. The two agree only where that instruction
# is the nop the DOS build puts there (a compiler that moved a load of a key
# flag into the shadow would make a key come a frame late on a real PC).
#
#   sti_shadow.sh --image INTRO.COM --map INTRO.COM.map [--objdump OBJDUMP]
#
# The code is the image's .text section, as the linker map gives it (the image
# is laid out from offset 100h). Prints each sti with the instruction after it.
set -euo pipefail

usage() {
  echo "usage: $0 --image PROGRAM.COM --map PROGRAM.COM.map [--objdump OBJDUMP]" >&2
  exit 2
}

image="" map="" objdump=objdump
while [ $# -gt 0 ]; do
  case "$1" in
    --image) image="${2:-}"; shift 2 ;;
    --map) map="${2:-}"; shift 2 ;;
    --objdump) objdump="${2:-}"; shift 2 ;;
    *) echo "$0: unexpected argument $1" >&2; usage ;;
  esac
done
[ -n "$image" ] || usage
[ -n "$map" ] || usage
command -v "$objdump" >/dev/null || { echo "$0: $objdump not found (apt-get install binutils)" >&2; exit 2; }
[ -f "$image" ] || { echo "$0: $image not found" >&2; exit 2; }
[ -f "$map" ] || { echo "$0: $map not found" >&2; exit 2; }

# ".text  0x00000100  0x379": where the code starts and how long it is.
read -r start size < <(awk '$1 == ".text" && $2 ~ /^0x/ && $3 ~ /^0x/ { print $2, $3; exit }' "$map") ||
  true
if [ -z "${start:-}" ] || [ -z "${size:-}" ]; then
  echo "$0: no .text section in $map" >&2
  exit 2
fi
stop=$(printf "0x%x" $((start + size)))

listing=$("$objdump" -D -b binary -mi386 -Maddr16,data16 --adjust-vma=0x100 \
  --start-address="$start" --stop-address="$stop" "$image")
# "  326:	fb                   	sti" -> address and mnemonic, one instruction a line.
instructions=$(printf "%s\n" "$listing" |
  awk -F'\t' '/^ *[0-9a-f]+:\t/ && NF >= 3 { sub(/^ */, "", $1); print $1, $3 }')
[ -n "$instructions" ] || { echo "$0: no instructions in $image from $start to $stop" >&2; exit 2; }

status=0 count=0
previous=""
while read -r address text; do
  if [ "$previous" = sti ]; then
    echo "sti at ${sti_at%:} is followed by: $text (at ${address%:})"
    [ "$text" = nop ] || { echo "FAILED: the instruction after the sti at ${sti_at%:} is not a nop"; status=1; }
  fi
  previous="${text%% *}"
  [ "$previous" != sti ] || { sti_at="$address"; count=$((count + 1)); }
done <<<"$instructions"
[ "$previous" != sti ] || { echo "FAILED: the code ends with an sti"; status=1; }
[ "$count" -gt 0 ] || { echo "FAILED: no sti in the code of $image"; status=1; }
echo "$count sti in the code of $image ($start to $stop)"
exit $status
