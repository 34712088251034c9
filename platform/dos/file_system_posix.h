#pragma once
// Shared by the POSIX backends of the file services (file search, DOS files, installation): the
// one translation of errno into DOS errors, and the case-insensitive resolution of DOS paths to
// Unix paths with its directory cache. Not for the program's folders.
#include <string>
#include <string_view>

#include "platform/base/status.h"
#include "platform/dos/dos_path.h"

// What the failing call was doing; it decides between "file not found" and "path not found"
// and between read and write faults.
enum class FileOperation { OpenFile, CreateFile, ReadFile, WriteFile, ListDirectory, ChangeTree };

// errno as a Status with its DOS error number. Every POSIX backend translates errno here.
Status posixError(std::string_view context, int err, FileOperation operation);

// The Unix path a DOS path names when every component is taken exactly as written (no case
// folding). Fails with "path not found" for an unmapped drive or a component that cannot be a
// Unix name (it would hold "/" or NUL, or be "." or "..").
Status directUnixPath(const DosPath& path, std::string* unixPath);

// A DOS path resolved component by component, case-insensitively.
struct ResolvedPath {
  std::string unixPath;    // The whole path (for a missing leaf: parent + "/" + its exact name).
  std::string parentPath;  // The Unix folder that holds the leaf (the drive root for a root).
  std::string leafName;    // The leaf's Unix name; empty for a drive root.
  bool exists = false;     // The leaf exists (after following symbolic links).
};
enum class LeafMode { MustExist, MayBeMissing };
// Resolves every component case-insensitively. Where a folder holds several names that equal a
// component under the case rule (case twins such as "Only" and "only"), they are tried depth
// first, the exact match before the others in directory order, and the first chain whose leaf
// exists wins. Within its folder the leaf is the exact match, else the first name in directory
// order that equals it. When the leaf exists nowhere, the first chain of existing folders names
// it: under MayBeMissing it is reported with exists = false, under MustExist the path fails with
// "file not found" (2). When no chain of folders reaches the leaf the path fails with "path not
// found" (3). The search gives up after 64 chains, far more than real trees need, so that twins
// at many levels cannot make it take exponential time.
Status resolveDosPath(const DosPath& path, LeafMode mode, ResolvedPath* out);
// Parses and resolves in one step.
Status resolveDosPathText(std::string_view dosPath, LeafMode mode, ResolvedPath* out);

// Whether the existing object that the DOS path names (as resolveDosPath resolves it) is the only
// one DOS could take for it: sets *twin when its folder, or a folder on its way from the drive
// root, holds another name that equals the component under the case rule (case twins such as
// "y.wav" and "Y.WAV", or the folders "b" and "B" above it). Fails as resolveDosPath fails under
// MustExist, and with "access denied" when a folder on the way cannot be listed.
Status findCaseTwinOnTheWay(std::string_view dosPath, bool* twin);

// The directory cache: what resolution read of a folder. The file services call these after
// they create, delete or rename something, so that a change within the same clock tick (which a
// folder's modification time cannot show) is never missed.
void forgetDirectoryListing(const std::string& unixFolder);
void forgetAllDirectoryListings();

// The access faults of the tests (denyAccessForTesting): what a system call of the file services
// needs of its Unix path, and whether an injected denial refuses it. A refused call is not made;
// the caller fails as the call would have failed with EACCES.
enum class AccessNeed {
  Reach,          // Look at the path (stat): every folder above it must be enterable.
  Read,           // Open a file for reading, list a folder.
  Write,          // Open a file for writing, replace or delete it (the DOS read-only rule).
  ChangeEntries,  // Create, delete or rename entries of a folder.
};
bool accessFaultRefuses(const std::string& unixPath, AccessNeed need);
// Ends every denial (resetFileServices).
void clearAccessDenials();

// True when the Unix object with this device and inode is the root of a mapped drive.
bool isDriveRootObject(unsigned long long device, unsigned long long inode);

// Closes every file, removes temporary files of unfinished replaces, switches injected write
// failures and access denials off, empties the directory cache and sets the current directory.
// Called by initInstallation.
void resetFileServices(const std::string& currentDirectory);
