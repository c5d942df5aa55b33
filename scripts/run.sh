#!/usr/bin/env bash
# Starts Flipquill. Without a display, starts a private Xvfb, runs the program
# on it and writes a screenshot of that screen a few seconds after start.
set -euo pipefail
BIN=$1
if [ -n "${DISPLAY:-}" ]; then
  exec "$BIN"
fi
num=77
while [ -e "/tmp/.X11-unix/X$num" ]; do num=$((num + 1)); done
Xvfb ":$num" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$num" ] && break; sleep 0.1; done
export DISPLAY=":$num"
command -v openbox >/dev/null && { openbox >/dev/null 2>&1 & }
echo "No display was set: running Flipquill on a private Xvfb at $DISPLAY."
shot=${TMPDIR:-/tmp}/flipquill-screen.png
( sleep 4; xwd -root -silent | convert xwd:- "$shot" 2>/dev/null && echo "Screenshot written to $shot" ) &
"$BIN"
