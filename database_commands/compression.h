#pragma once
// Compression: removes entries whose file name repeats an earlier entry's, optionally writing
// KILLDBL.BAT (and killdbl.sh) that delete the duplicates from disk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True from the moment the batch files were created with their header lines until a write to
// either of them fails. Only CompressWithBatch sets and reads it; it keeps its value between calls.
extern bool batchFileOk;

// The pause after compression that keeps the count on the status line, in milliseconds (2200:
// 40 ticks of 55 ms). Only tests and benchmarks change it.
extern int32_t compressionPauseMilliseconds;

// The modes of compressDatabase, which are also the ids of the dialog's buttons that choose them.
constexpr int CompressOnly = 1;       // IDOK
constexpr int CompressWithBatch = 6;  // Also writes the batch files into programDir.

// The "Compress database" dialog, modal over MainWindow with the focus on Cancel; unless the user
// cancels (Cancel, Escape or a close request), calls compressDatabase with the mode of the chosen
// button.
void compressDialog();
// Removes the duplicates (CompressOnly), and with CompressWithBatch writes the batch files too:
// KILLDBL.BAT with a DEL line only for a duplicate that is proven now, through the drive map, to
// be a second copy of its kept file (duplicate_proof.h; the comparison of a large file shows its
// progress on the status line) and a REM line with the reason for every other one, and
// killdbl.sh (killdbl_script.h), which proves each deletion again when it runs.
void compressDatabase(int mode);

// One entry removed by compression: the slot emptied, its text at that moment (empty when the
// slot had been emptied before), and the slot whose entry stays in its place.
struct DuplicateRemoval {
  int32_t slot = 0;
  int32_t keptSlot = 0;
  std::string_view text;
};

// The removals, in order, that comparing every slot i from 0 to count with every later slot j
// makes (j is emptied when its file name part equals that of slot i, for each i whose slot is
// not empty at that moment), found in linear time. The views point into `slots`, which must
// hold at least count + 1 texts and stay unchanged while the result is used.
std::vector<DuplicateRemoval> findDuplicateEntries(const std::vector<std::string>& slots,
                                                   int32_t count);

// Why deleting the duplicate `path` (whose kept file is `kept`) could remove something the user
// did not mean, or nothing when it is safe: a path that is not a full path ("X:\..."), holds a
// wildcard or a colon past the drive, a "." or ".." component or ends in a backslash, and a
// duplicate that names the kept file itself (equal after case folding). A kept path that is not
// plain makes every removal against it unsafe as well. A scan never stores such paths; a database
// written by hand can. Both KILLDBL.BAT and killdbl.sh refuse such lines.
std::optional<std::string_view> unsafeDeletionReason(std::string_view path, std::string_view kept);

// Why KILLDBL.BAT must not delete the duplicate `path` of `kept`, judged by the names alone, or
// nothing: unsafeDeletionReason's reasons; a name without a media extension (hasMediaExtension);
// a character that the Windows file search takes as a wildcard (< > " besides * ?); a slash,
// which DOS takes for the start of a switch ("DEL D:/A/X.WAV" deletes in D:); a component
// of either path that Windows can read as another name (a trailing dot or blank, or "~" and a
// digit as in a short name); a control character other than a tab; a "!", which cmd.exe with
// delayed expansion takes for a variable even in double quotes; a component of the duplicate's
// path that is no DOS 8.3 name as it is written (a base of 1 to 8, an extension of up to 3
// characters, only characters that DOS allows), since DOS would shorten it to another name or
// read it otherwise.
std::optional<std::string_view> batchRefusalReason(std::string_view path, std::string_view kept);

// A REM line of KILLDBL.BAT saying that the entry `path` is not deleted and why: "REM not deleted
// (REASON): PATH", without ": PATH" when the path holds a character that COMMAND.COM could act on
// in a REM line (< > | % " & ^ or a control character). No line end.
std::string batchRemarkLine(std::string_view reason, std::string_view path);

// One line of KILLDBL.BAT for the duplicate `path` of `kept`, by the names alone: "DEL " and the
// path as stored, or batchRemarkLine when batchRefusalReason refuses it. A path holding a blank, a
// tab or one of & | ^ ( ) , ; = is written in double quotes, and every % is doubled, so that no
// name can add a command. compressDatabase writes a DEL line only when the duplicate is also
// proven to be a second copy of the kept file (duplicate_proof.h, which also refuses a path that
// DOS could take for a case twin); else it writes a REM line with the reason. No line end.
std::string batchDeleteLine(std::string_view path, std::string_view kept);
