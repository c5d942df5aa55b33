#!/usr/bin/env bash
# Paste from another X client into a note, end to end: Flipquill with one
# empty note under a private Xvfb with openbox; bench/paste_probe (another
# program) offers 1 KiB, 1 MiB and 10 MiB of text on the clipboard, presses
# Ctrl+V in the note through XTEST and times the key press to the pasted text
# drawn on the screen, to the next key handled and to the program idle again,
# for lines of text and for one paragraph; then the time SIGTERM takes to end
# the program during the layout of a pasted 10 MiB paragraph. Prints one line
# per case (see paste_probe.cpp). A step that fails prints no figure and ends
# the script non-zero. A measurement, not a test.
#
# usage: bench/paste.sh [BUILD-DIR] [ROUNDS]
set -euo pipefail
BUILD=${1:-build}
ROUNDS=${2:-15}
BIN=$BUILD/flipquill
PROBE=$BUILD/bench/startup_probe
PASTE=$BUILD/bench/paste_probe

. "$(dirname "$0")/lib.sh"
bench_begin "$BIN" "$PROBE" "$PASTE"

bench_start_desktop

"$PROBE" notes "$work/home" 1 0
mkdir -m 700 "$work/run"
HOME=$work/home XDG_RUNTIME_DIR=$work/run "$BIN" >/dev/null 2>&1 &
app=$!
pids="$pids $app"
note=""
for _ in $(seq 200); do
  note=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1 || true)
  [ -n "$note" ] && break
  sleep 0.05
done
[ -n "$note" ] || { echo "paste.sh: the note did not appear" >&2; exit 1; }
# A click in the note gives it the focus, as a user's would (again, should
# the window manager not have taken the window yet).
active=0
for _ in $(seq 10); do
  eval "$(xdotool getwindowgeometry --shell "$note")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  for _ in $(seq 20); do
    if xprop -root _NET_ACTIVE_WINDOW | grep -qi "$(printf '0x%x' "$note")"; then active=1; break; fi
    sleep 0.05
  done
  [ "$active" = 1 ] && break
done
[ "$active" = 1 ] || { echo "paste.sh: the note did not take the focus" >&2; exit 1; }

"$PASTE" "$note" 1024 "$ROUNDS" lines "$app"
"$PASTE" "$note" 1048576 "$(( (ROUNDS + 2) / 3 ))" lines "$app"
"$PASTE" "$note" 10485760 "$(( (ROUNDS + 4) / 5 ))" lines "$app"
# One paragraph of words, without a line break: laid out in slices.
"$PASTE" "$note" 1048576 "$(( (ROUNDS + 2) / 3 ))" paragraph "$app"
"$PASTE" "$note" 10485760 "$(( (ROUNDS + 4) / 5 ))" paragraph "$app"

# Quit while a long paragraph is laid out: 10 MiB of words without a line
# break pasted (from xclip), five letters typed after it, and SIGTERM 0.2 s
# later. Prints how long the program took to end and whether the notes file
# holds the paste with the letters after it.
line=""
for i in $(seq 0 199); do line+="word$((i % 9)) "; done
while [ "$(stat -c %s "$work/paragraph.txt" 2>/dev/null || echo 0)" -lt 10485760 ]; do
  printf '%s' "$line" >>"$work/paragraph.txt"
done
printf 'THE-END' >>"$work/paragraph.txt"
xclip -selection clipboard -i "$work/paragraph.txt" 2>/dev/null &
pids="$pids $!"
sleep 0.3
xdotool key --window "$note" ctrl+a BackSpace ctrl+v
xdotool type --delay 20 "typed"
sleep 0.2
start=$(date +%s%N)
kill -TERM "$app"
for _ in $(seq 3000); do kill -0 "$app" 2>/dev/null || break; sleep 0.01; done
kill -0 "$app" 2>/dev/null && fail "the program did not end within 30 s of SIGTERM"
end=$(date +%s%N)
notes=$work/home/.config/Flipquill/Flipquill_Notes_settings
[ -f "$notes" ] || fail "no notes file after SIGTERM"
saved=no
grep -q "THE-ENDtyped" "$notes" && saved=yes
echo "quit during the layout of a 10 MiB paragraph: ended_after_sigterm_ms=$(( (end - start) / 1000000 )) paste_and_keys_saved=$saved"
