// The text of killdbl.sh. The script runs later than it is written, maybe after the mounts
// changed, so it makes every check itself with the tools of every Debian system: stat (-c and -f),
// readlink, awk over /proc/self/mountinfo, the /sys files of block devices, losetup, blkid, cmp,
// mv, rm.
// The rules are those of platform/dos/file_system_identity.cc (proveTwoFiles) and
// platform/dos/duplicate_proof_posix.cc; a change to one is a change to the other.
#include "database_commands/killdbl_script.h"

#include <cstdio>
#include <string>

#include "database/media_kinds.h"
#include "database_commands/compression.h"
#include "platform/base/text_case.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/duplicate_proof.h"
#include "platform/dos/file_system_identity.h"

namespace {

// The fixed first part. "@MEDIA_NAMES@", "@MEDIA_PATTERN@", "@TYPE_CLASSES@" and "@REASONS@" are
// filled in by killdblScriptHeader.
constexpr std::string_view ScriptHeader = R"sh(#!/bin/sh
# Written by VORN together with KILLDBL.BAT: deletes files whose names VORN found more than
# once, but only a duplicate that is proven, when this script runs, to be a second copy of the
# file kept in the database. Run it with --dry-run first: that makes every check and prints
# what would be deleted and what is skipped, and why, without touching a file.
#
# What is proven for each line before the duplicate is deleted:
#  - it is a media file, its name ending in a dot and one of the extensions (in any case)
#      @MEDIA_NAMES@,
#    a plain file owned by you, and not in a system folder (/usr, /bin, /sbin, /lib*, /etc,
#    /boot, /efi, /opt, /var, /snap, /proc, /sys, /dev, /run), nor in a folder that is one of
#    them mounted elsewhere (a bind mount, or another mount of the same file system: the same
#    file system id, UUID or storage);
#  - the kept file exists and is a plain file;
#  - the two are two different files, by the identities the system gives while both are open:
#    one device number with two inode numbers on a file system whose inode numbers are real
#    (ext2/3/4, xfs, btrfs, f2fs, jfs, vfat, exfat, ntfs3, hfsplus, nilfs2, tmpfs, ramfs); or
#    a memory file system (tmpfs, ramfs) that holds the duplicate against any such file system;
#    or two subvolumes in one mount of a btrfs; or two block file systems with other file
#    system ids, other UUIDs, and storage that shares no byte. Storage is what the kernel says,
#    never a path: partitions are followed to their disks, and a loop device to the device
#    number and inode of the file it reads as it reports them itself (losetup, which needs the
#    right to read the loop device), and on to the storage of the file system that holds it;
#  - both have the same bytes (cmp).
# What is skipped, with its reason: overlays (their merged view keeps showing a file of a lower
# folder after it is gone), FUSE and network file systems (bindfs, sshfs, ntfs-3g, NFS, SMB:
# their identities are made up by a program or another machine), one file system mounted
# twice (one disk image on two loop devices), file system types not listed above, block file
# systems whose UUID or storage cannot be read (a loop device you may not read, or whose file
# lies on an overlay, a FUSE or network file system, a btrfs or a file system no mount shows
# here), and a kept copy in memory only (tmpfs, ramfs) against a duplicate on another file
# system: the copy in memory is gone at the next start.
# Each duplicate is worked on from inside its folder: the script enters it (cd -P) and names the
# file relative to it from then on, so that a folder on the way that is renamed or swapped for a
# symbolic link meanwhile cannot lead a later step to another file. The duplicate is renamed to
# ".NAME.vorn-killdbl" in that folder, and deleted only while that name is still the very file
# proven (its device and inode) and the kept file is still there as the same file with the same
# content; otherwise it gets its name back. If the script is interrupted, the next run renames
# such a file back first. What is left to chance: someone who may change the entries of the
# duplicate's own folder can still swap them between the last check and the deletion, and such
# a person could delete those entries anyway.
#
# Usage: sh killdbl.sh [--dry-run] [--allow-unproven] [--allow-system-folders]
#        sh killdbl.sh --help
#   --dry-run               make every check, print what would be done, change nothing
#   --allow-unproven        also delete duplicates that cannot be proven to be other files than
#                           the kept ones, on the rename check alone; through an overlay, a FUSE
#                           or network mount or one file system mounted twice that check can
#                           pass while the two are one file, and the only copy is then lost.
#                           Every other check still holds. A file on an overlay, a FUSE or
#                           network mount or a file system of a type not listed above may lie
#                           anywhere (in a layer, in the mount's source, on another machine)
#                           and its owner may be made up, so it is deleted only with
#                           --allow-system-folders as well
#   --allow-system-folders  also delete duplicates in the system folders listed above, and on
#                           mounts that cannot tell where their files are
#   --help                  print this usage and do nothing else
# Any other argument prints the usage and ends the script with status 2 before it touches
# a file.
set -f  # Words are split below, never expanded as file names.
usage() {
  cat <<'USAGE'
Usage: sh killdbl.sh [--dry-run] [--allow-unproven] [--allow-system-folders]
       sh killdbl.sh --help
Deletes the duplicates that VORN listed, each only when it is proven to be a second copy of
the file kept in the database: a media file of yours outside the system folders, another
file than the kept one by the identities the system gives, with the same bytes.
  --dry-run               make every check, print what would be done, change nothing
  --allow-unproven        also delete duplicates that cannot be proven to be other files than
                          the kept ones (overlays, FUSE and network mounts, one file system
                          mounted twice, unknown file systems), on a rename check alone that
                          cannot see through such mounts: the only copy can be lost. On an
                          overlay, a FUSE or network mount or an unknown file system this
                          also needs --allow-system-folders
  --allow-system-folders  also delete duplicates below /usr, /bin, /sbin, /lib*, /etc, /boot,
                          /efi, /opt, /var, /snap, /proc, /sys, /dev and /run, and on mounts
                          that cannot tell where their files are
  --help                  print this text and do nothing else
USAGE
}
dry_run=0
allow_unproven=0
allow_system=0
wants_help=0
for argument in "$@"; do
  case $argument in
    --dry-run) dry_run=1 ;;
    --allow-unproven) allow_unproven=1 ;;
    --allow-system-folders) allow_system=1 ;;
    --help) wants_help=1 ;;
    *)
      printf 'killdbl.sh: unknown argument: %s\n' "$argument" >&2
      usage >&2
      exit 2
      ;;
  esac
