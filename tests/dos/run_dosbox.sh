#!/usr/bin/env bash
# Runs INTRO.COM in DOSBox as a user would, between two STATE.COM records, and
# judges the run with dos_check.
#
#   run_dosbox.sh --dosbox DOSBOX --programs DIR [--com INTRO.COM] --check DOS_CHECK
#                 --picture PICTURE.bin --work DIR CASE
#
# DIR (--programs) holds INTRO.COM, STATE.COM and INJECT.COM; --com runs another
# INTRO.COM (one with PICTURE.bin packed into it). CASE:
#   vgaonly-full-run   machine=vgaonly; hold Right about a second (three
#                      screenshots meanwhile), let go, press Esc
#   ega-full-run       machine=ega; the same keys and screenshots
#   cga-refusal        machine=cga; no keys
#   cga-break          machine=cga; Ctrl-Break before the adapter check
#   vgaonly-break      machine=vgaonly; Ctrl-Break before the adapter check, Esc
#   vgaonly-ctrl-c     machine=vgaonly; Esc, then Ctrl-C noticed by DOS while the
#                      keyboard handler is still installed
#   vgaonly-setup-esc  machine=vgaonly; Esc while the screen set-up's mode call
#                      waits with a DS of its own and interrupts enabled
#                      (INJECT SETUPKEY); the intro must end on it
#   hercules-refusal   machine=hercules (monochrome, text memory at B000h); no
#                      keys
# Cases with keys run DOSBox on an Xvfb server of their own and type with
# xdotool; the others use SDL's dummy video driver. Every wait is bounded.
set -euo pipefail
# A command that fails ends the script (set -e): it says which.
trap 'echo "$0: line $LINENO: $BASH_COMMAND failed" >&2' ERR
source "$(dirname "$0")/dosbox_common.sh"

usage() {
  echo "usage: $0 --dosbox DOSBOX --programs DIR [--com INTRO.COM] --check DOS_CHECK" \
    "--picture PICTURE.bin --work DIR CASE" >&2
  exit 2
}

dosbox="" programs="" com="" check="" picture="" work="" case_name=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dosbox) dosbox="${2:-}"; shift 2 ;;
    --programs) programs="${2:-}"; shift 2 ;;
    --com) com="${2:-}"; shift 2 ;;
    --check) check="${2:-}"; shift 2 ;;
    --picture) picture="${2:-}"; shift 2 ;;
    --work) work="${2:-}"; shift 2 ;;
    -*) echo "$0: unknown option $1" >&2; usage ;;
    *) [ -z "$case_name" ] || usage; case_name="$1"; shift ;;
  esac
done
for value in "$dosbox" "$programs" "$check" "$picture" "$work" "$case_name"; do [ -n "$value" ] || usage; done

# machine, the command between the records, screen attribute / cursor row /
# column painted before it, keys (none, steer, esc), outcome for dos_check;
# the adapter whose frames the screenshots are compared with (none: no shots).
shots=none
case "$case_name" in
  vgaonly-full-run) machine=vgaonly command=INTRO paint="9E 10 5" keys=steer outcome=full-run shots=vga ;;
  ega-full-run) machine=ega command=INTRO paint="9E 10 5" keys=steer outcome=full-run shots=ega ;;
  cga-refusal) machine=cga command=INTRO paint="C3 24 40" keys=none outcome=refusal ;;
  cga-break) machine=cga command="INJECT BREAK INTRO.COM" paint="C3 24 40" keys=none outcome=break-refusal ;;
  vgaonly-break) machine=vgaonly command="INJECT BREAK INTRO.COM" paint="9E 10 5" keys=esc outcome=break-full-run ;;
  vgaonly-ctrl-c) machine=vgaonly command="INJECT CTRLC INTRO.COM" paint="9E 10 5" keys=esc outcome=ctrl-c ;;
  vgaonly-setup-esc) machine=vgaonly command="INJECT SETUPKEY INTRO.COM" paint="9E 10 5" keys=setup-esc outcome=full-run ;;
  hercules-refusal) machine=hercules command=INTRO paint="70 24 40" keys=none outcome=refusal ;;
  *) echo "$0: unknown case '$case_name'" >&2; usage ;;
esac

check_dosbox "$dosbox"
if [ "$keys" != none ]; then
  for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || {
      echo "$0: $tool not found (apt-get install xvfb xdotool imagemagick)" >&2; exit 2; }
  done
fi

rm -rf "$work"
mkdir -p "$work/c" "$work/home"
for program in INTRO.COM STATE.COM INJECT.COM; do
  cp "$programs/$program" "$work/c/"
done
[ -z "$com" ] || cp "$com" "$work/c/INTRO.COM"

write_dosbox_config "$work/dosbox.conf" "$machine" "fixed 20000" "$work/c" <<EOF
STATE BEFORE.DAT $paint
$command
IF ERRORLEVEL 1 ECHO X>RC1.TXT
IF ERRORLEVEL 255 ECHO X>RC255.TXT
ECHO NEXT
STATE AFTER.DAT
EOF

