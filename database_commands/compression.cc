// Compression of the Database: every entry whose file name part repeats that of an earlier
// slot is removed; with CompressWithBatch the removed paths are also written to KILLDBL.BAT (for
// DOS) and killdbl.sh (for this system), which delete the files when the user runs them.
#include "database_commands/compression.h"

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "database/case_rules.h"
#include "database/database.h"
#include "database_commands/list_display.h"
#include "platform/user/termination_request.h"
#include "platform/dos/dos_file.h"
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

// The shell script's fixed part. Each later line calls remove_duplicate with the Unix paths
// of the kept file and of the duplicate, unresolved with a DOS path that led to no file, or
// refused with the reason why a line was not written.
//
// Two names can be one file in ways that no test of device and inode numbers sees: a FUSE
// mirror (bindfs), a network mount of a local folder, a case-insensitive file system. So the
// script proves that the kept file survives before it deletes: it renames the duplicate to a
// temporary name in its own folder, and only when the kept file still exists with the same
// content is the renamed file deleted; otherwise the two names were one file, and the
// duplicate gets its name back. An interruption at any moment leaves at worst the temporary
// name, which the trap (for a signal that can be caught) or the next run (after a kill) undoes.
constexpr std::string_view ScriptHeader = R"sh(#!/bin/sh
# Written by VORN together with KILLDBL.BAT: deletes the files whose names VORN found
# more than once. A duplicate is deleted only while the file kept in the database still
# exists and has the same content. To make sure that the two names are not one file, the
# duplicate is first renamed to ".NAME.vorn-killdbl" in its folder; when the kept file
# vanishes or changes with it, it is renamed back and left alone. If the script is
# interrupted, the next run renames such a file back before it goes on.
# sh killdbl.sh --dry-run only prints what it would do.
dry_run=0
if [ "${1-}" = "--dry-run" ]; then dry_run=1; fi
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
  if [ ! -e "$2" ] && [ ! -L "$2" ]; then skip 'already gone' "$2"; return; fi
  if [ ! -f "$2" ] || [ -L "$2" ]; then skip 'not a plain file' "$2"; return; fi
  if [ -z "$1" ] || [ ! -f "$1" ]; then skip 'kept file missing' "$2"; return; fi
  if [ "$1" -ef "$2" ]; then skip 'same file as the kept one' "$2"; return; fi
  if ! cmp -s "$1" "$2"; then skip 'content differs from the kept file' "$2"; return; fi
  if [ "$dry_run" = 1 ]; then
    deleted=$((deleted + 1))
    printf 'would delete: %s\n' "$2"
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
  if [ -f "$1" ] && cmp -s "$1" "$aside"; then
    if rm -f -- "$aside" && [ ! -e "$aside" ]; then
      moving_to=
      deleted=$((deleted + 1))
      printf 'deleted: %s\n' "$2"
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
  echo 'A dry run renames nothing, so two names of one file are found only in a real run.'
else
  verb=deleted
fi
printf '%d lines: %d %s, %d skipped\n' "$lines" "$deleted" "$verb" "$skipped"
)sh";

// Output collected in memory and written in blocks of about this size.
constexpr size_t FlushSize = 8192;

