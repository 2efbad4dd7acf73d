#!/usr/bin/env bash
# Every build/... path a page of the docs uses is one that the steps the page
# gives make: the page names the command that makes each build folder it uses
# (the table below), every `cmake --build --preset P` comes after a
# `cmake --preset P` on the page, and each path under build/host or build/dos
# is there in the host build after it is built (build/dos is the dos preset's
# build of the same DOS files the host build makes in build/host/dos; a path of
# a page that the page's own command makes, or the tests make, is named below).
#
#   docs_paths.sh --source SOURCE_DIR --build HOST_BUILD_DIR
set -euo pipefail

source='' build=''
while [ $# -gt 0 ]; do
  case $1 in
    --source) source=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "docs_paths.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cd "$source"

# The command that makes each build folder, as a page gives it.
declare -A makes=(
  [host]='cmake --preset host|tools/run-intro.sh'
  [dos]='cmake --preset dos && cmake --build --preset dos'
  [web]='cmake --preset web && cmake --build --preset web'
  [web-build]='cmake --preset web && cmake --build --preset web'
  [package]='cpack -G DEB -B build/package'
  [fuzz]='cmake --preset fuzz && cmake --build --preset fuzz|tools/run-tests.sh'
  [web-page-chromium.png]='node bench/web_budgets.mjs'
  [web-page-firefox.png]='node bench/web_budgets.mjs'
  [web-screenshots]='node tools/web_screenshots.mjs'
)
# Paths that a command of the page makes, or that the tests make, rather than
# the build: PATH (as the page writes it) and the command the page must give.
declare -A made_by=(
  [build/host/intro-picture*.png]='--target picture-png'
  [build/host/intro-picture.png]='--target picture-png'
  [build/host/dosbox/CASE/]='ctest'
  [build/host/bochs/intro-img/]='ctest'
  [build/host/picture-pack/]='ctest'
)
# Every page may send the reader to build/host, which the README's first
# command makes.
pages=(README.md assets/README.md docs/*.md)

for page in "${pages[@]}"; do
  # Each `cmake --build --preset P` after a `cmake --preset P`.
  while IFS=: read -r line preset; do
    first=$(grep -n -m1 -E "cmake --preset $preset( |\$|\`)" "$page" | cut -d: -f1 || true)
    if [ -z "$first" ] || [ "$first" -gt "$line" ]; then
      fail "$page:$line builds the $preset preset without configuring it first (cmake --preset $preset)"
    fi
  done < <(grep -n -oE 'cmake --build --preset [a-z-]+' "$page" | sed -E 's/:cmake --build --preset /:/')

  while read -r path; do
    top=${path#build/}
    top=${top%%/*}
    if [ -n "${made_by[$path]:-}" ]; then
      grep -qF -- "${made_by[$path]}" "$page" ||
        fail "$page uses $path, made by '${made_by[$path]}', which the page does not give"
      continue
    fi
    commands=${makes[$top]:-}
    if [ -z "$commands" ]; then
      fail "$page uses $path: no step is known to make build/$top"
      continue
    fi
    if [ "$top" != host ]; then  # build/host: the README's first command
      given=0
      IFS='|' read -ra alternatives <<<"$commands"
      for command in "${alternatives[@]}"; do
        grep -qF -- "$command" "$page" && given=1
      done
      [ "$given" -eq 1 ] || fail "$page uses $path but does not say how it is made ('$commands')"
    fi
    # What the host build makes is there (build/dos: as build/host/dos).
    case $top in
      host) inside=${path#build/host} ;;
      dos) inside=/dos${path#build/dos} ;;
      *) continue ;;
    esac
    [ -n "$inside" ] || inside=/
    # shellcheck disable=SC2086 # a * in the page's path is a pattern
    matches=$(compgen -G "$build"$inside 2>/dev/null | head -n 1 || true)
    [ -n "$matches" ] || fail "$page uses $path, which the host build does not have ($build$inside)"
  done < <(grep -oE '(^|[^A-Za-z0-9_./-])build/[A-Za-z0-9_.*/-]*[A-Za-z0-9_*/]' "$page" |
             sed -E 's/^[^b]//' | sort -u)
done

[ "$failures" -eq 0 ] || exit 1
echo "every build/... path of the docs is made by the steps its page gives"
