#pragma once
// killdbl.sh, the shell script that compression writes beside KILLDBL.BAT: it deletes a
// duplicate only when it proves, when it runs, that the duplicate is a second copy of the kept
// file (the same proof as platform/dos/duplicate_proof.h makes for KILLDBL.BAT, kept in step with
// it), and only media files of the user's outside the system's folders. Every other line is
// skipped with its reason.
#include <string>
#include <string_view>

// The script's first part: the header comment with the usage, the strict reading of its
// arguments and the functions the lines call. The media extensions, the file system types and
// the proof's reasons are filled in from their tables (database/media_kinds.h,
// platform/dos/file_system_identity.h, platform/dos/duplicate_proof.h).
std::string killdblScriptHeader();
// The last part: the count of lines, deletions and skipped lines.
std::string_view killdblScriptTrailer();

// The line for one removed entry, the DOS path `removed` whose kept entry is `kept`: a deletion
// to prove at run time (both paths through the drive map), the note of a path that led to no
// file, or a refusal for an entry that could delete more than the duplicate
// (unsafeDeletionReason). Ends with a line end.
std::string killdblScriptLine(std::string_view removed, std::string_view kept);

// `text` as one word for the POSIX shell: in single quotes, each single quote written as '\''.
std::string shellQuote(std::string_view text);
