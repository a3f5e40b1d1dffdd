#!/usr/bin/env bash
# Builds the libraries the Windows build links into build-windows/deps/prefix (static, i686, -O2), from
# Debian's own packages only. Each library leaves a stamp; a library whose stamp matches its package
# version and its recipe here is not built again.
#   tools/windows/build-deps.sh            every library
#   tools/windows/build-deps.sh fmt curl   only those (spdlog's CMake files look for fmt's)
# ZVX_WINDOWS_DEPS_DIR moves the whole tree (default build-windows/deps).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DEPS=${ZVX_WINDOWS_DEPS_DIR:-$ROOT/build-windows/deps}
PREFIX=$DEPS/prefix
STAMPS=$DEPS/stamps
JOBS=${JOBS:-$(nproc)}
TRIPLE=i686-w64-mingw32

ALL_LIBS=(nlohmann_json fmt spdlog lz4 jsoncpp pugixml libzip curl googletest)
# The Debian package each comes from: the installed -dev package of a header-only one, else the source
# package.
declare -A PACKAGE=(
  [nlohmann_json]=nlohmann-json3-dev [fmt]=libfmt-dev [spdlog]=libspdlog-dev
  [lz4]=lz4 [jsoncpp]=libjsoncpp [pugixml]=pugixml [libzip]=libzip [curl]=curl [googletest]=googletest
)
SRC=$DEPS/src        # what apt-get source downloaded, kept so a rebuild stays offline
BUILD=$DEPS/build    # one tree per library ($WORK while it builds), removed once installed
LOGS=$DEPS/logs
TOOLCHAIN=$ROOT/cmake/mingw-i686.cmake

mkdir -p "$PREFIX/include" "$PREFIX/lib" "$STAMPS" "$SRC" "$BUILD" "$LOGS"

log() { printf '[deps] %s\n' "$*" >&2; }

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

build_nlohmann_json() {
  rm -rf "$PREFIX/include/nlohmann" "$PREFIX/share/cmake/nlohmann_json"
  cp -a /usr/include/nlohmann "$PREFIX/include/"
  mkdir -p "$PREFIX/share/cmake"
  # Its targets file finds the include folder relative to itself.
  cp -a /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
}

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

# --- libraries built from Debian's source packages ---

