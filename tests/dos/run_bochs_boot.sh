#!/usr/bin/env bash
# Boots a boot image of ours in Bochs without a display (SDL's dummy video
# driver) and judges what the resident DOS and the launcher in it reported on
# port E9h. The launchers make their own keys (tests/dos/launch.S).
#
#   run_bochs_boot.sh --bochs BOCHS --image IMAGE.IMG --check DOS_CHECK --work DIR
#                     [--intro INTRO --program INTRO-UNPACKED.COM] CASE
#
# CASE:
#   dirty    IMAGE is DIRTY.IMG: INTRO.COM (packed) started with garbage in the upper
#            halves of the 32-bit registers, Esc after about 3 s; one full run
#            (Bochs, like a real processor, faults on a stack offset past FFFFh)
#   keytime  IMAGE is KEYTIME.IMG: INTRO.COM started the same way, the Right
#            arrow and Esc made to arrive at timer ticks that waited through the
#            masked wait for the retrace; the host intro (INTRO) then runs with
#            the same keys at the same frames, and every frame's position, the
#            last frame, and where each tick interrupted the program
#            (the code of the program image, PROGRAM: right after sti and its
#            nop) must agree
# Every wait is bounded; Bochs is ended with SIGINT (after SIGTERM it can hang),
# or killed.
set -euo pipefail

usage() {
  echo "usage: $0 --bochs BOCHS --image IMAGE.IMG --check DOS_CHECK --work DIR" \
    "[--intro INTRO --program INTRO-UNPACKED.COM] dirty|keytime" >&2
  exit 2
}

bochs="" image="" check="" work="" intro="" program="" case_name=""
while [ $# -gt 0 ]; do
  case "$1" in
    --bochs) bochs="${2:-}"; shift 2 ;;
    --image) image="${2:-}"; shift 2 ;;
    --check) check="${2:-}"; shift 2 ;;
    --work) work="${2:-}"; shift 2 ;;
    --intro) intro="${2:-}"; shift 2 ;;
    --program) program="${2:-}"; shift 2 ;;
    -*) echo "$0: unknown option $1" >&2; usage ;;
    *) [ -z "$case_name" ] || usage; case_name="$1"; shift ;;
  esac
done
for value in "$bochs" "$image" "$check" "$work" "$case_name"; do [ -n "$value" ] || usage; done
case "$case_name" in
  dirty) ;;
  keytime) [ -n "$intro" ] || usage; [ -n "$program" ] || usage ;;
  *) echo "$0: unknown case '$case_name'" >&2; usage ;;
esac
source "$(dirname "$0")/bochs_common.sh"
check_bochs "$bochs"
for file in "$image" ${program:+"$program"} ${intro:+"$intro"}; do
  [ -f "$file" ] || { echo "$0: $file not found" >&2; exit 2; }
done

rm -rf "$work"
mkdir -p "$work"
log="$work/e9.txt"
write_bochs_config "$image" "$work" "vga: extension=none" "speaker: enabled=0"
bochs_pid=""
trap stop_bochs EXIT

SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  "$bochs" -q -f "$work/bochsrc" -rc "$work/debugger.rc" >"$log" 2>"$work/bochs.err" &
bochs_pid=$!

# The run ends by itself: the launcher's Esc.
for ((i = 0; i < 400; i++)); do
  grep -q "^INTRODOS row1=" "$log" 2>/dev/null && break
  kill -0 "$bochs_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "^INTRODOS row1=" "$log"; then
  echo "FAILED: the program did not end within 40 s; see $log, $work/bochs.err, $work/bochs.log"
  grep -a "^KEYTIME \(key\|exit\)" "$log" || true
  exit 1
fi
stop_bochs

status=0
"$check" boot-report "$log" 1 || status=1
if [ "$case_name" = keytime ]; then
  "$check" key-script "$log" >"$work/keys.txt" || exit 2
  echo "keys: $(tr '\n' ' ' <"$work/keys.txt")"
  # The same keys at the same frames on the emulated PC (its Esc ends the run
  # long before the bound); the trace shows every frame up to the last.
  "$intro" --display=none --keys="$work/keys.txt" --frames=5000 \
    --trace="$work/host-trace.txt" >"$work/host.out" 2>&1 || {
    echo "FAILED: the host intro with those keys: exit code $?; see $work/host.out"
    exit 1
  }
  "$check" key-timing "$log" "$program" "$work/host-trace.txt" || status=1
fi
exit $status
