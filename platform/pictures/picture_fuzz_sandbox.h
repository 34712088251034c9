#pragma once
// The fuzz targets' walls: the decoders and the metafile player run on a thread behind the
// walls of picture_sandbox.h, with the allowlist the helper has, so that a call they make that
// the helper would be ended for shows up in fuzzing, with its input kept, and not at a user's
// screen. What the work needs from files (fonts, conversion modules) the target prepares
// before its first input, as the helper does before its walls go up.
#include <functional>
#include <optional>

// Runs `work` on the walled thread and waits for it. Returns the number of the first system
// call outside the allowlist that the work tried (the call did not run; the thread stays
// stopped at it for the life of the process, and the next work gets a new thread), or nothing
// when the work ran through. A thread that cannot be walled in is a fault of the build: the
// process ends with abort.
std::optional<int> runBehindPictureWalls(const std::function<void()>& work);

// For the fuzz targets: runs `work` behind the walls and, when it tried a forbidden call, says
// which on standard error and ends the process with abort on the calling thread, so that the
// fuzzer reports the input and keeps it. A sanitizer's report on the walled thread ends the
// same way (its reporting soon tries a forbidden call).
void fuzzBehindPictureWalls(const std::function<void()>& work);
