#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one on
# its committed corpus: `short` for a bounded run in CI, `long` for a longer
# local run. Inputs that crash are kept under tests/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-short}
seconds=20
[ "$mode" = long ] && seconds=600
JOBS=${JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFLIPQUILL_WERROR=ON -DFLIPQUILL_FUZZ=ON -DFLIPQUILL_TESTS=OFF \
  -DFLIPQUILL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$JOBS" --target all
mkdir -p tests/fuzz/crashes
status=0
for bin in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=${bin##*/fuzz_}
  corpus=tests/fuzz/corpus/$name
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "== fuzzing $name for ${seconds}s"
  if ! "$bin" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -artifact_prefix=tests/fuzz/crashes/"$name"- "$work" >"$work.log" 2>&1; then
    tail -40 "$work.log"
    status=1
  fi
  # Regression inputs kept from earlier finds run every time.
  for crash in tests/fuzz/regressions/"$name"-*; do
    [ -f "$crash" ] && { "$bin" "$crash" >/dev/null 2>&1 || { echo "regression $crash fails"; status=1; }; }
  done
  rm -rf "$work" "$work.log"
done
exit $status
