#!/usr/bin/env bash
# Sets up a fresh Debian machine, checks the formatting of the C++ files and the
# shell scripts, builds everything and runs every test: the host build, the
# host build under AddressSanitizer/UBSan, the threads' tests under
# ThreadSanitizer, the DOS build with its DOSBox tests, the web page in headless
# chromium and firefox, and the fuzz targets for a bounded number of inputs.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-debian.sh

# Every C++ file formatted as .clang-format says, and every shell script clean
# under shellcheck (.shellcheckrc), before anything is built.
cxx_files=()
shell_files=()
while IFS= read -r -d '' file; do
  case $file in
    *.cpp | *.h) cxx_files+=("$file") ;;
    *) shell_files+=("$file") ;;
  esac
done < <(find . \( -path ./build -o -path ./.git -o -path ./tests/web/node_modules \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -path ./.ci/run \
  -o -path './packaging/bash-completion/*' \) -print0)
# The sources are laid out by Debian 12's clang-format (14); later ones lay some
# constructs out otherwise (braced lists of lambdas, `struct stat s {}`), so
# another version says so and leaves the layout unchecked.
format_version=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$format_version" = 14 ]; then
  clang-format --dry-run --Werror "${cxx_files[@]}"
else
  echo "Layout not checked: the C++ files are laid out by clang-format 14, this is ${format_version:-unknown}"
fi
shellcheck -x "${shell_files[@]}"

jobs=$(nproc)
# A test that fails is run once more before the command fails: the emulator
# tests now and then fail at once on a loaded machine without a word (seen
# once in several 2-core runs; each passed when run again). Its first failure
# stays in the log, with its output.
again=(--repeat until-pass:2)
cmake --preset host
cmake --build --preset host -j "$jobs"
ctest --preset host "${again[@]}"

cmake --preset host-asan
cmake --build --preset host-asan -j "$jobs"
ctest --preset host-asan "${again[@]}"

# The window, the recorder and the run control under ThreadSanitizer: only
# their tests, and the intro they run, are built.
cmake --preset host-tsan
cmake --build --preset host-tsan -j "$jobs"
ctest --preset host-tsan "${again[@]}"

# The DOS program as its own preset builds it (the DOSBox tests above use a copy
# built inside the host build).
cmake --preset dos
cmake --build --preset dos

# The web page (with INTRO.COM and INTRO.IMG from a DOS build of its own), and its
# tests in headless chromium and firefox (the replays are held against
# the host build's intro, and its record_frames decodes the videos).
(cd tests/web && npm ci --no-audit --no-fund)
cmake --preset web
cmake --build --preset web -j "$jobs"
ctest --preset web "${again[@]}"

# Every fuzz target (tests/fuzz/NAME_fuzz.cpp), from its seeds in
# tests/fuzz/corpus/NAME/, for a bounded number of inputs: FUZZ_RUNS (default
# 50000), at most FUZZ_SECONDS (default 60) each, from random seed FUZZ_SEED
# (default 1, so that a run can be repeated), as many at once as there are
# processors. New inputs go to a scratch folder; an input that fails is kept as
# build/fuzz/NAME-crash-* (or -leak-, -timeout-) and fails the command.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fuzz() {
  local target=$1 name
  name=$(basename "$target" _fuzz)
  mkdir -p "$scratch/$name"
  if "$target" -runs="${FUZZ_RUNS:-50000}" -max_total_time="${FUZZ_SECONDS:-60}" \
      -seed="${FUZZ_SEED:-1}" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/$name-" "$scratch/$name" "tests/fuzz/corpus/$name" \
      > "$scratch/$name.log" 2>&1; then
    echo 0 > "$scratch/$name.status"
  else
    echo 1 > "$scratch/$name.status"
  fi
}
targets=(build/fuzz/fuzz/*_fuzz)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz "$target" &
done
wait
failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target" _fuzz)
  if [ "$(cat "$scratch/$name.status" 2>/dev/null)" != 0 ]; then
    tail -n 60 "$scratch/$name.log"
    echo "Fuzzing $name failed; the input is in build/fuzz/$name-*"
    failed=1
  else
    echo "Fuzzed $name: $(grep -E '^stat::number_of_executed_units' "$scratch/$name.log")"
  fi
done
exit "$failed"