xvfb_pid="" dosbox_pid="" setup_failed=0
# shellcheck disable=SC2317  # run by the EXIT trap, which shellcheck does not follow
cleanup() {
  [ -z "$dosbox_pid" ] || kill "$dosbox_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

export HOME="$work/home"   # DOSBox writes its own settings file there
if [ "$keys" = none ]; then
  run_dosbox_headless "$dosbox" "$work/dosbox.conf" "$work/dosbox.log"
else
  # The VGA on an 8-bit visual: DOSBox then draws through a palette that holds
  # the VGA's colours exactly (on a 24-bit one it shows the DAC's 6-bit values
  # times 4: A8h for AAh). Its EGA comes out in wrong colours on an 8-bit
  # visual and exactly on a 24-bit one.
  # DOSBox on SDL 2 (Debian 13's SDL 1.2 is sdl12-compat) cannot draw on an
  # 8-bit visual: it gets a 24-bit one, on which it draws its VGA in 16-bit
  # colour (5-6-5), and the screenshots are compared in those colours.
  depth=8
  [ "$machine" != ega ] || depth=24
  # awk reads all of ldd's lines: leaving at the first would end ldd by SIGPIPE
  # now and then, and the pipeline with it.
  sdl=$(ldd "$dosbox" 2>/dev/null | awk '/libSDL-1\.2/ && !found { print $3; found = 1 }')
  if [ -n "$sdl" ] && grep -qa SDL12COMPAT "$sdl"; then
    depth=24
    [ "$shots" != vga ] || shots=vga-rgb565
  fi
  Xvfb -displayfd 3 -screen 0 "800x600x$depth" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_for_file "$work/display" 100
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  timeout 60 "$dosbox" -conf "$work/dosbox.conf" >"$work/dosbox.log" 2>&1 &
  dosbox_pid=$!
  window=$(timeout 20 xdotool search --sync --class dosbox 2>/dev/null | head -n 1) || true
  [ -n "$window" ] || { echo "$0: no DOSBox window" >&2; exit 1; }
  wait_for_file "$work/c/BEFORE.DAT" 300
  if [ "$keys" = setup-esc ]; then
    for ((i = 0; i < 300; i++)); do
      [ -e "$work/c/KEYWAIT.TXT" ] && break
      sleep 0.1
    done
    [ -e "$work/c/KEYWAIT.TXT" ] || { echo "$0: the screen set-up's wait did not begin" >&2; exit 1; }
  else
    # The intro has set up its screen and rested (keys move the picture only
    # after that) once the window has shown the picture (more colours than the
    # painted DOS screen's few) the same twice, and then otherwise: the drift.
    shown="" rested=0 drifting=0
    for ((i = 0; i < 300; i++)); do
      import -window "$window" "$work/look.png" 2>/dev/null || true
      colours=$(identify -format %k "$work/look.png" 2>/dev/null) || colours=0
      if [ "${colours:-0}" -gt 6 ]; then
        look=$(identify -format %# "$work/look.png") || look=""  # the pixels' signature
        if [ "$look" = "$shown" ]; then
          rested=1
        elif [ "$rested" = 1 ]; then
          drifting=1
          break
        fi
        shown=$look
      fi
      sleep 0.1
    done
    [ "$drifting" = 1 ] || { echo "$0: the picture did not appear and drift in DOSBox's window" >&2; exit 1; }
  fi
  xdotool windowfocus "$window"
  if [ "$keys" = steer ]; then
    xdotool keydown Right
    for shot in 1 2 3; do
      sleep 0.3
      [ "$shots" = none ] || import -window "$window" "$work/shot$shot.png"
    done
    sleep 0.1
    xdotool keyup Right
    sleep 0.3
  fi
  xdotool key Escape
  if [ "$keys" = setup-esc ]; then
    # The intro ends by itself after that Esc; if it has not, a second Esc lets
    # INJECT say what it found.
    for ((i = 0; i < 100; i++)); do
      kill -0 "$dosbox_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$dosbox_pid" 2>/dev/null; then
      echo "FAILED: the intro did not end on the Esc pressed during its screen set-up"
      setup_failed=1
      xdotool key Escape
    fi
  fi
  for ((i = 0; i < 200; i++)); do
    kill -0 "$dosbox_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$dosbox_pid" 2>/dev/null; then
    echo "$0: DOSBox did not end after Esc; see $work/dosbox.log" >&2
    exit 1
  fi
  wait "$dosbox_pid" || { echo "$0: DOSBox failed; see $work/dosbox.log" >&2; dosbox_pid=""; exit 1; }
  dosbox_pid=""
fi

status=$setup_failed
"$check" run "$outcome" "$work/c" || status=1
if [ "$shots" != none ]; then
  "$check" screenshot "$shots" "$picture" "$work/shot1.png" "$work/shot2.png" "$work/shot3.png" ||
    status=1
fi
exit $status
