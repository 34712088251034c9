#include "platform/dos/drive_map.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "platform/dos/installation.h"
#include "platform/testing/bind_mount_testing.h"
#include "platform/testing/installation_testing.h"
#include "platform/testing/unusual_files_testing.h"

namespace {

// A desktop machine: root and /home on two partitions, the EFI partition, a USB stick, a DVD, an
// NFS share, a bind mount of an area of the home partition, a file bind-mounted into place, a
// stick mounted twice, a mount hidden by a later one, and the usual pseudo file systems.
const char* const SampleMountInfo =
    "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "23 28 0:22 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw\n"
    "24 28 0:5 / /dev rw,nosuid,relatime shared:8 - devtmpfs udev rw,size=8g\n"
    "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "29 28 0:26 / /run rw,nosuid,nodev shared:5 - tmpfs tmpfs rw,mode=755\n"
    "30 28 259:1 / /boot/efi rw,relatime shared:30 - vfat /dev/nvme0n1p1 rw,fmask=0077\n"
    "31 28 259:3 / /home rw,relatime shared:31 - ext4 /dev/nvme0n1p3 rw\n"
    "32 23 0:27 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n"
    "40 29 8:17 / /media/anna/USB\\040STICK rw,nosuid,nodev shared:40 - vfat /dev/sdb1 rw\n"
    "41 29 11:0 / /media/anna/DVD ro,nosuid,nodev shared:41 - iso9660 /dev/sr0 ro\n"
    "42 28 0:50 / /mnt/share rw,relatime shared:42 - nfs4 server:/export rw\n"
    "43 28 259:3 /anna/music /srv/music rw,relatime shared:31 - ext4 /dev/nvme0n1p3 rw\n"
    "44 28 259:2 /var/lib/hosts /etc/hosts rw,relatime - ext4 /dev/nvme0n1p2 rw\n"
    "45 28 8:17 / /mnt/stick-again rw,relatime - vfat /dev/sdb1 rw\n"
    "46 28 8:33 / /mnt/old rw,relatime - ext4 /dev/sdc1 rw\n"
    "47 28 8:49 / /mnt/old rw,relatime - ext4 /dev/sdd1 rw\n"
    "48 28 7:0 / /snap/core/1 ro,nodev,relatime - squashfs /dev/loop0 ro\n"
    "49 28 0:60 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
    "50 28 0:61 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";

// Index 8 is the ninth line of the sample, the USB stick. Its mount point is the one with an octal
// escape, so the check on mountPoint shows that \040 came back as a blank. Index 11 is the bind
// mount, whose root is a folder inside the file system rather than "/".
TEST(MountTable, ParsesFields) {
  std::vector<MountEntry> mounts = parseMountInfo(SampleMountInfo);
  ASSERT_EQ(19u, mounts.size());
  const MountEntry& usb = mounts[8];
  EXPECT_EQ(40, usb.mountId);
  EXPECT_EQ(29, usb.parentId);
  EXPECT_EQ(8u, usb.major);
  EXPECT_EQ(17u, usb.minor);
  EXPECT_EQ("/media/anna/USB STICK", usb.mountPoint);
  EXPECT_EQ("vfat", usb.fsType);
  EXPECT_EQ("/dev/sdb1", usb.source);
  EXPECT_EQ("/anna/music", mounts[11].root);
  // Broken lines are skipped, not misread.
  EXPECT_TRUE(parseMountInfo("garbage\n1 2 3\n\n").empty());
}

// Follows the sample table through the letters. D: and E: come from the default map file, so the
// mount at / gets no second letter. /srv/music and /mnt/stick-again show areas that /home and the
// first stick mount already reach. Of the two mounts on /mnt/old the later one covers the earlier,
// which leaves a single K:. /home still gets G: although D: lies inside it, because only the same
// folder counts as a repeat.
TEST(MountTable, DefaultLettersFromSampleTable) {
  DriveMapFile file = parseDriveMapFile(defaultDriveMapFile("/home/anna"), "/home/anna");
  // Stands in for the file system: /etc/hosts is the one mount point in the sample that is a file.
  auto isDirectory = [](const std::string& path) { return path != "/etc/hosts"; };
  std::vector<DriveAssignment> drives =
      assignDrives(file, parseMountInfo(SampleMountInfo), isDirectory);
  // The letter is kept readable here and turned into a drive number by subtracting 'A', so 'D' is
  // compared as 3 and 'K' as 10.
  struct Want {
    char letter;
    const char* folder;
    int type;
  };
  const Want want[] = {
      {'D', "/home/anna", DRIVE_FIXED},
      {'E', "/", DRIVE_FIXED},
      {'F', "/boot/efi", DRIVE_FIXED},
      {'G', "/home", DRIVE_FIXED},
      {'H', "/media/anna/USB STICK", DRIVE_REMOVABLE},
      {'I', "/media/anna/DVD", DRIVE_CDROM},
      {'J', "/mnt/share", DRIVE_REMOTE},
      {'K', "/mnt/old", DRIVE_FIXED},
  };
  // Has to stop the test on a mismatch, since the loop below uses one index for both arrays.
  ASSERT_EQ(std::size(want), drives.size());
  for (size_t i = 0; i < drives.size(); ++i) {
    SCOPED_TRACE(want[i].folder);
    EXPECT_EQ(want[i].letter - 'A', drives[i].drive);
    EXPECT_EQ(want[i].folder, drives[i].folder);
    EXPECT_EQ(want[i].type, drives[i].type);
  }
  // The device goes with an automatic letter, so that a removable disk can be told.
  EXPECT_EQ(8u, drives[4].major);
  // Index 4 is H:, the stick on 8:17. A listed letter carries 0:0 instead, and loadDriveMap's
  // removable check answers false for major 0 without looking at the system.
  EXPECT_EQ(17u, drives[4].minor);
  EXPECT_EQ(0u, drives[0].major) << "a listed letter has no device of its own";
}

// The mounted file systems (the root file system aside, which only a listed letter shows) take
// the free letters from D: on, in the order of the mount table, going round the letters the map
// file names (a folder or "none").
TEST(MountTable, AutomaticLettersStartAtTheFirstFreeLetter) {
  auto isDirectory = [](const std::string& path) { return path != "/etc/hosts"; };
  struct Case {
    const char* name;
    const char* mapFile;
    std::string letters;  // Letter and folder of each drive, "D=/;E=/boot/efi;".
  };
  const Case cases[] = {
      {"no letter listed", "[Drives]\n",
       "D=/boot/efi;E=/home;F=/media/anna/USB STICK;G=/media/anna/DVD;H=/mnt/share;I=/mnt/old;"},
      {"D: and E: free below a listed F:", "[Drives]\nF=/data\n",
       "D=/boot/efi;E=/home;F=/data;G=/media/anna/USB STICK;H=/media/anna/DVD;I=/mnt/share;"
       "J=/mnt/old;"},
      {"D: kept free by none", "[Drives]\nD=none\n",
       "E=/boot/efi;F=/home;G=/media/anna/USB STICK;H=/media/anna/DVD;I=/mnt/share;J=/mnt/old;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DriveMapFile file = parseDriveMapFile(c.mapFile, "/home/anna");
    ASSERT_TRUE(file.understood);
    std::string letters;
    for (const DriveAssignment& d :
         assignDrives(file, parseMountInfo(SampleMountInfo), isDirectory))
      letters += std::string(1, static_cast<char>('A' + d.drive)) + "=" + d.folder + ";";
    EXPECT_EQ(c.letters, letters);
  }
}

// D: and E: are listed by the default map file, which leaves the 21 letters F: to Z: for 40
// mounts. The first 21 mounts fill them, 23 letters in all, and the other 19 get none.
TEST(MountTable, LettersRunOutAtZ) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    // For i = 0 this gives "100 28 8:0 / /mnt/d0 rw - ext4 /dev/sdx0 rw". Each line has its own
    // minor number and mount point, so no mount is left out as a repeat or as covered, and running
    // out of letters is the only limit. The lines also have no optional field such as "shared:1"
    // before the hyphen, which the format allows.
    text += std::to_string(100 + i) + " 28 8:" + std::to_string(i) + " / /mnt/d" +
            std::to_string(i) + " rw - ext4 /dev/sdx" + std::to_string(i) + " rw\n";
  }
  DriveMapFile file = parseDriveMapFile(defaultDriveMapFile("/home/anna"), "/home/anna");
  auto drives = assignDrives(file, parseMountInfo(text), [](const std::string&) { return true; });
  ASSERT_EQ(23u, drives.size());  // D: to Z:.
  EXPECT_EQ(25, drives.back().drive);
  std::set<int> letters;
  for (const auto& d : drives) letters.insert(d.drive);
  EXPECT_EQ(23u, letters.size());
}

