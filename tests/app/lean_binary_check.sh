#!/bin/sh
# Fails when the terminal binary holds any of std::filesystem or the file and string streams.
# Each of them, used on the way to the banner, pulls pages of the C++ library's code into
# memory that the terminal has no other use for, and start-up memory is kept small.
# Usage: lean_binary_check.sh MVEXTERM
set -eu
binary=$1
# The dynamic symbols name what is taken from the library even in a stripped binary.
symbols=$(nm -C -D "$binary" && nm -C "$binary" 2>/dev/null) ||
  { echo "cannot read the symbols of $binary" >&2; exit 2; }
found=$(printf '%s\n' "$symbols" |
  grep -E 'std::(__cxx11::)?(filesystem|basic_(i|o)?fstream|basic_filebuf|basic_(i|o)?stringstream|basic_stringbuf)' ||
  true)
if [ -n "$found" ]; then
  echo "$binary uses library parts it should not:" >&2
  printf '%s\n' "$found" | head -20 >&2
  exit 1
fi
echo "$binary: no file system library, no file or string streams"
