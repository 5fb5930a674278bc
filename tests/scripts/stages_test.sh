#!/usr/bin/env bash
# The test command's stage limiter: a limit of one runs stages one after the other, a limit of
# three runs six one-second stages in two rounds, and a failing stage is named with its log.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "stages_test: $*" >&2; exit 1; }
now() { date +%s.%N; }

# Each stage notes when it began and ended.
timed() { echo "$(now)" >"$work/$1.begin"; sleep "$2"; echo "$(now)" >"$work/$1.end"; }
export -f now timed
export work root

# Runs the stages of SCRIPT with STAGE_LIMIT=LIMIT, with the shared scripts sourced as the test
# command sources them, and bounded in time: a limiter that never frees a place fails here
# instead of hanging.
run_stages() {
  STAGE_DIR="$work/$1" STAGE_LIMIT="$2" timeout 60 bash -c \
    'source "$root/scripts/deps.sh"; source "$root/scripts/stages.sh"; '"$3"
}

# A limit of one: the second stage begins only after the first has ended.
run_stages one 1 'stage first timed first 1; stage second timed second 1; finish_stages' \
  >/dev/null || fail "two stages with a limit of 1 did not both pass within 60 s"
awk -v e="$(cat "$work/first.end")" -v b="$(cat "$work/second.begin")" 'BEGIN { exit !(b >= e) }' ||
  fail "with a limit of 1 the second stage began before the first had ended"

# A limit of three: six stages of one second take two rounds, not one and not six.
start=$(now)
run_stages three 3 'for i in 1 2 3 4 5 6; do stage "s$i" sleep 1; done; finish_stages' \
  >/dev/null || fail "six stages with a limit of 3 did not all pass within 60 s"
took=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
awk -v t="$took" 'BEGIN { exit !(t >= 1.9 && t < 3.5) }' ||
  fail "six one-second stages with a limit of 3 took ${took} s, not about 2"

# The limit holds at every moment, not only on average: no more than three at once.
run_stages count 3 'for i in 1 2 3 4 5 6 7; do stage "c$i" timed "c$i" 0.3; done; finish_stages' \
  >/dev/null || fail "seven stages with a limit of 3 did not all pass within 60 s"
most=$(for i in 1 2 3 4 5 6 7; do
  echo "$(cat "$work/c$i.begin") 1"
  echo "$(cat "$work/c$i.end") -1"
done | sort -g | awk '{ n += $2; if (n > m) m = n } END { print m }')
[ "$most" -le 3 ] || fail "with a limit of 3, $most stages ran at once"

# A failing stage: the run fails, names the stage and shows its log; the others still report.
set +e
out=$(run_stages fail 2 'stage "good one" echo "all well"
  stage "bad one" bash -c "echo \"what went wrong\"; exit 3"
  finish_stages 2>&1')
status=$?
set -e
[ "$status" -ne 0 ] || fail "a failing stage did not fail the run"
grep -q '^== bad one$' <<<"$out" || fail "the failing stage's log is not headed by its name"
grep -q '^what went wrong$' <<<"$out" || fail "the failing stage's log is not shown"
grep -q '^Failed stage: bad one (status 3, log .*/bad one.log)$' <<<"$out" ||
  fail "the failing stage is not named with its status and log: $out"
grep -q '^all well$' <<<"$out" || fail "the passing stage's log is missing"
grep -q 'Failed stage: good one' <<<"$out" && fail "a passing stage was reported as failed"
echo "stages_test: passed (six one-second stages at a limit of 3 took ${took} s)"
