#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack from BUILD_DIR, unpacked into a scratch
# root (never installed on this machine), the unpacked program's --version and the regression
# games run from there, and the package, its menu entry, metainfo and manual page checked by the
# ecosystem's own tools.
#
# Usage: bash tests/package/package_test.sh BUILD_DIR   (configured with ND_INSTALL_GAMESDIR=games)
set -euo pipefail
BUILD=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
APP_ID=io.github.novaduel.NovaDuel
for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli groff man identify compare \
  python3; do
  command -v "$tool" >/dev/null || { echo "package_test: $tool is missing" >&2; exit 1; }
done
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || {
  echo "package_test: no project version in $BUILD/CMakeCache.txt" >&2
  exit 1
}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
ROOT=$WORK/root

source "$SOURCE/tests/support/checks.sh"

(cd "$BUILD" && rm -f novaduel_*.deb novaduel-server_*.deb && cpack -G DEB >"$WORK/cpack.log" 2>&1) ||
  { cat "$WORK/cpack.log" >&2; echo "package_test: cpack failed" >&2; exit 1; }
DEB=$(ls "$BUILD"/novaduel_*.deb)
echo "package: $DEB ($(stat -c %s "$DEB") bytes)"

field() { dpkg-deb -f "$DEB" "$1"; }
check "the package's version is the project's ($VERSION)" test "$(field Version)" = "$VERSION"
check "the dependencies are worked out, SDL2 and the C++ library among them" \
  bash -c '[[ "$1" == *libsdl2-2.0-0* && "$1" == *libstdc++6* ]]' _ "$(field Depends)"
check "the maintainer is the project" \
  bash -c '[[ "$1" == "NOVADUEL project <"* ]]' _ "$(field Maintainer)"

dpkg-deb -x "$DEB" "$ROOT"
BIN=$ROOT/usr/games/novaduel
check "the program is in /usr/games" test -x "$BIN"
check "--version of the unpacked program says $VERSION" \
  test "$("$BIN" --version)" = "novaduel $VERSION"
check "nothing but the program, its data and documents: no sheets tool, no libraries" \
  test -z "$(cd "$ROOT" && find . -type f ! -path ./usr/games/novaduel ! -path './usr/share/*')"
check "nothing refers to the source tree" bash -c '! grep -rlaF "$1" "$2"' _ "$SOURCE" "$ROOT"

