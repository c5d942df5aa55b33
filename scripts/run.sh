#!/usr/bin/env bash
# Starts Flipquill (extra arguments go to the program). With a display it
# simply runs there. Without one it starts a private Xvfb (with openbox when
# installed), runs the program on it, says so, and writes a screenshot of that
# screen, once a note is on it, to a path it prints. Ctrl+C ends it.
set -euo pipefail
BIN=${1:?usage: run.sh PATH-TO-FLIPQUILL [ARGS...]}
shift
if [ -n "${DISPLAY:-}" ]; then
  exec "$BIN" "$@"
fi

# Xvfb picks a free display number itself and writes it to us once it
# accepts connections (-displayfd), so two starts never race for a number.
fifo=$(mktemp -u "${TMPDIR:-/tmp}/flipquill-xvfb.XXXXXX")
mkfifo -m 600 "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
pids=($!)
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -f "$fifo"; }
trap cleanup EXIT
num=""
read -r -t 10 num <"$fifo" || true
rm -f "$fifo"
if [ -z "$num" ] || ! kill -0 "${pids[0]}" 2>/dev/null; then
  echo "run.sh: Xvfb did not start (is the xvfb package installed?)" >&2
  exit 1
fi
export DISPLAY=":$num"
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
fi
echo "No display was set: running Flipquill on a private Xvfb at $DISPLAY (Ctrl+C ends it)."
shot=${TMPDIR:-/tmp}/flipquill-screen.png
# Ctrl+C and SIGTERM become the program's quit request; the server stays up
# until the program has ended.
"$BIN" "$@" &
prog=$!
# The screenshot waits for the program's first window on the screen (openbox
# and the program start at the same moment here), then a moment for its
# first paint; after ten seconds without one it says so.
(
  for _ in $(seq 100); do
    [ -n "$(xdotool search --onlyvisible --pid "$prog" 2>/dev/null)" ] && break
    sleep 0.1
  done
  if [ -z "$(xdotool search --onlyvisible --pid "$prog" 2>/dev/null)" ]; then
    echo "run.sh: no Flipquill window came on the screen of $DISPLAY within 10 s" >&2
  fi
  sleep 0.5
  if xwd -root -silent | convert xwd:- "$shot" 2>/dev/null; then
    echo "Screenshot of $DISPLAY written to $shot"
  fi
) &
pids+=($!)
trap 'kill -TERM "$prog" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$prog" 2>/dev/null; do
  wait "$prog" && status=0 || status=$?
done
exit $status
