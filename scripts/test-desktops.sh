#!/usr/bin/env bash
# The window-manager matrix (tests/x11/Desktops_test.cpp): every check under
# every window manager, each on its own Xvfb, in parallel; then the table of
# results (the one in docs/DESKTOPS.md).
#   scripts/test-desktops.sh [BUILD]        build, run the matrix, print the table
#   scripts/test-desktops.sh --table BUILD  only print the table of the last run
set -euo pipefail
cd "$(dirname "$0")/.."
table_only=false
if [ "${1:-}" = "--table" ]; then
  table_only=true
  shift
fi
BUILD=${1:-build}
JOBS=${JOBS:-$(nproc)}
cells="$BUILD/desktops"

status=0
if ! $table_only; then
  cmake -S . -B "$BUILD" -G Ninja ${CI:+-DFLIPQUILL_WERROR=ON} >/dev/null
  cmake --build "$BUILD" -j "$JOBS" --target flipquill t_x11_Desktops_test
  rm -rf "$cells"
  # Each check is short and mostly waits: twice the cores keeps them busy.
  ctest --test-dir "$BUILD" -j $((JOBS * 2)) --output-on-failure -R '^WindowManagers/' || status=1
fi

cell() {
  if [ -f "$cells/$1.$2" ]; then cat "$cells/$1.$2"; else echo "not run"; fi
}

echo
echo "| window manager | version | maps: WM before | maps: same moment | maps: WM +10 ms | maps: WM +1 s | move | resize | menu | typing | 5 restarts |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for wm in openbox:openbox xfwm4:xfwm4 metacity:metacity i3:i3-wm icewm:icewm; do
  name=${wm%%:*}
  version=$(dpkg-query -W -f='${Version}' "${wm#*:}" 2>/dev/null || echo "-")
  row="| $name | $version"
  for check in maps-before maps-0 maps-10ms maps-1s move resize menu typing restarts; do
    row="$row | $(cell "$name" "$check")"
  done
  echo "$row |"
done
exit $status
