# Shared by the shell tests: one line per check, "ok" or "FAIL", and the count of failures.
# Usage: source it, then `check DESCRIPTION COMMAND...` (or ok/bad), and `end_checks NAME` last.
FAILURES=0
ok() { echo "ok   $*"; }
bad() {
  echo "FAIL $*" >&2
  FAILURES=$((FAILURES + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}
# show_results NAME...: prints each case's $WORK/NAME/result, a failure for each that failed or
# left none.
show_results() {
  local name
  for name in "$@"; do
    if [ -s "$WORK/$name/result" ]; then
      cat "$WORK/$name/result"
      if grep -q '^FAIL' "$WORK/$name/result"; then FAILURES=$((FAILURES + 1)); fi
    else
      bad "$name: no result"
    fi
  done
}
end_checks() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$1: $FAILURES failed" >&2
    exit 1
  fi
  echo "$1: all passed"
}
