#!/usr/bin/env bash
# The manual page and --help list the same options: the entries under OPTIONS against
# `novaduel --help`, those under HEADLESS OPTIONS against `novaduel --headless --help`. Each
# option missing on one side is named, with where to add it.
#
# Usage: bash tests/man_options_test.sh BUILD_DIR   (BUILD_DIR/novaduel is the program)
set -euo pipefail
BIN=$(cd "${1:?usage: man_options_test.sh BUILD_DIR}" && pwd)/novaduel
PAGE=$(cd "$(dirname "$0")/.." && pwd)/dist/novaduel.6.scd.in
[ -x "$BIN" ] || { echo "man_options_test: $BIN is missing" >&2; exit 1; }

# The option names an scdoc section's entries start with: lines such as "*-h*, *--help*".
page_options() {
  awk -v section="$1" '
    /^# / { inside = ($0 == "# " section); next }
    inside && /^\*-/ { print }' "$PAGE" | grep -o '\*-[-a-z0-9]*\*' | tr -d '*' | sort -u
}

# The option names that start the lines of a --help text ("  -h,--help  ...", "  --seed N ...").
help_options() {
  grep -E '^ +-' | sed -E 's/^ +//; s/[ =].*//' | tr ',' '\n' | grep '^-' | sort -u
}

FAILURES=0
compare() {  # compare WHAT SECTION HELP_COMMAND...
  local what=$1 section=$2
  shift 2
  local help page
  help=$("$@" | help_options)
  page=$(page_options "$section")
  if [ -z "$help" ] || [ -z "$page" ]; then
    echo "FAIL $what: no options found (help: ${help:-none}; page: ${page:-none})" >&2
    FAILURES=$((FAILURES + 1))
    return
  fi
  local option before=$FAILURES
  for option in $(comm -23 <(echo "$help") <(echo "$page")); do
    echo "FAIL $option is in '$what' but not under $section in dist/novaduel.6.scd.in" >&2
    FAILURES=$((FAILURES + 1))
  done
  for option in $(comm -13 <(echo "$help") <(echo "$page")); do
    echo "FAIL $option is under $section in dist/novaduel.6.scd.in but not in '$what'" >&2
    FAILURES=$((FAILURES + 1))
  done
  [ "$FAILURES" -eq "$before" ] && echo "ok   $what and $section: $(echo $help)"
  return 0
}

compare "novaduel --help" "OPTIONS" "$BIN" --help
compare "novaduel --headless --help" "HEADLESS OPTIONS" "$BIN" --headless --help

[ "$FAILURES" -eq 0 ] || { echo "man_options_test: $FAILURES failure(s)" >&2; exit 1; }
echo "man_options_test: the manual page and --help agree"
