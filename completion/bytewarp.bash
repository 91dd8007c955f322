# bash completion for bytewarp: options, then the file name, then /w and
# the switches, each shown with a short hint. A switch's own arguments are
# numbers and strings, so nothing is offered for them. Needs no helpers.

_bytewarp_switches=(
  '/w  replace FILE by the result (before the switch)'
  '/a  FIND [REPLACE [COUNT]]: replace text'
  '/b  FIND [REPLACE [COUNT]]: replace hex bytes'
  '/o  OFFSET TEXT [COUNT]: insert text at an offset'
  '/x  OFFSET HEX [COUNT]: insert hex bytes at an offset'
  '/d  COLUMN LENGTH: delete bytes in every line'
  '/i  COLUMN TEXT [COUNT]: insert text in every line'
  '/h  COLUMN HEX [COUNT]: insert hex bytes in every line'
  '/t  [TABSIZE]: blanks to tabs'
  '/s  [TABSIZE]: tabs to blanks'
  '/c  OFFSET LENGTH: keep a range'
  '/r  OFFSET LENGTH: remove a range'
  '/e  LENGTH BLOCK: keep bytes of every block'
  '/j  SIZE: split into FILE.001, ...'
  '/z  SIZE: set the length of FILE'
  '/m  invert every bit'
  '/u  pack the upper nibbles'
  '/l  pack the lower nibbles'
  '/-  pack bits 0x40 0x10 0x04 0x01'
  '/+  pack bits 0x80 0x20 0x08 0x02'
  '/p  0|1|BLOCK|-1: reverse bits, nibbles, blocks, the file'
)

_bytewarp_files() {
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$1"))
}

_bytewarp() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # Where the name is: the first word after the options. bash splits
  # --backup=SUFFIX into three words.
  local i word name_at=0 options_done=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((!options_done)); then
      if [[ $word == -- ]]; then
        options_done=1
        continue
      elif [[ $word == =  ]]; then
        ((i++))  # the suffix, or the index file
        continue
      elif [[ $word == --index ]] && ((i + 1 < COMP_CWORD)) && [[ ${COMP_WORDS[i + 1]} != = ]]; then
        ((i++))  # --index FILE
        continue
      elif [[ $word == -?* ]]; then
        continue
      fi
    fi
    name_at=$i
    break
  done

  if ((name_at == 0)); then
    # The index file of --index=FILE or --index FILE is a file name.
    if [[ $cur == = && $prev == --index ]]; then
      _bytewarp_files ""
      return
    elif [[ $prev == = && ${COMP_WORDS[COMP_CWORD - 2]} == --index ]] || [[ $prev == --index ]]; then
      _bytewarp_files "$cur"
      return
    fi
    [[ $cur == = || $prev == = ]] && return  # a backup suffix is free text
    if ((!options_done)) && [[ $cur == -* ]]; then
      local options='- -- -q --quiet --no-index --index= --backup --backup= -n --dry-run --overwrite --must-change --posix-exit -h --help --version'
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
      [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      return
    fi
    _bytewarp_files "$cur"
    return
  fi

  local name=${COMP_WORDS[name_at]}
  if [[ $name == /n ]]; then
    ((COMP_CWORD - name_at <= 2)) && _bytewarp_files "$cur"
    return
  fi

  # After the name: /w once, then one switch; nothing after the switch.
  local before=() w_given=0
  for ((i = name_at + 1; i < COMP_CWORD; i++)); do
    [[ -n ${COMP_WORDS[i]} ]] && before+=("${COMP_WORDS[i]}")
  done
  if ((${#before[@]} == 1)) && [[ ${before[0]} == /w* ]]; then
    w_given=1
  elif ((${#before[@]} > 0)); then
    return
  fi

  local entry letter matches=()
  for entry in "${_bytewarp_switches[@]}"; do
    letter=${entry%%  *}
    [[ $letter == /w ]] && ((w_given)) && continue
    # Standard input has no file to replace, split or resize.
    [[ $name == - && $letter == /[wjz] ]] && continue
    [[ $letter == "$cur"* ]] && matches+=("$entry")
  done
  if ((${#matches[@]} == 1)); then
    COMPREPLY=("${matches[0]%%  *}")
  else
    COMPREPLY=("${matches[@]}")
  fi
}

complete -F _bytewarp bytewarp
