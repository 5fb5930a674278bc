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
end_checks() {
  if [ "$FAILURES" -ne 0 ]; then
    echo "$1: $FAILURES failed" >&2
    exit 1
  fi
  echo "$1: all passed"
}
