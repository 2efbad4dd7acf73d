#!/usr/bin/env bash
# A one-off check, not a test (it needs Debian's contents index, a download of
# about 50 MB): that no package of the Debian release this machine follows
# ships a file of ours, whether installed here or not. The package test checks
# the packages installed on the machine; this checks the whole archive.
#
#   apt-get install apt-file && apt-file update      # once, as root
#   tools/check-debian-contents.sh build/package/silkscroll_*_amd64.deb
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 PACKAGE.deb" >&2; exit 2; }
command -v apt-file >/dev/null ||
  { echo "$0: needs apt-file (apt-get install apt-file; apt-file update)" >&2; exit 2; }
clashes=0
checked=0
while read -r file; do
  # The folders every system has are shared; ours are named after the package.
  if [ -d "$file" ] && [[ $file != *silkscroll* ]]; then continue; fi
  checked=$((checked + 1))
  found=$(apt-file search --regexp "^${file//./\\.}\$" 2>/dev/null || true)  # our paths: dots the only special characters
  if [ -n "$found" ]; then
    echo "shipped by Debian too: $found"
    clashes=$((clashes + 1))
  fi
done < <(dpkg-deb --fsys-tarfile "$1" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$')
[ "$checked" -gt 0 ] || { echo "$0: $1 holds no files" >&2; exit 2; }
[ "$clashes" -eq 0 ] || exit 1
echo "none of the $checked files and folders of $1 is in Debian's contents index"
