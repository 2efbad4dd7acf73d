#!/usr/bin/env bash
# Boots a floppy image of ours in QEMU (no display; port E9h to a file, the
# monitor on a pipe for keys) and judges what the resident DOS reported there.
# Every boot but the last case's second runs with STRICT.ROM (--rom), an option
# ROM that makes the BIOS refuse a disk read that crosses a track or a 64 KB
# boundary, as a floppy disk controller and its DMA do; no read may be refused.
#
#   run_qemu.sh --qemu QEMU --image IMAGE.IMG --check DOS_CHECK --rom STRICT.BIN
#               --work DIR CASE
#
# CASE:
#   intro   IMAGE is INTRO.IMG, booted from the floppy: Esc once the intro runs;
#           then, while the credits are up, keys typed and Esc pressed again and
#           again for two seconds, as a key held down repeats: they must not
#           run the intro again, the DOS must empty the type-ahead buffer and
#           wait; then a key runs it again, Esc again; dos_check judges both
#           runs (QEMU's text mode ignores the pixel panning, so nothing is
#           compared on the screen)
#   intro-ide   the same image booted as the first hard disk (IDE); one run
#   intro-usb-uhci, intro-usb-ehci, intro-usb-xhci
#           the same image booted as a USB stick on that host controller, which
#           SeaBIOS gives a translated geometry (only reads by sector number
#           find the right sectors); one run
#   intro-corrupt  a copy of the image with one byte of INTRO.COM's sectors
#           changed, from the floppy: the boot sector must say that what it read
#           is not what the disk holds, and start nothing
#   dos-at-limit  IMAGE is an image whose resident DOS is as large as the image
#           writer takes (padded), booted from the floppy; one run
#   probe   IMAGE is PROBE.IMG: PROBE.COM checks what the DOS gives a program,
#           then a key runs it again, and it makes a call the DOS does not serve
#   strict-rom  IMAGE holds CROSSING.BIN (tests/dos/crossing_boot.S): with the
#           ROM, its reads across a track and a 64 KB boundary are refused and a
#           whole track is read; without it, QEMU reads across the track
# Every wait is bounded; QEMU is ended through its monitor, or killed.
set -euo pipefail

usage() {
  echo "usage: $0 --qemu QEMU --image IMAGE.IMG --check DOS_CHECK --rom STRICT.BIN --work DIR" \
    "intro|intro-ide|intro-usb-uhci|intro-usb-ehci|intro-usb-xhci|intro-corrupt|dos-at-limit|" \
    "probe|strict-rom" >&2
  exit 2
}

qemu="" image="" check="" rom="" work="" case_name=""
while [ $# -gt 0 ]; do
  case "$1" in
    --qemu) qemu="${2:-}"; shift 2 ;;
    --image) image="${2:-}"; shift 2 ;;
    --check) check="${2:-}"; shift 2 ;;
    --rom) rom="${2:-}"; shift 2 ;;
    --work) work="${2:-}"; shift 2 ;;
    -*) echo "$0: unknown option $1" >&2; usage ;;
    *) [ -z "$case_name" ] || usage; case_name="$1"; shift ;;
  esac
done
for value in "$qemu" "$image" "$check" "$rom" "$work" "$case_name"; do [ -n "$value" ] || usage; done
case "$case_name" in
  intro | intro-ide | intro-usb-uhci | intro-usb-ehci | intro-usb-xhci | intro-corrupt | \
    dos-at-limit | probe | strict-rom) ;;
  *) echo "$0: unknown case '$case_name'" >&2; usage ;;
esac
command -v "$qemu" >/dev/null ||
  { echo "$0: $qemu not found (apt-get install qemu-system-x86)" >&2; exit 2; }
[ -f "$image" ] || { echo "$0: $image not found" >&2; exit 2; }
[ -f "$rom" ] || { echo "$0: $rom not found" >&2; exit 2; }

rm -rf "$work"
mkdir -p "$work"

