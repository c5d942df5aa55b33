#!/usr/bin/env bash
# Start-up to the first note *drawn* on the screen (its colour at its centre,
# read back from the X server, not only the window mapped), under openbox on
# a private Xvfb, for
#   - minimal_x11 (bench/minimal_x11.cpp), the limit: one Xlib window whose
#     background the server paints in the note's colour at map, one string
#     laid out with pango and drawn with cairo;
#   - Flipquill at a first start (a fresh HOME: no settings, the note type
#     not registered yet) and at a later start (the HOME of an earlier run
#     ended by SIGTERM: its settings, its one note in the notes file, the
#     type registered);
#   - xpad (Debian's xpad package, installed here when missing), first and
#     later start the same way: its first start shows its help window (no
#     pad), a later one its saved pads.
# One interleaved run: every round starts each of them once, in turn. Prints
# the median and the minimum of each, and their ratios to the limit's, for
# the time to the drawn note and for the processor time the program used
# until then (the probe's cpu_ms). A measurement, not a test; when any
# start fails (a setup problem), it prints no figure and exits non-zero.
#
# usage: bench/drawn_startup.sh [BUILD-DIR] [ROUNDS]
set -euo pipefail
BUILD=${1:-build}
ROUNDS=${2:-7}
BIN=$BUILD/flipquill
MIN=$BUILD/bench/minimal_x11
PROBE=$BUILD/bench/drawn_probe

. "$(dirname "$0")/lib.sh"
bench_begin "$BIN" "$MIN" "$PROBE"
bench_need_tools Xvfb openbox xprop
bench_need_xpad
XPAD=$(command -v xpad)

bench_start_desktop

# run HOME COLOUR PROGRAM...: one start, its line on stdout. HOME "" = fresh.
run() {
  local home=$1 colour=$2 out status=0
  shift 2
  out=$(bench_in_home "$home" "$PROBE" $colour -- "$@") || status=$?
  # The program's windows leave the screen before the next start.
  sleep 0.2
  [ "$status" -eq 0 ] || return 1
  echo "$out"
}

# Warm-up starts of each: they fill the disk and font caches, leave the HOME
# of the later starts, and read the colour the first window is drawn in, at
# a first start and at a later one (xpad's first start shows its help
# window, not a pad; a later start a pad).
declare -A colour
for name in flipquill xpad minimal; do
  case $name in
    flipquill) cmd=("$BIN") ;;
    xpad) cmd=("$XPAD") ;;
    minimal) cmd=("$MIN") ;;
  esac
  line=$(run "" "" "${cmd[@]}") || fail "$name did not show a window"
  colour[$name-first]=${line#colour=}
  mkdir -p "$work/later-$name"
  if [ "$name" = xpad ]; then
    # xpad shows its saved pads at a later start, and saves them when asked
    # to quit: a run that makes a pad (xpad -N, handed to the running one)
    # and quits (xpad -q).
    later_env=(env HOME="$work/later-xpad" XDG_RUNTIME_DIR="$work/later-xpad")
    chmod 700 "$work/later-xpad"
    "${later_env[@]}" "$XPAD" >/dev/null 2>&1 &
    xpad_pid=$!
    sleep 2
    "${later_env[@]}" "$XPAD" -N >/dev/null 2>&1 || true
    sleep 1
    "${later_env[@]}" "$XPAD" -q >/dev/null 2>&1 || true
    sleep 1
    kill "$xpad_pid" 2>/dev/null || true
    wait "$xpad_pid" 2>/dev/null || true
    rm -f "$work/later-xpad/.config/xpad/server"
  elif [ "$name" = flipquill ]; then
    # What a later start finds: the settings and the notes file the end of
    # an earlier run wrote (SIGTERM, as a desktop session ends), and the
    # note type registered.
    later_env=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/later-$name"
      XDG_RUNTIME_DIR="$work/later-$name")
    chmod 700 "$work/later-$name"
    "${later_env[@]}" "$BIN" >/dev/null 2>&1 &
    fq_pid=$!
    sleep 2
    kill -TERM "$fq_pid" 2>/dev/null || true
    wait "$fq_pid" 2>/dev/null || true
    [ -s "$work/later-$name/.config/Flipquill/Flipquill_settings" ] ||
      fail "flipquill wrote no settings at its end"
  else
    run "$work/later-$name" "" "${cmd[@]}" >/dev/null || fail "$name did not show a window"
  fi
  line=$(run "$work/later-$name" "" "${cmd[@]}") || fail "$name did not show a window"
  colour[$name-later]=${line#colour=}
done
colour[minimal]=${colour[minimal-first]}

for round in $(seq "$ROUNDS"); do
  for row in minimal flipquill-first flipquill-later xpad-first xpad-later; do
    name=${row%%-*}
    case $name in
      flipquill) cmd=("$BIN") ;;
      xpad) cmd=("$XPAD") ;;
      minimal) cmd=("$MIN") ;;
    esac
    home=""
    [ "$row" = "${name}-later" ] && home=$work/later-$name
    line=$(run "$home" "${colour[$row]}" "${cmd[@]}") ||
      fail "$row was not drawn in ${colour[$row]} (round $round)"
    read -r drawn cpu <<<"$line"
    echo "${drawn#drawn_ms=}" >>"$work/$row"
    echo "${cpu#cpu_ms=}" >>"$work/$row.cpu"
  done
done

stat_of() {  # file -> "median min"
  sort -n "$1" | awk '{v[NR]=$1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f\n", m, v[1] }'
}
# table SUFFIX TITLE: the rows' medians and minimums from the files
# $work/ROW$SUFFIX, with their ratios to the limit's.
table() {
  local suffix=$1 lmed lmin med min row
  read -r lmed lmin < <(stat_of "$work/minimal$suffix")
  echo "$2"
  printf '| %-36s | %11s | %9s | %11s | %9s |\n' "program" "median (ms)" "x limit" "min (ms)" "x limit"
  printf '|%s|%s|%s|%s|%s|\n' "---" "---:" "---:" "---:" "---:"
  for row in "minimal:minimal_x11 (the limit)" "flipquill-later:Flipquill, later start" \
    "flipquill-first:Flipquill, first start (fresh HOME)" "xpad-later:xpad, later start" \
    "xpad-first:xpad, first start (fresh HOME)"; do
    read -r med min < <(stat_of "$work/${row%%:*}$suffix")
    awk -v n="${row#*:}" -v a="$med" -v b="$min" -v ma="$lmed" -v mb="$lmin" \
      'BEGIN { printf "| %-36s | %11.1f | %9.2f | %11.1f | %9.2f |\n", n, a, a / ma, b, b / mb }'
  done
}
table "" "Start to the first note drawn, under openbox on Xvfb, $ROUNDS interleaved rounds"
# The processor time used until then: what the start costs, a figure that
# other work on a shared machine disturbs much less than the clock's.
echo
table .cpu "Processor time (user and system, every thread) the program used until then"
echo "(first windows' colours: ${colour[flipquill-first]} / ${colour[flipquill-later]} Flipquill," \
  "${colour[xpad-first]} / ${colour[xpad-later]} xpad (its first start shows its help window)," \
  "${colour[minimal]} the limit)"
echo "(goals: Flipquill's later start at most 1.1 x the limit, its first start at most 1.3 x)"
