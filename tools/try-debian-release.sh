#!/usr/bin/env bash
# Proves a Debian release: makes a fresh root of it with debootstrap (minbase,
# from the archive this machine's apt uses), puts a clean checkout of this
# repository's HEAD in it and runs the README's two commands there, as a
# newcomer on a fresh machine would:
#
#   1. tools/run-intro.sh, the intro in a window on an X server of its own
#      (Xvfb), steered by a key script that ends it with Esc, and closed at the
#      end (--exit-at-end), within WATCH_SECONDS (default 1800);
#   2. tools/run-tests.sh, every test, within TEST_SECONDS (default 5400), its
#      setup (tools/setup-debian.sh) measured on its own first.
#
# It says what each command installed (the sum of the new packages' installed
# sizes) and how long each took, and exits with the first command's failure.
#
#   sudo tools/try-debian-release.sh RELEASE DIR [--watch-only] [--keep]
#
# RELEASE is a Debian codename (bookworm, trixie); DIR must not exist yet.
# --watch-only runs only the first command; --keep keeps DIR afterwards (its
# file systems unmounted; chroot DIR to look inside). MIRROR=URI takes another
# archive than the one apt uses. Needs root (debootstrap, chroot, mount) and
# Debian's debootstrap (tools/setup-debian.sh installs it).
set -euo pipefail

usage() {
  echo "usage: tools/try-debian-release.sh RELEASE DIR [--watch-only] [--keep]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
release=$1
root=$2
shift 2
watch_only=0
keep=0
for arg in "$@"; do
  case $arg in
    --watch-only) watch_only=1 ;;
    --keep) keep=1 ;;
    *) usage ;;
  esac
done
case $release in
  *[!a-z]* | '') echo "not a Debian codename: $release" >&2 && exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot and mount): run it with sudo" >&2 && exit 2; }
command -v debootstrap >/dev/null || { echo "needs debootstrap: apt-get install debootstrap" >&2 && exit 2; }
[ ! -e "$root" ] || { echo "$root exists already: give a new folder" >&2 && exit 2; }

top=$(cd "$(dirname "$0")/.." && pwd)
git -C "$top" rev-parse --verify -q HEAD >/dev/null || { echo "$top has no commit to check out" >&2 && exit 2; }

# The archive apt uses here: the first non-security URI of the sources
# (deb822 .sources files or one-line .list files).
apt_mirror() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -r "$file" ] || continue
    awk '
      /^[[:space:]]*$/ { if (uri != "" && deb && suites !~ /security/) { print uri; exit } uri = ""; deb = 0; suites = ""; next }
      tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      tolower($1) == "uris:" { uri = $2 }
      tolower($1) == "suites:" { suites = $0 }
      END { if (uri != "" && deb && suites !~ /security/) print uri }
    ' "$file" | head -n 1
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$file" ] || continue
    awk '$1 == "deb" {
      i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
      if ($(i + 1) !~ /security/) { print $i; exit }
    }' "$file"
  done
}
mirror=${MIRROR:-$(apt_mirror | head -n 1)}
[ -n "$mirror" ] || { echo "no archive found in /etc/apt/sources.list*: give one as MIRROR=URI" >&2 && exit 2; }

