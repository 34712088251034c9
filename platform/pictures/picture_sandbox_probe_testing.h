#pragma once
// The test-only entry of the picture helper (vorn-picture-decoder-probe): behind the walls the
// helper raises, it tries what its words name, so that the tests can see each forbidden call
// end the helper without effect and each allowed one go through. The words come from the
// command line ("probe WORD...") or from a file it is asked to decode or play whose first line
// is "VORN-PROBE": a stand-in for a decoder fault that a crafted file takes over.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/pictures/picture_sandbox.h"

// Runs the probe `words` (after "probe") behind the walls `walls` describe. Returns 0 when
// the attempt came back (a forbidden call that was not stopped, or the allowed work done), 3
// when allowed work failed, 2 for unknown words. The forbidden attempts:
//   open PATH            open a file for reading (and copy it to standard error)
//   create PATH          create a file and write to it
//   unlink PATH          delete a file
//   exec PATH            start a program
//   connect-unix PATH    connect to a Unix socket
//   connect-tcp PORT     connect to 127.0.0.1:PORT
//   write FD             write to a descriptor other than standard error
//   resize LENGTH        give the shared memory of the result LENGTH bytes
//   advise ADVICE        give a page of its own madvise advice ADVICE (a number)
//   fork                 start a process
//   ptrace PID           attach to a process
//   kill PID             signal another process
//   executable-memory    map memory that can be executed
//   call NAME            make the system call NAME with arguments of zero
// and the others:
//   allowed              what decoding does: threads, memory, the result's size, diagnostics
//   flood BYTES          writes BYTES to standard error
//   wait                 writes which walls stand to standard error, then waits until it is
//                        killed (for a look at it from outside)
int runProbe(const std::vector<std::string>& words, const SandboxWalls& walls);

// The probe words of a file whose first line is "VORN-PROBE" (the words follow on that line,
// separated by spaces); nothing for any other file.
std::optional<std::vector<std::string>> probeWordsOf(std::span<const uint8_t> bytes);
