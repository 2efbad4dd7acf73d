#!/usr/bin/env bash
# The README's commands, in the README's order, on a fresh copy of the
# repository (its tracked files, no build folder), as a new user would type
# them: every command line of the README is either run here (and must succeed,
# or end as the README says) or named below with the reason it is not, so that
# a command added to the README is not left untried.
#
#   readme_commands.sh --source SOURCE_DIR --work WORK_DIR
#
# The copy and the home folder the commands see are under WORK_DIR, removed at
# the end.
set -euo pipefail

source='' work=''
while [ $# -gt 0 ]; do
  case $1 in
    --source) source=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "readme_commands.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/repo" "$work/home"
trap 'rm -rf "$work"' EXIT
git -C "$source" ls-files -z | (cd "$source" && tar --null -T - -cf -) | tar -xf - -C "$work/repo"

# The README's command lines: indented four spaces after a blank line or
# another command line, a trailing backslash joining the next line.
mapfile -t commands < <(awk '
  /^    [^ |]/ && (code || blank) { line = substr($0, 5); code = 1
    while (line ~ /\\$/ && (getline next_line) > 0) { sub(/\\$/, "", line); sub(/^ +/, " ", next_line); line = line next_line }
    print line; blank = 0; next }
  { code = 0; blank = ($0 == "") }' "$work/repo/README.md")
[ ${#commands[@]} -gt 8 ] || fail "found only ${#commands[@]} commands in the README"

run() {
  local expect=$1 line=$2 log status
  ran=$((ran + 1))
  log=$work/step-$ran.log
  echo "== $line" >&2
  set +e
  (cd "$work/repo" && HOME=$work/home timeout 900 bash -c "$line") >"$log" 2>&1 </dev/null
  status=$?
  set -e
  [ "$status" -eq "$expect" ] || { tail -n 30 "$log" >&2; fail "'$line' exited $status, not $expect"; }
}
ran=0
for line in "${commands[@]}"; do
  # What follows a '#' is the README's comment.
  command=${line%%  #*}
  command=${command%"${command##*[! ]}"}
  case $command in
    "tools/run-intro.sh")
      # The window, on no display: the same command with the options of a
      # headless run, which powers off after frame 100.
      run 3 "$command --display=none --frames=100"
      # From another folder it runs there: a relative path is the caller's.
      mkdir -p "$work/elsewhere"
      run 3 "cd '$work/elsewhere' && '$work/repo/tools/run-intro.sh' --display=none --frames=20 --trace=t.txt"
      if [ ! -s "$work/elsewhere/t.txt" ] || [ -e "$work/repo/t.txt" ]; then
        fail "tools/run-intro.sh called from another folder did not write its trace there"
      fi ;;
    "build/host/silkscroll --display=none --frames="*) run 3 "$command" ;;
    "build/host/silkscroll --picture="*)
      # The window, on no display: headless, powered off after frame 100.
      run 3 "$command --display=none --frames=100" ;;
    "cp assets/intro-picture.bin mine.bin") run 0 "$command" ;;
    "build/host/silkscroll --display=none "* | "printf "* | "build/host/silkscroll-picture "*)
      run 0 "$command" ;;
    "cmake --build build/host --target readme-gif")
      run 0 "$command"
      made=$work/repo/docs/silkscroll.gif committed=$source/docs/silkscroll.gif
      size=$(stat -c %s "$made")
      [ "$size" -le 1000000 ] || fail "docs/silkscroll.gif is $size bytes, more than 1 MB"
      # The committed picture is what the target makes: the display's own size,
      # as many frames, the same last frame.
      frames=$work/repo/build/host/record_frames
      for gif in "$made" "$committed"; do
        # The whole listing first: a pipe closed after its first line would end
        # record_frames by SIGPIPE now and then.
        listing=$("$frames" "$gif")
        [[ ${listing%%$'\n'*} == *' 640x400,'* ]] || fail "$gif is not 640 x 400: ${listing%%$'\n'*}"
      done
      made_count=$("$frames" "$made" | tail -n 1) committed_count=$("$frames" "$committed" | tail -n 1)
      [ "$made_count" = "$committed_count" ] ||
        fail "readme-gif makes $made_count, the committed docs/silkscroll.gif has $committed_count: run it and commit the picture"
      last=$((${made_count%% *} - 1))
      mkdir -p "$work/gif-made" "$work/gif-committed"
      "$frames" "$made" "$work/gif-made" "$last" "$last" >/dev/null
      "$frames" "$committed" "$work/gif-committed" "$last" "$last" >/dev/null
      cmp -s "$work"/gif-made/*.png "$work"/gif-committed/*.png ||
        fail "the last frame readme-gif makes is not the committed docs/silkscroll.gif's" ;;
    "cmake --build build/host --target picture-bin")
      run 0 "$command"
      cmp -s "$work/repo/assets/intro-picture.bin" "$source/assets/intro-picture.bin" ||
        fail "picture-bin rewrote assets/intro-picture.bin differently from the committed one" ;;
    "cmake --install build/host --prefix ~/.local")
      run 0 "$command"
      for file in bin/silkscroll bin/silkscroll-picture share/silkscroll/INTRO.COM \
                  share/silkscroll/INTRO.IMG share/silkscroll/picture-place.txt \
                  share/man/man6/silkscroll.6.gz share/man/man1/silkscroll-picture.1.gz; do
        [ -f "$work/home/.local/$file" ] || fail "cmake --install did not install $file"
      done
      gzip -dc "$work/home/.local/share/man/man6/silkscroll.6.gz" |
        grep -qF "$work/home/.local/share/silkscroll/INTRO.COM" ||
        fail "the installed silkscroll(6) does not name the prefix it was installed under"
      run 0 "printf '@100 esc tap\n' > esc.keys && ~/.local/bin/silkscroll --display=none --keys=esc.keys --record=installed.gif" ;;
    "cpack -G DEB -B build/package --config build/host/CPackConfig.cmake")
      run 0 "$command"
      debs=("$work"/repo/build/package/silkscroll_*_amd64.deb)
      [ -f "${debs[0]}" ] || fail "cpack made no build/package/silkscroll_*_amd64.deb" ;;
    # Not run here, each for its reason:
    "sudo apt install ./build/package/silkscroll_"*) ;;  # package.deb-installs-and-runs installs it
    "build/host/silkscroll --display=terminal") ;;  # a terminal: the ui tests' Terminal.*
    "build/host/silkscroll --record-keys="*) ;;  # a window and a person: Window.KeysTyped...
    "cmake --preset web && cmake --build --preset web" | "python3 -m http.server "*) ;;  # the web preset
    "dosbox -conf docs/dosbox/"* | "qemu-system-i386 "* | "bochs "*) ;;  # the DOS tests' emulators
    # A packed INTRO.COM in DOSBox, which waits for Esc in its window: the
    # dosbox.packed-picture-* tests run pack's INTRO.COM so, from a folder of its own.
    'dosbox -c "mount c ." -c "c:" -c "intro"') ;;
    "tools/run-tests.sh" | "cmake --preset host && "* | "cmake --preset dos && "*) ;;  # the suite itself
    "Depends "* | "Recommends: "* | "Suggests: "*) ;;  # the package's fields: the package test
    *) fail "the README's command '$command' is neither run by this test nor named as not run" ;;
  esac
done
[ "$ran" -ge 7 ] || fail "only $ran of the README's commands ran"
echo "$ran commands of the README ran, in order, on a fresh copy of the repository"
