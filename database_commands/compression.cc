// Compression of the Database: every entry whose file name part repeats that of an earlier
// slot is removed (by the name alone, as the program always did); with CompressWithBatch the
// removed paths are also written to KILLDBL.BAT (for DOS) and killdbl.sh (for this system), which
// delete, when the user runs them, only the duplicates proven to be second copies of the files
// kept: deleting another file of the same name would lose data.
#include "database_commands/compression.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/case_rules.h"
#include "database/database.h"
#include "database/media_kinds.h"
#include "database_commands/killdbl_script.h"
#include "database_commands/list_display.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/duplicate_proof.h"
#include "platform/user/termination_request.h"
#include "platform/user/user.h"
#include "shell/dialog_windows.h"
#include "shell/globals.h"
#include "shell/modal_dialog.h"
#include "shell/program_windows.h"
#include "shell/status_line.h"

static_assert(CompressOnly == IDOK);

bool batchFileOk = false;
int32_t compressionPauseMilliseconds = 2200;

namespace {

// The dialog's labels, from the top.
struct Label {
  int id;
  int y;
  const char* text;
};
constexpr Label CompressLabels[] = {
    {400, 5, "After a file-scan about more than one drive, it is a matter of fact that many equal"},
    {401, 25, "files were found in different directories."},
    {402, 45, "VORN is able to scan its current database for those double-entries and delete"},
    {403, 65, "them (from the database, not from the harddisk!)."},
    {404, 90, "If you want to, VORN will create a bachtfile named 'KILLDBL.BAT'. In this file"},
    {405, 110, "you'll find the double-entries combined with a DEL-command. You simply have"},
    {406, 130, "to run this batch-file and your harddisks will contain very much more space!"},
    {410, 175, "Now select one of the offered options:"},
};

constexpr std::string_view BatchHeader =
    "@ECHO OFF\r\n"
    "CLS\r\n"
    "REM This batch will delete the following files because VORN found out\r\n"
    "REM that they exist more than one time.\r\n";

// Output collected in memory and written in blocks of about this size.
constexpr size_t FlushSize = 8192;

// The two batch files of CompressWithBatch, each written into a temporary file in the program
// folder that replaces the old file only when it is complete, so that neither is ever cut in the
// middle of a line (a cut DEL line could delete something else). After a failure KILLDBL.BAT stays
// as it was (or absent when there was none); no killdbl.sh is left at all, since an old one would
// not match the database and the script, unlike the batch file, is meant to be run here.
class BatchFiles {
 public:
  // Creates both files with their header lines; false (both closed) on any failure.
  bool open() {
    batchPath_ = programDir + "KILLDBL.BAT";
    scriptPath_ = programDir + "killdbl.sh";
    if (!dosBeginReplace(batchPath_, &batch_, &batchTemporary_)) {
      batch_ = -1;
      discardScript();
      return false;
    }
    if (!dosBeginReplace(scriptPath_, &script_, &scriptTemporary_)) {
      script_ = -1;
      fail();
      return false;
    }
    batchBuffer_ = BatchHeader;
    scriptBuffer_ = killdblScriptHeader();
    return flush();
  }

  // Adds the lines for one removed entry; false (both closed) when a write failed. The batch
  // line is a DEL line only when the names allow one and the duplicate is proven, now, to be a
  // second copy of the kept file.
  bool addRemoval(std::string_view removed, std::string_view kept) {
    batchBuffer_ += provenBatchLine(removed, kept);
    batchBuffer_ += "\r\n";
    if (!removed.empty()) scriptBuffer_ += killdblScriptLine(removed, kept);
    if (batchBuffer_.size() < FlushSize && scriptBuffer_.size() < FlushSize) return true;
    return flush();
  }

  // Writes what is left and closes both files; false when that failed.
  bool close() {
    scriptBuffer_ += killdblScriptTrailer();
    if (!flush()) return false;
    const bool batchCommitted =
        static_cast<bool>(dosCommitReplace(batch_, batchTemporary_, batchPath_));
    batch_ = -1;
    if (!batchCommitted) return fail();
    const bool scriptCommitted =
        static_cast<bool>(dosCommitReplace(script_, scriptTemporary_, scriptPath_));
    script_ = -1;
    if (!scriptCommitted) discardScript();
    return scriptCommitted;
  }

