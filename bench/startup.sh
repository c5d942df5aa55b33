#!/usr/bin/env bash
# Start-up of Flipquill beside the least an X program can do (bench/minimal_x11:
# one window mapped, one string drawn with pango on cairo), in one run, under a
# private Xvfb without a window manager: exec to the first window mapped, and
# the peak resident set once the program is idle. Median of RUNS runs each,
# the programs taking turns. Flipquill is measured twice: at a first start
# (a fresh HOME: it registers its file type and shows one empty note) and at a
# later start (a HOME where an earlier start registered the type). A
# measurement, not a test.
#
# usage: bench/startup.sh [BUILD-DIR] [RUNS]
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-9}
BIN=$BUILD/flipquill
MIN=$BUILD/bench/minimal_x11
. "$(dirname "$0")/lib.sh"
bench_begin "$BIN" "$MIN"

bench_start_server

measure() {  # label, home ("" = fresh), command...
  local label=$1 home=$2
  shift 2
  local run="$work/run-$RANDOM$RANDOM" fresh=""
  if [ -z "$home" ]; then
    home="$work/home-$RANDOM$RANDOM"
    fresh=1
  fi
  mkdir -p "$home" "$run"
  chmod 700 "$run"
  HOME=$home XDG_RUNTIME_DIR=$run "$MIN" --watch -- "$@" >"$work/line" 2>/dev/null || true
  sed -n 's/^map_ms=\([0-9.]*\) hwm_kib=\([0-9]*\)$/\1 \2/p' "$work/line" >>"$work/$label"
  rm -rf "$run"
  [ -z "$fresh" ] || rm -rf "$home"
}

# One unmeasured start of each warms the disk cache and the font cache, and
# leaves the HOME of the later starts with the type registered.
later="$work/later-home"
measure warm "$later" "$BIN"
measure warm "" "$MIN"
for _ in $(seq "$RUNS"); do
  measure first "" "$BIN"
  measure later "$later" "$BIN"
  measure minimal "" "$MIN"
done

mm=$(bench_median "$work/minimal" 1)
mr=$(bench_median "$work/minimal" 2)
echo "Start-up under Xvfb, median of $RUNS runs"
printf '| %-34s | %16s | %14s | %14s | %10s |\n' "program" "exec to map (ms)" "x minimal" "peak RSS (KiB)" "x minimal"
printf '|%s|%s|%s|%s|%s|\n' "---" "---" "---" "---" "---"
for row in "first:flipquill, first start (fresh HOME)" "later:flipquill, later start" "minimal:minimal_x11"; do
  label=${row%%:*}
  m=$(bench_median "$work/$label" 1)
  r=$(bench_median "$work/$label" 2)
  awk -v n="${row#*:}" -v m="$m" -v r="$r" -v mm="$mm" -v mr="$mr" \
    'BEGIN { printf "| %-34s | %16s | %14.2f | %14s | %10.2f |\n", n, m, m / mm, r, r / mr }'
done
echo "(goal: start-up within 1.5 x of minimal_x11, peak RSS within 2 x)"
