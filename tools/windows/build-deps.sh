#!/usr/bin/env bash
# Builds the libraries the Windows build links into build-windows/deps/prefix (static, i686, -O2), from
# Debian's own packages only. Each library leaves a stamp; a library whose stamp matches its package
# version and its recipe here is not built again.
#   tools/windows/build-deps.sh            every library
#   tools/windows/build-deps.sh fmt curl   only those (and nothing they need that is missing)
# ZVX_WINDOWS_DEPS_DIR moves the whole tree (default build-windows/deps).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DEPS=${ZVX_WINDOWS_DEPS_DIR:-$ROOT/build-windows/deps}
PREFIX=$DEPS/prefix
STAMPS=$DEPS/stamps
JOBS=${JOBS:-$(nproc)}
TRIPLE=i686-w64-mingw32

ALL_LIBS=(nlohmann_json fmt spdlog)

mkdir -p "$PREFIX/include" "$PREFIX/lib" "$STAMPS"

log() { printf '[deps] %s\n' "$*" >&2; }

# Version of an installed Debian package.
installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# A CMake package version file: compatible with any requested version not above this one.
write_version_file() { # file version
  cat >"$1" <<EOF
set(PACKAGE_VERSION "$2")
if(PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
EOF
}

# --- header-only libraries: the headers of Debian's -dev packages, with CMake files for this prefix ---

version_nlohmann_json() { installed_version nlohmann-json3-dev; }
build_nlohmann_json() {
  rm -rf "$PREFIX/include/nlohmann" "$PREFIX/share/cmake/nlohmann_json"
  cp -a /usr/include/nlohmann "$PREFIX/include/"
  mkdir -p "$PREFIX/share/cmake"
  # Its targets file finds the include folder relative to itself.
  cp -a /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
}

version_fmt() { installed_version libfmt-dev; }
build_fmt() {
  rm -rf "$PREFIX/include/fmt" "$PREFIX/lib/cmake/fmt"
  cp -a /usr/include/fmt "$PREFIX/include/"
  local v
  v=$(sed -n 's/^#define FMT_VERSION \([0-9]*\)$/\1/p' "$PREFIX/include/fmt/core.h")
  mkdir -p "$PREFIX/lib/cmake/fmt"
  write_version_file "$PREFIX/lib/cmake/fmt/fmt-config-version.cmake" "$((v / 10000)).$((v / 100 % 100)).$((v % 100))"
  cat >"$PREFIX/lib/cmake/fmt/fmt-config.cmake" <<'EOF'
# fmt, header-only.
if(NOT TARGET fmt::fmt-header-only)
  get_filename_component(_fmt_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(fmt::fmt-header-only INTERFACE IMPORTED)
  set_target_properties(fmt::fmt-header-only PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_fmt_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "FMT_HEADER_ONLY=1")
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_LINK_LIBRARIES fmt::fmt-header-only)
  unset(_fmt_prefix)
endif()
EOF
}

version_spdlog() { installed_version libspdlog-dev; }
build_spdlog() {
  rm -rf "$PREFIX/include/spdlog" "$PREFIX/lib/cmake/spdlog"
  # Debian's tweakme.h already selects the external fmt.
  cp -a /usr/include/spdlog "$PREFIX/include/"
  local h=$PREFIX/include/spdlog/version.h
  local v
  v=$(sed -n 's/^#define SPDLOG_VER_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$h" | paste -sd.)
  mkdir -p "$PREFIX/lib/cmake/spdlog"
  write_version_file "$PREFIX/lib/cmake/spdlog/spdlogConfigVersion.cmake" "$v"
  cat >"$PREFIX/lib/cmake/spdlog/spdlogConfig.cmake" <<'EOF'
# spdlog, header-only over the external header-only fmt. Wide file names are the user's choice
# (SPDLOG_WCHAR_FILENAMES on every target that includes spdlog).
include(CMakeFindDependencyMacro)
find_dependency(fmt)
if(NOT TARGET spdlog::spdlog_header_only)
  get_filename_component(_spdlog_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  add_library(spdlog::spdlog_header_only INTERFACE IMPORTED)
  set_target_properties(spdlog::spdlog_header_only PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_spdlog_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "SPDLOG_HEADER_ONLY;SPDLOG_FMT_EXTERNAL"
    INTERFACE_LINK_LIBRARIES fmt::fmt)
  add_library(spdlog::spdlog INTERFACE IMPORTED)
  set_target_properties(spdlog::spdlog PROPERTIES INTERFACE_LINK_LIBRARIES spdlog::spdlog_header_only)
  unset(_spdlog_prefix)
endif()
EOF
}

# --- driver ---

# The stamp holds the package version and a digest of the recipe; either changing redoes the library.
stamp_of() { printf '%s %s\n' "$("version_$1")" "$(declare -f "build_$1" | sha1sum | cut -c1-12)"; }

run_one() {
  local lib=$1 want
  want=$(stamp_of "$lib")
  if [ -f "$STAMPS/$lib" ] && [ "$(head -n1 "$STAMPS/$lib")" = "$want" ]; then
    log "$lib: up to date ($(sed -n 2p "$STAMPS/$lib"))"
    return
  fi
  log "$lib: building ($want)"
  local t0=$SECONDS
  "build_$lib"
  printf '%s\n%ss\n' "$want" "$((SECONDS - t0))" >"$STAMPS/$lib"
  log "$lib: done in $((SECONDS - t0))s"
}

libs=("$@")
[ ${#libs[@]} -gt 0 ] || libs=("${ALL_LIBS[@]}")
for lib in "${libs[@]}"; do
  declare -F "build_$lib" >/dev/null || { log "unknown library: $lib (known: ${ALL_LIBS[*]})"; exit 2; }
  run_one "$lib"
done
