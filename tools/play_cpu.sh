#!/usr/bin/env bash
# Measures what live play costs: runs the window under Xvfb with both robots flying for
# SECONDS (default 60), then prints the share of one core the process used, from its /proc CPU
# times, and the latency figures of --stats.
# Usage: tools/play_cpu.sh BINARY [SECONDS [GAME OPTIONS...]]
# With PLAY_CPU_KEY set (an X key name, such as "a"), that key is also pressed four times a
# second, for key-to-screen figures with many samples (the presses cost some processor time).
set -euo pipefail
binary="$(realpath "$1")"
seconds="${2:-60}"
extra=("${@:3}")
if [ -z "${DISPLAY:-}" ] || [ -z "${PLAY_CPU_INSIDE:-}" ]; then
  exec env PLAY_CPU_INSIDE=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-disk}" SDL_DISKAUDIOFILE="$work/audio.raw"
export XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
"$binary" --seed 1234 --stats "${extra[@]}" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 50); do
  window=$(xdotool search --name '^NOVADUEL$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  sleep 0.1
done
xdotool windowfocus "$window" 2>/dev/null || true
sleep 1
# Both robots, planet and gravity, then play; F2 again now and then starts the next game.
# A key held for a tenth of a second, as a person presses it: the game looks at its keys on the
# timer, so a press and release closer together than that can fall between two looks.
press() { xdotool keydown "$1"; sleep 0.1; xdotool keyup "$1"; sleep 0.2; }
for key in F3 F4 F5 F6 F2; do press "$key"; done
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
# Each thread's name, user and system times and wake-ups so far.
threads() {
  for t in /proc/$pid/task/*; do
    printf '%s %s %s %s\n' "$(basename "$t")" "$(tr ' ' _ <"$t/comm")" \
      "$(awk '{print $14, $15}' "$t/stat")" "$(awk '/^voluntary/ {print $2}' "$t/status")"
  done
}
hz=$(getconf CLK_TCK)
[ -n "${PLAY_CPU_THREADS:-}" ] && threads >"$work/threads.start"
start_cpu=$(ticks)
start=$(date +%s.%N)
for ((s = 0; s < seconds; s += 5)); do
  if [ -n "${PLAY_CPU_KEY:-}" ]; then
    for _ in $(seq 16); do press "$PLAY_CPU_KEY"; done
  else
    sleep 5
  fi
  press F2
done
[ -n "${PLAY_CPU_SHOT:-}" ] && import -window root "$PLAY_CPU_SHOT"
end_cpu=$(ticks)
if [ -n "${PLAY_CPU_THREADS:-}" ]; then
  # Over the measured stretch only: user and system time in clock ticks, and wake-ups.
  threads | awk -v hz="$hz" 'NR == FNR { u[$1] = $3; s[$1] = $4; w[$1] = $5; next }
    { printf "play_cpu: thread %-16s user %d sys %d ticks of 1/%d s, %d wake-ups\n",
        $2, $3 - u[$1], $4 - s[$1], hz, $5 - w[$1] }' "$work/threads.start" -
fi
end=$(date +%s.%N)
threads=$(ls "/proc/$pid/task" | wc -l)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid" || true
awk -v c0="$start_cpu" -v c1="$end_cpu" -v t0="$start" -v t1="$end" -v hz="$hz" \
  'BEGIN { printf "play_cpu: %.2f %% of one core over %.1f s\n", 100 * (c1 - c0) / hz / (t1 - t0), t1 - t0 }'
echo "play_cpu: $threads threads, $((rss / 1024)) MB resident"
grep -E 'key|sound|drawing|present' "$work/err" | sed 's/^/play_cpu: /' || true
