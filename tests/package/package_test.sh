#!/usr/bin/env bash
# The Debian package: built with CPack from a host build, checked by lintian,
# proved to share no file with any package installed here (Debian's `manpages`
# among them), installed with apt-get as a user would, run, removed and purged,
# leaving the machine as it was. Root only (exit code 77, a skip, otherwise).
#
#   package_test.sh --build BUILD_DIR --version VERSION --work WORK_DIR --readme README
#                   --picture PICTURE.bin
#
# PICTURE.bin: the picture the build embeds.
# Every step is bounded; the work folder is removed at the end, and the package
# purged if the test installed it.
set -euo pipefail

build='' version='' work='' readme='' picture=''
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --readme) readme=$2; shift 2 ;;
    --picture) picture=$2; shift 2 ;;
    *) echo "package_test.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
fail() { echo "FAIL: $*" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  echo "package_test.sh: installs the package with apt-get, which needs root; skipped" >&2
  exit 77
fi
for tool in cpack dpkg dpkg-deb dpkg-query apt-get lintian groff flock timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup-debian.sh installs it)"
done
dpkg-query -W -f='${db:Status-Abbrev}' manpages 2>/dev/null | grep -q '^ii' ||
  fail "Debian's manpages is not installed (tools/setup-debian.sh installs it)"

rm -rf "$work"
mkdir -p "$work"
installed_here=0
cleanup() {
  if [ "$installed_here" -eq 1 ]; then
    timeout 120 dpkg --purge silkscroll >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package.
timeout 120 cpack -G DEB -B "$work/cpack" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/cpack/silkscroll_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no silkscroll_${version}_*.deb in $work/cpack"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = silkscroll ] || fail "Package is not silkscroll"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] || fail "Recommends is not bash-completion"
[ "$(dpkg-deb -f "$deb" Suggests)" = "dosbox, qemu-system-x86" ] ||
  fail "Suggests is not dosbox, qemu-system-x86"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2 libpng16 libavformat libavcodec libavutil; do
  [[ $depends == *"$library"* ]] || fail "Depends ($depends) lacks $library"
done
# The README lists the same packages as the package's Depends, Recommends and
# Suggests, in lines "    Depends: NAME, NAME, ..." (no versions); Depends,
# which follows the libraries of the release built on, once for each release
# ("    Depends (Debian 12): ...").
names() { sed -E 's/ *\([^)]*\)//g; s/, */\n/g' <<<"$1" | sort; }
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
for field in Depends Recommends Suggests; do
  label=$field
  [ "$field" = Depends ] && label="$field (Debian $release)"
  said=$(grep -m1 -F "    $label: " "$readme" | sed -E "s/^    [^:]*: //") ||
    fail "$readme has no line '    $label: ...'"
  [ "$(names "$said")" = "$(names "$(dpkg-deb -f "$deb" "$field")")" ] ||
    fail "$readme says $field: $said; the package says $(dpkg-deb -f "$deb" "$field")"
done
# No maintainer scripts (nothing to run on install or removal).
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$work/control/$script" ] || fail "the package has a $script"
done

# lintian finds no error and no warning.
timeout 180 lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian"; }
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"

# The files it ships, and that no package installed here ships any of them.
dpkg-deb -x "$deb" "$work/unpacked"
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' |
  grep -v '^$' | sort)
for file in /usr/bin/silkscroll /usr/bin/silkscroll-picture /usr/share/silkscroll/INTRO.COM \
            /usr/share/silkscroll/INTRO.IMG /usr/share/silkscroll/picture-place.txt \
            /usr/share/man/man6/silkscroll.6.gz /usr/share/man/man1/silkscroll-picture.1.gz \
            /usr/share/bash-completion/completions/silkscroll \
            /usr/share/bash-completion/completions/silkscroll-picture \
            /usr/share/doc/silkscroll/copyright /usr/share/doc/silkscroll/changelog.gz; do
  printf '%s\n' "${files[@]}" | grep -qxF "$file" || fail "the package does not ship $file"
done
# Ours: every file, and the folders named after it (the others, /usr/bin and
# the like, every system shares).
own=()
for file in "${files[@]}"; do
  if [ ! -d "$work/unpacked$file" ] || [[ $file == *silkscroll* ]]; then own+=("$file"); fi
done
clash=$(dpkg-query -S "${own[@]}" 2>/dev/null || true)
[ -z "$clash" ] || fail "files of the package are already shipped by installed packages: $clash"

