#!/usr/bin/env bash
# Builds and runs the tests.
#   ./run-tests.sh                 normal build (build/)
#   ./run-tests.sh address         AddressSanitizer + UndefinedBehaviorSanitizer build (build-address/)
#   ./run-tests.sh thread [REGEX]  ThreadSanitizer build (build-thread/), tests matching REGEX
set -euo pipefail
cd "$(dirname "$0")"
sanitize="${1:-}"
filter="${2:-}"
dir=build${sanitize:+-$sanitize}
type=RelWithDebInfo
[ -n "$sanitize" ] && type=Debug
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type -DZVX_SANITIZE="$sanitize" >/dev/null
cmake --build "$dir"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cd "$dir"
ctest -j"$(nproc)" --output-on-failure ${filter:+-R "$filter"}