# What runs inside the root was started by this script (a test's X server
# that outlived its test, a command past its time): it is ended before the
# root's file systems are unmounted.
end_inside() {
  local signal pid place
  [ -d "$root" ] || return 0
  place=$(realpath "$root")
  for signal in TERM KILL; do
    for pid in /proc/[0-9]*; do
      [ "$(readlink "$pid/root" 2>/dev/null)" = "$place" ] && kill "-$signal" "${pid#/proc/}" 2>/dev/null
    done
    sleep 1
  done
}
still_mounted() {
  local place target
  place=$(realpath "$root")
  while read -r target; do
    [ "$target" = "$place" ] || [ "${target#"$place"/}" != "$target" ] && return 0
  done < <(findmnt -rn -o TARGET)
  return 1
}
mounts=()
cleanup() {
  local status=$? i
  end_inside
  # Unmount innermost first, then remove nothing that is still mounted.
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
  if [ -d "$root" ]; then
    if still_mounted; then
      echo "something is still mounted under $root: left as it is" >&2
    elif [ "$keep" -eq 0 ]; then
      rm -rf --one-file-system "$root"
    fi
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_in() {  # TYPE SOURCE PATH [OPTIONS]
  mkdir -p "$root/$3"
  mount -t "$1" "$2" "$root/$3" ${4:+-o "$4"}
  mounts+=("$root/$3")
}

started=$(date +%s)
echo "== debootstrap --variant=minbase --include=ca-certificates $release $root $mirror"
bootstrap_log=$(mktemp)
debootstrap --variant=minbase --include=ca-certificates "$release" "$root" "$mirror" \
  >"$bootstrap_log" 2>&1 || { tail -n 20 "$bootstrap_log" >&2; rm -f "$bootstrap_log"; exit 1; }
rm -f "$bootstrap_log"
echo "   $(($(date +%s) - started)) s"

# The root's own /proc, /sys, a /dev of the few devices programs open, its own
# pseudo-terminals and shared memory, and /tmp in memory.
mount_in proc proc proc
mount_in sysfs sys sys
mount_in tmpfs dev dev mode=0755,size=16m
mknod -m 666 "$root/dev/null" c 1 3
mknod -m 666 "$root/dev/zero" c 1 5
mknod -m 666 "$root/dev/full" c 1 7
mknod -m 666 "$root/dev/random" c 1 8
mknod -m 666 "$root/dev/urandom" c 1 9
mknod -m 666 "$root/dev/tty" c 5 0
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount_in devpts devpts dev/pts newinstance,ptmxmode=0666,mode=0620
ln -s pts/ptmx "$root/dev/ptmx"
mount_in tmpfs shm dev/shm mode=1777
mount_in tmpfs tmp tmp mode=1777
cp /etc/resolv.conf "$root/etc/resolv.conf"
# This machine's own certificate authorities (a network that inspects TLS has
# one, and npm's registry is reached through it), as its name server is.
node_ca=()
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null
  node_ca=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)
fi

git clone -q --no-local --no-hardlinks "$top" "$root/srv/silkscroll"
echo "== checkout: $(git -C "$root/srv/silkscroll" log -1 --format='%h %s')"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-xterm}" "${node_ca[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
installed_kb() {
  # shellcheck disable=SC2016 # dpkg-query's own field, not the shell's
  in_root dpkg-query -W -f='${Installed-Size}\n' | awk '{ s += $1 } END { print s }'
}
say_installed() {  # WHAT BEFORE_KB
  echo "   $1 installed $(((($(installed_kb) - $2) + 512) / 1024)) MB of packages"
}

# 1. The intro, as tools/run-intro.sh sets it up, builds it and runs it. Its
# setup is measured first, then the X server the window is shown on is added
# (a newcomer has a desktop), then the command itself runs.
base=$(installed_kb)
echo "== tools/setup-debian.sh --watch"
begun=$(date +%s)
in_root bash -c 'cd /srv/silkscroll && tools/setup-debian.sh --watch'
say_installed "the watch setup" "$base"
echo "   in $(($(date +%s) - begun)) s"
in_root bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth >/dev/null'
printf '@200 right down\n@300 right up\n@500 esc tap\n' >"$root/tmp/watch.keys"
echo "== tools/run-intro.sh --keys=/tmp/watch.keys --exit-at-end (under Xvfb)"
begun=$(date +%s)
status=0
in_root timeout --kill-after=10 "${WATCH_SECONDS:-1800}" xvfb-run -a -s '-screen 0 1280x1024x24' \
  bash -c 'cd /tmp && /srv/silkscroll/tools/run-intro.sh --keys=/tmp/watch.keys --exit-at-end' || status=$?
echo "   exit $status after $(($(date +%s) - begun)) s"
[ "$status" -eq 0 ] || exit "$status"

if [ "$watch_only" -eq 0 ]; then
  # 2. Every test. The watch setup is in already: what the test command's setup
  # adds is the rest, measured on its own first (the command's own setup then
  # finds everything there).
  base=$(installed_kb)
  echo "== tools/setup-debian.sh (the test command's setup)"
  begun=$(date +%s)
  in_root bash -c 'cd /srv/silkscroll && tools/setup-debian.sh'
  say_installed "the test setup (after the watch setup)" "$base"
  echo "   in $(($(date +%s) - begun)) s"
  echo "== tools/run-tests.sh"
  begun=$(date +%s)
  status=0
  in_root timeout --kill-after=30 "${TEST_SECONDS:-5400}" \
    bash -c 'cd /srv/silkscroll && tools/run-tests.sh' || status=$?
  echo "   exit $status after $(($(date +%s) - begun)) s"
  [ "$status" -eq 0 ] || exit "$status"
fi
echo "== $release: the README's commands passed in $(($(date +%s) - started)) s"
