# Shared by scripts/test: runs independent stages side by side, each with its own log, and
# reports them in a fixed order so the output reads the same however they interleaved.
# Usage: stage NAME command...   then   finish_stages
# At most STAGE_LIMIT stages run at once (default: one for every two cores), so that on a small
# machine the tests that keep real time are not starved by builds running beside them.
STAGE_DIR="${STAGE_DIR:-build/logs}"
STAGE_LIMIT="${STAGE_LIMIT:-$(( $(nproc 2>/dev/null || echo 2) / 2 ))}"
[ "$STAGE_LIMIT" -lt 1 ] && STAGE_LIMIT=1
STAGE_NAMES=()
STAGE_PIDS=()

stage() {
  local name="$1"
  shift
  mkdir -p "$STAGE_DIR"
  rm -f "$STAGE_DIR/$name.status"
  while [ "$(jobs -rp | wc -l)" -ge "$STAGE_LIMIT" ]; do wait -n || true; done
  # The status goes to a file: waiting for the next free place may already have reaped it.
  (
    status=0
    ("$@") >"$STAGE_DIR/$name.log" 2>&1 || status=$?
    echo "$status" >"$STAGE_DIR/$name.status"
  ) &
  STAGE_NAMES+=("$name")
  STAGE_PIDS+=("$!")
}

finish_stages() {
  local failed=() i name status
  for i in "${!STAGE_NAMES[@]}"; do
    name="${STAGE_NAMES[$i]}"
    wait "${STAGE_PIDS[$i]}" 2>/dev/null || true
    status=$(cat "$STAGE_DIR/$name.status" 2>/dev/null || echo 1)
    echo "== $name"
    cat "$STAGE_DIR/$name.log"
    [ "$status" -eq 0 ] || failed+=("$name (status $status)")
  done
  STAGE_NAMES=()
  STAGE_PIDS=()
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed stages: ${failed[*]}" >&2
    return 1
  fi
}
