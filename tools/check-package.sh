#!/usr/bin/env bash
# Checks the Debian package: first lintian, which must find neither an error nor a warning
# (LINTIAN_ONLY=1 stops there); then tries it on a fresh system: makes a Debian 12 root with
# debootstrap --variant=minbase, installs the few packages of a desktop's file handling there
# (xdg-utils, shared-mime-info, desktop-file-utils, GLib's gio), then
# build/vorn_VERSION_amd64.deb with `apt-get install ./vorn_….deb` (which brings every package it
# depends on), starts vorn under Xvfb inside the root and checks that the main window appears,
# and that xdg-open of a .VDB file, as the generic desktop and as GNOME open it, starts VORN
# with that database loaded. The package's file type reaches the desktop's caches through
# shared-mime-info's and desktop-file-utils' dpkg triggers, which the install must run. Needs
# root and a few minutes; not part of `make test`.
#   tools/check-package.sh [PACKAGE.deb]   (default: the newest build/vorn_*_amd64.deb)
# The mirror is the one this machine's apt uses (MIRROR=... to choose another).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=${1:-$(ls -t "$here"/../build/vorn_*_amd64.deb 2>/dev/null | head -n 1)}
[[ -n "$deb" && -f "$deb" ]] || { echo "no package: run make package first" >&2; exit 1; }
if ! command -v lintian >/dev/null; then
  [[ $(id -u) -eq 0 ]] || { echo "lintian is missing: apt-get install lintian" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian
fi
echo "== lintian $(basename "$deb")"
# Informational notes are shown too; an error or a warning fails the check.
lintian --info --display-info --fail-on error,warning "$deb" ||
  { echo "lintian found errors or warnings" >&2; exit 1; }
echo "lintian: no error, no warning"
[[ -z "${LINTIAN_ONLY:-}" ]] || exit 0
[[ $(id -u) -eq 0 ]] || { echo "debootstrap and chroot need root" >&2; exit 1; }
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi
mirror=${MIRROR:-$(grep -hoE '^(URIs:|deb) *\S+/debian/?' /etc/apt/sources.list.d/*.sources \
  /etc/apt/sources.list 2>/dev/null | awk '{print $NF}' | head -n 1 || true)}
[[ -n "$mirror" ]] || { echo "no Debian mirror in this machine's apt sources: set MIRROR" >&2; exit 1; }

root=$(mktemp -d /tmp/vorn-package-root.XXXXXX)
cleanup() {
  for m in proc sys dev/pts dev; do umount -l "$root/$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$root" "$root.log"
}
trap cleanup EXIT
echo "== debootstrap bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
  { tail -20 "$root.log"; exit 1; }
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$root/tmp/"
name=$(basename "$deb")
echo "== apt-get install the desktop's tools"
chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c \
  "apt-get update -qq && apt-get install -y -qq xvfb xdotool x11-utils xdg-utils shared-mime-info desktop-file-utils libglib2.0-bin >/tmp/apt-desktop.log 2>&1 || { tail -30 /tmp/apt-desktop.log; exit 1; }"
echo "== apt-get install ./$name"
chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c \
  "apt-get install -y -qq ./tmp/$name >/tmp/apt.log 2>&1 || { tail -30 /tmp/apt.log; exit 1; }"
echo "== dpkg says"
chroot "$root" dpkg -s vorn | grep -E '^(Version|Depends)'
# The file type and the menu entry reach the caches through the triggers alone: the package has
# no maintainer script of its own.
for trigger in shared-mime-info desktop-file-utils; do
  grep -q "Processing triggers for $trigger" "$root/tmp/apt.log" ||
    { echo "the install did not run the $trigger trigger"; tail -30 "$root/tmp/apt.log"; exit 1; }
done
grep -q '^50:application/x-vorn-database:\*\.vdb$' "$root/usr/share/mime/globs2" ||
  { echo "shared-mime-info does not know .vdb files"; exit 1; }
grep -q '^application/x-vorn-database=vorn.desktop;' "$root/usr/share/applications/mimeinfo.cache" ||
  { echo "the menu entry is not in the desktop's cache of file types"; exit 1; }
echo "== starting vorn under Xvfb"
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root sh -c '
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>/tmp/display.txt >/tmp/xvfb.log 2>&1 &
  xvfb=$!
  for i in $(seq 1 100); do [ -s /tmp/display.txt ] && break; sleep 0.1; done
  export DISPLAY=:$(head -n 1 /tmp/display.txt)
  vorn --version
  vorn >/tmp/vorn.log 2>&1 &
  vorn=$!
  shown=""
  for i in $(seq 1 100); do
    if xdotool search --onlyvisible --name "^Vornalis " >/dev/null 2>&1; then shown=1; break; fi
    sleep 0.1
  done
  xwininfo -root -children | grep -E "\"(Vornalis|VORN)" || true
  kill -9 $vorn
  [ -n "$shown" ] || { kill $xvfb; echo "the main window did not appear"; cat /tmp/vorn.log; exit 1; }
  echo "the main window appeared"
  # A database on the desktop, opened as a file manager opens it: the caption names it once it
  # is loaded. xdg-open waits for the program, so it runs in a session of its own, ended with it.
  mkdir -p /root/Desktop
  printf "\r\nd:\\\\desktop\\\\a.wav\r\nd:\\\\desktop\\\\b.mid\r\n" >/root/Desktop/Music.VDB
  for desktop in generic GNOME; do
    case $desktop in
      generic) type=$(xdg-mime query filetype /root/Desktop/Music.VDB) ;;
      GNOME) type=$(gio info -a standard::content-type /root/Desktop/Music.VDB | sed -n "s/^ *standard::content-type: //p") ;;
    esac
    [ "$type" = application/x-vorn-database ] || { kill $xvfb; echo "$desktop: the file type is \"$type\""; exit 1; }
    if [ $desktop = GNOME ]; then export XDG_CURRENT_DESKTOP=GNOME; else unset XDG_CURRENT_DESKTOP; fi
    setsid xdg-open /root/Desktop/Music.VDB >/tmp/xdg-open.log 2>&1 &
    opener=$!
    opened=""
    for i in $(seq 1 100); do
      if xdotool search --onlyvisible --name "^VORN: D:.DESKTOP.MUSIC.VDB\$" >/dev/null 2>&1; then opened=1; break; fi
      sleep 0.1
    done
    xwininfo -root -children | grep -E "\"(Vornalis|VORN)" || true
    # The VORN that was started (gio does not wait for it) by the process id its window gives.
    started=$(xdotool search --onlyvisible --name "^VORN: D:.DESKTOP" getwindowpid 2>/dev/null | head -n 1)
    [ -n "$started" ] && kill -9 "$started"
    kill -9 -$opener 2>/dev/null
    wait $opener 2>/dev/null
    [ -n "$opened" ] || { kill $xvfb; echo "$desktop: xdg-open did not open the database in VORN"; cat /tmp/xdg-open.log; exit 1; }
    echo "$desktop: xdg-open opened the database in VORN"
    # The next desktop must start a VORN of its own: this one is gone first.
    gone=""
    for i in $(seq 1 50); do
      if ! xdotool search --name "^VORN: D:.DESKTOP" >/dev/null 2>&1; then gone=1; break; fi
      sleep 0.1
    done
    [ -n "$gone" ] || { kill $xvfb; echo "$desktop: the VORN that xdg-open started did not end"; exit 1; }
  done
  kill $xvfb
'
echo "== the package installs and runs on a fresh Debian 12, and opens its databases from the desktop"