// Each case compares two folders by their path inside the file system, which is the mount's root
// joined with what follows its mount point. On mount 43, with root /anna/music at /srv/music, the
// path /srv/music/jazz becomes /anna/music/jazz. On mount 31, with root / at /home,
// /home/anna/music/jazz becomes the same, so the two match.
TEST(MountTable, SameFolderThroughOtherMounts) {
  // The sample table and further mounts that show one file system more than once: the NFS share
  // again on its own device and an area of it, a share of another server, the share under another
  // type, two tmpfs and two encfs mounts (sources that name no place), two sshfs mounts of one
  // remote folder, a bindfs mirror of the home folder and an area of the root file system.
  const std::string text = std::string(SampleMountInfo) +
                           "60 28 0:70 / /mnt/share2 rw - nfs4 server:/export rw\n"
                           "61 28 0:71 /sub /mnt/sub rw - nfs4 server:/export rw\n"
                           "62 28 0:72 / /mnt/other rw - nfs4 server2:/export rw\n"
                           "63 28 0:73 / /mnt/share3 rw - nfs server:/export rw\n"
                           "64 28 0:74 / /dev/shm rw - tmpfs tmpfs rw\n"
                           "65 28 0:75 / /mnt/secret1 rw - fuse.encfs encfs rw\n"
                           "66 28 0:76 / /mnt/secret2 rw - fuse.encfs encfs rw\n"
                           "67 28 0:77 / /mnt/remote1 rw - fuse.sshfs anna@host:/music rw\n"
                           "68 28 0:78 / /mnt/remote2 rw - fuse.sshfs anna@host:/music rw\n"
                           "69 28 0:79 / /mnt/mirror rw - fuse.bindfs /home/anna rw\n"
                           "70 28 259:2 /var/lib /mnt/varlib rw - ext4 /dev/nvme0n1p2 rw\n";
  const std::vector<MountEntry> mounts = parseMountInfo(text);
  // The number in a and b is the mount id, the first field of a mount line, and not the line's
  // position in the table.
  struct Case {
    const char* name;
    MountedFolder a;
    MountedFolder b;
    bool same;
  };
  const Case cases[] = {
      {"one mount, one folder", {31, "/home/anna"}, {31, "/home/anna"}, true},
      {"one mount, two folders", {31, "/home/anna"}, {31, "/home/bert"}, false},
      {"a bind mount of an area at its mount point",
       {31, "/home/anna/music"},
       {43, "/srv/music"},
       true},
      {"a bind mount of an area below its mount point",
       {31, "/home/anna/music/jazz"},
       {43, "/srv/music/jazz"},
       true},
      {"a bind mount of an area, another folder", {31, "/home/anna"}, {43, "/srv/music"}, false},
      {"a path that only begins like a mount point",
       {31, "/home/anna/musicbox"},
       {43, "/srv/musicbox"},
       false},
      {"an area of the file system mounted at /", {28, "/var/lib/x"}, {70, "/mnt/varlib/x"}, true},
      {"one share on two devices", {42, "/mnt/share/a"}, {60, "/mnt/share2/a"}, true},
      {"an area of a share", {42, "/mnt/share/sub/b"}, {61, "/mnt/sub/b"}, true},
      {"an area of a share, another folder", {42, "/mnt/share/b"}, {61, "/mnt/sub/b"}, false},
      {"the shares of two servers", {42, "/mnt/share"}, {62, "/mnt/other"}, false},
      {"one source under two types", {42, "/mnt/share"}, {63, "/mnt/share3"}, false},
      {"two tmpfs", {29, "/run"}, {64, "/dev/shm"}, false},
      {"two encfs mounts", {65, "/mnt/secret1"}, {66, "/mnt/secret2"}, false},
      {"two sshfs mounts of one remote folder",
       {67, "/mnt/remote1/x"},
       {68, "/mnt/remote2/x"},
       true},
      // The mirror shows the home folder's files, but nothing in the table ties the two together.
      {"a FUSE mirror of a local folder cannot be told",
       {69, "/mnt/mirror"},
       {31, "/home/anna"},
       false},
      {"a mount id not in the table", {31, "/home/anna"}, {999, "/home/anna"}, false},
      {"a path outside its mount", {43, "/home/anna/music"}, {31, "/home/anna/music"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.same, showSameFolder(mounts, c.a, c.b));
    // The answer must not depend on the order of the arguments, because which of two letters is
    // already in the map depends only on which was assigned first.
    EXPECT_EQ(c.same, showSameFolder(mounts, c.b, c.a)) << "the other way round";
  }
}

// The letters of the mounted file systems as the rule says them, pair by pair: a mount is
// covered by any later mount on its mount point, and a visible real mount is passed over when
// another visible real mount of its device shows an area that holds its own (the earlier of two
// mounts of one area keeps it). The reference for the indexed assignment.
std::vector<DriveAssignment> assignDrivesPairByPair(
    const DriveMapFile& file, const std::vector<MountEntry>& mounts,
    const std::function<bool(const std::string&)>& isDirectory) {
  DriveMapFile lettersOnly = file;
  lettersOnly.mountedFileSystems = false;
  std::vector<DriveAssignment> out = assignDrives(lettersOnly, mounts, isDirectory);
  if (!file.mountedFileSystems) return out;
  std::array<bool, 26> taken{};
  taken[0] = taken[1] = taken[2] = true;
  for (const DriveMapFile::Letter& l : file.letters) taken[l.drive] = true;
  auto within = [](const std::string& inner, const std::string& outer) {
    return outer == "/" || inner == outer || inner.rfind(outer + "/", 0) == 0;
  };
  std::vector<size_t> visible;
  for (size_t i = 0; i < mounts.size(); ++i) {
    bool covered = false;
    for (size_t j = i + 1; j < mounts.size(); ++j)
      covered = covered || mounts[j].mountPoint == mounts[i].mountPoint;
    if (!covered) visible.push_back(i);
  }
  int next = 3;
  for (size_t v = 0; v < visible.size(); ++v) {
    const MountEntry& m = mounts[visible[v]];
    if (!isRealFileSystem(m) || m.mountPoint == "/") continue;
    bool skip = std::any_of(out.begin(), out.end(),
                            [&](const DriveAssignment& a) { return a.folder == m.mountPoint; });
    for (size_t w = 0; w < visible.size(); ++w) {
      const MountEntry& o = mounts[visible[w]];
      if (w == v || !isRealFileSystem(o) || o.major != m.major || o.minor != m.minor) continue;
      if (within(m.root, o.root) && (o.root != m.root || w < v)) skip = true;
    }
    if (skip || !isDirectory(m.mountPoint)) continue;
    while (next <= 25 && taken[next]) ++next;
    if (next > 25) break;
    taken[next] = true;
    out.push_back({next, m.mountPoint, driveTypeOfMount(m), m.major, m.minor});
  }
  std::sort(out.begin(), out.end(),
            [](const DriveAssignment& a, const DriveAssignment& b) { return a.drive < b.drive; });
  return out;
}

void expectSameAssignments(const std::vector<DriveAssignment>& want,
                           const std::vector<DriveAssignment>& got) {
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].folder);
    EXPECT_EQ(want[i].drive, got[i].drive);
    EXPECT_EQ(want[i].folder, got[i].folder);
    EXPECT_EQ(want[i].type, got[i].type);
    EXPECT_EQ(want[i].major, got[i].major);
    EXPECT_EQ(want[i].minor, got[i].minor);
  }
}

