#!/usr/bin/env bash
# Runs a Windows program under wine, headless, and exits with the program's exit code.
#   tools/windows/wine-run.sh [--fresh] [--display | --xvfb] [--windows VERSION] [--no-wait] PROGRAM.exe
#                                [ARGS...]
# ZVX_WINEPREFIX     the prefix to run in (default build-windows/wine next to this repo); made on first use.
# ZVX_WINE_TEMPLATE  a booted prefix that new prefixes are copied from (default: "wine-template" beside
#                    the prefix). wineboot runs once, for the template; copying it takes a second.
# --fresh            start from a new copy of the template, whatever the prefix held.
# --display          keep DISPLAY: the program's windows appear on that X server.
# --xvfb             run on an X server of the run's own (Xvfb, 1920x1080, on a display number it picks).
# --windows VERSION  the Windows version the prefix plays from now on (winecfg's names: win7, win10...).
# --no-wait          end with the program, though other programs of the prefix still run (a second one
#                    beside a first).
# The run ends with "wineserver -w", so nothing the program started outlives the call (but with --no-wait);
# a wait that passes 60 s names the prefix's processes that still run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
fresh=0
display=0
windows=
wait=1
while [ $# -gt 0 ]; do
  case "$1" in
    --fresh) fresh=1; shift ;;
    --display) display=1; shift ;;
    --xvfb) display=xvfb; shift ;;
    --windows) windows=$2; shift 2 ;;
    --no-wait) wait=0; shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--fresh] PROGRAM [ARGS...]" >&2; exit 2; }

prefix=${ZVX_WINEPREFIX:-$ROOT/build-windows/wine}
template=${ZVX_WINE_TEMPLATE:-$(dirname "$prefix")/wine-template}
export WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# No mono or gecko download prompts; no display unless asked for: programs run headless.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset WAYLAND_DISPLAY
keep_display=${DISPLAY:-}
unset DISPLAY

mkdir -p "$(dirname "$prefix")" "$(dirname "$template")"
# One wineboot per template, even with several runs starting at once.
if [ ! -f "$template/.booted" ]; then
  (
    flock 9
    if [ ! -f "$template/.booted" ]; then
      rm -rf "$template"
      WINEPREFIX=$template wineboot --init >/dev/null 2>&1
      WINEPREFIX=$template wineserver -w
      touch "$template/.booted"
    fi
  ) 9>"$template.lock"
fi
if [ "$fresh" = 1 ] || [ ! -f "$prefix/.booted" ]; then
  (
    flock 9
    if [ "$fresh" = 1 ] || [ ! -f "$prefix/.booted" ]; then
      if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
      rm -rf "$prefix"
      cp -a "$template" "$prefix"
    fi
  ) 9>"$prefix.lock"
fi

export WINEPREFIX=$prefix
if [ -n "$windows" ]; then
  wine reg add 'HKCU\Software\Wine' /v Version /d "$windows" /f >/dev/null
  wineserver -w
fi
if [ "$display" = 1 ]; then
  [ -n "$keep_display" ] || { echo "$0: --display without DISPLAY" >&2; exit 2; }
  export DISPLAY=$keep_display
elif [ "$display" = xvfb ]; then
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$number_file"' EXIT
  for _ in $(seq 100); do
    [ -s "$number_file" ] && break
    sleep 0.1
  done
  [ -s "$number_file" ] || { echo "$0: Xvfb did not start" >&2; exit 2; }
  export DISPLAY=:$(head -n1 "$number_file")
fi
# The prefix's wine processes still running, one per line: pid and command line (the Windows one while a
# program runs, the Unix one before it has started or once it is ending).
prefix_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" != "${waiter:-}" ] || continue
    case "$(readlink "/proc/$pid/exe" 2>/dev/null)" in *wine*) ;; *) continue ;; esac
    { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    printf '%s %s\n' "$pid" "$({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
  done
}
rc=0
wine "$@" || rc=$?
if [ "$wait" = 1 ]; then
  # Once the program has ended, say what still runs in the prefix if the wait is long: a test's time limit
  # then names the process that held it.
  wineserver -w &
  waiter=$!
  for _ in $(seq 600); do
    kill -0 "$waiter" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$waiter" 2>/dev/null; then
    echo "$0: 60 s after the program ended, the prefix still runs:" >&2
    prefix_processes >&2
  fi
  wait "$waiter"
fi
exit "$rc"
