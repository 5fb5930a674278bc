# Shared by scripts/play and scripts/test: installs the Debian packages a command needs.
# Usage: ensure_packages pkg...   (as root: apt-get installs what is missing;
# otherwise prints the exact line to run and stops).
ensure_packages() {
  local missing=()
  local p
  if [ -n "${ND_SKIP_DEPS:-}" ]; then return 0; fi
  if ! command -v dpkg-query >/dev/null; then
    echo "This is not a Debian-like system, so the packages NOVADUEL needs cannot be checked." >&2
    echo "Install a C++20 compiler, CMake 3.25 or later, pkg-config and the development files of" >&2
    echo "SDL2, nlohmann-json, CLI11 and stb (see the README, 'Building elsewhere'), then run" >&2
    echo "this command again with ND_SKIP_DEPS=1 to build without the check." >&2
    exit 1
  fi
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "NOVADUEL needs these Debian packages, which are not installed: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "then run this command again." >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

BUILD_PACKAGES=(cmake make g++ pkg-config libsdl2-dev libstb-dev nlohmann-json3-dev libcli11-dev
  libinih-dev libenet-dev libboost-dev libssl-dev scdoc python3 gzip)
# Video export (--video): FFmpeg's libraries, whose libavcodec brings libx264, libvpx and Opus.
BUILD_PACKAGES+=(libavcodec-dev libavformat-dev libavutil-dev)
TEST_PACKAGES=(clang-14 libclang-rt-14-dev libc++-14-dev libc++abi-14-dev libgtest-dev libgmock-dev
  libbenchmark-dev llvm-14
  xvfb xauth xdotool x11-xserver-utils imagemagick sox openssl
  libswscale-dev)  # the video tests convert decoded frames
# Building the Debian package and checking it (scripts/package, tests/package).
PACKAGE_PACKAGES=(dpkg-dev file lintian desktop-file-utils appstream groff man-db imagemagick)

# How many compiler jobs a build runs: every core, eight at most. (Not called "jobs": a function
# of that name would hide the shell's own jobs builtin in every script that sources this file.)
build_jobs() { local n; n=$(nproc 2>/dev/null || echo 2); [ "$n" -gt 8 ] && n=8; echo "$n"; }
# /usr/bin/time: the output files test measures a long run's peak memory with it.
TEST_PACKAGES+=(time)
# The games across network namespaces: home routers and faults with nftables, delay and jitter
# with a vde hub and wirefilter.
TEST_PACKAGES+=(iproute2 nftables vde-switch vde-wirefilter)

# The browser version: emscripten, node for its tools and the tests, Chromium for the page test,
# python3 for the icon.
WEB_PACKAGES=(emscripten nodejs chromium python3)
# npm comes with some builds of nodejs and from its own Debian package otherwise.
ensure_npm() { command -v npm >/dev/null 2>&1 || ensure_packages npm; }
