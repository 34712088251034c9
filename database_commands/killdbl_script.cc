// The text of killdbl.sh. The script runs later than it is written, maybe after the mounts
// changed, so it makes every check itself with the tools of every Debian system: stat (-c and -f),
// readlink, awk over /proc/self/mountinfo, the /sys files of block devices, blkid, cmp, mv, rm.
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
#    them mounted elsewhere;
#  - the kept file exists and is a plain file;
#  - the two are two different files, by the identities the system gives while both are open:
#    one device number with two inode numbers on a file system whose inode numbers are real
#    (ext2/3/4, xfs, btrfs, f2fs, jfs, vfat, exfat, ntfs3, hfsplus, nilfs2, tmpfs, ramfs); or
#    a memory file system (tmpfs, ramfs) against any such file system; or two subvolumes in
#    one mount of a btrfs; or two block file systems with other file system ids, other UUIDs,
#    and storage that shares no byte (partitions and loop devices followed to their disks and
#    image files);
#  - both have the same bytes (cmp).
# What is skipped, with its reason: overlays (their merged view keeps showing a file of a lower
# folder after it is gone), FUSE and network file systems (bindfs, sshfs, ntfs-3g, NFS, SMB:
# their identities are made up by a program or another machine), one file system mounted
# twice (one disk image on two loop devices), file system types not listed above, and block
# file systems whose UUID or storage cannot be read.
# Then the duplicate is renamed to ".NAME.vorn-killdbl" in its folder, and deleted only while
# the kept file is still there as the same file with the same content; otherwise it gets its
# name back. If the script is interrupted, the next run renames such a file back first.
#
# Usage: sh killdbl.sh [--dry-run] [--allow-unproven] [--allow-system-folders]
#        sh killdbl.sh --help
#   --dry-run               make every check, print what would be done, change nothing
#   --allow-unproven        also delete duplicates that cannot be proven to be other files than
#                           the kept ones, on the rename check alone; through an overlay, a FUSE
#                           or network mount or one file system mounted twice that check can
#                           pass while the two are one file, and the only copy is then lost
#   --allow-system-folders  also delete duplicates in the system folders listed above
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
                          cannot see through such mounts: the only copy can be lost
  --allow-system-folders  also delete duplicates below /usr, /bin, /sbin, /lib*, /etc, /boot,
                          /efi, /opt, /var, /snap, /proc, /sys, /dev and /run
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
@REASONS@
lines=0
deleted=0
skipped=0
moving_from=
moving_to=
skip() {
  skipped=$((skipped + 1))
  printf 'skipped (%s): %s\n' "$1" "$2"
}
put_back() {
  if [ -n "$moving_to" ] && [ -e "$moving_to" ] && [ ! -e "$moving_from" ] &&
    [ ! -L "$moving_from" ]; then
    if mv -n -- "$moving_to" "$moving_from" && [ ! -e "$moving_to" ]; then
      moving_to=
      return 0
    fi
    printf 'could not rename back: %s is now named %s\n' "$moving_from" "$moving_to"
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
# mount_awk: the awk program over /proc/self/mountinfo that prints whether any mount of the
# file system of an open file shows it below a system folder: "system", "ok" or "unknown".
# vorn_mount is the id of the file's mount, vorn_path its path as the kernel gives it (readlink
# of /proc/PID/fd/N).
mount_awk='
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
}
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
    split(line, f, " ")
    n++
    dev[n] = f[3]; root[n] = unescape(f[4]); point[n] = unescape(f[5])
    if (f[1] == id) me = n
  }
  path = ENVIRON["vorn_path"]
  if (id == "" || me == 0 || substr(path, 1, 1) != "/" || !within(path, point[me])) {
    print "unknown"
    exit
  }
  inside = join(root[me], below(path, point[me]))
  for (i = 1; i <= n; i++) {
    if (dev[i] != dev[me] || !within(inside, root[i])) continue
    if (system_folder(join(point[i], below(inside, root[i])))) { print "system"; exit }
  }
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
# in_system_folder FD MOUNT: sets answer to what mount_awk says of the open file FD.
in_system_folder() {
  answer=unknown
  [ -n "$2" ] || return 0
  vorn_path=$(readlink "/proc/$$/fd/$1" && echo x) || return 0
  vorn_path=${vorn_path%?x}
  answer=$(vorn_mount=$2 vorn_path=$vorn_path LC_ALL=C awk "$mount_awk" </dev/null) ||
    answer=unknown
}
# storage_of MAJOR MINOR: sets storage to where the bytes of the block device lie ("disk
# MAJ:MIN BEGIN END" or "file DEV:INO BEGIN END"), followed through partitions and loop
# devices; empty when that cannot be followed.
storage_of() {
  storage=
  s_major=$1
  s_minor=$2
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
    if [ ! -e "$s_disk/loop" ]; then
      read_file "$s_disk/dev" && [ -n "$value" ] || return 0
      storage="disk $value $s_position $((s_position + s_length))"
      return 0
    fi
    read_file "$s_disk/loop/backing_file" && [ -n "$value" ] || return 0
    s_backing=$value
    read_file "$s_disk/loop/offset" && is_number "$value" || return 0
    s_position=$((s_position + value))
    if [ -f "$s_backing" ]; then
      s_id=$(stat -L -c '%d:%i' -- "$s_backing" 2>/dev/null) || return 0
      storage="file $s_id $s_position $((s_position + s_length))"
      return 0
    fi
    [ -b "$s_backing" ] || return 0
    s_rdev=$(stat -L -c '%t %T' -- "$s_backing" 2>/dev/null) || return 0
    set -- $s_rdev
    s_major=$((0x$1))
    s_minor=$((0x$2))
  done
}
# uuid_of MAJOR MINOR: sets uuid to the UUID in the superblock of the block device (blkid -p,
# when you may read the device) or else in the udev database; empty when neither tells it.
uuid_of() {
  uuid=
  u_name=
  if [ -r "/sys/dev/block/$1:$2/uevent" ]; then
    while IFS= read -r u_line; do
      case $u_line in DEVNAME=*) u_name=${u_line#DEVNAME=} ;; esac
    done <"/sys/dev/block/$1:$2/uevent"
  fi
  case $u_name in
    '' | *..*) ;;
    *)
      if [ -b "/dev/$u_name" ] && [ -r "/dev/$u_name" ] &&
        [ "$(stat -L -c '%t:%T' -- "/dev/$u_name" 2>/dev/null)" = "$(printf '%x:%x' "$1" "$2")" ]; then
        uuid=$("$blkid" -p -o value -s UUID -- "/dev/$u_name" 2>/dev/null) || uuid=
      fi
      ;;
  esac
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
# block_facts SIDE DEV MAJOR MINOR: sets SIDE_uuid and SIDE_storage for the block file system
# whose files have the device number DEV (MAJOR:MINOR); both empty when that number names no
# block device (a btrfs gives each subvolume a number of its own). What is learnt of a device
# number is kept for the rest of the run.
block_facts() {
  eval "f_known=\${facts_known_$2-}"
  if [ -z "$f_known" ]; then
    storage=
    uuid=
    if [ -e "/sys/dev/block/$3:$4" ]; then
      storage_of "$3" "$4"
      uuid_of "$3" "$4"
    fi
    eval "facts_known_$2=1 facts_uuid_$2=\$uuid facts_storage_$2=\$storage"
  fi
  eval "$1_uuid=\$facts_uuid_$2 $1_storage=\$facts_storage_$2"
}
# overlap A B: true when the two storage texts name one disk or file and share a byte.
overlap() {
  set -- $1 $2
  [ "$1 $2" = "$5 $6" ] && [ "$3" -lt "$8" ] && [ "$7" -lt "$4" ]
}
# prove: sets unproven to the reason why the open files 3 (kept) and 4 (the duplicate), which
# are not one inode, cannot be proven two files; empty when they are proven.
prove() {
  unproven=
  class_of "$k_type"
  k_class=$class
  class_of "$d_type"
  d_class=$class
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
    block_facts k "$k_dev" "$k_major" "$k_minor"
    block_facts d "$d_dev" "$d_major" "$d_minor"
    if [ "$k_fsid" = "$d_fsid" ]; then
      unproven=$reason_mounted_twice
    elif [ -z "$k_storage" ] || [ -z "$d_storage" ] || [ -z "$k_uuid" ] || [ -z "$d_uuid" ]; then
      unproven=$reason_identity_unknown
    elif overlap "$k_storage" "$d_storage" || [ "$k_uuid" = "$d_uuid" ]; then
      unproven=$reason_mounted_twice
    fi
  fi
}
# check_duplicate KEPT DUPLICATE: everything but the deletion; sets verdict to "delete" or to
# the reason for skipping. Opens the kept file as 3 and the duplicate as 4.
check_duplicate() {
  unproven=
  case ${2##*/} in
    @MEDIA_PATTERN@) ;;
    *)
      verdict='not a media file name'
      return
      ;;
  esac
  if [ ! -e "$2" ] && [ ! -L "$2" ]; then verdict='already gone'; return; fi
  if [ -d "$2" ] && [ ! -L "$2" ]; then verdict=$reason_folder; return; fi
  if [ ! -f "$2" ] || [ -L "$2" ]; then verdict=$reason_not_plain; return; fi
  if [ -z "$1" ] || [ ! -e "$1" ]; then verdict=$reason_kept_missing; return; fi
  if [ ! -f "$1" ]; then verdict=$reason_kept_not_plain; return; fi
  if ! { command exec 3<"$1"; } 2>/dev/null || ! { command exec 4<"$2"; } 2>/dev/null; then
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
        verdict='cannot tell whether it is in a system folder'
        return
        ;;
    esac
  fi
  if [ "$k_dev $k_ino" = "$d_dev $d_ino" ]; then verdict=$reason_same_file; return; fi
  prove
  if [ -n "$unproven" ] && [ "$allow_unproven" = 0 ]; then verdict=$unproven; return; fi
  if [ "$k_size" != "$d_size" ] || ! cmp -s /dev/fd/3 /dev/fd/4; then
    verdict=$reason_content_differs
    return
  fi
  verdict=delete
}
remove_duplicate() {
  lines=$((lines + 1))
  aside="${2%/*}/.${2##*/}.vorn-killdbl"
  if [ -e "$aside" ] || [ -L "$aside" ]; then
    if [ "$dry_run" = 0 ] && [ ! -e "$2" ] && [ ! -L "$2" ] && mv -n -- "$aside" "$2" &&
      [ ! -e "$aside" ]; then
      printf 'renamed back after an interrupted run: %s\n' "$2"
    else
      skip "left by an interrupted run: $aside" "$2"
      return
    fi
  fi
  check_duplicate "$1" "$2"
  exec 3<&- 4<&-
  if [ "$verdict" != delete ]; then skip "$verdict" "$2"; return; fi
  how=
  [ -z "$unproven" ] || how=" on the rename check alone ($unproven)"
  if [ "$dry_run" = 1 ]; then
    deleted=$((deleted + 1))
    printf 'would delete%s: %s\n' "$how" "$2"
    return
  fi
  moving_from=$2
  moving_to=$aside
  if ! mv -n -- "$2" "$aside" 2>/dev/null || [ -e "$2" ] || [ -L "$2" ]; then
    # Not renamed, or something took the temporary name first: it is not ours to touch.
    moving_to=
    skip 'could not rename it aside' "$2"
    return
  fi
  # The kept file must still be the file proven, with the content compared, and the renamed
  # file the duplicate.
  if [ -f "$1" ] && [ "$(stat -L -c '%d %i' -- "$1" "$aside" 2>/dev/null)" = "$k_dev $k_ino
$d_dev $d_ino" ] && cmp -s -- "$1" "$aside"; then
    if rm -f -- "$aside" && [ ! -e "$aside" ]; then
      moving_to=
      deleted=$((deleted + 1))
      printf 'deleted%s: %s\n' "$how" "$2"
      return
    fi
    reason='could not delete'
  else
    reason='same file under another name'
  fi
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
