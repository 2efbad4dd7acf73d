# shellcheck shell=bash
# What the DOSBox test scripts share (sourced by run_dosbox.sh and
# run_unpack.sh): DOSBox itself, one configuration of a quiet PC, a headless
# run, and a bounded wait for a file.

# check_dosbox DOSBOX: it is there.
check_dosbox() {
  command -v "$1" >/dev/null || { echo "$0: $1 not found (apt-get install dosbox)" >&2; exit 2; }
}

# write_dosbox_config FILE MACHINE CYCLES DIR: a configuration of a PC of that
# machine type and speed (`fixed 20000`, `max`) with 4 MB, no sound, joystick,
# XMS, EMS or UMB, drawn unscaled; its C: is DIR, and its autoexec runs the
# lines on standard input and then ends DOSBox.
write_dosbox_config() {
  local file="$1" machine="$2" cycles="$3" dir="$4"
  {
    cat <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=$machine
memsize=4
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=normal
cycles=$cycles
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[joystick]
joysticktype=none
[dos]
xms=false
ems=false
umb=false
[autoexec]
@echo off
mount c "$dir"
c:
CONF
    cat
    echo exit
  } >"$file"
}

# run_dosbox_headless DOSBOX CONF LOG: DOSBox with SDL's dummy video driver,
# for at most a minute; a failure or the time running out ends the script.
run_dosbox_headless() {
  SDL_VIDEODRIVER=dummy timeout 60 "$1" -conf "$2" >"$3" 2>&1 ||
    { echo "$0: DOSBox failed or timed out; see $3" >&2; exit 1; }
}

# wait_for_file FILE TENTHS: waits up to TENTHS tenths of a second for FILE to
# be there and not empty.
wait_for_file() {
  local i
  for ((i = 0; i < $2; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "$0: $1 did not appear" >&2
  return 1
}
