#!/usr/bin/env bash
# The Windows stage of CI: installs the cross toolchain, nsis and wine, builds the libraries from Debian's
# source packages, builds the Windows tree (zvxsetup.dll and the portable tests) and runs the tests under
# wine, the installer tests included. Prints what each step took.
#   tools/windows/ci.sh
# BUILD_DIR (default build-windows/tree) and JOBS (default all cores) may be set.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-windows/tree}
export JOBS=${JOBS:-$(nproc)}

PACKAGES=(
  cmake ninja-build pkg-config dpkg-dev python3
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix mingw-w64-i686-dev libz-mingw-w64-dev
  nlohmann-json3-dev libfmt-dev libspdlog-dev
  nsis wine wine32:i386
  libgnutls30:i386  # wine's schannel; only recommended by wine
  xvfb xdotool x11-utils  # the installer flows: an X display, clicks, the windows' stacking
)

timings=()
step() { # name, then the command
  local name=$1 t0=$SECONDS
  shift
  echo "=== $name"
  "$@"
  timings+=("$(printf '%-40s %5ss' "$name" "$((SECONDS - t0))")")
}

install_packages() {
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  cmake --preset windows -B "$BUILD_DIR"
  cmake --build "$BUILD_DIR" -j"$JOBS"
}

# The wine prefix every test copies or reuses, booted once.
boot_wine() { ZVX_WINEPREFIX=$PWD/$BUILD_DIR/wine tools/windows/wine-run.sh cmd /c exit 0; }

run_ctest() { (cd "$BUILD_DIR" && ctest --output-on-failure -j"$JOBS" "$@"); }

t_all=$SECONDS
report() {
  echo "=== Windows stage timings"
  printf '%s\n' "${timings[@]}"
  printf '%-40s %5ss\n' "total" "$((SECONDS - t_all))"
}
trap report EXIT
step "apt packages" install_packages
step "libraries (build-deps.sh)" tools/windows/build-deps.sh
step "configure + build ($BUILD_DIR)" configure_and_build
step "wine prefix" boot_wine
step "tests under wine" run_ctest -LE nsis
step "installer tests (makensis + wine)" run_ctest -L nsis

dll=$(find "$BUILD_DIR" -name zvxsetup.dll -not -path '*/tests/*' -print -quit)
[ -z "$dll" ] || echo "zvxsetup.dll: $(stat -c %s "$dll") bytes"
