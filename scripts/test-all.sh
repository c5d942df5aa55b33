#!/usr/bin/env bash
# The whole test run: the normal build with every test, then ASan+UBSan and TSan
# builds running the unit and whole-program tests. Each configuration is built
# once; tests run in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
WERROR=-DFLIPQUILL_WERROR=ON

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja $WERROR -DFLIPQUILL_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

status=0
echo "== normal build"
configure_and_build build -DFLIPQUILL_BENCH=ON
ctest --test-dir build -j "$JOBS" --output-on-failure || status=1
# The window-manager matrix ran among those tests; its table:
scripts/test-desktops.sh --table build || true

echo "== ASan + UBSan build"
configure_and_build build-asan -DFLIPQUILL_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$JOBS" --output-on-failure -L 'unit|app' || status=1

echo "== TSan build"
configure_and_build build-tsan -DFLIPQUILL_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan -j "$JOBS" --output-on-failure -L 'unit|app' || status=1

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing (bounded)"
  scripts/fuzz.sh short || status=1
fi
exit $status
