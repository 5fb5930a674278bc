# Shared by scripts/play and scripts/test: installs the Debian packages a command needs.
# Usage: ensure_packages pkg...   (as root: apt-get installs what is missing;
# otherwise prints the exact line to run and stops).
ensure_packages() {
  local missing=()
  local p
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
  libenet-dev)
TEST_PACKAGES=(clang-14 libclang-rt-14-dev libc++-14-dev libc++abi-14-dev libgtest-dev libgmock-dev
  libbenchmark-dev xvfb xauth xdotool x11-xserver-utils imagemagick sox)

jobs() { local n; n=$(nproc 2>/dev/null || echo 2); [ "$n" -gt 8 ] && n=8; echo "$n"; }