// A host that runs containers, `lines` lines long: its own file systems, then for each container
// an overlay root, a tmpfs for its shared memory, its network namespace, a volume (an area of the
// root file system) bound into the kubelet's folder of its pod and a folder of that volume bound
// once more (both reached through / already), every fifth pod a network share of its own, and
// every tenth pod's volume folder mounted over by a later mount.
std::string containerHostMountInfo(int lines) {
  std::vector<std::string> rows = {
      "1 0:21 / /proc rw - proc proc rw", "1 0:22 / /sys rw - sysfs sysfs rw",
      "1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw", "28 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw"};
  for (int pod = 0; static_cast<int>(rows.size()) < lines; ++pod) {
    const std::string p = std::to_string(pod);
    const std::string volume = "/var/lib/docker/volumes/v" + p + "/_data";
    const std::string podFolder = "/var/lib/kubelet/pods/p" + p + "/volumes";
    rows.push_back("28 0:" + std::to_string(100 + pod) + " / /var/lib/docker/overlay2/" + p +
                   "/merged rw - overlay overlay rw");
    rows.push_back("28 0:" + std::to_string(20000 + pod) + " / /var/lib/docker/containers/" + p +
                   "/mounts/shm rw - tmpfs shm rw");
    rows.push_back("29 0:4 net:[" + std::to_string(4026532000LL + pod) + "] /run/docker/netns/" +
                   p + " rw - nsfs nsfs rw");
    rows.push_back("28 259:2 " + volume + " " + podFolder + "/data rw - ext4 /dev/nvme0n1p2 rw");
    rows.push_back("28 259:2 " + volume + "/config " + podFolder +
                   "/config rw - ext4 /dev/nvme0n1p2 rw");
    if (pod % 10 == 0)
      rows.push_back("28 0:" + std::to_string(30000 + pod) + " / " + podFolder +
                     "/data rw - tmpfs tmpfs rw");
    if (pod % 5 == 0)
      rows.push_back("28 0:" + std::to_string(40000 + pod) + " / " + podFolder +
                     "/share rw - nfs4 nfs.example:/exports/p" + p + " rw");
  }
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) text += std::to_string(100 + i) + " " + rows[i] + "\n";
  return text;
}

