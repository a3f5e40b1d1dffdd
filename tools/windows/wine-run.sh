#!/usr/bin/env bash
# Runs a Windows program under wine, headless, in the build tree's own prefix; passes its exit code.
#   tools/windows/wine-run.sh PROGRAM.exe [ARGS...]
# ZVX_WINEPREFIX: the wine prefix (default build-windows/wine next to this repo). It is made once by
# wineboot and then reused.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=${ZVX_WINEPREFIX:-$ROOT/build-windows/wine}
export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY
if [ ! -f "$WINEPREFIX/.zvx-booted" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (flock 9
   if [ ! -f "$WINEPREFIX/.zvx-booted" ]; then
     wineboot --init >/dev/null 2>&1
     wineserver -w
     touch "$WINEPREFIX/.zvx-booted"
   fi) 9>"$WINEPREFIX.lock"
fi
rc=0
wine "$@" || rc=$?
wineserver -w
exit "$rc"