 private:
  // The batch line for one removal: batchDeleteLine's, unless that is a DEL line and the check of
  // the files refuses it. The comparison of a large file shows its progress on the status line.
  std::string provenBatchLine(std::string_view removed, std::string_view kept) {
    std::string line = batchDeleteLine(removed, kept);
    if (line.rfind("DEL ", 0) != 0) return line;
    const DuplicateCheck check = prover_.check(kept, removed, [&](int64_t done, int64_t total) {
      showStatus("Comparing " + std::string(removed) + ": " + std::to_string(done * 100 / total) +
                 "%");
      const Hwnd status = mainControl(IdStatusLine);
      if (status != NoWindow) updateWindow(status);
    });
    if (check == DuplicateCheck::SecondCopy) return line;
    return batchRemarkLine(duplicateCheckText(check), removed);
  }

  bool flush() {
    if (!batchBuffer_.empty()) {
      if (!dosWrite(batch_, batchBuffer_.data(), batchBuffer_.size())) return fail();
      batchBuffer_.clear();
    }
    if (!scriptBuffer_.empty()) {
      if (!dosWrite(script_, scriptBuffer_.data(), scriptBuffer_.size())) return fail();
      scriptBuffer_.clear();
    }
    return true;
  }

  bool fail() {
    if (batch_ >= 0) dosAbandonReplace(batch_, batchTemporary_);
    batch_ = -1;
    if (script_ >= 0) dosAbandonReplace(script_, scriptTemporary_);
    script_ = -1;
    discardScript();
    return false;
  }

  // Removes an old killdbl.sh, which would not match the database. Its result is dropped on
  // purpose: no old script is the usual case, and every caller is on a failure path whose
  // message (batchFileOk false) already says that the scripts were not written.
  void discardScript() { static_cast<void>(dosDelete(scriptPath_)); }

  std::string batchPath_;
  std::string batchTemporary_;
  std::string scriptPath_;
  std::string scriptTemporary_;
  DosHandle batch_ = -1;
  DosHandle script_ = -1;
  std::string batchBuffer_;
  std::string scriptBuffer_;
  DuplicateProver prover_;
};

// Shows what is due (the status line with the count, the main window where the closed dialog
// was) and waits without taking events, so the count stays readable. A wait for the window
// system can end early (input arrives, another window needs painting); the rest of the time is
// then slept in short steps, each after painting and showing what became due.
void pauseWithMessage() {
  if (compressionPauseMilliseconds <= 0) return;
  const uint32_t start = windowClockMilliseconds();
  for (;;) {
    updateAllWindows();
    const uint32_t elapsed = windowClockMilliseconds() - start;
    if (elapsed >= static_cast<uint32_t>(compressionPauseMilliseconds)) return;
    if (terminationRequested()) return;
    const Hwnd line = mainControl(IdStatusLine);
    if (line != NoWindow) updateWindow(line);
    const uint32_t before = windowClockMilliseconds();
    waitMessage(static_cast<int>(compressionPauseMilliseconds - elapsed));
    // A wait that returned at once (input is queued, which this pause leaves for later) would
    // make the loop spin.
    if (windowClockMilliseconds() - before < 5) restOnWindowClock(5);
  }
}

}  // namespace

std::vector<DuplicateRemoval> findDuplicateEntries(const std::vector<std::string>& slots,
                                                   int32_t count) {
  // A slot j is emptied by the first non-empty slot before it with the same file name part:
  // that slot (the group's leader) stays, and it empties all later slots of its name in
  // ascending order. Empty slots have an empty name part, so the first non-empty slot whose
  // name part is empty (a path ending in a backslash) also empties every later slot that is
  // empty at its turn, including those that earlier leaders emptied: they are removed (and
  // counted) a second time with an empty text, as the pair loop does.
  const int32_t n = count;
  std::vector<int32_t> leaderOf(static_cast<size_t>(n) + 1, -1);
  std::vector<int32_t> memberCount(static_cast<size_t>(n) + 1, 0);
  std::unordered_map<std::string_view, int32_t> leaderByName;
  leaderByName.reserve(static_cast<size_t>(n) + 1);
  int32_t emptyNameLeader = -1;
  for (int32_t i = 0; i <= n; ++i) {
    const std::string& text = slots[i];
    if (text.empty()) continue;
    const std::string_view name = fileNamePart(text);
    auto [it, inserted] = leaderByName.try_emplace(name, i);
    if (inserted) {
      leaderOf[i] = i;
      if (name.empty() && emptyNameLeader < 0) emptyNameLeader = i;
    } else {
      leaderOf[i] = it->second;
      ++memberCount[it->second];
    }
  }

  // Members of each leader in ascending order: a counting sort by leader.
  std::vector<int32_t> firstMember(static_cast<size_t>(n) + 2, 0);
  for (int32_t i = 0; i <= n; ++i) firstMember[i + 1] = firstMember[i] + memberCount[i];
  std::vector<int32_t> members(static_cast<size_t>(firstMember[n + 1]));
  std::vector<int32_t> fill(firstMember.begin(), firstMember.end() - 1);
  for (int32_t j = 0; j <= n; ++j) {
    if (leaderOf[j] >= 0 && leaderOf[j] != j) members[fill[leaderOf[j]]++] = j;
  }

  std::vector<DuplicateRemoval> removals;
  removals.reserve(members.size());
  for (int32_t i = 0; i <= n; ++i) {
    if (leaderOf[i] != i) continue;
    if (i == emptyNameLeader) {
      // Every later slot that is empty at this turn or has an empty name part: slots left
      // empty from the start, slots emptied by earlier leaders, and this leader's members.
      for (int32_t j = i + 1; j <= n; ++j) {
        const bool emptyNow = leaderOf[j] < 0 || leaderOf[j] < i;
        if (emptyNow) {
          removals.push_back({j, i, std::string_view()});
        } else if (leaderOf[j] == i) {
          removals.push_back({j, i, slots[j]});
        }
      }
      continue;
    }
    for (int32_t k = firstMember[i]; k < firstMember[i + 1]; ++k) {
      removals.push_back({members[k], i, slots[members[k]]});
    }
  }
  return removals;
}

