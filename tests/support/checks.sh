# Shared by the shell tests: each check prints "ok" or "FAIL" with its description and the run
# goes on; FAILURES counts the failed ones for the script's exit status.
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
