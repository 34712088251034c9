#pragma once
// The walls around the code that parses untrusted pictures (the decoders and the metafile
// player). Once they stand, that code can work on memory, on the descriptors it was handed
// (mapping them, sizing the result), start threads of its own, write diagnostics to standard
// error and end; it cannot open, create or delete a file, reach the network, start or trace a
// program, signal another process or gain privileges. The helper raises them before it looks at
// a byte of the picture; the fuzz targets raise them on the thread that decodes.
//
// What the kernel enforces, from the strongest guarantee down:
//   - no capabilities (permitted, effective, inheritable, ambient, and the bounding set where
//     the process may drop it), even for a process started by root;
//   - no_new_privs, and a seccomp filter that allows only the system calls listed in
//     picture_sandbox_posix.cc (always; without them the caller must not parse the picture);
//   - Landlock with every file-system and network right and every scope the kernel knows
//     handled and none granted, where the kernel has Landlock (ABI 1 and later);
//   - a new, empty network namespace and a new user namespace, where the kernel lets this
//     process create them (the helper only: a process with threads cannot enter a new user
//     namespace).
// Libraries that read files when first used must have been brought up before (see
// prepareMetafileFonts, prepareCodePages and processorCount).
#include <cstdint>
#include <vector>

#include "platform/base/status.h"

// What a system call outside the allowlist does.
enum class SandboxBreach {
  // The kernel ends the whole process at once with SIGSYS: the call never runs.
  EndProcess,
  // The call does not run and the calling thread gets SIGSYS, whose handler (the caller's)
  // reports it: the fuzz targets, whose fuzzer must see the call and keep the input.
  Signal,
};

// Whom the walls enclose.
enum class SandboxScope {
  // Every thread of the process and all it starts later; also the namespaces. Call it while
  // the process has one thread.
  Process,
  // The calling thread and the threads it starts later.
  Thread,
};

// Which walls stand.
struct SandboxWalls {
  bool systemCallFilter = false;
  int landlockAbi = 0;  // The Landlock ABI the walls use; 0 where the kernel has none.
  // The Landlock rights handled (and none granted): every one the kernel knows.
  uint64_t landlockFileRights = 0;
  uint64_t landlockNetworkRights = 0;
  uint64_t landlockScopes = 0;
  bool userNamespace = false;
  bool networkNamespace = false;
};

// The descriptors the walled code may use beyond mapping them.
struct SandboxDescriptors {
  int resizable = -1;          // The one descriptor it may give a size (ftruncate); -1 for none.
  int64_t resizableLimit = 0;  // The largest size it may give it, in bytes.
  int diagnostics = 2;         // The one it may write to.
};

// Raises the walls for `scope`. On success *walls (when given) says which stand. Fails, with
// the walls that could be raised left standing, when no_new_privs, dropping the capabilities or
// the system-call filter cannot be had; the caller must then not parse the picture.
Status enterPictureSandbox(SandboxScope scope, SandboxBreach breach,
                           const SandboxDescriptors& descriptors, SandboxWalls* walls = nullptr);

// The system calls the filter has a rule for, by number on this machine: those it allows
// (some only with the arguments picture_sandbox_posix.cc checks) and clone3, which it answers
// "not implemented". Every other call is a breach.
std::vector<int> pictureSandboxCalls();

// The name of system call `number` of this machine, for reports; "" when unknown.
const char* systemCallName(int number);
