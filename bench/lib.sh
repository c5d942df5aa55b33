# Shared by the whole-program benchmarks: sourced, not run. Each caller sets
# `pids` (the processes its EXIT trap ends) and `fail` before using these.

# Installs xpad, the program measured beside Flipquill, when it is missing.
bench_need_xpad() {
  command -v xpad >/dev/null && return 0
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y xpad >/dev/null || true
  else
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y xpad >/dev/null || true
  fi
  command -v xpad >/dev/null || fail "xpad could not be installed"
}

# Starts a private Xvfb (it picks a free display itself and says which once it
# accepts connections) and openbox on it, adds both to `pids`, exports DISPLAY
# and returns once the window manager is up.
bench_start_desktop() {
  local fifo num=""
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/bench-xvfb.XXXXXX")
  mkfifo -m 600 "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids="$pids $!"
  read -r -t 10 num <"$fifo" || true
  rm -f "$fifo"
  [ -n "$num" ] || fail "Xvfb did not start"
  export DISPLAY=":$num"
  openbox --sm-disable >/dev/null 2>&1 &
  pids="$pids $!"
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.05
  done
  fail "openbox did not start"
}