# Installed as a user would, where nothing of it is installed yet (a machine
# that has it is not the test's to change), one package test at a time.
exec 9>/run/lock/silkscroll-package-test.lock
timeout 600 flock 9 || fail "another package test held the lock for 10 minutes"
if dpkg-query -W -f='${db:Status-Abbrev}' silkscroll 2>/dev/null | grep -qv '^un'; then
  fail "silkscroll is installed on this machine already ($(dpkg-query -W -f='${db:Status-Abbrev}' silkscroll)); remove it first"
fi
apt() { timeout 300 apt-get -y -q -o DPkg::Lock::Timeout=120 --no-install-recommends "$@"; }
installed_here=1
apt install "$(realpath "$deb")" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install"; }
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' silkscroll)" = "ii " ] || fail "not installed after apt-get install"
for file in "${own[@]}"; do
  [ -e "$file" ] || fail "$file is not there after apt-get install"
done
cmp -s /usr/share/silkscroll/INTRO.COM "$build/dos/INTRO.COM" || fail "INTRO.COM differs from the build's"
cmp -s /usr/share/silkscroll/INTRO.IMG "$build/dos/INTRO.IMG" || fail "INTRO.IMG differs from the build's"

# The installed programs run, from the PATH.
printf '@120 esc tap\n' >"$work/esc.keys"
set +e
out=$(cd "$work" && PATH=/usr/bin:/bin timeout 60 silkscroll --display=none --keys=esc.keys --frames=2000 2>&1)
status=$?
set -e
[ $status -eq 0 ] || fail "installed silkscroll exited $status: $out"
[[ $out == *"iNTRO cODING bY vELMORIS / mOLK!"* ]] || fail "installed silkscroll wrote no credit line: $out"
# It records, through the module it loads from where the package put it.
set +e
out=$(cd "$work" && PATH=/usr/bin:/bin timeout 60 silkscroll --display=none --keys=esc.keys --frames=2000 \
  --record=installed.gif 2>&1)
status=$?
set -e
[ $status -eq 0 ] || fail "installed silkscroll --record exited $status: $out"
[ -s "$work/installed.gif" ] || fail "installed silkscroll --record wrote nothing: $out"
[ "$(timeout 10 silkscroll --version)" = "silkscroll $version" ] || fail "silkscroll --version"
[ "$(timeout 10 silkscroll-picture --version)" = "silkscroll-picture $version" ] ||
  fail "silkscroll-picture --version"
# Its pack, from the DOS files installed beside it (found by itself) and with
# the picture they carry, gives them back byte for byte.
(cd "$work" && PATH=/usr/bin:/bin timeout 60 silkscroll-picture pack "$picture" \
  --com="$work/packed.com" --img="$work/packed.img") || fail "installed silkscroll-picture pack"
cmp -s "$work/packed.com" /usr/share/silkscroll/INTRO.COM ||
  fail "pack of the built-in picture does not give INTRO.COM back"
cmp -s "$work/packed.img" /usr/share/silkscroll/INTRO.IMG ||
  fail "pack of the built-in picture does not give INTRO.IMG back"

# The man pages format without a warning and name where the package put the DOS
# program; the completions load.
for page in man6/silkscroll.6 man1/silkscroll-picture.1; do
  program=$(basename "$page" | cut -d. -f1)
  warnings=$(gzip -dc "/usr/share/man/$page.gz" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
  bash -c "source /usr/share/bash-completion/completions/$program && complete -p $program" \
    >/dev/null || fail "the $program completion does not load"
done
gzip -dc /usr/share/man/man6/silkscroll.6.gz | grep -q '^\.I /usr/share/silkscroll/INTRO.COM$' ||
  fail "silkscroll(6) does not name /usr/share/silkscroll/INTRO.COM"
if gzip -dc /usr/share/man/man6/silkscroll.6.gz | grep -q '/usr/local'; then
  fail "silkscroll(6) names /usr/local"
fi

# Removed, nothing is left, not even "config-files" (it has no configuration
# and no maintainer scripts); installed again and purged, the same.
gone() {
  local state
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' silkscroll 2>/dev/null || true)
  [ -z "$state" ] || [ "$state" = "un " ] || fail "after apt-get $1 the package is '$state', not gone"
  if dpkg -l 2>/dev/null | grep -qE '^[a-z][a-z] +silkscroll( |:)'; then
    fail "dpkg -l still lists silkscroll after apt-get $1"
  fi
  for file in "${own[@]}"; do
    [ ! -e "$file" ] || fail "$file is left after apt-get $1"
  done
}
apt remove silkscroll >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get remove"; }
gone remove
apt install "$(realpath "$deb")" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install"; }
apt purge silkscroll >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge"; }
installed_here=0
gone purge
echo "silkscroll_${version}: lintian clean, no file of another package, installs, runs, removes and purges"
