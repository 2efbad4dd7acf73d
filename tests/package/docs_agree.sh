#!/usr/bin/env bash
# The man pages, the bash completion and the docs know every option that
# `silkscroll --help` and `silkscroll-picture --help` list (and every picture
# command), so that an
# option added to a program and not to them is caught; the completion completes.
#
# The sizes the docs give for the DOS programs are the built files' sizes.
#
#   docs_agree.sh --intro INTRO --picture PICTURE --man MAN_DIR --source SOURCE_DIR --dos DOS_DIR
set -euo pipefail

intro='' picture='' man='' source='' dos=''
while [ $# -gt 0 ]; do
  case $1 in
    --intro) intro=$2; shift 2 ;;
    --picture) picture=$2; shift 2 ;;
    --man) man=$2; shift 2 ;;
    --source) source=$2; shift 2 ;;
    --dos) dos=$2; shift 2 ;;
    *) echo "docs_agree.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The options a help text lists: every --long option, and the -x ones that stand
# at the start of an option line ("  -h, --help").
options() {
  grep -oE -- '--[a-z][a-z0-9-]*' <<<"$1" | sort -u
  grep -oE -- '^ +-[a-zA-Z]\b' <<<"$1" | tr -d ' ' | sort -u
}

# A man page as plain text with its option names intact (\- is a hyphen).
man_text() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$1"; }

# Whether `text` names option `option` whole (not as the start of a longer one).
names() { grep -qE -- "(^|[^a-zA-Z0-9-])$2([^a-zA-Z0-9-]|\$)" <<<"$1"; }

check_program() {
  local program=$1 section=$2 help=$3 readme=$4
  local page completion readme_text
  page=$(man_text "$man/$program.$section")
  completion=$(cat "$source/packaging/bash-completion/$program")
  readme_text=$(cat "$readme")
  local count=0
  while read -r option; do
    [ -n "$option" ] || continue
    count=$((count + 1))
    names "$page" "$option" || fail "$program.$section does not name $option (from $program --help)"
    names "$completion" "$option" || fail "the $program completion does not offer $option"
    names "$readme_text" "$option" || fail "${readme#"$source"/} does not name $option"
  done < <(options "$help")
  [ "$count" -gt 3 ] || fail "$program --help lists only $count options"
  # The values of an option that takes one of a few (--adapter=vga|ega|...).
  local choice option value
  while read -r choice; do
    option=${choice%%=*}
    for value in $(tr '|' ' ' <<<"${choice#*=}"); do
      names "$page" "$value" || fail "$program.$section does not name $option's value $value"
      grep -qE -- "^ *$option=\*\).*[\" ]${value}[\" ]" <<<"$completion" ||
        fail "the $program completion does not offer $option=$value"
    done
  done < <(grep -oE -- '--[a-z][a-z0-9-]*=[a-z0-9:]+(\|[a-z0-9:]+)+' <<<"$help" | sort -u)
}

intro_help=$(timeout 10 "$intro" --help)
picture_help=$(timeout 10 "$picture" --help)
check_program silkscroll 6 "$intro_help" "$source/docs/options.md"
check_program silkscroll-picture 1 "$picture_help" "$source/assets/README.md"

# The exit codes: docs/options.md quotes --help's paragraph of them whole, as an
# indented block.
exit_codes=$(sed -n '/^Exit code:/,$p' <<<"$intro_help" | sed 's/^/    /')
[ -n "$exit_codes" ] || fail "silkscroll --help lists no exit codes"
[[ $(cat "$source/docs/options.md") == *"$exit_codes"* ]] ||
  fail "docs/options.md does not quote the exit codes as silkscroll --help lists them: $exit_codes"

# Every picture command: a line in --help, an entry in the man page, a word the
# completion offers, and a mention in the picture's README.
picture_page=$(man_text "$man/silkscroll-picture.1")
picture_completion=$(cat "$source/packaging/bash-completion/silkscroll-picture")
commands=$(sed -n '/^Commands:/,/^$/p' <<<"$picture_help" | grep -oE '^  [a-z]+ ' | tr -d ' ')
[ "$(wc -w <<<"$commands")" -ge 6 ] || fail "picture --help lists only these commands: $commands"
for command in $commands; do
  grep -qE "^\.BI? $command( |\$)" <<<"$picture_page" ||
    fail "silkscroll-picture.1 has no entry for $command"
  names "$picture_completion" "$command" || fail "the picture completion does not offer $command"
  grep -q "silkscroll-picture $command" "$source/assets/README.md" ||
    fail "assets/README.md does not show 'silkscroll-picture $command'"
