#!/bin/sh
# INTRO.COM on the slowest PCs it runs on: the clocks an 8088 at 4.77 MHz and an
# 80286 at 8 MHz spend unpacking it and on each frame's work outside the waits
# for the display, counted over every instruction it executes on the strict
# 8086 core (tests/lower86/strict_run.py) from the documented instruction
# timings (tools/lower86/timing.py says which). Prints them; judges nothing.
#
#   bench/slow_pcs.sh [build/host/dos]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
dos=${1:-$top/build/host/dos}
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for adapter in vga ega; do
  "$python" "$top/tests/lower86/strict_run.py" run --com "$dos/INTRO.COM" \
    --map "$dos/INTRO-UNPACKED.COM.map" --adapter "$adapter" \
    --keys "$top/tests/lower86/keys.txt" --timing
done
