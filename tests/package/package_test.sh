#!/usr/bin/env bash
# The Debian package: built with CPack from a host build, checked, installed with
# dpkg into a scratch root (no container, no root rights: fakeroot), run from
# there, and removed again.
#
#   package_test.sh --build BUILD_DIR --version VERSION --picture PICTURE.bin
#                   --work WORK_DIR
#
# PICTURE.bin: the picture the build embeds.
# Every step is bounded; the work folder is removed at the end.
set -euo pipefail

build='' version='' picture='' work=''
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --picture) picture=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "package_test.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg dpkg-deb dpkg-checkbuilddeps fakeroot groff timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup-debian.sh installs it)"
done

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# The package.
timeout 120 cpack -G DEB -B "$work/cpack" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/cpack/silkscroll_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no silkscroll_${version}_*.deb in $work/cpack"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = silkscroll ] || fail "Package is not silkscroll"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2 libpng16 libavformat libavcodec; do
  [[ $depends == *"$library"* ]] || fail "Depends ($depends) lacks $library"
done
# What the package depends on is what a Debian machine has: this one does.
printf 'Source: silkscroll\n\nPackage: silkscroll\nArchitecture: any\n' >"$work/control"
dpkg-checkbuilddeps -d "$depends" "$work/control" || fail "Depends not met here: $depends"

# Installed into a scratch root of its own, with a dpkg database of its own (the
# libraries it depends on are this machine's, checked above).
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() {
  timeout 60 fakeroot dpkg --root="$root" --force-not-root --force-script-chrootless \
    --log=/dev/null "$@"
}
dpkg_root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
for file in usr/bin/silkscroll usr/bin/silkscroll-picture usr/share/silkscroll/INTRO.COM \
            usr/share/silkscroll/INTRO.IMG usr/share/silkscroll/picture-place.txt \
            usr/share/man/man6/silkscroll.6.gz usr/share/man/man1/silkscroll-picture.1.gz \
            usr/share/bash-completion/completions/silkscroll \
            usr/share/bash-completion/completions/silkscroll-picture; do
  [ -f "$root/$file" ] || fail "$file is not installed"
done
module=$(cd "$root" && find usr/lib -name libsilkscroll_video.so | head -n 1)
[ -n "$module" ] || fail "the recording's encoder module libsilkscroll_video.so is not installed"
cmp -s "$root/usr/share/silkscroll/INTRO.COM" "$build/dos/INTRO.COM" || fail "INTRO.COM differs from the build's"

# The installed programs run.
printf '@120 esc tap\n' >"$work/esc.keys"
set +e
out=$(timeout 60 "$root/usr/bin/silkscroll" --display=none --keys="$work/esc.keys" --frames=2000 2>&1)
status=$?
set -e
[ $status -eq 0 ] || fail "installed silkscroll exited $status: $out"
[[ $out == *"iNTRO cODING bY vELMORIS / mOLK!"* ]] || fail "installed silkscroll wrote no credit line: $out"
# It records, through the module it loads from where the package put it.
set +e
out=$(timeout 60 "$root/usr/bin/silkscroll" --display=none --keys="$work/esc.keys" --frames=2000 \
  --record="$work/installed.gif" 2>&1)
status=$?
set -e
[ $status -eq 0 ] || fail "installed silkscroll --record exited $status: $out"
[ -s "$work/installed.gif" ] || fail "installed silkscroll --record wrote nothing: $out"
[ "$(timeout 10 "$root/usr/bin/silkscroll-picture" --version)" = "silkscroll-picture $version" ] ||
  fail "silkscroll-picture --version"
# Its pack, from the DOS files installed beside it (found by itself) and with
# the picture they carry, gives them back byte for byte.
cmp -s "$root/usr/share/silkscroll/INTRO.IMG" "$build/dos/INTRO.IMG" || fail "INTRO.IMG differs from the build's"
timeout 60 "$root/usr/bin/silkscroll-picture" pack "$picture" \
  --com="$work/packed.com" --img="$work/packed.img" ||
  fail "installed silkscroll-picture pack"
cmp -s "$work/packed.com" "$root/usr/share/silkscroll/INTRO.COM" ||
  fail "pack of the built-in picture does not give INTRO.COM back"
cmp -s "$work/packed.img" "$root/usr/share/silkscroll/INTRO.IMG" ||
  fail "pack of the built-in picture does not give INTRO.IMG back"

# The man pages format without a warning; the completions load.
for page in man6/silkscroll.6 man1/silkscroll-picture.1; do
  program=$(basename "$page" | cut -d. -f1)
  warnings=$(gzip -dc "$root/usr/share/man/$page.gz" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
  bash -c "source '$root/usr/share/bash-completion/completions/$program' && complete -p $program" \
    >/dev/null || fail "the $program completion does not load"
done

# And it goes away again.
dpkg_root -r silkscroll >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
[ ! -e "$root/usr/bin/silkscroll" ] || fail "usr/bin/silkscroll left after dpkg -r"
echo "silkscroll_${version} installs, runs and is removed"
