#!/usr/bin/env bash
# Boots INTRO.IMG in Bochs on an Xvfb server of its own, takes screenshots of
# its window while the intro drifts, holds Esc down for 2.5 s, and has dos_check
# judge the screenshots against the host intro's (INTRO) trace of the drift:
# each a frame of it, or a frame's start address with the previous frame's
# panning (Bochs draws with the registers it finds, and the program writes the
# start address in the active phase, the panning in the next retrace), that
# pairing seen at least 5 times on Bochs 2, the panning values 0-7 all seen (and the
# frame rate from the screenshots' times reported); then the report
# the resident DOS wrote to port E9h at the exit, and that the repeats of the
# Esc held down did not run the intro again.
#
#   run_bochs.sh --bochs BOCHS --image INTRO.IMG --check DOS_CHECK --intro INTRO
#                --picture PICTURE.bin --work DIR [--shots N]
#
# --shots: the screenshots of a round (80). Every wait is bounded; Bochs is
# ended with SIGINT (after SIGTERM it can hang), or killed.
set -euo pipefail

usage() {
  echo "usage: $0 --bochs BOCHS --image INTRO.IMG --check DOS_CHECK --intro INTRO" \
    "--picture PICTURE.bin --work DIR [--shots N]" >&2
  exit 2
}

bochs="" image="" check="" intro="" picture="" work="" shots=80
while [ $# -gt 0 ]; do
  case "$1" in
    --bochs) bochs="${2:-}"; shift 2 ;;
    --image) image="${2:-}"; shift 2 ;;
    --check) check="${2:-}"; shift 2 ;;
    --intro) intro="${2:-}"; shift 2 ;;
    --picture) picture="${2:-}"; shift 2 ;;
    --work) work="${2:-}"; shift 2 ;;
    --shots) shots="${2:-}"; shift 2 ;;
    *) echo "$0: unexpected argument $1" >&2; usage ;;
  esac
done
for value in "$bochs" "$image" "$check" "$intro" "$picture" "$work"; do [ -n "$value" ] || usage; done
[[ "$shots" =~ ^[1-9][0-9]*$ ]] || { echo "$0: --shots: a count from 1, not '$shots'" >&2; exit 2; }
source "$(dirname "$0")/bochs_common.sh"
check_bochs "$bochs"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null ||
    { echo "$0: $tool not found (apt-get install xvfb xdotool imagemagick)" >&2; exit 2; }
done
for file in "$image" "$intro"; do
  [ -f "$file" ] || { echo "$0: $file not found" >&2; exit 2; }
done

rm -rf "$work"
mkdir -p "$work"
# The drift as the host intro shows it, frame by frame: two turns and more.
status=0
"$intro" --display=none --frames=2000 --trace="$work/drift.txt" >/dev/null 2>&1 || status=$?
[ $status = 3 ] ||
  { echo "$0: $intro --frames=2000 ended with $status, not 3 (powered off)" >&2; exit 2; }
log="$work/e9.txt"
write_bochs_config "$image" "$work" "vga: extension=none, update_freq=60"

xvfb_pid="" bochs_pid=""
# shellcheck disable=SC2317  # run by the EXIT trap, which shellcheck does not follow
cleanup() {
  stop_bochs
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Waits up to $2 tenths of a second for a line matching $1 in the log.
wait_for_line() {
  local i
  for ((i = 0; i < $2; i++)); do
    grep -q -- "$1" "$log" 2>/dev/null && return 0
    kill -0 "$bochs_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$0: '$1' did not come in $log; see $work/bochs.err and $work/bochs.log" >&2
  return 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "$0: Xvfb did not start; see $work/xvfb.log" >&2; exit 1; }
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

"$bochs" -q -f "$work/bochsrc" -rc "$work/debugger.rc" >"$log" 2>"$work/bochs.err" &
bochs_pid=$!
window=$(timeout 20 xdotool search --sync --class bochs 2>/dev/null | head -n 1) || true
[ -n "$window" ] || { echo "$0: no Bochs window; see $work/bochs.err" >&2; exit 1; }
wait_for_line "^INTRODOS start" 300
# The picture is on the screen once the window shows more colours than the two
# of DOS's text (its 59 frames at rest, then the drift, follow).
colours=0
for ((i = 0; i < 300; i++)); do
  colours=$(import -window "$window" -crop 640x400+0+32 +repage png:- 2>/dev/null |
    identify -format %k - 2>/dev/null) || colours=0
  [ "${colours:-0}" -gt 2 ] && break
  sleep 0.1
done
[ "${colours:-0}" -gt 2 ] || { echo "$0: the picture did not appear in Bochs's window" >&2; exit 1; }
echo "the picture is on the screen ($colours colours)"

# The window shows the 640 x 400 screen below a 32-pixel tool bar. Each
# screenshot is timed by the middle of its capture, in seconds. Should the
# screenshots not show every panning value (Bochs starved of time draws few
# frames), up to two more rounds are taken.
began=$(date +%s%N)
n=0
# Bochs 2 (Debian 12's 2.7) draws with the registers it finds, and so shows a
# frame's start address with the previous frame's panning between the two
# writes (30 of 80 screenshots here); Bochs 3 (Debian 13's 3.0) showed none in
# 80, every screenshot a frame of the drift, so the pairing is not asked of it.
pairings=()
major=$(grep -aoE -m1 'Bochs x86 Emulator [0-9]+' "$log" | awk '{ print $4 }')
if [ "${major:-2}" -ge 3 ]; then
  pairings=(--pairings=0)
  echo "Bochs $major: the screenshots are not asked to pair a start address with the previous panning"
fi
judge() {
  "$check" panned-screenshots "--trace=$work/drift.txt" "--times=$work/times.txt" "${pairings[@]}" \
    "$picture" "$work"/shot*.png >"$work/screenshots.txt"
}
for _ in 1 2 3; do  # rounds
  for ((i = 0; i < shots; i++)); do
    n=$((n + 1))
    shot=$(printf "%s/shot%03d.png" "$work" "$n")
    before=$(date +%s%N)
    import -window "$window" -crop 640x400+0+32 +repage "$shot"
    after=$(date +%s%N)
    middle=$(((before + after) / 2 - began))
    printf "%s %d.%09d\n" "$shot" $((middle / 1000000000)) $((middle % 1000000000)) \
      >>"$work/times.txt"
  done
  judge && break
  grep -q "not every panning value" "$work/screenshots.txt" || break
done
echo "$n screenshots in $((($(date +%s%N) - began) / 1000000)) ms"

# Esc held down: the X server repeats it, and Bochs's keyboard sends each
# repeat. The intro ends on the first; the others come while the credits are
# up, and must not run the intro again.
xdotool windowfocus --sync "$window"
xdotool keydown Escape
sleep 2.5
xdotool keyup Escape
wait_for_line "^INTRODOS row1=" 200
wait_for_line "^INTRODOS waiting for a key" 100

status=0
"$check" boot-report "$log" 1 || status=1
starts=$(grep -c "^INTRODOS start" "$log") || true
if [ "$starts" != 1 ]; then
  echo "FAILED: the Esc held down ran the intro $starts times"
  status=1
fi
judge || status=1
grep -E "FAILED|placed|frame rate|pairing|previous frame" "$work/screenshots.txt" || true
echo "(each screenshot's position: $work/screenshots.txt)"
exit $status