// On a table of thousands of mounts the letters come after work that grows like n log n of the
// table, not with its square: the mounts are compared a bounded number of times each.
TEST(MountTable, ALongTableIsIndexedNotComparedPairByPair) {
  const std::vector<MountEntry> mounts = parseMountInfo(containerHostMountInfo(5000));
  ASSERT_GE(mounts.size(), 5000u);
  const DriveMapFile file = parseDriveMapFile(defaultDriveMapFile("/home/anna"), "/home/anna");
  auto isDirectory = [](const std::string&) { return true; };
  const uint64_t before = mountComparisonsForTesting();
  const std::vector<DriveAssignment> drives = assignDrives(file, mounts, isDirectory);
  const uint64_t comparisons = mountComparisonsForTesting() - before;
  const double n = static_cast<double>(mounts.size());
  EXPECT_LE(comparisons, 16 * n * std::log2(n))
      << comparisons << " comparisons of " << n << " mounts";
  ASSERT_EQ(23u, drives.size());
  EXPECT_EQ("/home", drives[2].folder);
  EXPECT_EQ("/var/lib/kubelet/pods/p0/volumes/share", drives[3].folder);
  EXPECT_EQ(DRIVE_REMOTE, drives[3].type);
  expectSameAssignments(assignDrivesPairByPair(file, mounts, isDirectory), drives);
}

