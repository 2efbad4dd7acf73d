#!/usr/bin/env bash
# Boots a floppy image of ours in QEMU (no display; port E9h to a file, the
# monitor on a pipe for keys) and judges what the resident DOS reported there.
#
#   run_qemu.sh --qemu QEMU --image IMAGE.IMG --check DOS_CHECK --work DIR CASE
#
# CASE:
#   intro   IMAGE is INTRO.IMG: Esc once the intro runs, a key to run it again,
#           Esc again; dos_check judges both runs (QEMU's text mode ignores the
#           pixel panning, so nothing is compared on the screen)
#   intro-disk  the same image booted as the first hard disk, as a BIOS boots a
#           USB stick that it does not take for a floppy; one run
#   probe   IMAGE is PROBE.IMG: PROBE.COM checks what the DOS gives a program,
#           then a key runs it again, and it makes a call the DOS does not serve
# Every wait is bounded; QEMU is ended through its monitor, or killed.
set -euo pipefail

usage() {
  echo "usage: $0 --qemu QEMU --image IMAGE.IMG --check DOS_CHECK --work DIR intro|intro-disk|probe" >&2
  exit 2
}

qemu="" image="" check="" work="" case_name=""
while [ $# -gt 0 ]; do
  case "$1" in
    --qemu) qemu="${2:-}"; shift 2 ;;
    --image) image="${2:-}"; shift 2 ;;
    --check) check="${2:-}"; shift 2 ;;
    --work) work="${2:-}"; shift 2 ;;
    -*) echo "$0: unknown option $1" >&2; usage ;;
    *) [ -z "$case_name" ] || usage; case_name="$1"; shift ;;
  esac
done
[ -n "$qemu" ] && [ -n "$image" ] && [ -n "$check" ] && [ -n "$work" ] && [ -n "$case_name" ] ||
  usage
case "$case_name" in intro | intro-disk | probe) ;; *) echo "$0: unknown case '$case_name'" >&2; usage ;; esac
command -v "$qemu" >/dev/null ||
  { echo "$0: $qemu not found (apt-get install qemu-system-x86)" >&2; exit 2; }
[ -f "$image" ] || { echo "$0: $image not found" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work"
log="$work/e9.txt"
mkfifo "$work/monitor"

qemu_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  rm -f "$work/monitor"
}
trap cleanup EXIT

# The image is opened as a snapshot: the run never writes to it.
drive="if=floppy" boot=a runs=2
[ "$case_name" != intro-disk ] || { drive="if=ide" boot=c runs=1; }
timeout 60 "$qemu" -m 16 -drive "file=$image,format=raw,$drive,snapshot=on" -boot $boot \
  -display none -debugcon "file:$log" -monitor stdio -no-reboot \
  <"$work/monitor" >"$work/qemu.out" 2>&1 &
qemu_pid=$!
exec 3>"$work/monitor"
monitor() { echo "$*" >&3; }

# Waits up to $2 tenths of a second for $3 lines matching $1 in the log.
wait_for_lines() {
  local i n
  for ((i = 0; i < $2; i++)); do
    n=$(grep -c -- "$1" "$log" 2>/dev/null) || true
    [ "${n:-0}" -ge "$3" ] && return 0
    kill -0 "$qemu_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$0: '$1' did not come ($3 times) in $log; QEMU said:" >&2
  cat "$work/qemu.out" >&2
  return 1
}

status=0
if [ "$case_name" != probe ]; then
  for ((run = 1; run <= runs; run++)); do
    wait_for_lines "^INTRODOS start" 200 $run
    sleep 1                      # the intro sets up its screen and starts to drift
    monitor sendkey esc
    wait_for_lines "^INTRODOS row1=" 100 $run
    [ $run = $runs ] || monitor sendkey spc
  done
  monitor "screendump $work/screen.ppm"
  sleep 0.3
  "$check" boot-report "$log" $runs || status=1
else
  wait_for_lines "^INTRODOS row1=" 200 1
  monitor sendkey spc
  wait_for_lines "is not supported" 100 1
  tr -d '\r' <"$log" >"$work/e9-lines.txt"
  grep "^PROBE" "$work/e9-lines.txt" || true
  expect() {
    grep -q -- "$1" "$work/e9-lines.txt" || { echo "FAILED: no '$1' in $log"; status=1; }
  }
  ! grep -q "^PROBE FAILED" "$work/e9-lines.txt" || status=1
  expect "^PROBE done"
  expect "^X$"
  expect "^^C$"
  # The probe left its INT 23h handler on; the DOS put its own back.
  expect "^INTRODOS exit code=00 int09=\([0-9A-F:]*\)>\1 int1B=\([0-9A-F:]*\)>\2 int23=\([0-9A-F:]*\)>\3 "
  expect "^INTRODOS: INT 21h AX=3D00h from 1000:[0-9A-F]\{4\} is not supported. The system is halted.$"
fi
monitor quit
for ((i = 0; i < 50; i++)); do
  kill -0 "$qemu_pid" 2>/dev/null || break
  sleep 0.1
done
exit $status