# The regression games, run by the unpacked program: each must end in its stored state and screen.
for replay in "$SOURCE"/tests/regression/*.replay; do
  name=$(basename "$replay" .replay)
  if ! (cd "$WORK" && "$BIN" --headless --replay "$replay" --state "$name.json" \
    --screenshot "$name.png" >"$name.log" 2>&1); then
    bad "$name: the headless run failed: $(cat "$WORK/$name.log")"
    continue
  fi
  check "$name: the state is the stored one" python3 -c '
import json, sys
sys.exit(json.load(open(sys.argv[1])) != json.load(open(sys.argv[2])))' \
    "$SOURCE/tests/regression/$name.state.json" "$WORK/$name.json"
  differing=$(compare -metric AE "$SOURCE/tests/regression/$name.png" "$WORK/$name.png" null: \
    2>&1 || true)
  check "$name: the screen is the stored one ($differing pixels differ)" test "$differing" = 0
done

# Lintian: no errors. Its warnings and notes are shown; see the README for the known ones.
lintian --display-info --pedantic "$DEB" >"$WORK/lintian.log" 2>&1 || true
grep -E "^[EWIPX]: " "$WORK/lintian.log" | sed "s/^/     lintian /" || true
check "lintian finds no error" bash -c '! grep -q "^E: " "$1"' _ "$WORK/lintian.log"

DESKTOP=$ROOT/usr/share/applications/$APP_ID.desktop
METAINFO=$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml
check "desktop-file-validate accepts the menu entry" desktop-file-validate "$DESKTOP"
check "the menu entry is a game, an action game" grep -qx 'Categories=Game;ActionGame;' "$DESKTOP"
# The menu's player has no command line: the entry's action opens the online window.
online_action() {
  grep -qx 'Actions=online;' "$DESKTOP" &&
    awk '/^\[/ { inside = ($0 == "[Desktop Action online]"); next }
         inside && /^Name=/ { name = $0 } inside && /^Exec=/ { exec = $0 }
         END { exit !(name == "Name=Play online" && exec == "Exec=novaduel --online") }' "$DESKTOP"
}
check "the menu entry's action Play online runs novaduel --online" online_action
check "appstreamcli validate accepts the metainfo" appstreamcli validate --no-net "$METAINFO"
check "the metainfo's release is $VERSION" grep -q "<release version=\"$VERSION\"" "$METAINFO"

ICONS=$ROOT/usr/share/icons/hicolor
for size in 16 22 24 32 48 64 128 256; do
  check "the ${size}x$size icon is $size by $size" \
    test "$(identify -format '%wx%h' "$ICONS/${size}x$size/apps/$APP_ID.png" 2>&1)" = "${size}x$size"
done
check "the scalable icon is an SVG" grep -q '<svg ' "$ICONS/scalable/apps/$APP_ID.svg"

PAGE=$ROOT/usr/share/man/man6/novaduel.6.gz
zcat "$PAGE" >"$WORK/novaduel.6"
check "groff -ww finds nothing to warn about in the manual page" \
  bash -c '[ -z "$(groff -ww -z -man "$1" 2>&1)" ]' _ "$WORK/novaduel.6"
check "man -l shows the manual page without a warning" \
  bash -c '[ -z "$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)" ]' _ "$PAGE"
check "the manual page names version $VERSION" grep -q "NOVADUEL $VERSION" "$WORK/novaduel.6"
check "the changelog's entry is $VERSION" \
  bash -c 'zcat "$1" | head -1 | grep -qF "novaduel ($2)"' _ \
  "$ROOT/usr/share/doc/novaduel/changelog.gz" "$VERSION"
check "the licence is in the copyright file" \
  grep -q 'Permission is hereby granted' "$ROOT/usr/share/doc/novaduel/copyright"

# The match server's package, from the same build: the program, its unit and its manual page.
SERVER_DEB=$(ls "$BUILD"/novaduel-server_*.deb)
echo "package: $SERVER_DEB ($(stat -c %s "$SERVER_DEB") bytes)"
SROOT=$WORK/server-root
dpkg-deb -x "$SERVER_DEB" "$SROOT"
check "the server's package is $VERSION, in section games" \
  test "$(dpkg-deb -f "$SERVER_DEB" Version) $(dpkg-deb -f "$SERVER_DEB" Section)" = "$VERSION games"
check "the server's dependencies are worked out, ENet among them" \
  bash -c '[[ "$1" == *libenet7* ]]' _ "$(dpkg-deb -f "$SERVER_DEB" Depends)"
check "--version of the unpacked server says $VERSION" \
  test "$("$SROOT/usr/games/novaduel-server" --version)" = "novaduel-server $VERSION"
UNIT=$SROOT/usr/lib/systemd/system/novaduel-server.service
check "the unit runs the server under a user of its own" \
  bash -c 'grep -qx "DynamicUser=yes" "$1" && grep -qx "ExecStart=/usr/games/novaduel-server" "$1"' _ "$UNIT"
dpkg-deb -e "$SERVER_DEB" "$WORK/server-control"
check "the package starts nothing: no maintainer script" \
  test -z "$(ls "$WORK/server-control" | grep -v -x -e control -e md5sums)"
check "the game's package holds none of the server's files" \
  bash -c '! dpkg-deb -c "$1" | grep -q novaduel-server' _ "$DEB"
zcat "$SROOT/usr/share/man/man6/novaduel-server.6.gz" >"$WORK/novaduel-server.6"
check "groff -ww finds nothing to warn about in the server's manual page" \
  bash -c '[ -z "$(groff -ww -z -man "$1" 2>&1)" ]' _ "$WORK/novaduel-server.6"
check "the server's manual page names every option of its --help" bash -c '
  for o in $("$1" --help | grep -o -- "--[a-z-]*" | sort -u); do
    grep -q -- "\\-\\${o#-}\|$o" "$2" || { echo "missing $o" >&2; exit 1; }
  done' _ "$SROOT/usr/games/novaduel-server" "$WORK/novaduel-server.6"
lintian --display-info --pedantic "$SERVER_DEB" >"$WORK/lintian-server.log" 2>&1 || true
grep -E "^[EWIPX]: " "$WORK/lintian-server.log" | sed "s/^/     lintian /" || true
check "lintian finds no error in the server's package" \
  bash -c '! grep -q "^E: " "$1"' _ "$WORK/lintian-server.log"

[ "$FAILURES" -eq 0 ] || { echo "package_test: $FAILURES failure(s)" >&2; exit 1; }
echo "package_test: the package builds, runs from a scratch root and passes its checks"
