#!/usr/bin/env bash
# Checks the bash completion of mvexterm: usage: mvexterm_completion_test.bash COMPLETION_FILE
# Runs the completion function as bash would, for each argument position, and compares the
# whole list offered. Prints every mismatch and exits 1 when there is one.
set -uo pipefail
completion_file=$(realpath -- "$1") || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

# shellcheck source=completion/mvexterm.bash
source "$completion_file" || { echo "cannot load $completion_file"; exit 1; }

failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [[ $2 != "$3" ]]; then
    printf 'FAIL %s\n  expected: [%s]\n  actual:   [%s]\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# Completes the last of the given words, as typed after "mvexterm"; prints the offers on one line.
offers() {
  COMP_WORDS=(mvexterm "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _mvexterm
  local IFS=' '
  printf '%s' "${COMPREPLY[*]}"
}

check 'registered for mvexterm' 'complete -F _mvexterm mvexterm' "$(complete -p mvexterm)"

# The device list, on a folder laid out like /dev.
mkdir -p fake_dev/serial/by-id fake_dev/serial/by-path
touch fake_dev/ttyS0 fake_dev/ttyS1 fake_dev/ttyUSB0 fake_dev/ttyACM0 fake_dev/tty0 \
  fake_dev/ttyprintk fake_dev/null fake_dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0 \
  fake_dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0
check 'devices: stable names first, then on-board, USB and ACM, nothing else' \
  "fake_dev/serial/by-id/usb-Maker_Adapter_A1-if00-port0 fake_dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0 fake_dev/ttyS0 fake_dev/ttyS1 fake_dev/ttyUSB0 fake_dev/ttyACM0" \
  "$(_mvexterm_serial_devices fake_dev | tr '\n' ' ' | sed 's/ $//')"
check 'devices: an empty folder gives none' '' "$(mkdir -p empty_dev && _mvexterm_serial_devices empty_dev)"

all_rates="0 50 150 300 600 1200 1800 2400 4800 9600 19200 38400 57600 115200 230400 460800 500000 \
576000 921600 1000000 1152000"
touch pty_link
mkdir -p bin
printf '#!/bin/sh\n' >bin/mvxcomp_for_test
chmod +x bin/mvxcomp_for_test

# name | words after mvexterm (the last one is completed) | expected offers
cases=(
  "port: COM names|COM|COM1 COM2 COM3 COM4"
  "port: COM3|COM3|COM3"
  "options: every one|--|--send --expect --load --dump --timeout --log --socket --pace --echo-timeout --verify --interactive --list --share --help --version"
  "options: -h for --help|-h|-h"
  "options: -V for --version|COM1 -V|-V"
  "options: --verify by prefix|COM1 --veri|--verify"
  "pace: its values|--pace e|echo echo:4 echo:16"
  "pace: the window after its colon|--pace echo : 1|16"
  "echo timeout: no offers for the seconds|--echo-timeout |"
  "a pace does not count as a positional|--pace echo COM3|COM3"
  "port after the pace and its value|--pace echo:4 --verify COM3|COM3"
  "options: by prefix|--in|--interactive"
  "options: after the port|COM1 --ti|--timeout"
  "load: a file name|--load pty_l|pty_link"
  "log: a file name|COM1 --log pty_l|pty_link"
  "socket: a file name|COM1 --socket pty_l|pty_link"
  "send: no offers for the text|--send pty_l|"
  "port after options and their values|--timeout 5 --interactive COM3|COM3"
  "delay after an option between positionals|COM1 --log x 9600 2|20"
  "a negative delay is positional|COM1 9600 -1 mvxcomp_for_t|mvxcomp_for_test"
  "port: any other file as a device path|pty_l|pty_link"
  "port: a board on another machine over telnet|rf|rfc2217://"
  "port: a board on another machine over plain TCP|tc|tcp://"
  "port: another session's socket|un|unix:"
  "port: the prefix after its colon|rfc2217 :|//"
  "network: the rate after an address split at its colons|rfc2217 : //board : 4001 96|9600"
  "network: the delay after an address|tcp : //[::1] : 4001 9600 5|5 50"
  "rate: every supported one in numeric order||$all_rates"
  "rate: by prefix|1152|115200 1152000"
  "rate: 96|96|9600"
  "rate: nothing for an unsupported one|110|"
  "delay: a few in numeric order|COM1 9600 |1 5 10 20 50 100"
  "delay: by prefix|COM1 9600 2|20"
  "compiler: commands|COM1 9600 20 mvxcomp_for_t|mvxcomp_for_test"
  "nothing past the fourth|COM1 9600 20 mvxcomp x|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name words expected <<<"$entry"
  read -r -a list <<<"$words"
  # A trailing blank, or a rate case, means the word being completed is the empty one or the
  # second; the table keeps the words apart with spaces.
  case $name in
    rate:*) list=(/dev/ttyS0 "${list[@]}") ;;
  esac
  [[ $words == *' ' || -z $words ]] && list+=("")
  check "$name" "$expected" "$(PATH="$scratch/bin:$PATH" offers "${list[@]}")"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "completion: all checks passed"
