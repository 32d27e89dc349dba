# bash completion for mvexterm [OPTIONS] [PORT [BAUD [DELAY [COMPILER]]]]
# Installed as share/bash-completion/completions/mvexterm; can also be sourced by hand.

# Prints, one a line, the serial devices present under the folder $1 (normally /dev): first the
# stable names of USB devices (by-id, then by-path), which stay the same whatever order the
# adapters were plugged in, then the on-board ports, USB serial adapters and USB modems.
_mvexterm_serial_devices() {
  local root=$1 path
  for path in "$root"/serial/by-id/* "$root"/serial/by-path/* "$root"/ttyS* "$root"/ttyUSB* \
    "$root"/ttyACM*; do
    [[ -e $path ]] && printf '%s\n' "$path"
  done
  return 0
}

# The options; those in the second list take a value (the next word).
_mvexterm_options=$'--send\n--expect\n--load\n--dump\n--timeout\n--log\n--socket\n--pace\n--echo-timeout\n--verify\n--interactive\n--list\n--share\n--help\n--version\n-h\n-V'
_mvexterm_valued=' --send --expect --load --dump --timeout --log --socket --pace --echo-timeout '

# Bash splits words at colons, so rfc2217://HOST:PORT arrives as several words. Sets the array
# _mvexterm_words to the arguments up to the one under the cursor, with the pieces split at
# colons joined again.
_mvexterm_join_words() {
  local i word glue=0
  _mvexterm_words=()
  for ((i = 1; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ ${#_mvexterm_words[@]} -gt 0 && ($word == :* || $glue -eq 1) ]]; then
      _mvexterm_words[-1]+=$word
    else
      _mvexterm_words+=("$word")
    fi
    if [[ $word == *: ]]; then glue=1; else glue=0; fi
  done
}

# Completes the word under the cursor: an option, an option's value (a file name for --load,
# --dump, --log and --socket) or a positional argument by its position among the positionals.
# The offers are read one a line, so that names with blanks or wildcard characters stay whole.
_mvexterm() {
  local -a _mvexterm_words
  _mvexterm_join_words
  local count=${#_mvexterm_words[@]}
  local cur=${_mvexterm_words[count - 1]-}
  local prev=${_mvexterm_words[count - 2]-}
  local IFS=$'\n'
  COMPREPLY=()
  case $prev in
    --load | --dump | --log | --socket)
      compopt -o filenames 2>/dev/null || true
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
      ;;
    --pace)
      mapfile -t COMPREPLY < <(compgen -W $'delay\necho\necho:4\necho:16' -- "$cur")
      # Bash replaces only the piece after the colon.
      [[ $cur == *:* ]] && COMPREPLY=("${COMPREPLY[@]#echo:}")
      return 0
      ;;
    --send | --expect | --timeout | --echo-timeout)
      return 0
      ;;
  esac
  if [[ $cur == -?* && $cur != -[0-9.]* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_mvexterm_options" -- "$cur")
    return 0
  fi
  # The position among the positionals: options and their values do not count.
  local position=1 i word ended=0
  for ((i = 0; i < count - 1; i++)); do
    word=${_mvexterm_words[i]}
    if [[ $ended -eq 0 && $word == -- ]]; then
      ended=1
    elif [[ $ended -eq 0 && $word == -?* && $word != -[0-9.]* ]]; then
      [[ $word != *=* && $_mvexterm_valued == *" $word "* ]] && ((i++))
    else
      ((position++))
    fi
  done
  case $position in
    1)
      mapfile -t COMPREPLY < <(compgen -W \
        "$(_mvexterm_serial_devices /dev; printf '%s\n' COM1 COM2 COM3 COM4 rfc2217:// tcp:// unix:)" \
        -- "$cur")
      # The stable names stay first, as listed.
      compopt -o nosort 2>/dev/null || true
      # A board on another machine or another session's socket: the address follows the
      # prefix, so no blank after it.
      if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: || ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *:// ]]; then
        compopt -o nospace 2>/dev/null || true
      fi
      # Bash replaces only the piece after the last colon.
      if [[ $cur == *:* ]]; then
        local j prefix=${cur%"${cur##*:}"}
        for j in "${!COMPREPLY[@]}"; do COMPREPLY[j]=${COMPREPLY[j]#"$prefix"}; done
      fi
      # Any other device path can be given too, e.g. a pseudo-terminal or a link to one.
      if [[ ${#COMPREPLY[@]} -eq 0 ]]; then
        compopt -o filenames 2>/dev/null || true
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      ;;
    2)
      mapfile -t COMPREPLY < <(compgen -W "$(printf '%s\n' 0 50 150 300 600 1200 1800 2400 4800 \
        9600 19200 38400 57600 115200 230400 460800 500000 576000 921600 1000000 1152000)" \
        -- "$cur")
      ;;
    3)
      mapfile -t COMPREPLY < <(compgen -W $'1\n5\n10\n20\n50\n100' -- "$cur")
      ;;
    4)
      mapfile -t COMPREPLY < <(compgen -c -- "$cur")
      ;;
  esac
  # Rates and delays read best in numeric order, not sorted as text.
  if [[ $position -eq 2 || $position -eq 3 ]]; then
    compopt -o nosort 2>/dev/null || true
  fi
  return 0
}

complete -F _mvexterm mvexterm
