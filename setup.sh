#!/usr/bin/env bash
# Installs every Debian package the project needs, then configures and builds it.
#   ./setup.sh            install + build (build/, the preset "default" of CMakePresets.json, which
#                         ./run-tests.sh builds too: its first run builds nothing more)
#   ./setup.sh --deps     install only
# The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs when that is set.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build g++ pkg-config git python3 clang-format
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libjsoncpp-dev libspdlog-dev libfmt-dev
  liblz4-dev zlib1g-dev libzip-dev zip libpugixml-dev libsqlite3-dev libcairo2-dev libpango1.0-dev
  libx11-dev fonts-noto-cjk fonts-dejavu-core libcpp-httplib-dev libgtest-dev libgmock-dev xvfb xauth xdotool xclip openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ "${1:-}" = "--deps" ] && exit 0

cmake --preset default
cmake --build --preset default
