#!/usr/bin/env bash
# Heavy notes under a private Xvfb with openbox, Flipquill beside xpad
# (installed with apt-get when missing):
#
#   200 x 50 KiB   200 notes of 50 KiB (paragraphs of about 100 bytes): from
#                  exec to all 200 mapped, and to every note drawn (the
#                  process used no CPU for 300 ms after the last was mapped),
#                  resident memory then; Flipquill and xpad.
#   50 MiB         one note of 50 MiB, in paragraphs of 100 bytes and as one
#                  paragraph: exec to mapped and to drawn (Flipquill).
#   many notes     250, 500 and 1,000 notes of 110 bytes: exec to all mapped
#                  and drawn; the growth exponent from 500 to 1,000 (1 is
#                  linear).
#
# Median of RUNS runs (3 by default), the programs taking turns. A
# measurement, not a test: a setup that fails prints no figure and exits
# non-zero (bench/key_probe.cpp does the watching).
#
# usage: bench/heavy.sh [BUILD-DIR] [RUNS]
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-3}
BIN=$BUILD/flipquill
PROBE=$BUILD/bench/key_probe
NOTES=$BUILD/bench/startup_probe
. "$(dirname "$0")/lib.sh"
bench_begin "$BIN" "$PROBE" "$NOTES"
bench_need_xpad

bench_start_desktop

# Homes.
"$NOTES" notes "$work/home-fq-200" 200 51200
for n in 250 500 1000; do "$NOTES" notes "$work/home-fq-$n" "$n" 110; done
"$PROBE" note "$work/home-fq-50m" 52428800 100
"$PROBE" note "$work/home-fq-50m1" 52428800
mkdir -p "$work/home-xp-200/.config/xpad"
"$PROBE" text 51200 100 >"$work/text"
for i in $(seq 200); do
  printf 'width 140\nheight 80\nx %d\ny %d\nfollow_font 1\nfollow_color 1\nsticky 0\nhidden 0\ncontent content-N%05d\n' \
    $(((i * 37) % 1120)) $(((i * 53) % 700)) "$i" >"$work/home-xp-200/.config/xpad/info-N$(printf %05d "$i")"
  cp "$work/text" "$work/home-xp-200/.config/xpad/content-N$(printf %05d "$i")"
done
chmod -R go-rwx "$work"

# run LABEL COUNT HOME PROGRAM: one start; appends the figures to $work/LABEL.
run() {
  local label=$1 count=$2 home=$3 program=$4 line
  rm -rf "$work/run" && mkdir -m 700 "$work/run"
  if [ "$program" = flipquill ]; then
    line=$(HOME=$home XDG_RUNTIME_DIR=$work/run "$PROBE" start "$count" flipquill -- "$BIN" 2>/dev/null) ||
      fail "$label: no figure"
  else
    line=$(HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$work/run \
      "$PROBE" start "$count" xpad -- dbus-run-session -- xpad 2>/dev/null) || fail "$label: no figure"
  fi
  running=$(tr ' ' '\n' <<<"$line" | awk -F= '$1 == "pid" { print $2 }')
  # The probe started it in a process group of its own (xpad under
  # dbus-run-session): the whole group goes.
  kill -- -"$running" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 -- -"$running" 2>/dev/null || break; sleep 0.05; done
  kill -9 -- -"$running" 2>/dev/null || true
  running=""
  tr ' ' '\n' <<<"$line" | awk -F= '$1 != "pid" && NF == 2 { printf "%s ", $2 } END { print "" }' >>"$work/$label"
}

# One unmeasured start of each warms the caches.
run warm 200 "$work/home-fq-200" flipquill
run warm 200 "$work/home-xp-200" xpad
for _ in $(seq "$RUNS"); do
  run fq-200 200 "$work/home-fq-200" flipquill
  run xp-200 200 "$work/home-xp-200" xpad
  run fq-50m 1 "$work/home-fq-50m" flipquill
  run fq-50m1 1 "$work/home-fq-50m1" flipquill
  for n in 250 500 1000; do run "fq-$n" "$n" "$work/home-fq-$n" flipquill; done
done

median() {  # column of $work/LABEL
  awk -v c="$2" '{ print $c }' "$work/$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo "Median of $RUNS runs (ms from exec; memory when every note is drawn):"
echo "| case | mapped (ms) | drawn (ms) | RSS (MB) | peak RSS (MB) |"
echo "|---|---:|---:|---:|---:|"
for label in fq-200 xp-200 fq-50m fq-50m1 fq-250 fq-500 fq-1000; do
  case $label in
    fq-200) name="Flipquill, 200 x 50 KiB" ;;
    xp-200) name="xpad, 200 x 50 KiB" ;;
    fq-50m) name="Flipquill, one 50 MiB note (paragraphs of 100 bytes)" ;;
    fq-50m1) name="Flipquill, one 50 MiB note (one paragraph)" ;;
    *) name="Flipquill, ${label#fq-} notes of 110 bytes" ;;
  esac
  echo "| $name | $(median "$label" 1) | $(median "$label" 2) | $(awk -v k="$(median "$label" 3)" 'BEGIN { printf "%.0f", k / 1024 }') | $(awk -v k="$(median "$label" 4)" 'BEGIN { printf "%.0f", k / 1024 }') |"
done
fd=$(median fq-200 2) xd=$(median xp-200 2)
echo "200 x 50 KiB drawn, Flipquill / xpad: $(awk -v a="$fd" -v b="$xd" 'BEGIN { printf "%.2f", a / b }') (goal: at most 0.33)"
t5=$(median fq-500 2) t10=$(median fq-1000 2)
echo "growth exponent from 500 to 1,000 notes (drawn): $(awk -v a="$t10" -v b="$t5" 'BEGIN { printf "%.2f", log(a / b) / log(2) }') (1 is linear)"