done
if [ "$wants_help" = 1 ]; then
  usage
  exit 0
fi
if [ "$allow_unproven" = 1 ]; then
  echo 'warning: --allow-unproven: duplicates that cannot be proven to be other files than the'
  echo 'kept ones are deleted on the rename check alone, which an overlay, a FUSE or network'
  echo 'mount or one file system mounted twice can fool: the only copy can be lost.'
fi
me=$(id -u)
blkid=/sbin/blkid
[ -x "$blkid" ] || blkid=blkid
losetup=/sbin/losetup
[ -x "$losetup" ] || losetup=losetup
@REASONS@
reason_place_unknown='cannot tell whether it is in a system folder'
lines=0
deleted=0
skipped=0
moving_from=
moving_to=
skip() {
  skipped=$((skipped + 1))
  printf 'skipped (%s): %s\n' "$1" "$2"
}
# put_back: gives the file renamed aside (moving_to, in the current folder) its name back.
put_back() {
  if [ -n "$moving_to" ] && [ -e "$moving_to" ] && [ ! -e "$moving_from" ] &&
    [ ! -L "$moving_from" ]; then
    if mv -n -- "$moving_to" "$moving_from" && [ ! -e "$moving_to" ]; then
      moving_to=
      return 0
    fi
    printf 'could not rename back: %s is now named %s\n' "$moving_path" "$moving_to"
    return 1
  fi
  moving_to=
  return 0
}
trap 'put_back; printf "interrupted after %d lines\n" "$lines"; exit 130' INT TERM HUP
# class_of TYPE: sets class to what the file system type (statfs f_type, in hex as stat -f
# prints it) is known to be: block, memory, overlay, remote or unknown.
class_of() {
  case $1 in
@TYPE_CLASSES@
    *) class=unknown ;;
  esac
}
# read_file FILE: sets value to the first line of FILE; fails when it cannot be read.
read_file() {
  value=
  [ -r "$1" ] || return 1
  IFS= read -r value <"$1" || [ -n "$value" ]
}
is_number() {
  case $1 in '' | *[!0-9]*) return 1 ;; esac
}
is_device_number() {
  case $1 in *[!0-9:]* | :* | *: | *:*:*) return 1 ;; *:*) return 0 ;; esac
  return 1
}
# unescape_awk: an awk function that decodes the octal escapes of /proc/self/mountinfo.
unescape_awk='
function unescape(s,   out, i, c) {
  out = ""
  for (i = 1; i <= length(s); i++) {
    c = substr(s, i, 1)
    if (c == "\\" && substr(s, i + 1, 3) ~ /^[0-7][0-7][0-7]$/) {
      out = out sprintf("%c", substr(s, i + 1, 1) * 64 + substr(s, i + 2, 1) * 8 + substr(s, i + 3, 1))
      i += 3
    } else {
      out = out c
    }
  }
  return out
}'
# mount_awk: the awk program over /proc/self/mountinfo that tells whether a mount shows the
# file, an open file of the mount with the id vorn_mount at the path vorn_path (as the kernel
# gives it: readlink of /proc/PID/fd/N), below a system folder: "system" when a mount of its
# device does, "unknown" when the file's mount is not found; otherwise a line "other MAJ:MIN"
# for each mount of another device of the same type that would show it there if it were the
# same file system, and then "ok".
mount_awk=$unescape_awk'
function within(p, top) { return top == "/" || p == top || substr(p, 1, length(top) + 1) == top "/" }
function below(p, top) { return top == "/" ? p : substr(p, length(top) + 1) }
function join(top, rest) { return top == "/" ? (rest == "" ? "/" : rest) : top rest }
function system_folder(p) {
  return p ~ /^\/(usr|bin|sbin|lib[^\/]*|etc|boot|efi|opt|var|snap|proc|sys|dev|run)(\/|$)/
}
BEGIN {
  id = ENVIRON["vorn_mount"]
  n = 0
  me = 0
  while ((getline line < "/proc/self/mountinfo") > 0) {
    count = split(line, f, " ")
    n++
    dev[n] = f[3]; root[n] = unescape(f[4]); point[n] = unescape(f[5]); type[n] = ""
    for (j = 7; j < count; j++) if (f[j] == "-") { type[n] = f[j + 1]; break }
    if (f[1] == id) me = n
  }
  path = ENVIRON["vorn_path"]
  if (id == "" || me == 0 || substr(path, 1, 1) != "/" || !within(path, point[me])) {
    print "unknown"
    exit
  }
  inside = join(root[me], below(path, point[me]))
  others = ""
  for (i = 1; i <= n; i++) {
    if (type[i] != type[me] || !within(inside, root[i])) continue
    if (!system_folder(join(point[i], below(inside, root[i])))) continue
    if (dev[i] == dev[me]) { print "system"; exit }
    others = others "other " dev[i] "\n"
  }
  printf "%s", others
  print "ok"
}'
# mount_of FD: sets mount to the id of the mount that holds the open file FD (from
# /proc/PID/fdinfo/FD), empty when the kernel does not tell it.
mount_of() {
  mount=
  [ -r "/proc/$$/fdinfo/$1" ] || return 0
  while IFS= read -r m_line; do
    case $m_line in mnt_id:*) mount=${m_line#mnt_id:} ;; esac
  done <"/proc/$$/fdinfo/$1"
  set -- $mount
  mount=${1-}
  is_number "$mount" || mount=
}
# device_node MAJOR MINOR: sets node to the device file of the block device (/dev and the name
# its uevent gives, checked to be that device); empty when there is none.
device_node() {
  node=
  n_name=
  if [ -r "/sys/dev/block/$1:$2/uevent" ]; then
    while IFS= read -r n_line; do
      case $n_line in DEVNAME=*) n_name=${n_line#DEVNAME=} ;; esac
    done <"/sys/dev/block/$1:$2/uevent"
  fi
  case $n_name in '' | *..*) return 0 ;; esac
  [ -b "/dev/$n_name" ] || return 0
  [ "$(stat -L -c '%t:%T' -- "/dev/$n_name" 2>/dev/null)" = "$(printf '%x:%x' "$1" "$2")" ] ||
    return 0
  node=/dev/$n_name
}
# mounted_type MAJ:MIN: sets value to the file system type (in hex, as stat -f prints it) of
# the device number as a mount of it shows it: the mount point of a line of
# /proc/self/mountinfo with that number, which must lie on that device; empty when no mount of
# it can be looked at so.
mounted_type() {
  value=
  t_points=$(LC_ALL=C awk -v dev="$1" "$unescape_awk"'
$3 == dev { print unescape($5) }' /proc/self/mountinfo 2>/dev/null) || return 0
  while IFS= read -r t_point; do
    [ -n "$t_point" ] || continue
    [ "$(stat -c '%Hd:%Ld' -- "$t_point" 2>/dev/null)" = "$1" ] || continue
    value=$(stat -f -c '%t' -- "$t_point" 2>/dev/null) && [ -n "$value" ] && return 0
    value=
  done <<POINTS
$t_points
POINTS
}
# storage_of MAJOR MINOR: sets storage to where the bytes of the block device lie, "OBJECT
# BEGIN END": the object is "disk:MAJ:MIN", "file:INO@memory:MAJ:MIN" (the file of a loop
# device on a memory file system) or "file:INO@[OBJECT:BEGIN-END]" (on a block file system,
# whose own storage is in the brackets). Followed through partitions, and through loop devices
# to what they say they read (losetup); the path a loop device was given counts only as far
# as it still is that file. Empty when that cannot be followed.
storage_of() {
  storage=
  s_major=$1
  s_minor=$2
  s_opens=
  s_closes=
  s_object=
  s_length=
  s_position=0
  s_depth=0
  while [ "$s_depth" -le 8 ]; do
    s_depth=$((s_depth + 1))
    s_sys=/sys/dev/block/$s_major:$s_minor
    read_file "$s_sys/size" && is_number "$value" || return 0
    [ -n "$s_length" ] || s_length=$((value * 512))
    s_disk=$s_sys
    if [ -e "$s_sys/partition" ]; then
      read_file "$s_sys/start" && is_number "$value" || return 0
      s_position=$((s_position + value * 512))
      s_disk=$s_sys/..
    fi
    read_file "$s_disk/dev" && is_device_number "$value" || return 0
    s_number=$value
    if [ ! -e "$s_disk/loop" ]; then
      s_object=disk:$s_number
      break
    fi
    device_node "${s_number%:*}" "${s_number#*:}"
    [ -n "$node" ] || return 0
    set -- $("$losetup" -n -O BACK-INO,BACK-MAJ:MIN,OFFSET "$node" 2>/dev/null)
    [ "$#" = 3 ] && is_number "$1" && is_device_number "$2" && is_number "$3" || return 0
    s_inode=$1
    s_back=$2
    s_position=$((s_position + $3))
    # Whether the file is a block device shows only through a name of it: the path the loop
    # device was given, when it still names that file.
    read_file "$s_disk/loop/backing_file" && [ -n "$value" ] || return 0
    s_facts=$(stat -L -c '%Hd:%Ld %i %f %t %T' -- "$value" 2>/dev/null) || return 0
    set -- $s_facts
    [ "$#" = 5 ] && [ "$1 $2" = "$s_back $s_inode" ] || return 0
    case $((0x$3 & 0xF000)) in
      24576)
        # A block device: its storage, shifted by the offset.
        s_major=$((0x$4))
        s_minor=$((0x$5))
        continue
        ;;
      32768) ;;
      *) return 0 ;;
    esac
    mounted_type "$s_back"
    class_of "$value"
    if [ "$class" = memory ]; then
      s_object=file:$s_inode@memory:$s_back
      break
    fi
    [ "$class" = block ] && [ -e "/sys/dev/block/$s_back" ] || return 0
    # A file of a block file system: the storage of that file system, in brackets.
    if [ -z "$s_opens" ]; then
      s_closes=" $s_position $((s_position + s_length))"
    else
      s_closes=":$s_position-$((s_position + s_length))]$s_closes"
    fi
    s_opens=${s_opens}file:$s_inode@[
    s_major=${s_back%:*}
    s_minor=${s_back#*:}
    s_length=
    s_position=0
  done
  [ -n "$s_object" ] || return 0
  if [ -z "$s_opens" ]; then
    storage="$s_object $s_position $((s_position + s_length))"
  else
    storage="$s_opens$s_object:$s_position-$((s_position + s_length))]$s_closes"
  fi
}
# uuid_of MAJOR MINOR: sets uuid to the UUID in the superblock of the block device (blkid -p,
# when you may read the device) or else in the udev database; empty when neither tells it.
uuid_of() {
  uuid=
  device_node "$1" "$2"
  if [ -n "$node" ] && [ -r "$node" ]; then
    uuid=$("$blkid" -p -o value -s UUID -- "$node" 2>/dev/null) || uuid=
  fi
  if [ -z "$uuid" ] && [ -r "/run/udev/data/b$1:$2" ]; then
    while IFS= read -r u_line; do
      case $u_line in E:ID_FS_UUID=*)
        uuid=${u_line#E:ID_FS_UUID=}
        break
        ;;
      esac
    done <"/run/udev/data/b$1:$2"
  fi
}
# block_facts SIDE MAJOR MINOR: sets SIDE_uuid and SIDE_storage for the block file system whose
# files have the device number MAJOR:MINOR; both empty when that number names no block device
# (a btrfs gives each subvolume a number of its own). What is learnt of a device number is kept
# for the rest of the run.
block_facts() {
  eval "f_known=\${facts_known_$2_$3-}"
  if [ -z "$f_known" ]; then
    storage=
    uuid=
    if [ -e "/sys/dev/block/$2:$3" ]; then
      storage_of "$2" "$3"
      uuid_of "$2" "$3"
    fi
    eval "facts_known_$2_$3=1 facts_uuid_$2_$3=\$uuid facts_storage_$2_$3=\$storage"
  fi
  eval "$1_uuid=\$facts_uuid_$2_$3 $1_storage=\$facts_storage_$2_$3"
}
# overlap A B: true when the two storage texts name one object and share a byte.
overlap() {
  set -- $1 $2
  [ "$1" = "$4" ] && [ "$2" -lt "$6" ] && [ "$5" -lt "$3" ]
}
# same_file_system MAJ:MIN: sets same to what the file system of the block device MAJ:MIN is
# to the duplicate's (open as 4): "yes" when it is the same one (the same UUID, or storage that
# overlaps), "no" when it is provably another one (storage known on both sides that shares no
# byte, and two known UUIDs that differ), "unknown" otherwise.
same_file_system() {
  same=unknown
  block_facts o "${1%:*}" "${1#*:}"
  block_facts d "$d_major" "$d_minor"
  if [ -n "$o_uuid" ] && [ "$o_uuid" = "$d_uuid" ]; then
    same=yes
  elif [ -n "$o_storage" ] && [ -n "$d_storage" ]; then
    if overlap "$o_storage" "$d_storage"; then
      same=yes
    elif [ -n "$o_uuid" ] && [ -n "$d_uuid" ]; then
      same=no
    fi
  fi
}
# in_system_folder FD MOUNT: sets answer to "system" when a mount of the file system of the
# open file FD shows it below a system folder, "ok" when none does, "unknown" when that cannot
# be told.
in_system_folder() {
  answer=unknown
  [ -n "$2" ] || return 0
  vorn_path=$(readlink "/proc/$$/fd/$1" && echo x) || return 0
  vorn_path=${vorn_path%?x}
  i_lines=$(vorn_mount=$2 vorn_path=$vorn_path LC_ALL=C awk "$mount_awk" </dev/null) || return 0
  i_answer=
  while IFS= read -r i_line; do
    case $i_line in
      system)
        answer=system
        return 0
        ;;
      ok) [ -n "$i_answer" ] || i_answer=ok ;;
      other\ *)
        # Another device of a memory file system is another store; overlays and FUSE or network
        # mounts say nothing of where their files are, which the deletion takes into account.
        [ "$d_class" = block ] || [ "$d_class" = unknown ] || continue
        i_line=${i_line#other }
        same_file_system "${i_line%% *}"
        case $same in
          yes)
            answer=system
            return 0
            ;;
          no) ;;
          *) i_answer=unknown ;;
        esac
        ;;
      *) return 0 ;;
    esac
  done <<LINES
