#!/usr/bin/env bash
# Installs the Debian packages that are missing, if any. Safe to run again; does
# nothing when everything is there. Debian 12 (bookworm) and 13 (trixie).
#
#   tools/setup-debian.sh           what the build, the intro and every test need
#                                   (tools/run-tests.sh)
#   tools/setup-debian.sh --watch   only what building and running the intro needs
#                                   (tools/run-intro.sh)
set -euo pipefail

usage() {
  echo "usage: tools/setup-debian.sh [--watch]" >&2
  exit 2
}
watch_only=0
case $#:${1:-} in
  0:) ;;
  1:--watch) watch_only=1 ;;
  *) usage ;;
esac

# Building the programs, the DOS files and the package's contents (and the
# package itself: dpkg-dev), and running the intro in a window or a terminal.
# GoogleTest and Google Benchmark are here because the host build configures
# its tests and benchmarks with the programs.
packages=(
  g++ binutils cmake ninja-build pkg-config dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libsdl2-dev libx11-dev libxcb1-dev libxfixes-dev libncurses-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  vgabios python3
)

if [ "$watch_only" -eq 0 ]; then
  # clang's runtime (the fuzz preset's libFuzzer and sanitizers) has the
  # compiler's version in its name on Debian 12 and a name of its own from 13.
  codename=
  if [ -r /etc/os-release ]; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  fi
  case $codename in
    bookworm) clang_rt=libclang-rt-14-dev ;;
    *) clang_rt=libclang-rt-dev ;;
  esac
  packages+=(
    clang-format shellcheck ffmpeg
    dosbox xvfb xdotool openbox tmux imagemagick x11-utils x11-xkb-utils gtkwave
    ncurses-term xterm xfonts-base kitty alacritty
    bochs bochs-sdl bochsbios qemu-system-x86 qemu-system-gui mtools python3-unicorn
    emscripten chromium firefox-esr nodejs
    clang "$clang_rt"
    fakeroot groff-base lintian manpages
    git debootstrap  # git: the docs' tests read the tracked files
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm comes with some builds of nodejs and as a package of its own with Debian's.
if [ "$watch_only" -eq 0 ] && ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
