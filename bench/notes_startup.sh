#!/usr/bin/env bash
# Start-up with many notes, under a private Xvfb without a window manager:
# Flipquill with no notes file (one empty note) and with 20, 200 and 1,000
# notes of 110 bytes reopened from the notes file, beside bench/minimal_x11
# (one window, one string). For each: exec to the first window mapped, to the
# last, to the process idle (every note drawn), and the peak resident set
# then; memory per extra note against the start with no notes file. The
# 1,000-note runs then make note 1,001 from the context menu (xdotool) and
# time it to mapped and to drawn. Median of RUNS runs, the cases taking turns.
# A measurement, not a test (bench/startup_probe.cpp does the watching).
#
# usage: bench/notes_startup.sh [BUILD-DIR] [RUNS]
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-5}
BIN=$BUILD/flipquill
STARTUP_PROBE=$BUILD/bench/startup_probe
MIN=$BUILD/bench/minimal_x11
. "$(dirname "$0")/lib.sh"
bench_begin "$BIN" "$STARTUP_PROBE" "$MIN"

bench_start_server

CASES="0 20 200 1000"
for n in $CASES; do "$STARTUP_PROBE" notes "$work/home-$n" "$n" 110; done

# One unmeasured start of each warms the disk and font caches and registers
# the file type in each HOME, as at any start after the first.
for n in $CASES; do bench_time_start warm "$work/home-$n" 1 -- "$BIN"; done
bench_time_start warm "$work/home-0" 1 -- "$MIN"
for _ in $(seq "$RUNS"); do
  bench_time_start minimal "$work/home-0" 1 -- "$MIN"
  for n in $CASES; do
    if [ "$n" = 1000 ]; then
      bench_time_start "n$n" "$work/home-$n" "$n" --create -- "$BIN"
    else
      bench_time_start "n$n" "$work/home-$n" "$(( n > 0 ? n : 1 ))" -- "$BIN"
    fi
  done
done

# Columns of a run: 1 first_ms, 2 all_ms, 3 idle_ms, 4 hwm_kib, 8 create_map_ms, 9 create_drawn_ms.
mfirst=$(bench_median "$work/minimal" 1)
mhwm=$(bench_median "$work/minimal" 4)
base=$(bench_median "$work/n0" 4)
echo "Start-up under Xvfb (no window manager), median of $RUNS runs"
printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "program" "first mapped (ms)" "all mapped (ms)" \
  "idle (ms)" "peak RSS (KiB)" "first, x minimal" "RSS, x minimal" "KiB per extra note"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' --- ---: ---: ---: ---: ---: ---: ---:
awk -v f="$mfirst" -v h="$mhwm" 'BEGIN { printf "| %s | %s | | | %s | 1.00 | 1.00 | |\n", "minimal_x11", f, h }'
for n in $CASES; do
  label="flipquill, $n notes"
  [ "$n" = 0 ] && label="flipquill, no notes file"
  first=$(bench_median "$work/n$n" 1)
  all=$(bench_median "$work/n$n" 2)
  idle=$(bench_median "$work/n$n" 3)
  hwm=$(bench_median "$work/n$n" 4)
  awk -v l="$label" -v n="$n" -v f="$first" -v a="$all" -v i="$idle" -v h="$hwm" -v mf="$mfirst" \
    -v mh="$mhwm" -v b="$base" 'BEGIN {
      extra = n > 1 ? sprintf("%.0f", (h - b) / (n - 1)) : ""
      printf "| %s | %s | %s | %s | %s | %.2f | %.2f | %s |\n", l, f, a, i, h, f / mf, h / mh, extra }'
done
echo "Note 1,001 from the context menu (release on \"Create child\"): mapped after" \
  "$(bench_median "$work/n1000" 8) ms, drawn after $(bench_median "$work/n1000" 9) ms (median)"
echo "(goals: one note within 1.5 x of minimal_x11 in start-up and 2 x in peak RSS;" \
  "200 notes mapped within 500 ms; at most 150 KiB per extra note; note 1,001 under 50 ms)"