// Random small tables with repeated mount points, shared devices, nested roots and names that
// sort between a folder and its subfolders ("/a b", "/a-b" next to "/a/b"): the same letters as
// the pair-by-pair rule.
TEST(MountTable, IndexedAssignmentAgreesWithThePairByPairRule) {
  const char* const paths[] = {"/",     "/a", "/a b", "/a-b", "/a/b", "/a/b/c",
                               "/a/bc", "/b", "/b/a", "/a.b", "/ab",  "/a/b c"};
  const char* const devices[] = {"8:1", "8:2", "0:30", "0:31"};
  const char* const types[] = {"ext4 /dev/sda1", "nfs4 server:/x", "tmpfs tmpfs", "overlay overlay",
                               "fuse.sshfs a@b:/c"};
  std::mt19937 random(11);
  auto pick = [&](auto& table) { return table[random() % std::size(table)]; };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      text += std::to_string(10 + i) + " 1 " + pick(devices) + " " + pick(paths) + " " +
              pick(paths) + " rw - " + pick(types) + " rw\n";
    }
    const std::vector<MountEntry> mounts = parseMountInfo(text);
    std::string lettersText = "[Drives]\n";
    if (random() % 2) lettersText += std::string("D=") + pick(paths) + "\n";
    if (random() % 4 == 0) lettersText += "E=none\n";
    if (random() % 8 == 0) lettersText += "[Options]\nMountedFileSystems=off\n";
    const DriveMapFile file = parseDriveMapFile(lettersText, "/home/anna");
    std::set<std::string> notFolders;
    for (const char* p : paths)
      if (random() % 6 == 0) notFolders.insert(p);
    auto isDirectory = [&](const std::string& path) { return notFolders.count(path) == 0; };
    SCOPED_TRACE(lettersText + text);
    expectSameAssignments(assignDrivesPairByPair(file, mounts, isDirectory),
                          assignDrives(file, mounts, isDirectory));
    if (testing::Test::HasFailure()) break;
  }
}

// One line for each rule of the map file. C= and A= are ignored, a small letter and blanks around
// name and value are accepted, and a relative folder drops its line. The second H= replaces the
// first. In "/with,comma" the part before the comma is no drive type, so the whole value stays the
// folder. A line end of CR LF after [Drives] still makes it a section line.
TEST(DriveMapFile, ReadsLettersTypesAndOptions) {
  const char* text =
      "; comment\n"
      "[Drives]\r\n"
      "C=/elsewhere\n"
      "A=/floppy\n"
      "d = ~/Music \n"
      "E=none\n"
      "F=cdrom,/srv/disc\n"
      "G=relative/path\n"
      "H=/first\n"
      "H=/second\n"
      "I=/with,comma\n"
      "[Options]\n"
      "MountedFileSystems=off\n";
  DriveMapFile file = parseDriveMapFile(text, "/home/anna");
  EXPECT_FALSE(file.mountedFileSystems);
  struct Want {
    char letter;
    const char* folder;
    int type;
  };
  // Type 0 means that no type was given and the mount table is to decide. E: stays in the list
  // with an empty folder, which is how "none" keeps the letter taken.
  const Want want[] = {{'D', "/home/anna/Music", 0},
                       {'E', "", 0},
                       {'F', "/srv/disc", DRIVE_CDROM},
                       {'H', "/second", 0},
                       {'I', "/with,comma", 0}};
  ASSERT_EQ(std::size(want), file.letters.size());
  for (size_t i = 0; i < file.letters.size(); ++i) {
    SCOPED_TRACE(want[i].letter);
    EXPECT_EQ(want[i].letter - 'A', file.letters[i].drive);
    EXPECT_EQ(want[i].folder, file.letters[i].folder);
    EXPECT_EQ(want[i].type, file.letters[i].type);
  }
  // "none" keeps E: from the mounted file systems as well.
  auto drives =
      assignDrives(file, parseMountInfo(SampleMountInfo), [](const std::string&) { return true; });
  for (const auto& d : drives) EXPECT_NE(4, d.drive);
}

// The fixed seed makes each run produce the same texts, so a failure can be repeated.
TEST(MountTable, RandomTextNeverBreaksTheParsers) {
  std::mt19937 random(7);
  const std::string alphabet = " -:\\/0123456789[]=,~\nabcdefnone";
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    for (int n = static_cast<int>(random() % 200); n > 0; --n) {
      // About one character in four is an arbitrary byte, NUL included. The rest come from the
      // characters that mean something to the two parsers, so that the texts get past their first
      // checks more often.
      text.push_back(random() % 4 == 0 ? static_cast<char>(random())
                                       : alphabet[random() % alphabet.size()]);
    }
    std::vector<MountEntry> mounts = parseMountInfo(text);
    // The section line in front puts the random lines inside [Drives], where they can be taken for
    // letters.
    DriveMapFile file = parseDriveMapFile("[Drives]\n" + text, "/home/anna");
    // Only D: (3) to Z: (25) may come out, whatever the text says. loadDriveMap uses the number as
    // an index into its table of 26 and has already put C: at 2.
    for (const auto& l : file.letters) ASSERT_TRUE(l.drive >= 3 && l.drive <= 25);
    auto drives = assignDrives(file, mounts, [](const std::string&) { return true; });
    std::set<int> letters;
    // insert reports false for a number already in the set, so this fails as soon as one letter is
    // given out twice.
    for (const auto& d : drives) ASSERT_TRUE(letters.insert(d.drive).second);
  }
}

