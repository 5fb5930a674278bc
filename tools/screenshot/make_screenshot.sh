#!/usr/bin/env bash
# The AppStream screenshot (the metainfo's screenshots/duel.png under the homepage): the robot
# duel of the regression games, mid-fight around the planet, as a 4:3 monitor shows it.
# Usage: tools/screenshot/make_screenshot.sh BUILD_DIR OUT.png   (BUILD_DIR/novaduel is the program)
set -euo pipefail
BIN=${1:?usage: make_screenshot.sh BUILD_DIR OUT.png}/novaduel
OUT=${2:?usage: make_screenshot.sh BUILD_DIR OUT.png}
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
SCREEN=$(mktemp --suffix=.png)
trap 'rm -f "$SCREEN"' EXIT
"$BIN" --headless --replay "$SOURCE/tests/regression/robot_duel.replay" --ticks 400 \
  --screenshot "$SCREEN"
convert "$SCREEN" -filter point -resize '1280x960!' "$OUT"
echo "$OUT"
