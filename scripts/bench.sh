#!/usr/bin/env bash
# Runs every benchmark binary of the build and the whole-program measurements.
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
for b in "$BUILD"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"; "$b"
done
for s in bench/*.sh; do
  [ -x "$s" ] || continue
  echo "== $s"; "$s" "$BUILD"
done