// A file given by its Unix path is named below the drive that holds it most closely.
TEST(DriveMap, UnixPathsToDosPaths) {
  std::vector<std::string> roots(26);
  roots[2] = "/home/anna/.local/share/vorn/drive_c";
  roots[3] = "/home/anna";
  roots[4] = "/";
  roots[5] = "/media/anna/USB STICK";
  roots[6] = "/srv/music";
  std::vector<std::string> noRoot(26);
  noRoot[3] = "/home/anna";
  struct Case {
    const char* name;
    const std::vector<std::string>* roots;
    const char* folder;
    const char* leaf;
    std::optional<std::string> want;
  };
  const std::string deep = "/home/anna/" + std::string(255, 'd');
  const Case cases[] = {
      {"in a drive's root", &roots, "/home/anna", "Music.vdb", "D:\\Music.vdb"},
      {"the closest root wins", &roots, "/home/anna/.local/share/vorn/drive_c/VORN", "A.VDB",
       "C:\\VORN\\A.VDB"},
      {"the root file system", &roots, "/tmp", "x.vdb", "E:\\tmp\\x.vdb"},
      {"in the root itself", &roots, "/", "x.vdb", "E:\\x.vdb"},
      {"a root's name is no prefix of another folder's", &roots, "/srv/musicals", "m.vdb",
       "E:\\srv\\musicals\\m.vdb"},
      {"blanks stay", &roots, "/media/anna/USB STICK/sub dir", "a b.vdb", "F:\\sub dir\\a b.vdb"},
      {"names Windows-1252 lacks are escaped", &roots, "/home/anna/\xe9\x9f\xb3",
       "\xf0\x9f\x8e\xb5.vdb",
       "D:\\\x8D"
       "97F3\\\x8F"
       "01F3B5.vdb"},
      {"a backslash in a name is escaped", &roots, "/home/anna", "a\\b.vdb",
       "D:\\a\x81"
       "5Cb.vdb"},
      {"outside every drive", &noRoot, "/tmp", "x.vdb", std::nullopt},
      {"next to a root, not in it", &noRoot, "/home/annabel", "x.vdb", std::nullopt},
      {"too long for DOS", &roots, deep.c_str(), "x.vdb", std::nullopt},
      {"no name", &roots, "/home/anna", "", std::nullopt},
      {"a dot name", &roots, "/home/anna", "..", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, dosPathBelowRoots(*c.roots, c.folder, c.leaf));
  }
}

TEST(DriveMap, TestLettersAndTheFixedOnes) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  // Compared with "at most" because the header allows both 0 and 1 for a letter that is not
  // mapped.
  EXPECT_LE(getDriveType(0), DRIVE_NO_ROOT_DIR);
  EXPECT_LE(getDriveType(1), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(DRIVE_FIXED, getDriveType(2));
  EXPECT_EQ(installation.prefix() + "/drive_c", driveRoot(2).value_or(""));
  EXPECT_EQ(installation.home(), driveRoot(3).value_or(""));
  EXPECT_EQ("/", driveRoot(4).value_or(""));

  std::string folder = installation.mapTemporaryDrive(20);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(DRIVE_FIXED, getDriveType(20));
  EXPECT_EQ(folder, driveRoot(20).value_or(""));
  // Puts the folder of drive 20 on a second letter. This works because mapDriveForTesting does not
  // look for duplicates, which only loadDriveMap does.
  ASSERT_TRUE(mapDriveForTesting(21, folder, DRIVE_CDROM));
  EXPECT_EQ(DRIVE_CDROM, getDriveType(21));
  unmapDriveForTesting(21);
  EXPECT_LE(getDriveType(21), DRIVE_NO_ROOT_DIR);
  EXPECT_FALSE(driveRoot(21));
  EXPECT_FALSE(mapDriveForTesting(0, folder));
  EXPECT_FALSE(mapDriveForTesting(2, folder));
  // A missing folder is refused here, whereas a letter in drives.ini with a missing folder stays
  // mapped and reports DRIVE_NO_ROOT_DIR.
  EXPECT_FALSE(mapDriveForTesting(22, folder + "/missing"));
  EXPECT_EQ(DRIVE_UNKNOWN, getDriveType(26));
  EXPECT_EQ(DRIVE_UNKNOWN, getDriveType(-1));
}

