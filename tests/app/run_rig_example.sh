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
trap 'kill "$board_pid" 2>/dev/null; wait "$board_pid"; rm -rf -- "$work"' EXIT
# The board prints its line's path once the link is made.
i=0
while [ ! -s "$work/board.out" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
sh "$examples/load-and-check.sh" "$work/line" "$examples/hello.hex" "$mvexterm" || exit 1
# A broken rig must fail: a file that is not there ends with mvexterm's Load status, 5.
sh "$examples/load-and-check.sh" "$work/line" "$work/missing.hex" "$mvexterm" 2>/dev/null
status=$?
[ "$status" -eq 5 ] || { echo "expected status 5 for a missing file, got $status" >&2; exit 1; }
