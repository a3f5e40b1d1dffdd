#!/bin/sh
# Code above platform/ builds for Linux and Windows alike: it sees Win32 names, the standard library and the
# helpers of pulib/ and core/, never a helper of the stand-in (win32::, "win32/…" headers) nor a POSIX header
# or function. Nor does any of our code load a library by the default search order. Prints every offending
# line; exits 1 when there is one.
set -u
cd "$(dirname "$0")/.." || exit 2
dirs="plugin pulib core TrackLib downloader ui"

posix_headers='unistd|fcntl|dirent|dlfcn|pthread|poll|spawn|signal|strings|syslog|termios|locale|xlocale|netdb|sys/[a-z_/]+|netinet/[a-z_]+|arpa/[a-z_]+'
posix_calls='localtime_r|gmtime_r|timegm|locale_t|newlocale|uselocale|(is|to)w?[a-z]+_l|str[a-z]+_l|strcasecmp|strncasecmp|clock_gettime|gettid|getpid|getuid|usleep|nanosleep|setenv|unsetenv|realpath|popen|pclose|fork|execv[a-z]*|posix_spawn[a-z_]*|dladdr|dlopen|dlsym'

found=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' \
  -e 'win32::' \
  -e '#[[:space:]]*include[[:space:]]*"win32/' \
  -e "#[[:space:]]*include[[:space:]]*<(${posix_headers})\.h>" \
  -e "(^|[^A-Za-z0-9_:.>])(::)?(${posix_calls})[[:space:]]*\(" \
  -e "(^|[^A-Za-z0-9_])locale_t([^A-Za-z0-9_]|$)" \
  $dirs)
status=0
if [ -n "$found" ]; then
  echo "$found"
  echo "check-portable: the lines above use the stand-in or POSIX above platform/" >&2
  status=1
fi

# A library loaded by name comes from the system folder only (native::SystemFunction): no LoadLibrary /
# LoadLibraryA / LoadLibraryW anywhere in our sources, and every LoadLibraryEx names where it searches.
all_dirs="platform plugin pulib core TrackLib downloader ui skin tools tests bench"
bare=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.c' \
  -e '(^|[^A-Za-z0-9_])LoadLibrary[AW]?[[:space:]]*\(' $all_dirs)
unsearched=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.hpp' --include='*.c' \
  -e '(^|[^A-Za-z0-9_])LoadLibraryEx[AW]?[[:space:]]*\(' $all_dirs |
  grep -vE 'LOAD_LIBRARY_SEARCH_SYSTEM32|LOAD_WITH_ALTERED_SEARCH_PATH')
if [ -n "$bare$unsearched" ]; then
  printf '%s\n' "$bare" "$unsearched" | grep -v '^$'
  echo "check-portable: the lines above load a library by the default search (LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32)" >&2
  status=1
fi
[ "$status" -eq 0 ] || exit 1
echo "check-portable: $dirs are portable; no library loads by the default search"
