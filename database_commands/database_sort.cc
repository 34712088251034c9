// Sorting the Database as a command: the order comes from one O(N log N) sort, the status texts
// are those of an exchange insertion sort over slots 0 to N. The progress texts the insertion
// sort showed at every 25th step are shown in the same sequence; they follow each other at once
// here.
#include "database_commands/database_sort.h"

#include "database/database.h"
#include "database/sort_order.h"
#include "platform/user/user.h"
#include "shell/status_line.h"

std::vector<std::string> sortStatusTexts(int entryCount) {
  std::vector<std::string> texts;
  texts.push_back("Sorting file-list");
  const std::string total = std::to_string(entryCount);
  for (int i = 0; i <= entryCount; i += 25)
    texts.push_back("Sorting file-list... (" + std::to_string(i) + " / " + total + ")");
  texts.push_back("");
  return texts;
}

void sortDatabase() {
  setCursor(Cursor::Hourglass);
  const std::vector<std::string> texts = sortStatusTexts(entryCount);
  showStatus(texts.front());
  updateAllWindows();  // The sort does not poll: the text is seen while it runs.
  sortEntries();
  for (size_t i = 1; i < texts.size(); ++i) showStatus(texts[i]);
  setCursor(Cursor::Arrow);
}
