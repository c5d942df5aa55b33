#!/usr/bin/env bash
# Idle cost with NOTES notes open (200 by default), Flipquill beside xpad
# (installed with apt-get when missing): each under a private Xvfb with
# openbox, a click gives the last note the focus (its caret blinks), then
# nothing happens. SETTLE seconds after the click (12 by default: past the
# caret's 10 s blink timeout; 2 measures the blinking caret), each thread's
# scheduler counters (/proc/PID/task/TID/schedstat: CPU time and timeslices,
# a timeslice being one wake-up) and the process's CPU time are read, then
# again SECONDS later. Prints wake-ups per second per thread (the threads
# named by what they do), the share of one core, and the two programs side by
# side. A measurement, not a test; a setup that fails prints no figure and
# exits non-zero.
#
# usage: bench/idle.sh [BUILD-DIR] [SECONDS] [NOTES] [SETTLE]
set -euo pipefail
BUILD=${1:-build}
SECONDS_IDLE=${2:-10}
NOTES=${3:-200}
SETTLE=${4:-12}
BIN=$BUILD/flipquill
PROBE=$BUILD/bench/startup_probe
. "$(dirname "$0")/lib.sh"
bench_begin "$BIN" "$PROBE"
bench_need_xpad

bench_start_desktop

# measure PROGRAM: starts it with NOTES notes of 110 bytes, clicks the last
# note, waits SETTLE seconds and prints the table; the summary line goes to
# $work/PROGRAM.
measure() {
  local program=$1 home="$work/home-$1"
  rm -rf "$home"
  mkdir -p "$home"
  if [ "$program" = flipquill ]; then
    "$PROBE" notes "$home" "$NOTES" 110
  else
    for i in $(seq "$NOTES"); do
      bench_xpad_pad "$home" "N$(printf %05d "$i")" 140 80 $(((i * 37) % 1120)) $(((i * 53) % 700))
      printf 'note %d: remember to buy milk and call the office about the meeting at ten on Monday\n' "$i" \
        >"$home/.config/xpad/content-N$(printf %05d "$i")"
    done
  fi
  bench_launch "$program" "$home"
  bench_wait_notes "$program" "$NOTES"
  # A click in the last note gives it the focus, as a user's would.
  bench_focus "$program" "$(xdotool search --onlyvisible --pid "$app" | tail -1)"

  python3 - "$app" "$SECONDS_IDLE" "$SETTLE" "$program" "$NOTES" "$work/$program" <<'EOF'
import os, sys, time
pid, span, settle, program, notes, summary = (int(sys.argv[1]), float(sys.argv[2]),
                                              float(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6])
tick = os.sysconf("SC_CLK_TCK")

def cpu():  # the process's user + system time, in seconds
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def threads():  # tid -> (name, timeslices, run time in ns)
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            run, _, slices = open(f"/proc/{pid}/task/{tid}/schedstat").read().split()
            name = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
        except OSError:
            continue
        out[int(tid)] = (name, int(slices), int(run))
    return out

# The notes are drawn and the click handled; the caret has blinked for
# `settle` seconds.
time.sleep(settle)
before, cpu0, t0 = threads(), cpu(), time.time()
time.sleep(span)
after, cpu1, t1 = threads(), cpu(), time.time()
elapsed = t1 - t0

# Flipquill's main thread runs the application; its display thread sleeps
# in poll() (the X socket and its wake-up descriptor), as does the
# single-launch listener; the window threads and the text views' ticker wait
# on condition variables (futex). xpad is a GTK program: its main loop.
tids = sorted(after)
def kind(tid):
    if tid == pid:
        return "main thread"
    try:
        wchan = open(f"/proc/{pid}/task/{tid}/wchan").read()
    except OSError:
        wchan = ""
    return after[tid][0] + (" (in poll())" if "poll" in wchan else " (on a futex)")
woken, quiet, woke = [], 0, 0.0
for tid in tids:
    if tid not in before:
        continue
    wakes = (after[tid][1] - before[tid][1]) / elapsed
    ms = (after[tid][2] - before[tid][2]) / 1e6
    woke += wakes
    if wakes > 0:
        woken.append((wakes, ms, kind(tid)))
    else:
        quiet += 1
woken.sort(reverse=True)
print(f"{program}: idle for {elapsed:.1f} s with {notes} notes (openbox, one note focused "
      f"{settle:.0f} s before), {len(tids)} threads")
print("| thread | wake-ups per second | CPU time (ms) |")
print("|---|---:|---:|")
for wakes, ms, what in woken:
    print(f"| {what} | {wakes:.1f} | {ms:.1f} |")
print(f"| {quiet} other threads | 0 | 0 |")
run = sum(after[t][2] - before[t][2] for t in tids if t in before) / 1e9
print(f"| whole process | {woke:.1f} | {run * 1000:.1f} |")
share = run / elapsed * 100
print(f"CPU: {share:.3f} % of one core (scheduler run time; "
      f"{(cpu1 - cpu0) / elapsed * 100:.2f} % by clock ticks)")
print()
open(summary, "w").write(f"{woke:.2f} {share:.4f}\n")
EOF
  bench_stop
}

measure flipquill
measure xpad
read -r fw fc <"$work/flipquill"
read -r xw xc <"$work/xpad"
echo "| program | wake-ups per second | % of one core |"
echo "|---|---:|---:|"
echo "| Flipquill | $fw | $fc |"
echo "| xpad | $xw | $xc |"
echo "Wake-ups, Flipquill / xpad: $(awk -v a="$fw" -v b="$xw" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }') (goal: at most 1)"
