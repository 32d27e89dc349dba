#!/bin/sh
# A test rig's check of a board: load a program, wait for the board's answer, dump the board's
# memory and compare it with what was loaded.
#   usage: load-and-check.sh PORT HEXFILE [MVEXTERM]
# Ends with 0 when the board holds exactly the file's bytes, with mvexterm's own status when a
# step failed (see "Exit status" in mvexterm --help), and with 1 when the dump differs.
set -u
port=$1
hex=$2
mvexterm=${3:-mvexterm}
work=$(mktemp -d) || exit 1
trap 'rm -rf -- "$work"' EXIT

# Paced by the board's echo: each byte goes once the board took the one before, and a byte the
# board did not get as sent stops the Load (status 5).
"$mvexterm" "$port" 9600 --pace echo --timeout 20 --log "$work/line.log" \
  --load "$hex" --expect 'Loaded ' --dump "$work/dump.hex" </dev/null >"$work/board.txt"
status=$?
if [ "$status" -ne 0 ]; then
  echo "load-and-check: mvexterm ended with status $status" >&2
  exit "$status"
fi

# The dump keeps the board's CR LF line ends; the file may have either.
if tr -d '\r' <"$work/dump.hex" | cmp -s - "$hex"; then
  echo "load-and-check: the board holds $hex"
  exit 0
fi
echo "load-and-check: the board's memory differs from $hex" >&2
diff "$hex" "$work/dump.hex" >&2
exit 1
