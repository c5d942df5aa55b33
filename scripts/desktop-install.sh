#!/usr/bin/env bash
# Puts Flipquill on the desktop (make install / uninstall / install-autostart):
# the program (stripped), its desktop entry (the handler of note files and
# the menu entry), the note file type (a shared-mime-info package) and the
# icons (16 to 128 pixels and SVG, drawn at build time by the program's own
# icon code into BUILD/icons), then refreshes the desktop's databases where
# their tools are installed. Uninstall takes away all of it, the databases'
# files made for it included, and leaves what was there before.
#
#   desktop-install.sh install BINARY [ICON-FOLDER]   (default: BINARY's folder/icons)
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
app_icon=flipquill
icon_sizes="16x16 32x32 48x48 64x64 128x128"
# What update-mime-database makes beside the packages.
mime_generated="aliases generic-icons globs globs2 icons magic mime.cache subclasses treemagic
types version XMLnamespaces"

die() { echo "desktop-install: $*" >&2; exit 1; }

# One Exec argument as the Desktop Entry Specification wants it: % doubled; an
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

# The files of an icon theme beside its index and cache (the first one).
theme_files() { find "$1" -type f ! -name index.theme ! -name icon-theme.cache -print -quit; }

refresh() {
  [ -z "$DESTDIR" ] || return 0
  if have update-mime-database && [ -d "$datadir/mime/packages" ]; then
    update-mime-database "$datadir/mime" >/dev/null 2>&1 || true
  fi
  if have update-desktop-database && [ -d "$datadir/applications" ]; then
    update-desktop-database "$datadir/applications" >/dev/null 2>&1 || true
  fi
  # -f: the cache is rewritten even when the folder changed within the
  # second the cache was last written (its time stamp would say it is fresh).
  if have gtk-update-icon-cache && [ -f "$datadir/icons/hicolor/index.theme" ] &&
    [ -n "$(theme_files "$datadir/icons/hicolor")" ]; then
    gtk-update-icon-cache -q -f -t "$datadir/icons/hicolor" >/dev/null 2>&1 || true
  fi
}

installed_files() {
  echo "$bindir/flipquill"
  echo "$datadir/applications/$desktop_id"
  echo "$datadir/mime/packages/$icon.xml"
  for size in $icon_sizes; do
    echo "$datadir/icons/hicolor/$size/apps/$app_icon.png"
    echo "$datadir/icons/hicolor/$size/mimetypes/$icon.png"
  done
  echo "$datadir/icons/hicolor/scalable/apps/$app_icon.svg"
  echo "$datadir/icons/hicolor/scalable/mimetypes/$icon.svg"
}

# Removes `folder` and its parents while they are empty, up to (not
# including) `stop`.
remove_empty() {
  local folder=$1 stop=$2
  while [ "$folder" != "$stop" ] && [ "$folder" != / ] && [ "$folder" != . ] &&
    rmdir "$folder" 2>/dev/null; do
    folder=$(dirname "$folder")
  done
}

# True when the file holds a key of its own (not only groups, blank lines
# and comments).
has_keys() { grep -qv -e '^[[:space:]]*$' -e '^[[:space:]]*#' -e '^[[:space:]]*\[' "$1"; }

case $action in
  install)
    binary=${2:-}
    icons=${3:-$(dirname "$binary")/icons}
    [ -x "$binary" ] || die "no program to install at '$binary' (run make build first)"
    [ -f "$icons/hicolor/scalable/apps/$app_icon.svg" ] ||
      die "no icons in '$icons' (run make build first)"
    install -D -m 0755 "$binary" "$DESTDIR$bindir/flipquill"
    # The build keeps its debugging symbols (18 MB); the installed program
    # needs none (under 1 MB).
    if [ "$(head -c 4 "$binary" | od -An -c | tr -d ' ')" = '177ELF' ]; then
      have strip || die "strip is missing (Debian: apt-get install binutils)"
      strip --strip-all "$DESTDIR$bindir/flipquill"
    fi
    from_template "$here/data/x-vnd.Flipquill.desktop.in" "$DESTDIR$datadir/applications/$desktop_id"
    install -D -m 0644 "$here/data/mime/$icon.xml" "$DESTDIR$datadir/mime/packages/$icon.xml"
    # One picture for the program (menus, panels) and for its note files.
    for size in $icon_sizes; do
      for target in "apps/$app_icon" "mimetypes/$icon"; do
        install -D -m 0644 "$icons/hicolor/$size/apps/$app_icon.png" \
          "$DESTDIR$datadir/icons/hicolor/$size/$target.png"
      done
    done
    for target in "apps/$app_icon" "mimetypes/$icon"; do
      install -D -m 0644 "$icons/hicolor/scalable/apps/$app_icon.svg" \
        "$DESTDIR$datadir/icons/hicolor/scalable/$target.svg"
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
    root=$DESTDIR$PREFIX
    user_level && [ -z "$DESTDIR" ] && root=$HOME
    while read -r file; do
      rm -f "$DESTDIR$file"
      remove_empty "$(dirname "$DESTDIR$file")" "$root"
    done < <(installed_files)
    rm -f "$DESTDIR$configdir/autostart/flipquill.desktop"
    remove_empty "$DESTDIR$configdir/autostart" "$DESTDIR$configdir"

    # The databases made for what was removed: refreshed while other
    # entries remain, removed with their folder once nothing is left.
    mime=$DESTDIR$datadir/mime
    if [ -d "$mime" ] && ! compgen -G "$mime/packages/*.xml" >/dev/null; then
      for f in $mime_generated; do rm -f "$mime/$f"; done
      # The per-type files update-mime-database writes, media/subtype.xml.
      for media in "$mime"/*/; do
        [ -d "$media" ] && [ "$media" != "$mime/packages/" ] || continue
        rm -f "$media"*.xml
        rmdir "$media" 2>/dev/null || true
      done
      remove_empty "$mime/packages" "$root"
      remove_empty "$mime" "$root"
    fi
    apps=$DESTDIR$datadir/applications
    if [ -d "$apps" ] && ! compgen -G "$apps/*.desktop" >/dev/null; then
      rm -f "$apps/mimeinfo.cache"
      remove_empty "$apps" "$root"
    fi
    # An icon cache of a theme left with no icon at all was made for ours.
    theme=$DESTDIR$datadir/icons/hicolor
    if [ -f "$theme/icon-theme.cache" ] && [ -z "$(theme_files "$theme")" ]; then
      rm -f "$theme/icon-theme.cache"
    fi
    refresh
    if [ -z "$DESTDIR" ] && user_level && [ -f "$configdir/mimeapps.list" ]; then
      sed -i "\\#^$mime_type=$desktop_id;\\?\$#d" "$configdir/mimeapps.list"
      # A list that held only our choice goes; one with the user's own
      # choices keeps them.
      if ! has_keys "$configdir/mimeapps.list"; then
        rm -f "$configdir/mimeapps.list"
        remove_empty "$configdir" "$HOME"
      fi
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
