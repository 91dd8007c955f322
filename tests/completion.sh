#!/usr/bin/env bash
# Drives the bash completion as bash does: COMP_WORDS split as bash splits a
# line (--backup=SUFFIX is three words), COMP_CWORD the word being typed,
# then the replies, one a line, compared with what is expected.
# Usage: completion.sh SCRIPT
set -u
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch -- alpha.txt 'alpha two' beta -x && mkdir sub
failed=0 checked=0

# complete WORD... : the replies when the last word is being typed.
complete_line() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _bytewarp; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$script" bytewarp "$@" | LC_ALL=C sort
}

# expect "REPLIES" WORD...  (replies separated by |, none for "")
expect() {
  local want=$1 got
  shift
  got=$(complete_line "$@" | paste -sd'|')
  checked=$((checked + 1))
  if [[ $got != "$want" ]]; then
    failed=$((failed + 1))
    printf 'bytewarp %s<TAB>\n  expected: %s\n  got:      %s\n' "$*" "$want" "$got"
  fi
}

# expect_count N PATTERN WORD...: N replies, each matching PATTERN.
expect_switches() {
  local count=$1 absent=$2 got
  shift 2
  got=$(complete_line "$@")
  checked=$((checked + 1))
  if [[ $(grep -c '^/.  ' <<<"$got") != "$count" || $(wc -l <<<"$got") != "$count" ]] ||
     { [[ -n $absent ]] && grep -q "^$absent  " <<<"$got"; }; then
    failed=$((failed + 1))
    printf 'bytewarp %s<TAB>: expected %s switches with hints, without %s; got\n%s\n' "$*" "$count" "$absent" "$got"
  fi
}

# Options, then names.
expect '--posix-exit' --p
expect '--overwrite' --o
expect '--backup|--backup=' --b
expect '-|--|--backup|--backup=|--dry-run|--help|--index=|--must-change|--no-index|--overwrite|--posix-exit|--quiet|--version|-h|-n|-q' -
expect 'alpha two|alpha.txt' al
expect 'alpha two|alpha.txt' -q --no-index al
expect '-x' -q -- -
expect 'sub' su
expect '' --backup =          # the suffix is free text
expect '' --backup = .b
expect 'alpha two|alpha.txt' --index = al  # the index file is a file name
expect 'beta' --index be
expect_switches 21 '' --index = i.txt alpha.txt ''
expect_switches 21 '' --index i.txt alpha.txt ''
# After the name: /w and the switches with hints; one match alone is bare.
expect_switches 21 '' alpha.txt ''
expect_switches 21 '' -q --backup = .b -- alpha.txt ''
expect_switches 20 /w alpha.txt /w ''
expect_switches 18 '/[wjz]' - ''
expect '/a' alpha.txt /a
expect '/p' alpha.txt /w /p
expect '/w' -q alpha.txt /w
# Nothing for a switch's own arguments, nor after them.
expect '' alpha.txt /a ''
expect '' alpha.txt /w /c 1 ''
expect '' alpha.txt /m ''
# The name swap: two names, then nothing.
expect 'beta' /n be
expect 'alpha two|alpha.txt' -q /n beta al
expect '' /n beta alpha.txt ''

echo "completion: $((checked - failed)) passed, $failed failed"
((failed == 0))
