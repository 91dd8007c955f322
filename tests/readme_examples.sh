#!/usr/bin/env bash
# Runs every example of the README's console blocks, in order, in one empty
# folder, with the tool on the PATH, and compares what each prints (standard
# output and standard error together) with the lines that follow it.
# Usage: readme_examples.sh README BINARY
set -u
readme=$1
bin_dir=$(cd "$(dirname "$2")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 checked=0 command="" expected=""

check() {
  [[ -n $command ]] || return 0
  local actual
  actual=$(cd "$work" && PATH="$bin_dir:$PATH" bash -c "$command" 2>&1; printf x)
  actual=${actual%x}
  checked=$((checked + 1))
  if [[ $actual != "$expected" ]]; then
    failed=$((failed + 1))
    printf 'README example differs: $ %s\n--- expected\n%s--- got\n%s---\n' "$command" "$expected" "$actual"
  fi
  command="" expected=""
}

in_block=0
while IFS= read -r line; do
  if ((in_block == 0)); then
    [[ $line == '```console' ]] && in_block=1
    continue
  fi
  if [[ $line == '```' ]]; then
    check
    in_block=0
  elif [[ $line == '$ '* ]]; then
    check
    command=${line#'$ '}
  else
    expected+="$line"$'\n'
  fi
done < "$readme"

echo "README examples: $((checked - failed)) passed, $failed failed"
((checked > 0 && failed == 0))