$i_lines
LINES
  [ -z "$i_answer" ] || answer=$i_answer
}
# prove: sets unproven to the reason why the open files 3 (kept) and 4 (the duplicate), which
# are not one inode, cannot be proven two files; empty when they are proven.
prove() {
  unproven=
  if [ "$k_class" = overlay ] || [ "$d_class" = overlay ]; then
    unproven=$reason_overlay
  elif [ "$k_class" = remote ] || [ "$d_class" = remote ]; then
    unproven=$reason_remote
  elif [ "$k_class" = unknown ] || [ "$d_class" = unknown ]; then
    unproven=$reason_unknown_type
  elif [ "$k_dev" = "$d_dev" ] || [ "$k_class" = memory ] || [ "$d_class" = memory ]; then
    :
  elif [ -n "$k_mount" ] && [ "$k_mount" = "$d_mount" ]; then
    : # One mount is one superblock: two device numbers in it are two btrfs subvolumes.
  else
    block_facts k "$k_major" "$k_minor"
    block_facts d "$d_major" "$d_minor"
    if [ "$k_fsid" = "$d_fsid" ]; then
      unproven=$reason_mounted_twice
    elif [ -z "$k_storage" ] || [ -z "$d_storage" ] || [ -z "$k_uuid" ] || [ -z "$d_uuid" ]; then
      unproven=$reason_identity_unknown
    elif overlap "$k_storage" "$d_storage" || [ "$k_uuid" = "$d_uuid" ]; then
      unproven=$reason_mounted_twice
    fi
  fi
}
# check_duplicate KEPT NAME: everything but the deletion of the file NAME in the current folder
# (the duplicate's, entered); sets verdict to "delete" or to the reason for skipping. Opens the
# kept file as 3 and the duplicate as 4, which stay open for the deletion.
check_duplicate() {
  unproven=
  case $2 in
    @MEDIA_PATTERN@) ;;
    *)
      verdict='not a media file name'
      return
      ;;
  esac
  if [ ! -e "./$2" ] && [ ! -L "./$2" ]; then verdict='already gone'; return; fi
  if [ -d "./$2" ] && [ ! -L "./$2" ]; then verdict=$reason_folder; return; fi
  if [ ! -f "./$2" ] || [ -L "./$2" ]; then verdict=$reason_not_plain; return; fi
  if [ -z "$1" ] || [ ! -e "$1" ]; then verdict=$reason_kept_missing; return; fi
  if [ ! -f "$1" ]; then verdict=$reason_kept_not_plain; return; fi
  if ! { command exec 3<"$1"; } 2>/dev/null || ! { command exec 4<"./$2"; } 2>/dev/null; then
    verdict=$reason_unreadable
    return
  fi
  if ! i_facts=$(stat -L -c '%d %i %s %u %Hd %Ld %f' /dev/fd/3 /dev/fd/4 2>/dev/null) ||
    ! f_facts=$(stat -L -f -c '%t %i' /dev/fd/3 /dev/fd/4 2>/dev/null); then
    verdict=$reason_unreadable
    return
  fi
  set -- $i_facts
  k_dev=$1 k_ino=$2 k_size=$3 k_major=$5 k_minor=$6
  d_dev=$8 d_ino=$9 d_size=${10} d_owner=${11} d_major=${12} d_minor=${13}
  # What was opened must be two regular files (S_IFREG), whatever took the names since.
  if [ $((0x$7 & 0xF000)) != 32768 ] || [ $((0x${14} & 0xF000)) != 32768 ]; then
    verdict=$reason_unreadable
    return
  fi
  set -- $f_facts
  k_type=$1 k_fsid=$2 d_type=$3 d_fsid=$4
  class_of "$k_type"
  k_class=$class
  class_of "$d_type"
  d_class=$class
  mount_of 3
  k_mount=$mount
  mount_of 4
  d_mount=$mount
  if [ "$d_owner" != "$me" ]; then verdict='owned by another user'; return; fi
  if [ "$allow_system" = 0 ]; then
    in_system_folder 4 "$d_mount"
    case $answer in
      ok) ;;
      system)
        verdict='in a system folder (see --allow-system-folders)'
        return
        ;;
      *)
        verdict=$reason_place_unknown
        return
        ;;
    esac
  fi
  if [ "$k_dev $k_ino" = "$d_dev $d_ino" ]; then verdict=$reason_same_file; return; fi
  if [ "$k_class" = memory ] && [ "$k_dev" != "$d_dev" ]; then
    verdict=$reason_kept_in_memory
    return
  fi
  prove
  if [ -n "$unproven" ]; then
    if [ "$allow_unproven" = 0 ]; then verdict=$unproven; return; fi
    # Where such a file really lies (a layer, a mount's source, another machine), and whose it
    # is, no mount table tells.
    case $d_class in
      overlay | remote | unknown)
        if [ "$allow_system" = 0 ]; then verdict=$reason_place_unknown; return; fi
        ;;
    esac
  fi
  if [ "$k_size" != "$d_size" ] || ! cmp -s /dev/fd/3 /dev/fd/4; then
    verdict=$reason_content_differs
    return
  fi
  verdict=delete
}
# remove_duplicate KEPT DUPLICATE: one line of the list.
remove_duplicate() {
  lines=$((lines + 1))
  name=${2##*/}
  folder=${2%/*}
  [ -n "$folder" ] || folder=/
  # Everything below is done inside the duplicate's folder, by names relative to it.
  if ! cd -P "$folder" 2>/dev/null; then
    if [ -e "$folder" ]; then skip "$reason_unreadable" "$2"; else skip 'already gone' "$2"; fi
    return
  fi
  aside=./.$name.vorn-killdbl
  if [ -e "$aside" ] || [ -L "$aside" ]; then
    if [ "$dry_run" = 0 ] && [ ! -e "./$name" ] && [ ! -L "./$name" ] &&
      mv -n -- "$aside" "./$name" && [ ! -e "$aside" ]; then
      printf 'renamed back after an interrupted run: %s\n' "$2"
    else
      skip "left by an interrupted run: ${2%/*}/${aside#./}" "$2"
      return
    fi
  fi
  check_duplicate "$1" "$name"
  if [ "$verdict" != delete ]; then
    exec 3<&- 4<&-
    skip "$verdict" "$2"
    return
  fi
  how=
  [ -z "$unproven" ] || how=" on the rename check alone ($unproven)"
  if [ "$dry_run" = 1 ]; then
    exec 3<&- 4<&-
    deleted=$((deleted + 1))
    printf 'would delete%s: %s\n' "$how" "$2"
    return
  fi
  moving_from=./$name
  moving_to=$aside
  moving_path=$2
  if ! mv -n -- "./$name" "$aside" 2>/dev/null || [ -e "./$name" ] || [ -L "./$name" ]; then
    # Not renamed, or something took the temporary name first: it is not ours to touch.
    moving_to=
    exec 3<&- 4<&-
    skip 'could not rename it aside' "$2"
    return
  fi
  # The renamed file must be the very file proven, and the kept file (held open all along) still
  # the file proven under its name, with the content compared.
  if [ "$(stat -c '%d %i' -- "$aside" 2>/dev/null)" = "$d_dev $d_ino" ] && [ -f "$1" ] &&
    [ "$(stat -L -c '%d %i' -- "$1" 2>/dev/null)" = "$k_dev $k_ino" ] &&
    cmp -s -- "$1" "$aside"; then
    if rm -f -- "$aside" && [ ! -e "$aside" ]; then
      moving_to=
      exec 3<&- 4<&-
      deleted=$((deleted + 1))
      printf 'deleted%s: %s\n' "$how" "$2"
      return
    fi
    reason='could not delete'
  else
    reason='same file under another name'
  fi
  exec 3<&- 4<&-
  if put_back; then skip "$reason" "$2"; else skipped=$((skipped + 1)); fi
}
unresolved() {
  lines=$((lines + 1))
  skip 'no such file when the list was written' "$1"
}
refused() {
  lines=$((lines + 1))
  skip "$1" "$2"
}
)sh";

constexpr std::string_view ScriptTrailer = R"sh(if [ "$dry_run" = 1 ]; then
  verb='would be deleted'
else
  verb=deleted
fi
printf '%d lines: %d %s, %d skipped\n' "$lines" "$deleted" "$verb" "$skipped"
)sh";

void replace(std::string* text, std::string_view placeholder, std::string_view with) {
  const size_t at = text->find(placeholder);
  if (at != std::string::npos) text->replace(at, placeholder.size(), with);
}

// ".wav" as the case pattern "*.[wW][aA][vV]".
std::string casePattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension.substr(1)) {
    const char lower = asciiLower(c);
    const char upper = asciiUpper(c);
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

std::string typeClasses() {
  struct Class {
    FileSystemClass kind;
    const char* word;
  };
  constexpr Class Classes[] = {{FileSystemClass::LocalBlock, "block"},
                               {FileSystemClass::Memory, "memory"},
                               {FileSystemClass::Overlay, "overlay"},
                               {FileSystemClass::NetworkOrFuse, "remote"}};
  std::string text;
  for (const Class& c : Classes) {
    std::string numbers;
    for (const FileSystemType& type : FileSystemTypes) {
      if (type.kind != c.kind) continue;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%x", type.magic);
      numbers += (numbers.empty() ? "" : " | ") + std::string(hex);
    }
    text += "    " + numbers + ") class=" + c.word + " ;;\n";
  }
  text.pop_back();
  return text;
}

std::string reasons() {
  struct Reason {
    const char* variable;
    DuplicateCheck check;
  };
  constexpr Reason Reasons[] = {
      {"reason_folder", DuplicateCheck::DuplicateIsFolder},
      {"reason_not_plain", DuplicateCheck::DuplicateNotPlain},
      {"reason_kept_missing", DuplicateCheck::KeptMissing},
      {"reason_kept_not_plain", DuplicateCheck::KeptNotPlain},
      {"reason_unreadable", DuplicateCheck::Unreadable},
      {"reason_same_file", DuplicateCheck::SameFile},
      {"reason_overlay", DuplicateCheck::Overlay},
      {"reason_remote", DuplicateCheck::NetworkOrFuse},
      {"reason_unknown_type", DuplicateCheck::UnknownType},
      {"reason_mounted_twice", DuplicateCheck::MountedTwice},
      {"reason_identity_unknown", DuplicateCheck::IdentityUnknown},
      {"reason_kept_in_memory", DuplicateCheck::KeptInMemory},
      {"reason_content_differs", DuplicateCheck::ContentDiffers},
  };
  std::string text;
  for (const Reason& r : Reasons) {
    text += std::string(r.variable) + "=" + shellQuote(duplicateCheckText(r.check)) + "\n";
  }
  text.pop_back();
  return text;
}

}  // namespace

std::string killdblScriptHeader() {
  std::string names, pattern;
  for (const std::string_view extension : eachMediaExtension()) {
    names += (names.empty() ? "" : " ") + std::string(extension);
    pattern += (pattern.empty() ? "" : " | ") + casePattern(extension);
  }
  std::string text(ScriptHeader);
  replace(&text, "@MEDIA_NAMES@", names);
  replace(&text, "@MEDIA_PATTERN@", pattern);
  replace(&text, "@TYPE_CLASSES@", typeClasses());
  replace(&text, "@REASONS@", reasons());
  return text;
}

std::string_view killdblScriptTrailer() { return ScriptTrailer; }

std::string killdblScriptLine(std::string_view removed, std::string_view kept) {
  if (const auto reason = unsafeDeletionReason(removed, kept)) {
    return "refused " + shellQuote(*reason) + " " + shellQuote(removed) + "\n";
  }
  std::string removedUnix;
  if (!dosToUnixPath(removed, &removedUnix)) return "unresolved " + shellQuote(removed) + "\n";
  std::string keptUnix;
  if (!dosToUnixPath(kept, &keptUnix)) keptUnix.clear();
  return "remove_duplicate " + shellQuote(keptUnix) + " " + shellQuote(removedUnix) + "\n";
}

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}