# A deb-src entry for every deb entry the machine already has, in a file of its own.
ensure_deb_src() {
  local out=/etc/apt/sources.list.d/zvx-deb-src.sources
  [ -f "$out" ] && return
  local tmp f
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*[ \t]deb([ \t]|\n|$)/ { sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
  done >"$tmp"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[ \t]*deb[ \t]/deb-src /p' /etc/apt/sources.list | while read -r line; do
      printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n\n' \
        "$(awk '{print $2}' <<<"$line")" "$(awk '{print $3}' <<<"$line")" "$(cut -d' ' -f4- <<<"$line")"
    done >>"$tmp"
  fi
  [ -s "$tmp" ] || { log "no deb entry found under /etc/apt to derive a deb-src entry from"; exit 1; }
  log "adding $out"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo install -m 644 "$tmp" "$out"
  rm -f "$tmp"
  $sudo apt-get update -qq
}

# Downloads a source package once (kept in $SRC/<package>).
fetch_source() { # package
  local dir=$SRC/$1
  if ! ls "$dir"/*.dsc >/dev/null 2>&1; then
    ensure_deb_src
    mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq --download-only --only-source "$1")
  fi
}

# Version of a downloaded source package (empty when not downloaded yet).
source_version() { # package
  local dsc
  dsc=$(ls "$SRC/$1"/*.dsc 2>/dev/null | head -n1) || true
  [ -n "$dsc" ] && sed -n 's/^Version: //p' "$dsc" | head -n1
}

# Unpacks a source package with Debian's patches into a fresh folder; prints the folder.
unpack_source() { # package
  fetch_source "$1" >&2
  rm -rf "$WORK/src"
  mkdir -p "$WORK"
  dpkg-source -x "$(ls "$SRC/$1"/*.dsc | head -n1)" "$WORK/src" >&2
  echo "$WORK/src"
}

# Configures, builds and installs a CMake project into the prefix: static, Release at -O2.
cmake_install() { # source-dir [cmake args...]
  local src=$1 bld=$WORK/build
  shift
  cmake -S "$src" -B "$bld" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DZVX_WINDOWS_DEPS_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$bld" -j"$JOBS"
  cmake --install "$bld"
}

# The prefix holds static libraries only: a .pc file's private needs are everyone's needs
# (pkg_check_modules reads Libs and Requires only), and extra flags go into Cflags.
static_pc() { # pc-file [extra-cflags]
  local pc=$1 extra=${2:-}
  grep -q '^# static:' "$pc" && return
  local priv req
  priv=$(sed -n 's/^Libs.private:[ \t]*//p' "$pc")
  req=$(sed -n 's/^Requires.private:[ \t]*//p' "$pc")
  # Each library once, at its last place (a static link resolves left to right).
  local libs
  libs=$(sed -n 's/^Libs:[ \t]*//p' "$pc")
  libs=$(printf '%s\n' $libs $priv | sed "s|^/usr/$TRIPLE/lib/lib\([a-z0-9_]*\)\.a$|-l\1|" | tac | awk '!seen[$0]++' | tac | paste -sd' ')
  sed -i -e '/^Libs.private:/d' -e '/^Requires.private:/d' -e "s|^Libs:.*$|Libs: ${libs//|/\\|}|" "$pc"
  if [ -n "$req" ]; then
    if grep -q '^Requires:' "$pc"; then sed -i "s|^Requires:\(.*\)$|Requires:\1 $req|" "$pc"
    else printf 'Requires: %s\n' "$req" >>"$pc"; fi
  fi
  [ -z "$extra" ] || sed -i "s|^Cflags:\(.*\)$|Cflags:\1 $extra|" "$pc"
  printf '# static: private needs merged\n' >>"$pc"
}

# Unpacks the current library's source package, builds its CMake project (in SUBDIR, "." for the top)
# into the prefix and makes its .pc files static; a .pc entry may carry extra Cflags after a ":".
from_source() { # subdir "pc[:cflags] ..." [cmake args...]
  local sub=$1 pcs=$2 src pc
  shift 2
  src=$(unpack_source "${PACKAGE[$LIB]}")
  cmake_install "$src/$sub" "$@"
  for pc in $pcs; do
    if [[ $pc == *:* ]]; then static_pc "$PREFIX/lib/pkgconfig/${pc%%:*}.pc" "${pc#*:}"
    else static_pc "$PREFIX/lib/pkgconfig/$pc.pc"; fi
  done
}

build_lz4() {
  from_source build/cmake liblz4 -DBUILD_STATIC_LIBS=ON -DLZ4_BUILD_CLI=OFF -DLZ4_BUILD_LEGACY_LZ4C=OFF
}

build_jsoncpp() {
  from_source . jsoncpp -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF \
    -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_EXAMPLE=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON -DJSONCPP_WITH_CMAKE_PACKAGE=ON
}

build_pugixml() { from_source . pugixml -DPUGIXML_BUILD_TESTS=OFF; }

# Deflate through the sysroot's zlib; AES through Windows' CNG (bcrypt), no other crypto library.
build_libzip() {
  from_source . libzip:-DZIP_STATIC \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

# HTTP(S) only, TLS by schannel with the system certificate store (no CA bundle compiled in), zlib for
# content encoding, no other TLS or optional library. Paths given to it are UTF-8.
build_curl() {
  from_source . libcurl:-DCURL_STATICLIB \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON -DENABLE_UNICODE=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF \
    -DCURL_USE_NSS=OFF -DCURL_USE_WOLFSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
}

# gtest and gmock for the portable libraries' tests under wine.
build_googletest() {
  from_source . "gtest gtest_main gmock gmock_main" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# --- driver ---

# The stamp holds the package version and a digest of the recipe; either changing redoes the library.
# A -dev package's version is the installed one; a source package's is that of the downloaded .dsc.
package_version() {
  local package=${PACKAGE[$1]}
  if [[ $package == *-dev ]]; then dpkg-query -W -f='${Version}' "$package"; else source_version "$package"; fi
}
stamp_of() {
  printf '%s %s\n' "$(package_version "$1")" \
    "$(declare -f "build_$1" from_source cmake_install static_pc | sha1sum | cut -c1-12)"
}

run_one() {
  local lib=$1 want
  want=$(stamp_of "$lib")
  if [ -f "$STAMPS/$lib" ] && [ "$(head -n1 "$STAMPS/$lib")" = "$want" ]; then
    log "$lib: up to date ($(sed -n 2p "$STAMPS/$lib"))"
    return
  fi
  log "$lib: building ($want)"
  local t0=$SECONDS
  LIB=$lib
  WORK=$BUILD/$lib
  # A subshell of its own, out of any condition, so that errexit stops the recipe at its first failure.
  local rc=0
  ("build_$lib") >"$LOGS/$lib.log" 2>&1 &
  wait $! || rc=$?
  if [ "$rc" != 0 ]; then
    tail -n 40 "$LOGS/$lib.log" >&2
    log "$lib: FAILED after $((SECONDS - t0))s (whole log: $LOGS/$lib.log)"
    exit 1
  fi
  want=$(stamp_of "$lib") # a source version is known only once downloaded
  rm -rf "$WORK"
  printf '%s\n%ss\n' "$want" "$((SECONDS - t0))" >"$STAMPS/$lib"
  log "$lib: done in $((SECONDS - t0))s"
}

libs=("$@")
[ ${#libs[@]} -gt 0 ] || libs=("${ALL_LIBS[@]}")
for lib in "${libs[@]}"; do
  declare -F "build_$lib" >/dev/null || { log "unknown library: $lib (known: ${ALL_LIBS[*]})"; exit 2; }
  run_one "$lib"
done
