#!/usr/bin/env bash
# Redraws the snapshots in this folder from the real windows (tools/gallery): every page of the install window
# (folder pane open and closed), the uninstall window and two of the message boxes, in English, Simplified
# Chinese, Arabic and Russian, at 96 and 144 DPI.
#   docs/snapshots/regenerate.sh [BUILD_DIR]      (default build/; built when missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
tool="$build/bin/zvx-snapshots"
if [ ! -x "$tool" ]; then
  cmake --preset default -B "$build" >/dev/null
  cmake --build "$build" --target zvx-snapshots
fi
pages=()
for page in install/start install/custom install/download install/install install/finish \
            uninstall/confirm uninstall/progress uninstall/finish msgbox/quit msgbox/download-failed; do
  pages+=(--page "$page")
done
rm -f docs/snapshots/*.png
for dpi in 96 144; do
  root="$(mktemp -d)"
  printf '{"dpi": %d, "screen": [1920, 1080]}\n' "$dpi" >"$root/machine.json"
  env -u DISPLAY ZVX_PLATFORM_ROOT="$root" "$tool" docs/snapshots "${pages[@]}" en zh_CN ar ru
  rm -rf "$root"
done
