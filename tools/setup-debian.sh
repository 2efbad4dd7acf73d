#!/usr/bin/env bash
# Installs the Debian packages the build, the intro and the tests need, if any
# are missing. Safe to run again; does nothing when everything is there.
set -euo pipefail

packages=(
  g++ binutils cmake ninja-build pkg-config clang-format shellcheck
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libsdl2-dev libx11-dev libxcb1-dev libxfixes-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  vgabios
  dosbox xvfb xdotool openbox tmux imagemagick x11-utils x11-xkb-utils gtkwave
  libncurses-dev ncurses-term xterm xfonts-base kitty alacritty
  bochs bochs-sdl bochsbios qemu-system-x86 qemu-system-gui mtools python3 python3-unicorn
  emscripten chromium firefox-esr nodejs
  clang libclang-rt-14-dev
  dpkg-dev fakeroot groff-base lintian manpages
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm comes with some builds of nodejs and as a package of its own with Debian's.
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
