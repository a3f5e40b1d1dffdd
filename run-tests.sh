#!/usr/bin/env bash
# Builds and runs the tests.
#   ./run-tests.sh                 normal build (build/), every case in its own process (CTest)
#   ./run-tests.sh address         AddressSanitizer + UndefinedBehaviorSanitizer build (build-address/)
#   ./run-tests.sh thread [REGEX]  ThreadSanitizer build (build-thread/), the cases of the test programs whose
#                                  names match REGEX (all without one); tests/tsan.supp holds the suppressions
#   ./run-tests.sh whole           normal build; each test program run whole, in one process: twice in a
#                                  shuffled order, or once for the programs marked ONCE in their CMakeLists
set -euo pipefail
cd "$(dirname "$0")"
mode="${1:-}"
filter="${2:-}"
sanitize="$mode"
[ "$mode" = whole ] && sanitize=""
dir=build${sanitize:+-$sanitize}
type=RelWithDebInfo
[ -n "$sanitize" ] && type=Debug
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type -DZVX_SANITIZE="$sanitize" -DZVX_WERROR=ON >/dev/null
cmake --build "$dir"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp
cd "$dir"

if [ "$mode" = whole ]; then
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
      echo "FAIL $(basename "$program") ($((SECONDS - start)) s, ${how}): $dir/$log"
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
ctest -j"$(nproc)" --output-on-failure ${filter:+$select "$filter"}
