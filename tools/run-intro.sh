#!/usr/bin/env bash
# Sets up a fresh Debian machine with what building and running the intro needs
# (tools/setup-debian.sh --watch), builds what the READMEs' commands use (the
# intro, the picture tool, the packer, the recording reader, the benchmarks, the
# DOS files in build/host/dos, and everything `cmake --install` and `cpack`
# install: the `installed` target) and starts the intro.
# Options go to the emulated machine (see build/host/silkscroll --help). The
# intro runs in the caller's folder: relative paths in the options, and the
# screenshots and recordings of Ctrl+F5 and Ctrl+F6, are the caller's.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

(
  cd "$top"
  tools/setup-debian.sh --watch
  cmake --preset host >/dev/null
  cmake --build --preset host --target silkscroll silkscroll-picture pack_com record_frames intro_bench installed
)
exec "$top/build/host/silkscroll" "$@"
