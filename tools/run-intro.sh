#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds what the READMEs' commands use (the
# intro, the picture tool, the packer, the recording reader, the benchmarks, the
# DOS files in build/host/dos, and everything `cmake --install` and `cpack`
# install: the `installed` target) and starts the intro.
# Options go to the emulated machine (see build/host/silkscroll --help).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh
cmake --preset host >/dev/null
cmake --build --preset host --target silkscroll silkscroll-picture pack_com record_frames intro_bench installed
exec build/host/silkscroll "$@"