TEST(DriveMap, MapFileIsWrittenOnceAndReadAtEachStart) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status());
  const std::string mapPath = installation.prefix() + "/drives.ini";
  std::string written = readUnixFile(mapPath);
  EXPECT_NE(std::string::npos, written.find("D=" + installation.home()));
  EXPECT_NE(std::string::npos, written.find("MountedFileSystems=auto"));

  // The user's own map: a folder on F:, a missing folder on G:, the home folder twice.
  const std::string music = installation.home() + "/Music";
  // D: and E: are set to none so that the home folder is free for H:. Otherwise the default D:
  // would reach it first and H: would be dropped as the duplicate.
  ASSERT_TRUE(writeUnixFile(mapPath,
                            "[Drives]\nD=none\nE=none\nF=~/Music\nG=/no/such/folder\n"
                            "H=" +
                                installation.home() + "\nI=" + installation.home() +
                                "/\n[Options]\nMountedFileSystems=off\n"));
  // Must come before initInstallation, because a letter's folder is looked up once, when the map
  // is loaded. Created later, the folder would leave F: without a root for this run.
  ASSERT_EQ(0, ::mkdir(music.c_str(), 0755));
  ASSERT_TRUE(initInstallation());
  EXPECT_LE(getDriveType(3), DRIVE_NO_ROOT_DIR);
  EXPECT_LE(getDriveType(4), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(music, driveRoot(5).value_or(""));
  EXPECT_EQ(DRIVE_NO_ROOT_DIR, getDriveType(6));
  EXPECT_EQ(installation.home(), driveRoot(7).value_or(""));
  // The slash at the end of I='s folder makes no difference: realpath removes it, and the device
  // and inode equal those of H:.
  EXPECT_FALSE(driveRoot(8)) << "a second letter for the same folder";
  // With D: to I: all listed, J: (9) would be the first letter for a mounted file system.
  EXPECT_FALSE(driveRoot(9)) << "mounted file systems are off";
}

// A letter whose folder is a bind mount of another letter's folder is dropped, and the live map
// finds the mounts of both in the mount table.
TEST(DriveMap, BindMountOfAnotherLettersFolder) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  const std::string music = installation.home() + "/Music";
  const std::string again = installation.home() + "/Again";
  const std::string other = installation.home() + "/Other";
  for (const std::string& folder : {music, music + "/Jazz", again, other}) {
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << folder;
  }
  // Declared after the installation and therefore destroyed before it, while the folders it joins
  // still belong to a living installation.
  BindMount bound(music, again);
  if (bound.status().code() == StatusCode::AccessDenied) {
    GTEST_SKIP() << "bind mounts are not allowed here: " << bound.status().message();
  }
  ASSERT_TRUE(bound.status()) << bound.status().message();

  // Read only after the bind mount exists. An older copy of the table would lack its mount id, and
  // showSameFolder answers false for an id it cannot find.
  const std::vector<MountEntry> mounts = parseMountInfo(readUnixFile("/proc/self/mountinfo"));
  // Asks for a folder below each mount point, so that the comparison has to join the mount's root
  // with the rest of the path.
  std::optional<MountedFolder> musicMount = mountedFolderOf(music + "/Jazz");
  std::optional<MountedFolder> againMount = mountedFolderOf(again + "/Jazz");
  std::optional<MountedFolder> otherMount = mountedFolderOf(other);
  if (!musicMount || !againMount || !otherMount) {
    GTEST_SKIP() << "this kernel does not name the mount of a folder";
  }
  EXPECT_NE(musicMount->mountId, againMount->mountId);
  // realpath resolves symbolic links but not bind mounts, so the path still goes through Again and
  // lies below the mount point it is measured against.
  EXPECT_EQ(again + "/Jazz", againMount->path);
  EXPECT_TRUE(showSameFolder(mounts, *musicMount, *againMount));
  // Other is on the same file system as Music, so only the path inside it tells the two apart.
  EXPECT_FALSE(showSameFolder(mounts, *musicMount, *otherMount));

  ASSERT_TRUE(writeUnixFile(installation.prefix() + "/drives.ini",
                            "[Drives]\nF=" + music + "\nG=" + again + "\nH=" + other +
                                "\n[Options]\nMountedFileSystems=off\n"));
  ASSERT_TRUE(initInstallation());
  EXPECT_EQ(music, driveRoot(5).value_or(""));
  // A bind mount keeps the device and inode of the folder it shows, so duplicatesOtherDrive
  // already drops G: at its first comparison. That is why showSameFolder is also called directly
  // above.
  EXPECT_FALSE(driveRoot(6)) << "the same folder through a bind mount";
  EXPECT_EQ(other, driveRoot(7).value_or(""));
}