// The two batch files of CompressWithBatch, each written into a temporary file in the program folder that
// replaces the old file only when it is complete, so that neither is ever cut in the middle of a
// line (a cut DEL line could delete something else). After a failure KILLDBL.BAT stays as it was
// (or absent when there was none); no killdbl.sh is left at all, since an old one would not
// match the database and the script, unlike the batch file, is meant to be run here.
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
    scriptBuffer_ = ScriptHeader;
    return flush();
  }

  // Adds the lines for one removed entry; false (both closed) when a write failed.
  bool addRemoval(std::string_view removed, std::string_view kept) {
    batchBuffer_ += batchDeleteLine(removed, kept);
    batchBuffer_ += "\r\n";
    if (!removed.empty()) addScriptLine(removed, kept);
    if (batchBuffer_.size() < FlushSize && scriptBuffer_.size() < FlushSize) return true;
    return flush();
  }

  // Writes what is left and closes both files; false when that failed.
  bool close() {
    scriptBuffer_ += ScriptTrailer;
    if (!flush()) return false;
    const bool batchCommitted =
        static_cast<bool>(dosCommitReplace(batch_, batchTemporary_, batchPath_));
    batch_ = -1;
    if (!batchCommitted) return fail();
    const bool scriptCommitted =
        static_cast<bool>(dosCommitReplace(script_, scriptTemporary_, scriptPath_));
    script_ = -1;
    if (!scriptCommitted) dosDelete(scriptPath_);
    return scriptCommitted;
  }

 private:
  void addScriptLine(std::string_view removed, std::string_view kept) {
    if (const auto reason = unsafeDeletionReason(removed, kept)) {
      scriptBuffer_ += "refused ";
      scriptBuffer_ += shellQuote(*reason);
      scriptBuffer_ += ' ';
      scriptBuffer_ += shellQuote(removed);
      scriptBuffer_ += '\n';
      return;
    }
    std::string removedUnix;
    if (!dosToUnixPath(removed, &removedUnix)) {
      scriptBuffer_ += "unresolved ";
      scriptBuffer_ += shellQuote(removed);
      scriptBuffer_ += '\n';
      return;
    }
    std::string keptUnix;
    if (!dosToUnixPath(kept, &keptUnix)) keptUnix.clear();
    scriptBuffer_ += "remove_duplicate ";
    scriptBuffer_ += shellQuote(keptUnix);
    scriptBuffer_ += ' ';
    scriptBuffer_ += shellQuote(removedUnix);
    scriptBuffer_ += '\n';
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

  void discardScript() { dosDelete(scriptPath_); }

  std::string batchPath_;
  std::string batchTemporary_;
  std::string scriptPath_;
  std::string scriptTemporary_;
  DosHandle batch_ = -1;
  DosHandle script_ = -1;
  std::string batchBuffer_;
  std::string scriptBuffer_;
};

// Shows what is due (the status line with the count, the main window where the closed dialog
// was) and waits without taking events, so the count stays readable. A wait for the window
// system can end early (input arrives, another window needs painting); the rest of the time is
// then slept in short steps, each after painting and showing what became due.
void pauseWithMessage() {
  if (compressionPauseMilliseconds <= 0) return;
  const uint32_t start = tickCount();
  for (;;) {
    updateAllWindows();
    const uint32_t elapsed = tickCount() - start;
    if (elapsed >= static_cast<uint32_t>(compressionPauseMilliseconds)) return;
    if (terminationRequested()) return;
    const Hwnd line = mainControl(IdStatusLine);
    if (line != NoWindow) updateWindow(line);
    const uint32_t before = tickCount();
    waitMessage(static_cast<int>(compressionPauseMilliseconds - elapsed));
    if (tickCount() - before < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
// (a doubled or trailing separator), none "." or "..", and no wildcard anywhere.
bool isPlainFullPath(std::string_view path) {
  if (path.size() < 4 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return false;
  if (path.find_first_of("*?") != std::string_view::npos) return false;
  std::string_view rest = path.substr(3);
  for (;;) {
    const size_t end = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, end);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string_view::npos) return true;
    rest.remove_prefix(end + 1);
  }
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

std::string batchDeleteLine(std::string_view path, std::string_view kept) {
  if (const auto reason = unsafeDeletionReason(path, kept)) {
    return "REM (" + std::string(*reason) + " was left out)";
  }
  bool needsQuotes = false;
  std::string escaped;
  escaped.reserve(path.size() + 2);
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || byte < 0x20 || byte == 0x7F) {
      if (c == '\t') {
        needsQuotes = true;
      } else {
        return "REM (an entry whose name cannot be written in a batch line was left out)";
      }
    }
    switch (c) {
      case ' ':
      case '&':
      case '|':
      case '<':
      case '>':
      case '^':
      case '(':
      case ')':
      case ',':
      case ';':
      case '=':
        needsQuotes = true;
        break;
      default:
        break;
    }
    escaped += c;
    if (c == '%') escaped += '%';
  }
  if (needsQuotes) return "DEL \"" + escaped + "\"";
  return "DEL " + escaped;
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
