#!/usr/bin/env bash
# Idle cost with 20 notes open: Flipquill under a private Xvfb with openbox
# (one note has the focus, so its caret blinks), nothing happening. Once the
# start-up is over, each thread's scheduler counters (/proc/PID/task/TID/
# schedstat: CPU time and timeslices, a timeslice being one wake-up) and the
# process's CPU time are read, then again SECONDS later. Prints wake-ups per
# second per thread (the threads named by what they do) and the share of one
# core. A measurement, not a test.
#
# usage: bench/idle.sh [BUILD-DIR] [SECONDS]
set -euo pipefail
BUILD=${1:-build}
SECONDS_IDLE=${2:-10}
BIN=$BUILD/flipquill
PROBE=$BUILD/bench/startup_probe
for f in "$BIN" "$PROBE"; do
  [ -x "$f" ] || { echo "idle.sh: $f is missing (build with -DFLIPQUILL_BENCH=ON)" >&2; exit 1; }
done

num=377
while [ -e "/tmp/.X$num-lock" ] || [ -e "/tmp/.X11-unix/X$num" ]; do num=$((num + 1)); done
Xvfb ":$num" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
pids="$xvfb"
trap 'kill $pids 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$num" ] && break; sleep 0.05; done
export DISPLAY=":$num"
openbox --sm-disable >/dev/null 2>&1 &
pids="$pids $!"
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done

"$PROBE" notes "$work/home" 20 110
mkdir -m 700 "$work/run"
HOME=$work/home XDG_RUNTIME_DIR=$work/run "$BIN" >/dev/null 2>&1 &
app=$!
pids="$pids $app"
# A click in the last note gives it the focus, as a user's would.
for _ in $(seq 200); do
  [ "$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l)" -ge 20 ] && break
  sleep 0.05
done
note=$(xdotool search --onlyvisible --pid "$app" | tail -1)
eval "$(xdotool getwindowgeometry --shell "$note")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
for _ in $(seq 100); do
  xprop -root _NET_ACTIVE_WINDOW | grep -qi "$(printf '0x%x' "$note")" && break
  sleep 0.05
done

python3 - "$app" "$SECONDS_IDLE" <<'EOF'
import os, sys, time
pid, span = int(sys.argv[1]), float(sys.argv[2])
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

# The notes are drawn and the click handled: give it two seconds.
time.sleep(2)
before, cpu0, t0 = threads(), cpu(), time.time()
time.sleep(span)
after, cpu1, t1 = threads(), cpu(), time.time()
elapsed = t1 - t0

# The main thread runs the application; the display thread sleeps in poll()
# (the X socket and its wake-up descriptor), as does the single-launch
# listener; the window threads and the text views' ticker wait on condition
# variables (futex).
tids = sorted(after)
def kind(tid):
    if tid == pid:
        return "application (main thread)"
    try:
        wchan = open(f"/proc/{pid}/task/{tid}/wchan").read()
    except OSError:
        wchan = ""
    return "in poll()" if "poll" in wchan else "on a futex"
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
print(f"Idle for {elapsed:.1f} s with 20 notes (openbox, one note focused), {len(tids)} threads")
print("| thread | wake-ups per second | CPU time (ms) |")
print("|---|---:|---:|")
for wakes, ms, what in woken:
    print(f"| {what} | {wakes:.1f} | {ms:.1f} |")
print(f"| {quiet} other threads | 0 | 0 |")
run = sum(after[t][2] - before[t][2] for t in tids if t in before) / 1e9
print(f"| whole process | {woke:.1f} | {run * 1000:.1f} |")
print(f"CPU: {run / elapsed * 100:.3f} % of one core (scheduler run time; "
      f"{(cpu1 - cpu0) / elapsed * 100:.2f} % by clock ticks) "
      "(goal: a few wake-ups a second, under 0.5 %)")
EOF
