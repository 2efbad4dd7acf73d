#!/usr/bin/env bash
# Boots a boot image of ours in Bochs without a display (SDL's dummy video
# driver) and judges what the resident DOS and the launcher in it reported on
# port E9h. The launchers make their own keys (tests/dos/launch.S).
#
#   run_bochs_boot.sh --bochs BOCHS --image IMAGE.IMG --check DOS_CHECK --work DIR
#                     [--intro INTRO --program INTRO.COM] CASE
#
# CASE:
#   dirty    IMAGE is DIRTY.IMG: INTRO.COM started with garbage in the upper
#            halves of the 32-bit registers, Esc after about 3 s; one full run
#            (Bochs, like a real processor, faults on a stack offset past FFFFh)
#   keytime  IMAGE is KEYTIME.IMG: INTRO.COM started the same way, the Right
#            arrow and Esc made to arrive at timer ticks that waited through the
#            masked wait for the retrace; the host intro (INTRO) then runs with
#            the same keys at the same frames, and every frame's position, the
#            last frame, and where each tick interrupted the program
#            (PROGRAM.COM: right after sti and its nop) must agree
# Every wait is bounded; Bochs is ended with SIGINT (after SIGTERM it can hang),
# or killed.
set -euo pipefail

usage() {
  echo "usage: $0 --bochs BOCHS --image IMAGE.IMG --check DOS_CHECK --work DIR" \
    "[--intro INTRO --program INTRO.COM] dirty|keytime" >&2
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
[ -n "$bochs" ] && [ -n "$image" ] && [ -n "$check" ] && [ -n "$work" ] && [ -n "$case_name" ] ||
  usage
case "$case_name" in
  dirty) ;;
  keytime) [ -n "$intro" ] && [ -n "$program" ] || usage ;;
  *) echo "$0: unknown case '$case_name'" >&2; usage ;;
esac
command -v "$bochs" >/dev/null ||
  { echo "$0: $bochs not found (apt-get install bochs bochs-sdl bochsbios vgabios)" >&2; exit 2; }
bios=/usr/share/bochs/BIOS-bochs-latest
vgabios=/usr/share/vgabios/vgabios.bin
for file in "$bios" "$vgabios" "$image" ${program:+"$program"} ${intro:+"$intro"}; do
  [ -f "$file" ] || { echo "$0: $file not found" >&2; exit 2; }
done

rm -rf "$work"
mkdir -p "$work"
cp "$image" "$work/floppy.img"  # Bochs may write to the floppy; it gets a copy
log="$work/e9.txt"
cat >"$work/bochsrc" <<CONF
megs: 16
romimage: file=$bios, options=fastboot
vgaromimage: file=$vgabios
floppya: 1_44=$work/floppy.img, status=inserted
boot: floppy
display_library: sdl2
vga: extension=none
clock: sync=realtime
cpu: ips=20000000
port_e9_hack: enabled=1
speaker: enabled=0
mouse: enabled=0
log: $work/bochs.log
panic: action=fatal
error: action=report
info: action=ignore
CONF
echo c >"$work/debugger.rc"  # Debian's Bochs waits in its debugger otherwise

bochs_pid=""
cleanup() {
  if [ -n "$bochs_pid" ] && kill -0 "$bochs_pid" 2>/dev/null; then
    kill -INT "$bochs_pid" 2>/dev/null || true
    for ((i = 0; i < 50; i++)); do
      kill -0 "$bochs_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$bochs_pid" 2>/dev/null || true
    wait "$bochs_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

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
cleanup
bochs_pid=""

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
