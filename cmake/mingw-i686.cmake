# Cross build for 32-bit Windows with Debian's mingw-w64 (the -posix thread model).
#   cmake --preset windows      (build-windows/tree; the preset names this file)
# Libraries are looked up only in the mingw sysroot and in the prefix that tools/windows/build-deps.sh
# fills (ZVX_WINDOWS_DEPS_PREFIX, default build-windows/deps/prefix). The C/C++ runtime and winpthread
# are linked statically, so a built DLL or test program needs only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ZVX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZVX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZVX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZVX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZVX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZVX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ZVX_WINDOWS_DEPS_PREFIX)
  if(DEFINED ENV{ZVX_WINDOWS_DEPS_PREFIX})
    set(ZVX_WINDOWS_DEPS_PREFIX "$ENV{ZVX_WINDOWS_DEPS_PREFIX}")
  else()
    get_filename_component(ZVX_WINDOWS_DEPS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps/prefix" ABSOLUTE)
  endif()
endif()
set(ZVX_WINDOWS_DEPS_PREFIX "${ZVX_WINDOWS_DEPS_PREFIX}" CACHE PATH "Prefix of the cross-built Windows libraries")
# try_compile projects read the toolchain file again: hand them the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZVX_WINDOWS_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${ZVX_MINGW_TRIPLE} "${ZVX_WINDOWS_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_PROJECT_INCLUDE)
  set(CMAKE_PROJECT_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/mingw-i686-project.cmake")
endif()

# pkg-config sees the Windows .pc files only (the prefix's, then the sysroot's zlib).
set(ENV{PKG_CONFIG_LIBDIR}
    "${ZVX_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:${ZVX_WINDOWS_DEPS_PREFIX}/share/pkgconfig:/usr/${ZVX_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static libgcc, libstdc++ and winpthread.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs built here run under wine (add_test with a target name, gtest discovery), in the build
# folder's wine prefix, as with cmake/WineTests.cmake.
set(CMAKE_CROSSCOMPILING_EMULATOR env "ZVX_WINEPREFIX=${CMAKE_BINARY_DIR}/wine"
    "${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run.sh")
