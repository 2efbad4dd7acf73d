#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the Linux programs the READMEs send a
# user to (the intro, the picture tool, the packer, the recording reader, the
# benchmarks) and starts the intro.
# Options go to the emulated machine (see build/host/silkscroll --help).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh
cmake --preset host >/dev/null
cmake --build --preset host --target silkscroll silkscroll-picture pack_com record_frames intro_bench
exec build/host/silkscroll "$@"