# The ROM's bytes must add up to 0: its last byte is left for that.
cp "$rom" "$work/STRICT.ROM"
sum=$(od -An -v -tu1 "$work/STRICT.ROM" | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s % 256 }')
printf '%b' "$(printf '\\0%03o' $(((256 - sum) % 256)))" |
  dd of="$work/STRICT.ROM" bs=1 seek=$(($(stat -c %s "$work/STRICT.ROM") - 1)) conv=notrunc status=none

qemu_pid="" log=""
stop_qemu() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then
    kill "$qemu_pid" 2>/dev/null || true
    wait "$qemu_pid" 2>/dev/null || true
  fi
  qemu_pid=""
  rm -f "$work/monitor"
}
trap stop_qemu EXIT

# start_qemu NAME [QEMU ARGUMENTS]: port E9h to NAME.txt, the monitor on fd 3.
# The image is opened as a snapshot: the run never writes to it.
start_qemu() {
  log="$work/$1.txt"
  shift
  mkfifo "$work/monitor"
  timeout 60 "$qemu" -m 16 -display none -debugcon "file:$log" -monitor stdio -no-reboot "$@" \
    <"$work/monitor" >"$work/qemu.out" 2>&1 &
  qemu_pid=$!
  exec 3>"$work/monitor"
}
monitor() { echo "$*" >&3; }
count() {
  local n
  n=$(grep -c -- "$1" "$log" 2>/dev/null) || true
  echo "${n:-0}"
}

# Waits up to $2 tenths of a second for $3 lines matching $1 in the log.
wait_for_lines() {
  local i
  for ((i = 0; i < $2; i++)); do
    [ "$(count "$1")" -ge "$3" ] && return 0
    kill -0 "$qemu_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$0: '$1' did not come ($3 times) in $log; QEMU said:" >&2
  cat "$work/qemu.out" >&2
  return 1
}

# Waits up to $1 tenths of a second for the intro's keyboard handler: INT 09h's
# vector (at 0:24h), read with the monitor, no longer the BIOS's (the DOS and
# the ROM leave it alone). Esc pressed before then would go to the BIOS.
wait_for_handler() {
  local i replies vector
  for ((i = 0; i < $1; i++)); do
    replies=$(grep -ac "^0000000000000024:" "$work/qemu.out") || true
    monitor "xp /2hx 0x24"
    sleep 0.1
    vector=$(grep -a "^0000000000000024:" "$work/qemu.out" | sed -n "$((replies + 1))p")
    [ -n "$vector" ] && [[ "$vector" != *" 0xf000"* && "$vector" != *" 0x0000"* ]] && return 0
    kill -0 "$qemu_pid" 2>/dev/null || break
  done
  echo "$0: the intro's keyboard handler did not come; QEMU said:" >&2
  cat "$work/qemu.out" >&2
  return 1
}

# Waits up to $1 tenths of a second for QEMU to end.
wait_for_qemu_end() {
  local i
  for ((i = 0; i < $1; i++)); do
    kill -0 "$qemu_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

status=0
# The ROM was there and refused nothing.
check_strict() {
  grep -q "^STRICT installed" "$log" || { echo "FAILED: STRICT.ROM did not install itself"; status=1; }
  ! grep "^STRICT .*refused" "$log" || { echo "FAILED: a disk read was refused (above)"; status=1; }
}

if [ "$case_name" = intro-corrupt ]; then
  # The load table (offset 3Eh) gives the program's first sector; a byte in
  # the middle of it changes.
  cp "$image" "$work/corrupt.img"
  sector=$(od -An -tu2 -j $((0x3e + 4)) -N 2 "$image" | tr -d ' ')
  printf '\x5a' | dd of="$work/corrupt.img" bs=1 seek=$((sector * 512 + 256)) conv=notrunc status=none
  cmp -s "$image" "$work/corrupt.img" && { echo "$0: the byte was 5Ah already" >&2; exit 2; }
  image="$work/corrupt.img"
fi
floppy=(-drive "file=$image,format=raw,if=floppy,snapshot=on" -boot a)
case "$case_name" in
  intro | intro-corrupt | dos-at-limit | probe) drive=("${floppy[@]}") ;;
  intro-ide) drive=(-drive "file=$image,format=raw,if=ide,snapshot=on" -boot c) ;;
  intro-usb-*)
    controller=${case_name#intro-usb-}
    [ "$controller" != uhci ] || controller=piix3-usb-uhci
    [ "$controller" != ehci ] || controller=usb-ehci
    [ "$controller" != xhci ] || controller="qemu-xhci"
    drive=(-device "$controller,id=usb" -drive "if=none,id=stick,file=$image,format=raw,snapshot=on"
      -device "usb-storage,bus=usb.0,drive=stick,bootindex=0")
    ;;
  strict-rom) drive=("${floppy[@]}") ;;
