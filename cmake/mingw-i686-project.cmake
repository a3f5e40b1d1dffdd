# Read right after project() by builds with cmake/mingw-i686.cmake. Everything is linked statically, so
# find_library (and pkg_check_modules and find_package through it) takes lib<name>.a, never an import
# library such as the sysroot's libz.dll.a.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)
