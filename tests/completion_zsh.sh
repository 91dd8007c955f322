#!/usr/bin/env bash
# Runs the zsh completion function with `words` and CURRENT set as zsh sets
# them, and the completion system's _describe and _files replaced by
# functions that print what they are handed: which candidates are offered
# where. (zsh itself matches them against what is typed.)
# Usage: completion_zsh.sh SCRIPT
set -u
command -v zsh >/dev/null || { echo "zsh is not installed: the zsh completion is not tested"; exit 77; }
script=$1
failed=0 checked=0
switches='/a /b /o /x /d /i /h /t /s /c /r /e /j /z /m /u /l /- /+ /p'

offered() {
  zsh -f -c '
    _describe() { print -r -- ${${(P)${@[-1]}}%%:*} }
    _files() { print -r -- FILES }
    eval "_bytewarp() { $(<$1) }"
    shift
    words=(bytewarp "$@"); CURRENT=$#words; PREFIX=$words[CURRENT]
    _bytewarp' _ "$script" "$@"
}

expect() {
  local want=$1 got
  shift
  got=$(offered "$@")
  checked=$((checked + 1))
  if [[ $got != "$want" ]]; then
    failed=$((failed + 1))
    printf 'bytewarp %s<TAB>\n  expected: %s\n  got:      %s\n' "$*" "$want" "$got"
  fi
}

expect '-q --quiet --no-index --index= --backup --backup= -n --dry-run --overwrite --must-change --posix-exit -h --help --version -- -' --p
expect '' --backup=.b
expect FILES --index=al
expect FILES --index al
expect "/w $switches" --index i.txt f ''
expect "/w $switches" --index=i.txt f ''
expect FILES al
expect FILES -q -- -x
expect "/w $switches" -q --backup=.b f ''
expect "$switches" f /w ''
expect '/a /b /o /x /d /i /h /t /s /c /r /e /m /u /l /- /+ /p' - ''
expect '' f /a ''
expect '' f /w /c 1 ''
expect FILES /n a
expect FILES -q /n a b
expect '' /n a b ''

echo "zsh completion: $((checked - failed)) passed, $failed failed"
((failed == 0))
