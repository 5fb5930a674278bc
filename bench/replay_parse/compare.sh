#!/bin/bash
# Replay reading side by side: the parser of revision REV (default: main) and the one in the
# work tree, each compiled with the same flags into the same driver, timed on one long replay.
#   bench/replay_parse/compare.sh [REV] [LINES]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rev=${1:-main}
lines=${2:-600000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -O2 -DNDEBUG -flto)
files=(host/replay/replay_format.cpp host/replay/key_names.cpp host/replay/replay_file.cpp
  host/common/output_file.cpp)

mkdir -p "$work/old/host/replay" "$work/old/host/common"
for f in "${files[@]}" host/replay/replay_format.hpp host/replay/key_names.hpp \
  host/replay/replay_file.hpp host/common/output_file.hpp; do
  git -C "$root" show "$rev:src/$f" > "$work/old/$f"
done

build() {  # build NAME SOURCE_ROOT
  local sources=()
  for f in "${files[@]}"; do sources+=("$2/$f"); done
  g++ "${flags[@]}" -I"$2" -I"$root/src" "$root/bench/replay_parse/parse_driver.cpp" \
    "${sources[@]}" -o "$work/$1.bin"
}
build old "$work/old"
build new "$root/src"
echo "old ($rev):  $("$work/old.bin" "$lines" "$work/old.replay")"
echo "new (tree): $("$work/new.bin" "$lines" "$work/new.replay")"
