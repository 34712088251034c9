#!/usr/bin/env bash
# Checks the Debian package: first lintian, which must find neither an error nor a warning
# (LINTIAN_ONLY=1 stops there); then tries it on a fresh system: makes a Debian 12 root with
# debootstrap --variant=minbase, installs build/vorn_VERSION_amd64.deb there with
# `apt-get install ./vorn_….deb` (which brings every package it depends on), starts vorn under
# Xvfb inside the root and checks that the main window appears. Needs root and a few minutes;
# not part of `make test`.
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
echo "== apt-get install ./$name"
chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c \
  "apt-get update -qq && apt-get install -y -qq ./tmp/$name xvfb xdotool x11-utils >/tmp/apt.log 2>&1 || { tail -30 /tmp/apt.log; exit 1; }"
echo "== dpkg says"
chroot "$root" dpkg -s vorn | grep -E '^(Version|Depends)'
echo "== starting vorn under Xvfb"
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root sh -c '
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>/tmp/display.txt >/tmp/xvfb.log 2>&1 &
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
  kill -9 $vorn; kill $xvfb
  [ -n "$shown" ] || { echo "the main window did not appear"; cat /tmp/vorn.log; exit 1; }
  echo "the main window appeared"
'
echo "== the package installs and runs on a fresh Debian 12"
