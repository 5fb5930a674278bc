#!/usr/bin/env bash
# The house's arrows run downward only: the emulated PC includes nothing of the game, the game's
# state nothing of the PC, and the game nothing of the hosts.
#
# Usage: bash tests/layers_test.sh [BUILD_DIR]   (the build folder is not needed)
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
# FOLDER ALLOWED-PREFIXES...: every quoted include in FOLDER must start with one of them.
check() {
  local folder=$1
  shift
  local line path ok prefix
  while IFS= read -r line; do
    path=${line#*\"}
    path=${path%%\"*}
    ok=0
    for prefix in "$@"; do [[ $path == "$prefix"* ]] && ok=1; done
    if [ $ok -eq 0 ]; then
      echo "${line%%:#*}: $folder may not include \"$path\"" >&2
      status=1
    fi
  done < <(grep -Hn '^#include "' src/"$folder"/*.?pp || true)
}
check pc pc/
check state state/
for part in arena pilots combat display machine attract data; do
  check "$part" arena/ pilots/ combat/ display/ machine/ attract/ data/ state/ pc/
done
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
