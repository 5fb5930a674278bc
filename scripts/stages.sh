# Shared by scripts/test: runs independent stages side by side, each with its own log, and
# reports them in a fixed order so the output reads the same however they interleaved.
# Usage: stage NAME command...   then   finish_stages
# At most STAGE_LIMIT stages run at once (default: one for every two cores), so that on a small
# machine the tests that keep real time are not starved by builds running beside them. A line
# when each stage starts and ends, with the time since the first began, shows a stall at once.
STAGE_DIR="${STAGE_DIR:-build/logs}"
STAGE_LIMIT="${STAGE_LIMIT:-$(( $(nproc 2>/dev/null || echo 2) / 2 ))}"
[ "$STAGE_LIMIT" -lt 1 ] && STAGE_LIMIT=1
STAGE_NAMES=()
STAGE_PIDS=()
STAGE_EPOCH=""

# Seconds since the first stage started, as M:SS.
stage_clock() {
  local s=$(( $(date +%s) - STAGE_EPOCH ))
  printf '%d:%02d' $(( s / 60 )) $(( s % 60 ))
}

# The stages still at work: a stage has ended once its status file is there (or, should its
# shell have been killed before writing it, once its process is gone).
stages_running() {
  local i n=0
  for i in "${!STAGE_PIDS[@]}"; do
    [ -e "$STAGE_DIR/${STAGE_NAMES[$i]}.status" ] && continue
    kill -0 "${STAGE_PIDS[$i]}" 2>/dev/null && n=$(( n + 1 ))
  done
  echo "$n"
}

stage() {
  local name="$1"
  shift
  mkdir -p "$STAGE_DIR"
  rm -f "$STAGE_DIR/$name.status"
  [ -n "$STAGE_EPOCH" ] || STAGE_EPOCH=$(date +%s)
  # wait -n returns when any stage ends; the short sleep only guards against a stage that ended
  # between the count and the wait.
  while [ "$(stages_running)" -ge "$STAGE_LIMIT" ]; do wait -n 2>/dev/null || sleep 0.1; done
  echo "[$(stage_clock)] started: $name"
  # The status goes to a file: waiting for the next free place may already have reaped it.
  (
    status=0
    start=$(date +%s)
    ("$@") >"$STAGE_DIR/$name.log" 2>&1 || status=$?
    outcome="passed"
    [ "$status" -eq 0 ] || outcome="FAILED (status $status)"
    echo "$status" >"$STAGE_DIR/$name.status"
    echo "[$(stage_clock)] $outcome in $(( $(date +%s) - start )) s: $name"
  ) &
  STAGE_NAMES+=("$name")
  STAGE_PIDS+=("$!")
}

finish_stages() {
  local failed=() i name status
  for i in "${!STAGE_NAMES[@]}"; do
    wait "${STAGE_PIDS[$i]}" 2>/dev/null || true
  done
  for i in "${!STAGE_NAMES[@]}"; do
    name="${STAGE_NAMES[$i]}"
    status=$(cat "$STAGE_DIR/$name.status" 2>/dev/null || echo 1)
    echo "== $name"
    cat "$STAGE_DIR/$name.log"
    [ "$status" -eq 0 ] || failed+=("$name (status $status, log $STAGE_DIR/$name.log)")
  done
  STAGE_NAMES=()
  STAGE_PIDS=()
  if [ ${#failed[@]} -gt 0 ]; then
    printf 'Failed stage: %s\n' "${failed[@]}" >&2
    return 1
  fi
}
