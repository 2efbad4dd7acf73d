# shellcheck shell=bash
# What the Bochs test scripts share (sourced by run_bochs.sh and
# run_bochs_boot.sh): the ROMs, a configuration that boots a copy of a floppy
# image with port E9h passed on, and ending Bochs.

bios=/usr/share/bochs/BIOS-bochs-latest
vgabios=/usr/share/vgabios/vgabios.bin

# The ROMs are there, and Bochs itself.
check_bochs() {
  command -v "$1" >/dev/null ||
    { echo "$0: $1 not found (apt-get install bochs bochs-sdl bochsbios vgabios)" >&2; exit 2; }
  local rom
  for rom in "$bios" "$vgabios"; do
    [ -f "$rom" ] || { echo "$0: $rom not found (apt-get install bochsbios vgabios)" >&2; exit 2; }
  done
}

# write_bochs_config IMAGE WORK [LINE...]: WORK/bochsrc booting a copy of IMAGE
# (Bochs may write to the floppy) with the SDL2 display and the extra
# configuration lines given; WORK/debugger.rc, since Debian's Bochs has its
# debugger built in and waits in it unless told to go on.
write_bochs_config() {
  local image="$1" work="$2"
  shift 2
  cp "$image" "$work/floppy.img"
  {
    cat <<CONF
megs: 16
romimage: file=$bios, options=fastboot
vgaromimage: file=$vgabios
floppya: 1_44=$work/floppy.img, status=inserted
boot: floppy
display_library: sdl2
clock: sync=realtime
cpu: ips=20000000
port_e9_hack: enabled=1
mouse: enabled=0
log: $work/bochs.log
panic: action=fatal
error: action=report
info: action=ignore
CONF
    printf '%s\n' "$@"
  } >"$work/bochsrc"
  echo c >"$work/debugger.rc"
}

# Ends Bochs (pid $bochs_pid, if running) with SIGINT (after SIGTERM it can
# hang), or kills it after 5 s.
stop_bochs() {
  if [ -n "${bochs_pid:-}" ] && kill -0 "$bochs_pid" 2>/dev/null; then
    kill -INT "$bochs_pid" 2>/dev/null || true
    local i
    for ((i = 0; i < 50; i++)); do
      kill -0 "$bochs_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$bochs_pid" 2>/dev/null || true
    wait "$bochs_pid" 2>/dev/null || true
  fi
  bochs_pid=""
}
