# Shared by scripts/test: runs independent stages side by side, each with its own log, and
# reports them in a fixed order so the output reads the same however they interleaved.
# Usage: stage NAME command...   then   finish_stages
STAGE_DIR="${STAGE_DIR:-build/logs}"
STAGE_NAMES=()
STAGE_PIDS=()

stage() {
  local name="$1"
  shift
  mkdir -p "$STAGE_DIR"
  ("$@") >"$STAGE_DIR/$name.log" 2>&1 &
  STAGE_NAMES+=("$name")
  STAGE_PIDS+=("$!")
}

finish_stages() {
  local failed=() i name status
  for i in "${!STAGE_NAMES[@]}"; do
    name="${STAGE_NAMES[$i]}"
    status=0
    wait "${STAGE_PIDS[$i]}" || status=$?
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
