#!/usr/bin/env bash
# gifcodec's man page, its --help texts and its bash completion tell the same story:
#   check-docs.sh GIFCODEC MANPAGE COMPLETION
# The man page (plain or gzipped) must render without warnings; each command's synopsis must be
# the command's usage line; every option and reduction method the page describes must be
# accepted by the program; and the completion must offer exactly the commands, options and
# methods of the page, and file names of the right kinds.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

[ $# -eq 3 ] || { echo "usage: check-docs.sh GIFCODEC MANPAGE COMPLETION" >&2; exit 2; }
gifcodec=$(realpath "$1") manpage=$(realpath "$2") completion=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- The page renders, and what it says ----

zcat -f "$manpage" | groff -man -Tascii -P-cbou -rLL=200n -ww >"$work/page.txt" 2>"$work/warnings"
check "the man page renders without warnings" test ! -s "$work/warnings"
cat "$work/warnings" >&2

# Section bodies are indented 7 columns, a tagged paragraph's body 14, a nested one's 21.
section() { awk -v s="$1" '/^[A-Z]/ { on = ($0 == s); next } on' "$work/page.txt"; }
squeeze() { sed 's/  */ /g; s/^ //; s/ $//'; }

section SYNOPSIS | squeeze | sed '/^$/d' >"$work/synopsis"
page_commands=$(section COMMANDS | awk '/^       [a-z]/ { print $1 }')
check "the man page describes the commands" test -n "$page_commands"

# Options of one command as the page lists them under it, one per line.
page_options() {
  section COMMANDS | awk -v c="$1" '
    /^       [a-z]/ { in_cmd = ($1 == c); next }
    in_cmd && /^              -/ { print $1 }'
}
page_methods() {
  section COMMANDS | awk '
    /^              -/ { in_method = ($1 == "--method"); next }
    in_method && /^                     [a-z]/ { print $1 }'
}

# ---- The program agrees ----

help_commands=$("$gifcodec" --help | awk '/^commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
check_same "gifcodec --help lists the commands of the man page" "$page_commands" "$help_commands"

for cmd in $page_commands; do
  usage=$("$gifcodec" "$cmd" --help | sed -n 1p | squeeze)
  check "gifcodec $cmd --help prints its usage" test "${usage#usage: gifcodec $cmd}" != "$usage"
  check_same "the synopsis of $cmd is its usage line" "${usage#usage: }" \
    "$(grep -x "gifcodec $cmd .*" "$work/synopsis" || true)"
  check_same "the man page's entry for $cmd is its usage line" "${usage#usage: gifcodec }" \
    "$(section COMMANDS | awk -v c="$cmd" '/^       [a-z]/ && $1 == c' | squeeze)"

  options=$(page_options "$cmd")
  check "the man page lists the options of $cmd" test -n "$options"
  for option in $options; do
    # The synopsis shows whether the option takes a value: "-o OUT", "[--frame N]", "[--json]".
    args=("$option")
    takes=$(tr ' ' '\n' <<<"${usage#usage: }" |
      awk -v o="$option" 'found == 1 { print ($0 ~ /^[[-]/ ? "" : "value"); found = 2 }
                         { t = $0; sub(/^\[/, "", t) } !found && t == o { found = 1 }')
    if [ "$takes" = value ]; then
      value=0
      [ "$option" = --method ] && value=$(page_methods | sed -n 1p)
      [ "$option" = --colors ] && value=2
      [ "$option" = --dither ] && value=none
      args+=("$value")
    fi
    # Past the option, the program stops at the missing file: the option was understood.
    if "$gifcodec" "$cmd" "${args[@]}" >/dev/null 2>"$work/err"; then status=0; else status=$?; fi
    check "gifcodec $cmd accepts ${args[*]} (exit $status: $(head -n 1 "$work/err"))" \
      grep -qE "^gifcodec: $cmd: no (input )?file" "$work/err"
  done
done

methods=$(page_methods)
check "the man page lists the reduction methods" test -n "$methods"
for method in $methods; do
  "$gifcodec" encode --method "$method" >/dev/null 2>"$work/err" || true
  check "gifcodec encode accepts --method $method" grep -q "^gifcodec: encode: no input file" "$work/err"
done
# The checks above must be able to fail.
"$gifcodec" encode --no-such-option >/dev/null 2>"$work/err" || true
check "gifcodec refuses an option the page does not describe" grep -q "unknown option" "$work/err"

# ---- The completion agrees ----

complete_words() { # words of the command line, the last one being completed
  bash -c '
    . "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _gifcodec
    printf "%s\n" "${COMPREPLY[@]}"' complete-test "$completion" "$@" | sort
}
sorted() { tr ' ' '\n' | sed '/^$/d' | sort; }

check_same "the completion offers the commands" "$(sorted <<<"$page_commands --help")" "$(complete_words gifcodec '')"
for cmd in $page_commands; do
  # "--" ends the options of info; no one completes it.
  expected=$(page_options "$cmd" | sed '/^--$/d' | sorted)
  expected=$(sorted <<<"$expected --help")
  check_same "the completion offers the options of $cmd" "$expected" "$(complete_words gifcodec "$cmd" -)"
done
check_same "the completion offers the reduction methods" "$(sorted <<<"$methods")" \
  "$(complete_words gifcodec encode --method '')"

mkdir "$work/files" "$work/files/folder"
touch "$work/files/a.gif" "$work/files/b.PNG" "$work/files/c.bmp" "$work/files/d.txt"
cd "$work/files"
check_same "info completes GIF files and folders" "$(sorted <<<'a.gif folder')" "$(complete_words gifcodec info '')"
check_same "encode completes BMP, PNG and GIF files" "$(sorted <<<'a.gif b.PNG c.bmp folder')" \
  "$(complete_words gifcodec encode a.png '')"
check_same "decode -o completes BMP and PNG files" "$(sorted <<<'b.PNG c.bmp folder')" \
  "$(complete_words gifcodec decode a.gif -o '')"
check_same "encode -o completes GIF files" "$(sorted <<<'a.gif folder')" "$(complete_words gifcodec encode c.bmp -o '')"
cd - >/dev/null

finish "docs"
