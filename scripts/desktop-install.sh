#!/usr/bin/env bash
# Puts Flipquill on the desktop (make install / uninstall / install-autostart):
# the program, its desktop entry (the handler of note files), the note file
# type (a shared-mime-info package) and its icons, then refreshes the
# desktop's databases where their tools are installed.
#
#   desktop-install.sh install BINARY
#   desktop-install.sh uninstall
#   desktop-install.sh autostart
#
# PREFIX (default ~/.local, a user-level install) and DESTDIR (staging root,
# for packagers: nothing is refreshed then) come from the environment.
set -euo pipefail

action=${1:-}
here=$(cd "$(dirname "$0")/.." && pwd)
PREFIX=${PREFIX:-$HOME/.local}
DESTDIR=${DESTDIR:-}
bindir=$PREFIX/bin
datadir=$PREFIX/share
configdir=${XDG_CONFIG_HOME:-$HOME/.config}
desktop_id=x-vnd.Flipquill.desktop
mime_type=message/Flipquill
icon=message-flipquill

die() { echo "desktop-install: $*" >&2; exit 1; }

# One Exec argument as the Desktop Entry spec wants it: % doubled; an
# argument with a reserved character in double quotes, with " ` $ \ escaped
# by a backslash; then every backslash doubled once more by the string escape
# of desktop files. A plain path stays bare, as simple launchers expect.
exec_argument() {
  local v=$1
  case $v in *[[:cntrl:]]*) die "the path '$v' cannot be written into a desktop entry" ;; esac
  case $v in
    *[\ \"\'\\\>\<\~\|\&\;\$\*\?\#\(\)\`]*)
      v=${v//\\/\\\\}
      v=${v//\"/\\\"}
      v=${v//\`/\\\`}
      v=${v//\$/\\\$}
      v=${v//%/%%}
      v="\"$v\""
      ;;
    *) v=${v//%/%%} ;;
  esac
  printf '%s' "${v//\\/\\\\}"
}

# The template with @EXEC@ replaced, written to $2.
from_template() {
  local content exec
  content=$(<"$1")
  exec=$(exec_argument "$bindir/flipquill")
  mkdir -p "$(dirname "$2")"
  printf '%s\n' "${content//@EXEC@/"$exec"}" >"$2"
  chmod 0644 "$2"
}

user_level() { case $PREFIX in "$HOME"/*) return 0 ;; *) return 1 ;; esac }
have() { command -v "$1" >/dev/null 2>&1; }

refresh() {
  [ -z "$DESTDIR" ] || return 0
  if have update-mime-database && [ -d "$datadir/mime" ]; then
    update-mime-database "$datadir/mime" >/dev/null 2>&1 || true
  fi
  if have update-desktop-database && [ -d "$datadir/applications" ]; then
    update-desktop-database "$datadir/applications" >/dev/null 2>&1 || true
  fi
  if have gtk-update-icon-cache && [ -f "$datadir/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$datadir/icons/hicolor" >/dev/null 2>&1 || true
  fi
}

installed_files() {
  echo "$bindir/flipquill"
  echo "$datadir/applications/$desktop_id"
  echo "$datadir/mime/packages/$icon.xml"
  echo "$datadir/icons/hicolor/16x16/mimetypes/$icon.png"
  echo "$datadir/icons/hicolor/32x32/mimetypes/$icon.png"
}

case $action in
  install)
    binary=${2:-}
    [ -x "$binary" ] || die "no program to install at '$binary' (run make build first)"
    install -D -m 0755 "$binary" "$DESTDIR$bindir/flipquill"
    from_template "$here/data/x-vnd.Flipquill.desktop.in" "$DESTDIR$datadir/applications/$desktop_id"
    install -D -m 0644 "$here/data/mime/$icon.xml" "$DESTDIR$datadir/mime/packages/$icon.xml"
    for size in 16x16 32x32; do
      install -D -m 0644 "$here/data/icons/hicolor/$size/mimetypes/$icon.png" \
        "$DESTDIR$datadir/icons/hicolor/$size/mimetypes/$icon.png"
    done
    refresh
    # The user's own default handler, for a user-level install only: a
    # system-wide one leaves every user's choice alone.
    if [ -z "$DESTDIR" ] && user_level && have xdg-mime; then
      xdg-mime default "$desktop_id" "$mime_type" >/dev/null 2>&1 || true
    fi
    echo "Flipquill installed in $DESTDIR$PREFIX"
    ;;
  uninstall)
    while read -r file; do rm -f "$DESTDIR$file"; done < <(installed_files)
    rm -f "$DESTDIR$configdir/autostart/flipquill.desktop"
    refresh
    if [ -z "$DESTDIR" ] && user_level && [ -f "$configdir/mimeapps.list" ]; then
      sed -i "\\#^$mime_type=$desktop_id;\\?\$#d" "$configdir/mimeapps.list"
    fi
    echo "Flipquill removed from $DESTDIR$PREFIX"
    ;;
  autostart)
    from_template "$here/data/flipquill-autostart.desktop.in" \
      "$DESTDIR$configdir/autostart/flipquill.desktop"
    echo "Flipquill starts at login ($DESTDIR$configdir/autostart/flipquill.desktop)"
    ;;
  *)
    die "usage: desktop-install.sh install BINARY | uninstall | autostart"
    ;;
esac
