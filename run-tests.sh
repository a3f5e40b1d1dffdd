#!/usr/bin/env bash
# Builds and runs the tests, in the builds CMakePresets.json names.
#   ./run-tests.sh [-j N] [default [REGEX]]  build/ (preset "default"), every case in its own process (CTest);
#                                         REGEX picks tests by name
#   ./run-tests.sh [-j N] address [REGEX] build-address/: AddressSanitizer + UndefinedBehaviorSanitizer
#   ./run-tests.sh [-j N] thread [REGEX]  build-thread/: ThreadSanitizer; REGEX picks test programs by name
#                                         (all without one); tests/tsan.supp holds the suppressions
#   ./run-tests.sh [-j N] whole           build/; each test program run whole, in one process: twice in a
#                                         shuffled order, or once for the programs marked ONCE in their CMakeLists
# Tests run N at a time: -j N, else CTEST_PARALLEL_LEVEL, else CMAKE_BUILD_PARALLEL_LEVEL (which the build
# follows too), else one per core.
set -euo pipefail
cd "$(dirname "$0")"
jobs=""
case "${1:-}" in
  -j) jobs="${2:?-j needs a number}"; shift 2 ;;
  -j*) jobs="${1#-j}"; shift ;;
esac
jobs="${jobs:-${CTEST_PARALLEL_LEVEL:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}}"
mode="${1:-}"
filter="${2:-}"
case "$mode" in
  "" | default | whole) preset=default ;;
  address | thread) preset=$mode ;;
  *) echo "run-tests.sh: unknown mode '$mode' (default, address, thread, whole)" >&2; exit 2 ;;
esac
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

if [ "$mode" = whole ]; then
  cd build
  failed=()
  while read -r how program; do
    [ -n "$program" ] || continue
    args=()
    [ "$how" = repeat ] && args=(--gtest_repeat=2 --gtest_shuffle)
    log="Testing/whole-$(basename "$program").log"
    mkdir -p Testing
    start=$SECONDS
    if timeout 900 "$program" "${args[@]}" >"$log" 2>&1; then
      echo "ok   $(basename "$program") ($((SECONDS - start)) s, ${how})"
    else
      echo "FAIL $(basename "$program") ($((SECONDS - start)) s, ${how}): build/$log"
      grep -E '^\[  FAILED  \]' "$log" | sort -u | head -20 || true
      failed+=("$(basename "$program")")
    fi
  done < test-programs.txt
  if [ ${#failed[@]} -gt 0 ]; then
    echo "Test programs that failed when run whole: ${failed[*]}"
    exit 1
  fi
  exit 0
fi

select=-R
[ "$mode" = thread ] && select=-L
# The preset sets the sanitizers' options (ASAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS).
ctest --preset "$preset" -j "$jobs" ${filter:+$select "$filter"}
