# Shared by the whole-program benchmarks: sourced, not run. A benchmark sets
# BIN (the flipquill binary), sources this file and calls bench_begin with the
# built programs it needs; then `work` is its scratch folder and `pids` the
# processes its end stops (bench_cleanup also stops `app`, `runner` and the
# process group `running` when set).

bench_name=$(basename "$0")
# Says what went wrong and ends the benchmark (no figure is printed).
fail() {
  echo "$bench_name: $*" >&2
  exit 1
}

# bench_begin PROGRAM...: checks that the build made each program, makes the
# scratch folder and has bench_cleanup run at the end.
bench_begin() {
  bench_need_built "$@"
  pids=""
  work=$(mktemp -d)
  trap bench_cleanup EXIT
}

bench_cleanup() {
  [ -z "${running:-}" ] || kill -- -"$running" 2>/dev/null || true
  kill ${app:-} ${runner:-} $pids 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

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

# Fails unless each file named is a program the build made.
bench_need_built() {
  local f
  for f in "$@"; do
    [ -x "$f" ] || fail "$f is missing (build with -DFLIPQUILL_BENCH=ON; key_probe and paste_probe also need libxtst-dev)"
  done
}

# Fails unless each tool named is on the PATH.
bench_need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
  done
}

# Starts a private Xvfb (it picks a free display itself and says which once it
# accepts connections), adds it to `pids` and exports DISPLAY. No window
# manager: the programs' own windows are the root's children.
bench_start_server() {
  local fifo num=""
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/bench-xvfb.XXXXXX")
  mkfifo -m 600 "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids="$pids $!"
  read -r -t 10 num <"$fifo" || true
  rm -f "$fifo"
  [ -n "$num" ] || fail "Xvfb did not start"
  export DISPLAY=":$num"
}

# The same with openbox on it (added to `pids` too); returns once the window
# manager is up.
bench_start_desktop() {
  bench_start_server
  openbox --sm-disable >/dev/null 2>&1 &
  pids="$pids $!"
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.05
  done
  fail "openbox did not start"
}

# The median of column COLUMN of FILE (numbers, one row a run); nan when
# FILE is empty.
bench_median() {
  awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "nan"; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_in_home HOME COMMAND...: runs COMMAND with HOME ("" = a fresh one,
# removed after), a fresh runtime folder ($work/run) and no XDG_CONFIG_HOME,
# XDG_DATA_HOME or XDG_CACHE_HOME, so that everything goes into HOME; its
# standard output (its errors to /dev/null) and its status.
bench_in_home() {
  local home=$1 fresh="" status=0
  shift
  if [ -z "$home" ]; then
    home=$(mktemp -d "$work/home-XXXXXX")
    fresh=1
  fi
  rm -rf "$work/run"
  mkdir -m 700 "$work/run"
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" \
    XDG_RUNTIME_DIR="$work/run" "$@" 2>/dev/null || status=$?
  [ -z "$fresh" ] || rm -rf "$home"
  return "$status"
}

# bench_time_start LABEL HOME COUNT [--create] -- PROGRAM ARGS...: one start
# of PROGRAM timed by $STARTUP_PROBE (bench/startup_probe run, on a server
# without a window manager) in HOME, as bench_in_home runs it. Its figures
# (first_ms all_ms idle_ms hwm_kib rss_kib threads mapped [create_map_ms
# create_drawn_ms]) go as one row to $work/LABEL; a start that gives none
# adds no row.
bench_time_start() {
  local label=$1 home=$2 line
  shift 2
  line=$(bench_in_home "$home" "$STARTUP_PROBE" run "$@") || true
  line=$(tr ' ' '\n' <<<"$line" | awk -F= 'NF == 2 { printf "%s ", $2 }')
  [ -z "$line" ] || echo "$line" >>"$work/$label"
}

# bench_launch PROGRAM HOME: starts Flipquill ($BIN) or xpad (in a D-Bus
# session of its own) with HOME and the runtime folder $work/run (made
# afresh), output to /dev/null; sets `runner` (the process started) and
# `app` (the program itself, once bench_wait_notes has found it).
bench_launch() {
  local program=$1 home=$2
  rm -rf "$work/run"
  mkdir -m 700 "$work/run"
  if [ "$program" = flipquill ]; then
    HOME=$home XDG_RUNTIME_DIR=$work/run "$BIN" >/dev/null 2>&1 &
  else
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$work/run dbus-run-session -- xpad >/dev/null 2>&1 &
  fi
  runner=$!
  app=$runner
}

# bench_wait_notes PROGRAM COUNT: waits (up to a minute) until the program
# shows COUNT windows; sets `app` to the process that shows them
# (dbus-run-session starts xpad as its child) and fails when they do not
# come.
bench_wait_notes() {
  local program=$1 wanted=$2 count=0
  for _ in $(seq 1200); do
    [ "$program" = xpad ] && app=$(pgrep -P "$runner" -x xpad || echo "$runner")
    count=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l || true)
    [ "$count" -ge "$wanted" ] && return 0
    sleep 0.05
  done
  fail "$program showed $count of $wanted notes"
}

# bench_stop: ends the program bench_launch started.
bench_stop() {
  kill "$app" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  app=""
  runner=""
}

# bench_focus PROGRAM WINDOW: clicks the middle of WINDOW, as a user gives a
# note the focus (the caret goes there), and waits until the window manager
# names it the active window.
bench_focus() {
  local program=$1 win=$2 X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  for _ in $(seq 100); do
    xprop -root _NET_ACTIVE_WINDOW | grep -qi "$(printf '0x%x' "$win")" && return 0
    sleep 0.05
  done
  fail "$program's note took no focus"
}

# bench_xpad_pad HOME NAME WIDTH HEIGHT X Y: the settings of one xpad pad
# whose text is in HOME/.config/xpad/content-NAME.
bench_xpad_pad() {
  mkdir -p "$1/.config/xpad"
  printf 'width %d\nheight %d\nx %d\ny %d\nfollow_font 1\nfollow_color 1\nsticky 0\nhidden 0\ncontent content-%s\n' \
    "$3" "$4" "$5" "$6" "$2" >"$1/.config/xpad/info-$2"
}