esac

case "$case_name" in
  intro)
    start_qemu e9 -option-rom "$work/STRICT.ROM" "${drive[@]}"
    wait_for_lines "^INTRODOS start" 200 1
    wait_for_handler 100
    monitor sendkey esc
    wait_for_lines "^INTRODOS row1=" 100 1
    # Keys, and Esc again and again, while the credits are up: none of them
    # may run the intro again.
    for key in a b c esc esc esc esc esc esc esc esc esc esc esc esc esc esc esc; do
      monitor sendkey $key
      sleep 0.1
    done
    if [ "$(count "^INTRODOS start")" != 1 ]; then
      echo "FAILED: the keys typed while the credits were up ran the intro again" \
        "($(count "^INTRODOS start") starts)"
      exit 1
    fi
    wait_for_lines "^INTRODOS waiting for a key" 50 1
    monitor sendkey spc
    wait_for_lines "^INTRODOS start" 100 2
    wait_for_handler 100
    monitor sendkey esc
    wait_for_lines "^INTRODOS row1=" 100 2
    "$check" boot-report "$log" 2 || status=1
    check_strict
    ;;
  intro-ide | intro-usb-* | dos-at-limit)
    start_qemu e9 -option-rom "$work/STRICT.ROM" "${drive[@]}"
    wait_for_lines "^INTRODOS start" 200 1
    wait_for_handler 100
    monitor sendkey esc
    wait_for_lines "^INTRODOS row1=" 100 1
    "$check" boot-report "$log" 1 || status=1
    check_strict
    ;;
  intro-corrupt)
    start_qemu e9 -option-rom "$work/STRICT.ROM" "${drive[@]}"
    wait_for_lines "^INTRO.IMG: what was read is not what the disk holds. Press a key to try again." 100 1
    sleep 0.5
    if [ "$(count "^INTRODOS")" != 0 ]; then
      echo "FAILED: the resident DOS was started from what did not add up"
      status=1
    fi
    check_strict
    ;;
  probe)
    start_qemu e9 -option-rom "$work/STRICT.ROM" "${drive[@]}"
    wait_for_lines "^INTRODOS waiting for a key" 200 1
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
    check_strict
    ;;
  strict-rom)
    expect_lines() {
      local line
      for line in "$@"; do
        grep -qx -- "$line" "$log" || { echo "FAILED: no '$line' in $log"; status=1; }
      done
    }
    start_qemu strict -option-rom "$work/STRICT.ROM" "${drive[@]}"
    wait_for_lines "^CROSSING done" 100 1
    cat "$log"
    expect_lines "STRICT installed" "CROSSING track: refused AH=04" "CROSSING 64k: refused AH=09" \
      "CROSSING whole: read" "CROSSING 42h-64k: refused AH=09" \
      "STRICT INT 13h AH=02h refused: 2 sectors from sector 18 of a track of 18"
    monitor quit
    wait_for_qemu_end 50 || true
    stop_qemu
    start_qemu plain "${drive[@]}"
    wait_for_lines "^CROSSING done" 100 1
    cat "$log"
    expect_lines "CROSSING track: read" "CROSSING whole: read"
    ;;
esac
monitor quit
wait_for_qemu_end 50 || true
exit $status
