#!/usr/bin/env bash
# Checks that a manual page gives every option its program's --help shows an entry of its own
# (a tagged paragraph whose tag names the option), and names every exit status --help lists.
#   usage: manual_options_test.sh PROGRAM MANUAL [PROGRAM MANUAL]...
# Ends with 0 when every manual is complete, with 1 naming what is missing otherwise.
set -u

# The options named in the tags of a manual's tagged paragraphs (.TP and the line after it),
# one a line, with the manual's escapes (\-) read as the characters they stand for.
manual_tags() {
  awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' "$1" | sed 's/\\-/-/g' |
    grep -oE '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[^-]*//' | sort -u
}

# The options --help shows at the start of its lines ("  --name", "  -h, --help").
help_options() {
  grep -E '^ +--?[A-Za-z]' <<<"$1" | sed -E 's/^ +//; s/  .*//' |
    grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[ ,]*//' | sort -u
}

# The statuses listed after "Exit status:" in --help ("  130  ..."), one a line.
help_statuses() {
  awk '/^Exit status/ { in_list = 1; next } in_list && /^ +[0-9]+ / { print $1 }' <<<"$1"
}

# The EXIT STATUS section of a manual, as plain text.
manual_exit_section() {
  awk '/^\.SH/ { in_section = ($0 ~ /EXIT STATUS/); next } in_section' "$1"
}

failures=0
while [ $# -ge 2 ]; do
  program=$1
  manual=$2
  shift 2
  if ! help=$("$program" --help); then
    echo "$program --help failed" >&2
    failures=$((failures + 1))
    continue
  fi
  options=$(help_options "$help")
  if [ -z "$options" ]; then
    echo "$program --help shows no option: the check cannot read it" >&2
    failures=$((failures + 1))
    continue
  fi
  tags=$(manual_tags "$manual")
  while read -r option; do
    if ! grep -qxF -- "$option" <<<"$tags"; then
      echo "$(basename "$manual"): no entry for $option, which $(basename "$program") --help shows" >&2
      failures=$((failures + 1))
    fi
  done <<<"$options"
  exit_section=$(manual_exit_section "$manual")
  for status in $(help_statuses "$help"); do
    if ! grep -qwF -- "$status" <<<"$exit_section"; then
      echo "$(basename "$manual"): EXIT STATUS does not name $status, which --help lists" >&2
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ]
