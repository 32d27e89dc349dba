#!/bin/sh
# A test rig's check of a board: load a program paced by the board's echo, then read the board's
# memory back and compare every byte the program put there (--verify). What the board holds
# elsewhere (an earlier, longer program) is not looked at.
#   usage: load-and-check.sh PORT HEXFILE [MVEXTERM]
# Ends with 0 when the board stored every byte of the file as sent, and with mvexterm's own
# status when it did not or a step failed (5: the Load or its verify failed; see "Exit status"
# in mvexterm --help).
set -u
if [ $# -lt 2 ]; then
  echo "usage: load-and-check.sh PORT HEXFILE [MVEXTERM]" >&2
  exit 2
fi
port=$1
hex=$2
mvexterm=${3:-mvexterm}
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT
# Ctrl+C: the folder goes too, then the script ends as Ctrl+C ends it.
trap 'rm -rf -- "$work"; trap - INT EXIT; kill -INT $$' INT

# A byte the board did not echo as sent stops the Load; --verify then proves it stored them.
"$mvexterm" "$port" 9600 --pace echo --verify --timeout 20 --log "$work/line.log" \
  --load "$hex" </dev/null >"$work/board.txt"
status=$?
if [ "$status" -ne 0 ]; then
  echo "load-and-check: mvexterm ended with status $status; the board said last:" >&2
  tail -n 5 "$work/board.txt" >&2
  exit "$status"
fi
echo "load-and-check: the board holds $hex"
