#!/bin/sh
# Runs examples/load-and-check.sh against the simulated board.
#   usage: run_rig_example.sh MVEXBOARD MVEXTERM EXAMPLES_DIR
set -u
board=$1
mvexterm=$2
examples=$3
work=$(mktemp -d) || exit 1
"$board" --link "$work/line" >"$work/board.out" &
board_pid=$!
wrong_pid=
trap 'kill $board_pid $wrong_pid 2>/dev/null; wait; rm -rf -- "$work"' EXIT
# The board prints its line's path once the link is made.
i=0
while [ ! -s "$work/board.out" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
# The board holds a longer program first: the check looks only at the bytes the file puts there.
line=0
while [ $line -lt 96 ]; do
  printf '%04X: 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00\n' $((line * 16))
  line=$((line + 1))
done >"$work/long.hex"
echo END >>"$work/long.hex"
"$mvexterm" "$work/line" 115200 --pace echo --load "$work/long.hex" --expect 'Loaded 1536 bytes' \
  </dev/null >/dev/null || { echo "the longer program did not load" >&2; exit 1; }
sh "$examples/load-and-check.sh" "$work/line" "$examples/hello.hex" "$mvexterm" || exit 1
# Without its arguments the rig says how to call it.
sh "$examples/load-and-check.sh" "$work/line" 2>"$work/usage.txt"
status=$?
[ "$status" -eq 2 ] && grep -q '^usage: load-and-check.sh PORT HEXFILE' "$work/usage.txt" ||
  { echo "expected the usage and status 2 without a file, got $status" >&2; exit 1; }
# A broken rig must fail: a file that is not there ends with mvexterm's Load status, 5.
sh "$examples/load-and-check.sh" "$work/line" "$work/missing.hex" "$mvexterm" 2>/dev/null
status=$?
[ "$status" -eq 5 ] || { echo "expected status 5 for a missing file, got $status" >&2; exit 1; }
# A board that stores a byte wrong, though it echoes it right, fails the rig's read-back with 5.
"$board" --store-wrong 0013 --link "$work/wrong" >"$work/wrong.out" &
wrong_pid=$!
i=0
while [ ! -s "$work/wrong.out" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
sh "$examples/load-and-check.sh" "$work/wrong" "$examples/hello.hex" "$mvexterm" 2>"$work/wrong.txt"
status=$?
[ "$status" -eq 5 ] && grep -q '^Verify failed at 0013: ' "$work/wrong.txt" ||
  { echo "expected a failed verify at 0013 and status 5, got $status:" >&2; cat "$work/wrong.txt" >&2; exit 1; }
exit 0
