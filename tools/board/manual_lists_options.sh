#!/bin/sh
# Checks that the manual page names every option the board's --help shows.
#   usage: manual_lists_options.sh MVEXBOARD MANUAL_PAGE
set -u
board=$1
manual=$2
help=$("$board" --help) || { echo "$board --help failed" >&2; exit 1; }
missing=0
for option in $(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  # The page writes each '-' as '\-'.
  escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
  if ! grep -q -- "$escaped" "$manual"; then
    echo "$manual does not name $option" >&2
    missing=1
  fi
done
exit "$missing"
