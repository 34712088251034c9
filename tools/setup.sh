#!/usr/bin/env bash
# Installs the Debian packages listed in tools/debian-packages.txt that are not installed yet.
# Idempotent: when nothing is missing it only asks dpkg and returns within a second or two.
# When another apt-get or dpkg (an unattended upgrade, a second terminal) holds the package
# system's locks, it waits for them, up to LOCK_TIMEOUT seconds (default 600), and says so.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/debian-packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "Installing missing packages: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
timeout=${LOCK_TIMEOUT:-600}

# True while some process holds a lock on the file (/proc/locks names the file's inode).
held() {
  local inode
  inode=$(stat -c %i "$1" 2>/dev/null) || return 1
  grep -qE "^[0-9]+: .* [0-9a-f]+:[0-9a-f]+:$inode " /proc/locks
}

# Waits while one of the lock files is held, saying so once and then every half minute.
wait_for_locks() {
  local waited=0 lock
  while :; do
    lock=""
    for f in "$@"; do held "$f" && lock=$f && break; done
    [[ -z $lock ]] && return 0
    if ((waited % 30 == 0)); then
      echo "Waiting for $lock: another apt-get or dpkg holds it (${waited}s of up to ${timeout}s)"
    fi
    ((waited >= timeout)) && return 0  # apt-get says what holds it.
    sleep 1
    waited=$((waited + 1))
  done
}

wait_for_locks /var/lib/apt/lists/lock /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
$sudo apt-get update -qq
wait_for_locks /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
# apt-get itself waits too, for a lock taken between the check above and its start.
$sudo apt-get install -y -qq --no-install-recommends -o "DPkg::Lock::Timeout=$timeout" \
  "${missing[@]}"
