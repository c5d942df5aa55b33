#!/usr/bin/env bash
# Start-up of Flipquill beside the least an X program can do (bench/minimal_x11:
# one window mapped, one string drawn with pango on cairo), in one run, under a
# private Xvfb without a window manager: exec to the first window mapped, and
# the peak resident set once the program is idle, as bench/startup_probe
# measures them. Median of RUNS runs each, the programs taking turns.
# Flipquill is measured twice: at a first start (a fresh HOME: it registers
# its file type and shows one empty note) and at a later start (a HOME where
# an earlier start registered the type). A measurement, not a test.
#
# usage: bench/startup.sh [BUILD-DIR] [RUNS]
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-9}
BIN=$BUILD/flipquill
MIN=$BUILD/bench/minimal_x11
STARTUP_PROBE=$BUILD/bench/startup_probe
. "$(dirname "$0")/lib.sh"
bench_begin "$BIN" "$MIN" "$STARTUP_PROBE"

bench_start_server

# One unmeasured start of each warms the disk cache and the font cache, and
# leaves the HOME of the later starts with the type registered.
later="$work/later-home"
mkdir -p "$later"
bench_time_start warm "$later" 1 -- "$BIN"
bench_time_start warm "" 1 -- "$MIN"
for _ in $(seq "$RUNS"); do
  bench_time_start first "" 1 -- "$BIN"
  bench_time_start later "$later" 1 -- "$BIN"
  bench_time_start minimal "" 1 -- "$MIN"
done

# Columns of a run: 1 first_ms (exec to map), 4 hwm_kib.
mm=$(bench_median "$work/minimal" 1)
mr=$(bench_median "$work/minimal" 4)
echo "Start-up under Xvfb, median of $RUNS runs"
printf '| %-34s | %16s | %14s | %14s | %10s |\n' "program" "exec to map (ms)" "x minimal" "peak RSS (KiB)" "x minimal"
printf '|%s|%s|%s|%s|%s|\n' "---" "---" "---" "---" "---"
for row in "first:flipquill, first start (fresh HOME)" "later:flipquill, later start" "minimal:minimal_x11"; do
  label=${row%%:*}
  m=$(bench_median "$work/$label" 1)
  r=$(bench_median "$work/$label" 4)
  awk -v n="${row#*:}" -v m="$m" -v r="$r" -v mm="$mm" -v mr="$mr" \
    'BEGIN { printf "| %-34s | %16s | %14.2f | %14s | %10.2f |\n", n, m, m / mm, r, r / mr }'
done
echo "(goal: start-up within 1.5 x of minimal_x11, peak RSS within 2 x)"
