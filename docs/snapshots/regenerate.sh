#!/usr/bin/env bash
# Redraws the snapshots in this folder: every page of the install window, the uninstall window and the
# message box, in English, Simplified Chinese, Arabic and Russian, from the skin embedded in zvx-skinview.
#   docs/snapshots/regenerate.sh [BUILD_DIR]      (default build/; built when missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
tool="$build/bin/zvx-skinview"
if [ ! -x "$tool" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target zvx-skinview
fi
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
rm -f docs/snapshots/*.png
env -u DISPLAY ZVX_PLATFORM_ROOT="$root" "$tool" snapshots docs/snapshots --lang en --lang zh_CN --lang ar --lang ru
