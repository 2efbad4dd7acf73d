#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test:
# the host build, the host build under AddressSanitizer/UBSan, the DOS build
# with its DOSBox tests, and the web page in headless chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh

jobs=$(nproc)
cmake --preset host
cmake --build --preset host -j "$jobs"
ctest --preset host

cmake --preset host-asan
cmake --build --preset host-asan -j "$jobs"
ctest --preset host-asan

# The DOS program as its own preset builds it (the DOSBox tests above use a copy
# built inside the host build).
cmake --preset dos
cmake --build --preset dos

# The web page, and its tests in headless chromium (the replay is held against
# the host build's intro).
(cd tests/web && npm ci --no-audit --no-fund)
cmake --preset web
cmake --build --preset web -j "$jobs"
ctest --preset web
