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
for f in "$BIN" "$PROBE"; do
  [ -x "$f" ] || { echo "typing.sh: $f is missing (build with -DFLIPQUILL_BENCH=ON and libxtst-dev)" >&2; exit 1; }
done
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "typing.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
fail() { echo "typing.sh: $*" >&2; exit 1; }
. "$(dirname "$0")/lib.sh"
bench_need_xpad

pids=""
work=$(mktemp -d)
app=""
runner=""
trap 'kill $app $runner $pids 2>/dev/null || true; rm -rf "$work"' EXIT
bench_start_desktop

# start PROGRAM BYTES: starts it on a fresh home with one note of BYTES,
# sets $app and $win, clicks into the text and waits until it is idle.
start() {
  local program=$1 bytes=$2 home="$work/home-$1-$2"
  rm -rf "$home" "$work/run"
  mkdir -p "$home" && mkdir -m 700 "$work/run"
  if [ "$program" = flipquill ]; then
    "$PROBE" note "$home" "$bytes"
    HOME=$home XDG_RUNTIME_DIR=$work/run "$BIN" >/dev/null 2>&1 &
  else
    mkdir -p "$home/.config/xpad"
    printf 'width 400\nheight 300\nx 100\ny 100\nfollow_font 1\nfollow_color 1\nsticky 0\nhidden 0\ncontent content-BENCH0\n' \
      >"$home/.config/xpad/info-BENCH0"
    "$PROBE" text "$bytes" >"$home/.config/xpad/content-BENCH0"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$work/run dbus-run-session -- xpad >/dev/null 2>&1 &
  fi
  app=$!
  runner=$app
  win=""
  for _ in $(seq 1200); do
    # The process that does the work (dbus-run-session starts xpad as a child).
    [ "$program" = xpad ] && app=$(pgrep -P "$runner" -x xpad || echo "$runner")
    win=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || fail "$program showed no note"
  "$PROBE" idle "$app" || fail "$program did not settle after its start"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  for _ in $(seq 100); do
    xprop -root _NET_ACTIVE_WINDOW | grep -qi "$(printf '0x%x' "$win")" && break
    sleep 0.05
  done
  xprop -root _NET_ACTIVE_WINDOW | grep -qi "$(printf '0x%x' "$win")" || fail "$program's note took no focus"
  "$PROBE" idle "$app" || fail "$program did not settle after the click"
}

stop() {
  kill "$app" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  app=""
  runner=""
}

declare -A figure
for size in 1000 40000 1000000; do
  for program in flipquill xpad; do
    start "$program" "$size"
    line=$("$PROBE" latency "$win" "$KEYS_LATENCY") || fail "$program: no latency figure for $size bytes"
    figure[$program-$size]=$line
    stop
  done
done
for program in flipquill xpad; do
  start "$program" 40000
  line=$("$PROBE" type "$win" "$app" "$TYPED" 300) || fail "$program: no typing figure"
  figure[$program-typed]=$line
  stop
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