done

# The completions complete: COMP_LINE as typed, up to the cursor at its end.
complete_line() {
  local script=$1 line=$2
  bash -c '
    source "$1"
    COMP_LINE=$2
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"$COMP_LINE"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    function=_${COMP_WORDS[0]//-/_}
    "$function" 2>/dev/null
    printf "%s\n" "${COMPREPLY[@]}"
  ' _ "$source/packaging/bash-completion/$script" "$line" | sort | tr '\n' ' '
}
expect_completion() {
  local got
  got=$(complete_line "$1" "$2")
  [ "$got" = "$3" ] || fail "completing '$2': '$got', expected '$3'"
}
expect_completion silkscroll "silkscroll --dis" "--display= "
expect_completion silkscroll "silkscroll --display=t" "terminal "
expect_completion silkscroll "silkscroll --aspect=4:" "3 "
expect_completion silkscroll "silkscroll --adapter=" "ega mda none vga "
expect_completion silkscroll "silkscroll --rec" \
  "--record-chroma= --record-keys= --record-quality= --record-rate= --record-size= --record-tail= --record= "
expect_completion silkscroll "silkscroll --record-rate=" "30 50 60 adapter "
expect_completion silkscroll-picture "silkscroll-picture p" "pack png "
expect_completion silkscroll-picture "silkscroll-picture pack a.bin --i" "--img= "
expect_completion silkscroll-picture "silkscroll-picture png a.bin b.png --f" "--font= "
expect_completion silkscroll-picture "silkscroll-picture png a.bin b.png --font=" "8 9 "
expect_completion silkscroll-picture "silkscroll-picture show a.bin --c" "--columns= "

# Every program under build/host that the READMEs or docs send a user to is one
# that the README's first command (tools/run-intro.sh) builds, and every build
# target they name exists (in the Ninja build the presets make).
build_dir=$(dirname "$intro")
run_intro_targets=$(grep -m 1 -oE -- '--target [a-zA-Z0-9_ -]+' "$source/tools/run-intro.sh")
mapfile -t readmes < <(cd "$source" && printf '%s\n' README.md assets/README.md docs/*.md)
for readme in "${readmes[@]}"; do
  while read -r program; do
    if [ ! -f "$build_dir/$program" ] || [ ! -x "$build_dir/$program" ]; then continue; fi
    [[ " $run_intro_targets " == *" $program "* ]] ||
      fail "$readme sends the user to build/host/$program, which tools/run-intro.sh does not build"
  done < <(cd "$source" && grep -oE 'build/host/[A-Za-z0-9_-]+' "$readme" | sort -u | cut -d/ -f3)
  while read -r target; do
    grep -qE "^build $target: phony" "$build_dir/build.ninja" ||
      fail "$readme names the build target $target, which does not exist"
  done < <(cd "$source" && grep -oE -- '--target [A-Za-z0-9_-]+' "$readme" | cut -d' ' -f2 | sort -u)
done

# A DOS program's size where a doc gives it ("`INTRO.COM`, 2,848 bytes",
# "`build/dos/INTRO-UNPACKED.COM` (13,043 bytes") is the size of the file built.
# The docs give Debian 12's GCC's sizes; another release's compiler makes a few
# bytes more or less, and only their being there is checked.
release=
if [ -r /etc/os-release ]; then
  release=$(. /etc/os-release && echo "${VERSION_ID:-}")
fi
sizes=0
for readme in "${readmes[@]}"; do
  while IFS=: read -r line quoted; do
    name=$(grep -oE 'INTRO(-UNPACKED)?\.COM' <<<"$quoted")
    said=$(grep -oE '[0-9,]+ bytes' <<<"$quoted" | tr -d ', ' | sed 's/bytes//')
    [ -f "$dos/$name" ] || { fail "$readme:$line gives the size of $name, which the build has not made"; continue; }
    built=$(stat -c %s "$dos/$name")
    [ "$said" = "$built" ] || [ "$release" != 12 ] ||
      fail "$readme:$line says $name is $said bytes; the build made $built"
    sizes=$((sizes + 1))
  done < <(cd "$source" && { grep -noE 'INTRO(-UNPACKED)?\.COM`[,(]? *\(?[0-9,]+ bytes' "$readme" || true; })
done
[ "$sizes" -gt 0 ] || fail "no doc gives INTRO.COM's size (the check above read none)"

[ "$failures" -eq 0 ] || exit 1
echo "the man pages, the completion and the docs know every option; the DOS programs' sizes hold"
