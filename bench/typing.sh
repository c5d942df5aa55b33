#!/usr/bin/env bash
# Typing through the X server, Flipquill beside xpad (installed with apt-get
# when missing), under a private Xvfb with openbox. Each program shows one
# note (400 x 300) holding one paragraph of 1 KB, 40 KB or 1 MB; a click in
# the middle of the text gives it the focus and puts the caret there.
#
#   latency    key (XTest) to the first change of the note's pixels: median
#              and 95th percentile of KEYS_LATENCY keys, 150 ms apart
#              (bench/key_probe.cpp).
#   sustained  TYPED keys at 300 a second into the 40 KB paragraph: CPU time
#              per key, and how long after the last key the program went idle
#              (it has caught up).
#
# A measurement, not a test. A setup that fails (no server, a program that
# shows no note, a note that never changes) prints no figure and exits
# non-zero.
#
# usage: bench/typing.sh [BUILD-DIR] [TYPED] [KEYS_LATENCY]
set -euo pipefail
BUILD=${1:-build}
TYPED=${2:-2000}
KEYS_LATENCY=${3:-40}
BIN=$BUILD/flipquill
PROBE=$BUILD/bench/key_probe
. "$(dirname "$0")/lib.sh"
bench_begin "$BIN" "$PROBE"
bench_need_tools Xvfb openbox xdotool xprop
bench_need_xpad

bench_start_desktop

# start PROGRAM BYTES: starts it on a fresh home with one note of BYTES,
# sets $app and $win, clicks into the text and waits until it is idle.
start() {
  local program=$1 bytes=$2 home="$work/home-$1-$2"
  rm -rf "$home"
  mkdir -p "$home"
  if [ "$program" = flipquill ]; then
    "$PROBE" note "$home" "$bytes"
  else
    bench_xpad_pad "$home" BENCH0 400 300 100 100
    "$PROBE" text "$bytes" >"$home/.config/xpad/content-BENCH0"
  fi
  bench_launch "$program" "$home"
  bench_wait_notes "$program" 1
  win=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1)
  "$PROBE" idle "$app" || fail "$program did not settle after its start"
  bench_focus "$program" "$win"
  "$PROBE" idle "$app" || fail "$program did not settle after the click"
}

declare -A figure
for size in 1000 40000 1000000; do
  for program in flipquill xpad; do
    start "$program" "$size"
    line=$("$PROBE" latency "$win" "$KEYS_LATENCY") || fail "$program: no latency figure for $size bytes"
    figure[$program-$size]=$line
    bench_stop
  done
done
for program in flipquill xpad; do
  start "$program" 40000
  line=$("$PROBE" type "$win" "$app" "$TYPED" 300) || fail "$program: no typing figure"
  figure[$program-typed]=$line
  bench_stop
done

value() { tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }
echo "Key to screen (ms), one paragraph in a 400 x 300 note, $KEYS_LATENCY keys each:"
echo "| paragraph | Flipquill median | Flipquill p95 | xpad median | xpad p95 |"
echo "|---|---:|---:|---:|---:|"
for size in 1000 40000 1000000; do
  f=${figure[flipquill-$size]} x=${figure[xpad-$size]}
  echo "| $size bytes | $(value "$f" median_ms) | $(value "$f" p95_ms) | $(value "$x" median_ms) | $(value "$x" p95_ms) |"
done
f1=$(value "${figure[flipquill-1000]}" median_ms) f3=$(value "${figure[flipquill-1000000]}" median_ms)
echo "1 MB / 1 KB paragraph (Flipquill, median): $(awk -v a="$f3" -v b="$f1" 'BEGIN { printf "%.2f", a / b }') (goal: at most 2)"
echo
echo "Sustained typing, $TYPED keys at 300 a second into the 40 KB paragraph:"
echo "| program | CPU ms per key | caught up after the last key (ms) |"
echo "|---|---:|---:|"
for program in flipquill xpad; do
  l=${figure[$program-typed]}
  echo "| $program | $(value "$l" cpu_ms_per_key) | $(value "$l" catchup_ms) |"
done
fc=$(value "${figure[flipquill-typed]}" cpu_ms_per_key) xc=$(value "${figure[xpad-typed]}" cpu_ms_per_key)
echo "CPU per key, Flipquill / xpad: $(awk -v a="$fc" -v b="$xc" 'BEGIN { printf "%.2f", a / b }') (goal: at most 1)"