// One file system mounted twice, from two loop devices of one image (read-write, and read-only
// without its journal), gets one letter, as a bind mount does; two images get two.
TEST(DriveMap, OneFileSystemUnderTwoDeviceNumbersIsOneLetter) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  const std::string root = installation.home() + "/mounts";
  for (const char* folder : {"", "/rw", "/ro", "/other"}) {
    ASSERT_EQ(0, ::mkdir((root + folder).c_str(), 0755));
  }
  LoopImage image(root + "/disk.img", "ext4", 8);
  LoopImage otherImage(root + "/other.img", "ext4", 8);
  if (!image.status()) GTEST_SKIP() << image.status().message();
  const Status rw = image.mount(root + "/rw", false, "");
  if (!rw) GTEST_SKIP() << "loop devices cannot be mounted here: " << rw.message();
  ASSERT_TRUE(image.mount(root + "/ro", true, "noload")) << "the second mount of the image";
  ASSERT_TRUE(otherImage.mount(root + "/other", false, ""));

  ASSERT_TRUE(writeUnixFile(installation.prefix() + "/drives.ini",
                            "[Drives]\n[Options]\nMountedFileSystems=auto\n"));
  ASSERT_TRUE(initInstallation());
  std::vector<std::string> roots;
  for (int drive = 3; drive < 26; ++drive) {
    const std::optional<std::string> folder = driveRoot(drive);
    if (folder && folder->rfind(root + "/", 0) == 0) roots.push_back(*folder);
  }
  EXPECT_EQ((std::vector<std::string>{root + "/rw", root + "/other"}), roots);
}

// A drives.ini that cannot be read or is no drive map keeps the default map for the run (D: is
// the home folder, E: the root), says so in one line on standard error and stays as it is.
TEST(DriveMap, UnreadableMapFileKeepsTheDefaultMap) {
  TemporaryInstallation installation;
  ASSERT_TRUE(installation.status()) << installation.status().message();
  const std::string mapPath = installation.prefix() + "/drives.ini";
  struct Extra {
    const char* name;
    std::string bytes;
  };
  // The length is given because the bytes contain NULs, at which a plain C string would end. The
  // literal is split after \x7f since the E that follows would be read as another hex digit. The
  // text does contain [Drives], yet a NUL byte is enough to make it no drive map. In the last
  // entry other text follows [Drives] on its line, so it is no section line, and D=/srv must not
  // take effect.
  const Extra extras[] = {{"binary", std::string("\x7f"
                                                 "ELF\x02\x01\x01\0\0\0[Drives]",
                                                 19)},
                          {"empty", ""},
                          {"one line without line ends", "[Drives] D=/srv E=/ F=none"}};
  std::vector<SpecialFileCase> cases(specialFileCases().begin(), specialFileCases().end());
  // The kind only fills the field, as these files are written from their bytes. What counts is the
  // last value, which marks them as regular files whose text is compared afterwards.
  for (const Extra& e : extras) cases.push_back({e.name, SpecialFile::NoLineEnds, true});
  for (size_t i = 0; i < cases.size(); ++i) {
    const SpecialFileCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const bool extra = i >= specialFileCases().size();
    if (extra) {
      // The extra cases follow the special ones in the list, so subtracting the number of special
      // cases gives the index into extras.
      ASSERT_TRUE(writeUnixFile(mapPath, extras[i - specialFileCases().size()].bytes));
    } else {
      ASSERT_TRUE(makeSpecialFile(c.kind, mapPath));
    }
    struct stat before {};
    // lstat looks at the entry itself, so a symbolic link would be compared as a link and not by
    // its target.
    ASSERT_EQ(0, ::lstat(mapPath.c_str(), &before));
    // Only regular files are read, since opening another kind of entry could fail or wait.
    const std::string textBefore = c.regular ? readUnixFile(mapPath) : "";
    testing::internal::CaptureStderr();
    ASSERT_TRUE(initInstallation());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(installation.home(), driveRoot(3).value_or("")) << "D: of the default map";
    EXPECT_EQ("/", driveRoot(4).value_or("")) << "E: of the default map";
    // Exactly one line, although loadDriveMap has two places that warn. After a failed read it
    // goes on with the default text, which is understood, so the second warning does not follow.
    EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
    EXPECT_NE(std::string::npos, said.find(mapPath)) << said;
    EXPECT_NE(std::string::npos, said.find("default drive map")) << said;
    struct stat after {};
    ASSERT_EQ(0, ::lstat(mapPath.c_str(), &after));
    // The inode shows that the entry was not replaced by a new file of the same name, which equal
    // size and text alone would not reveal.
    EXPECT_EQ(before.st_ino, after.st_ino) << "left untouched";
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_size, after.st_size);
    if (c.regular) {
      EXPECT_EQ(textBefore, readUnixFile(mapPath));
    }
    // Clears the name for the next case and, after the last one, leaves the map missing for the
    // check below.
    removeSpecialFile(mapPath);
  }
  // A missing map is written with the defaults again, without a word.
  testing::internal::CaptureStderr();
  // With no entry of that name at all, loadDriveMap writes the defaults and gives no warning.
  ASSERT_TRUE(initInstallation());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_NE(std::string::npos, readUnixFile(mapPath).find("[Drives]"));
}

}  // namespace