namespace {

// True for a full path ("X:\..." or "X:/...") whose components are all names: none empty
// (a doubled or trailing separator), none "." or "..", and no wildcard or colon anywhere past
// the drive (a colon would name a stream of a file on Windows).
bool isPlainFullPath(std::string_view path) {
  if (path.size() < 4 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  std::string_view rest = path.substr(3);
  if (rest.find_first_of("*?:") != std::string_view::npos) return false;
  for (;;) {
    const size_t end = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, end);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 1);
  }
}

// True when Windows may take a component of the full path `path` for another name than Unix
// does: one that ends in a dot or a blank (Windows drops them, so "a." is "a"), or one that
// holds "~" and a digit, the form of a generated short name ("longfo~1" can be "longfolder").
bool hasWindowsAlias(std::string_view path) {
  std::string_view rest = path.substr(std::min<size_t>(path.size(), 3));
  for (;;) {
    const size_t end = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, end);
    if (!component.empty() && (component.back() == '.' || component.back() == ' ')) return true;
    for (size_t tilde = component.find('~'); tilde != std::string_view::npos;
         tilde = component.find('~', tilde + 1)) {
      if (tilde + 1 < component.size() && component[tilde + 1] >= '0' &&
          component[tilde + 1] <= '9') {
        return true;
      }
    }
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

// Why DOS would not take every component of the full path `path` past the drive as it is
// written, or nothing: an 8.3 name has a base of 1 to 8 characters and at most one dot with an
// extension of up to 3 after it, and DOS cuts a longer name to those lengths ("DEL
// D:\B\LONGFILENAME.WAV" deletes LONGFILE.WAV); each character is a letter, a digit, one of
// ! # $ % & ' ( ) - @ ^ _ ` { } ~ or a byte past 127.
std::optional<std::string_view> dosNameProblem(std::string_view path) {
  std::string_view rest = path.substr(std::min<size_t>(path.size(), 3));
  for (;;) {
    const size_t end = rest.find('\\');
    const std::string_view component = rest.substr(0, end);
    const size_t dot = component.find('.');
    const std::string_view base = component.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) {
      return "a name DOS would shorten";
    }
    for (const std::string_view part : {base, extension}) {
      for (const char c : part) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || static_cast<unsigned char>(c) > 127 ||
                             std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
        if (!allowed) return "a name with a character DOS does not allow";
      }
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

// True when `path` can stand in a REM line as it is: no character that COMMAND.COM could take
// for a redirection, a pipe or a variable, no double quote and no control character.
bool fitsInRemark(std::string_view path) {
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string_view("<>|%\"&^").find(c) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> unsafeDeletionReason(std::string_view path, std::string_view kept) {
  if (path.empty()) return "an empty entry";
  if (path.find_first_of("*?") != std::string_view::npos) return "an entry with a wildcard";
  if (path.back() == '\\' || path.back() == '/') return "an entry that names a folder";
  if (!isPlainFullPath(path)) return "an entry that is not a plain full path";
  if (!isPlainFullPath(kept)) return "an entry whose kept file is not a plain full path";
  if (foldLower(path) == foldLower(kept)) return "an entry that names the kept file itself";
  return std::nullopt;
}

std::optional<std::string_view> batchRefusalReason(std::string_view path, std::string_view kept) {
  if (const auto reason = unsafeDeletionReason(path, kept)) return reason;
  if (!hasMediaExtension(fileNamePart(path))) return "a name without a media extension";
  if (path.find_first_of("<>\"") != std::string_view::npos) {
    return "a name that the Windows file search takes as a wildcard";
  }
  // "DEL D:/A/X.WAV" is "DEL D:" with the switches /A and /X.WAV to COMMAND.COM.
  if (path.find('/') != std::string_view::npos)
    return "a path with a slash, which DOS takes for a switch";
  if (hasWindowsAlias(path) || hasWindowsAlias(kept)) {
    return "a name that Windows can read as another (a trailing dot or blank, or a short name)";
  }
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      return "a name that cannot be written in a batch line";
    }
  }
  // With delayed expansion on, cmd.exe reads "!X!" as a variable, in double quotes as well.
  if (path.find('!') != std::string_view::npos) return "a name with !, which cmd.exe can expand";
  return dosNameProblem(path);
}

std::string batchRemarkLine(std::string_view reason, std::string_view path) {
  std::string line = "REM not deleted (" + std::string(reason) + ")";
  if (!path.empty() && fitsInRemark(path)) line += ": " + std::string(path);
  return line;
}

std::string batchDeleteLine(std::string_view path, std::string_view kept) {
  if (const auto reason = batchRefusalReason(path, kept)) return batchRemarkLine(*reason, path);
  bool needsQuotes = false;
  std::string escaped;
  escaped.reserve(path.size() + 2);
  for (const char c : path) {
    if (std::string_view(" \t&|^(),;=").find(c) != std::string_view::npos) needsQuotes = true;
    escaped += c;
    if (c == '%') escaped += '%';
  }
  if (needsQuotes) return "DEL \"" + escaped + "\"";
  return "DEL " + escaped;
}

void compressDatabase(int mode) {
  const bool withBatch = mode == CompressWithBatch;
  BatchFiles batchFiles;
  if (withBatch) batchFileOk = batchFiles.open();

  int32_t deleted = 0;
  setCursor(Cursor::Hourglass);
  showStatus("Compressing database...");

  const int32_t n = entryCount;
  const std::string total = std::to_string(n);
  for (int32_t i = 0; i <= n; i += 25) {
    showStatus("Compressing database... (" + std::to_string(i) + " / " + total + ")");
  }
  const std::vector<DuplicateRemoval> removals = findDuplicateEntries(Database, n);
  // The lines are written before any slot changes, since the removals view the slots' texts.
  for (const DuplicateRemoval& removal : removals) {
    if (withBatch && batchFileOk) {
      batchFileOk = batchFiles.addRemoval(removal.text, Database[removal.keptSlot]);
    }
    ++deleted;
  }
  if (withBatch && batchFileOk) batchFileOk = batchFiles.close();
  for (const DuplicateRemoval& removal : removals) Database[removal.slot].clear();

  // Removing every empty slot from N down to 1 keeps the order of the rest; done in one pass.
  showStatus("Re-arranging database...");
  int32_t kept = 0;
  for (int32_t k = 1; k <= n; ++k) {
    if (Database[k].empty()) continue;
    ++kept;
    if (kept != k) Database[kept].swap(Database[k]);
  }
  for (int32_t k = kept + 1; k <= n; ++k) Database[k].clear();
  entryCount = kept;

  showStatus(std::to_string(deleted) + " entries deleted...");
  pauseWithMessage();
  setCursor(Cursor::Arrow);
  refreshList();
  if (withBatch && !batchFileOk) {
    showStatus("Error: the batch file KILLDBL.BAT could not be created or written completely");
  }
}

void compressDialog() {
  const Hwnd dialog = openDialogWindow(DialogNumber::Compress, "Compress database",
                                       screenWidth / 2 - 300, screenHeight / 2 - 225, 490, 270);
  if (dialog == NoWindow) return;
  for (const Label& label : CompressLabels) {
    createControl(dialog, "static", label.text, WS_CHILD | WS_VISIBLE | SS_LEFT, label.id, 10,
                  label.y, 470, 20);
  }
  const Hwnd cancel =
      createFaceButton(dialog, "&Cancel compression", WS_CHILD | WS_VISIBLE | WS_TABSTOP, IDCANCEL,
                       10, 200, 140, 30);
  createFaceButton(dialog, "Just &compress", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CompressOnly, 160,
                   200, 140, 30);
  createFaceButton(dialog, "Compress with &batch", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                   CompressWithBatch, 310, 200, 140, 30);

  const int choice = runModalDialog(dialog, cancel, [dialog](const Event& event) {
    if (event.kind == EventKind::CloseRequest && event.window == dialog) return IDCANCEL;
    if (!isDialogCommand(event, dialog)) return 0;
    const bool ends =
        event.id == IDCANCEL || event.id == CompressOnly || event.id == CompressWithBatch;
    return ends ? event.id : 0;
  });
  if (choice != IDCANCEL) compressDatabase(choice);
}
