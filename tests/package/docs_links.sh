#!/usr/bin/env bash
# The README and the docs hold together: every link and picture in README.md,
# assets/README.md and docs/*.md resolves (a file of the repository; a
# #heading in it where one is named), the README's picture is at most 1 MB, and
# every program a README command starts is built by the host build or installed
# by tools/setup-debian.sh.
#
#   docs_links.sh --source SOURCE_DIR --build HOST_BUILD_DIR
set -euo pipefail

source='' build=''
while [ $# -gt 0 ]; do
  case $1 in
    --source) source=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "docs_links.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cd "$source"

# A heading's anchor as GitHub makes it: lower case, punctuation but '-' and '_'
# dropped, blanks as '-'.
anchors() {
  grep -E '^#+ ' "$1" | sed -E 's/^#+ //' | tr '[:upper:]' '[:lower:]' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# Code spans (`...`) hold no links.
# shellcheck disable=SC2016 # backquotes, not an expansion
strip_code='s/`[^`]*`//g'
mapfile -t pages < <(printf '%s\n' README.md assets/README.md docs/*.md)
links=0
for page in "${pages[@]}"; do
  dir=$(dirname "$page")
  # Inline links and pictures, [text](target) and ![text](target), outside code.
  while read -r target; do
    links=$((links + 1))
    case $target in
      http://* | https://* | mailto:*) fail "$page links outside the repository: $target"; continue ;;
    esac
    file=${target%%#*}
    anchor=''
    [[ $target == *"#"* ]] && anchor=${target#*#}
    if [ -z "$file" ]; then
      path=$page
    else
      path=$dir/$file
    fi
    if [ ! -e "$path" ]; then
      fail "$page links to $target, which does not exist ($path)"
      continue
    fi
    if [ -n "$anchor" ] && ! anchors "$path" | grep -qxF -- "$anchor"; then
      fail "$page links to $target: $path has no heading #$anchor"
    fi
  done < <(sed -E "$strip_code" "$page" | grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\(//; s/\)$//')
done
[ "$links" -gt 20 ] || fail "found only $links links"

# The README's picture.
picture=$(grep -m 1 -oE '^!\[[^]]*\]\([^)]+\)' README.md | sed -E 's/.*\(//; s/\)$//')
[ -n "$picture" ] || fail "the README shows no picture"
if [ -n "$picture" ]; then
  size=$(stat -c %s "$picture")
  [ "$size" -le 1000000 ] || fail "$picture is $size bytes, more than 1 MB"
  git ls-files --error-unmatch "$picture" >/dev/null 2>&1 || fail "$picture is not committed"
fi

# The programs the README's commands start: built here (build/host/...), a
# script of the repository, or a command of this machine (the setup installs
# them).
while read -r word; do
  case $word in
    build/host/*)
      [ -x "$build/${word#build/host/}" ] || fail "the README runs $word, which the host build does not make" ;;
    */*) [ -x "$word" ] || fail "the README runs $word, which is not an executable of the repository" ;;
    *) command -v "$word" >/dev/null || fail "the README runs $word, which this machine does not have" ;;
  esac
done < <(grep -E '^    [a-z./]' README.md | grep -vE '^    (Depends|Recommends|Suggests):' |
  sed -E 's/^    //; s/  #.*//' | sed -E 's/[&|;]+/\n/g' | sed -E 's/^ +//' | grep -v '^$' |
  awk '{ w = $1; if (w == "sudo") w = $2; if (w == "exec") w = $2; print w }' |
  grep -vE '^(\.|>|-)' | sort -u)

[ "$failures" -eq 0 ] || exit 1
echo "$links links resolve; the README's picture and programs are there"
