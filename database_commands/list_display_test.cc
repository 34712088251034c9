#include "database_commands/list_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "database/case_rules.h"
#include "database/database.h"
#include "database/media_kinds.h"
#include "database_commands/database_sort.h"
#include "platform/base/charset.h"
#include "shell/command_testing.h"
#include "shell/list_selection.h"
#include "shell/program_windows.h"
#include "shell/status_line.h"

namespace {

class ListDisplayTest : public CommandTest {
 protected:
  std::vector<std::string> rows() { return listRows(mainControl(IdFileList)); }
  // A click on a radio button of a kind, handled as the main loop's dispatch handles it.
  void clickKind(int id) {
    clickControl(mainControl(id));
    pumpMessages();
    kindRadioClicked(id);
  }
};

TEST_F(ListDisplayTest, KindsAndDisplayModes) {
  ASSERT_TRUE(start());
  setEntries({"c:\\s\\a.wav", "c:\\b.mid", "", "c:\\c.avi", "c:\\p\\d.wmf", "c:\\x.p.di", "gif",
              "noslash.bmp", "c:\\e.txt"});
  struct Case {
    const char* name;
    int32_t kind;
    bool namesOnly;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"wav", KindWav, true, {"a.wav"}},
      {"mid", KindMid, true, {"b.mid"}},
      {"avi", KindAvi, false, {"c:\\c.avi"}},
      {"pics: wmf, p.di inside the text, short entry, no backslash",
       KindPics,
       true,
       {"d.wmf", "x.p.di", "gif", "noslash.bmp"}},
      {"all with an empty row, full paths",
       KindAll,
       false,
       {"c:\\s\\a.wav", "c:\\b.mid", "", "c:\\c.avi", "c:\\p\\d.wmf", "c:\\x.p.di", "gif",
        "noslash.bmp", "c:\\e.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kindFilter = c.kind;
    showNamesOnly = c.namesOnly;
    refreshList();
    EXPECT_EQ(c.rows, rows());
    EXPECT_EQ(static_cast<int32_t>(c.rows.size()), visibleCount);
    EXPECT_EQ(std::to_string(c.rows.size()) + " files available", status());
    EXPECT_EQ(-1, listSelection(mainControl(IdFileList)));
    for (size_t r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(c.rows[r], c.namesOnly ? std::string(fileNamePart(pathOfRow(r))) : pathOfRow(r));
    }
  }
  entryCount = 0;
  refreshList();
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ("0 files available", status());
}

// The pixels of a control of MainWindow (or, for MainWindow, of its caption bar), row by row,
// after painting what is pending.
std::vector<Color> pixelsOf(Hwnd control) {
  const Rect window = windowRect(MainWindow);
  Rect r = windowRect(control);
  if (control == MainWindow) r.bottom = r.top + 20;
  std::vector<Color> pixels;
  pixelAt(MainWindow, {0, 0});  // Paints; the reads below take the image as it stands.
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      pixels.push_back(pixelAtNoPaint(MainWindow, {x - window.left, y - window.top}));
    }
  }
  return pixels;
}

// Pixels that differ from the background (the most frequent colour).
int inkOf(const std::vector<Color>& pixels) {
  std::map<std::tuple<int, int, int>, int> counts;
  for (const Color& c : pixels) ++counts[{c.red, c.green, c.blue}];
  int background = 0;
  for (const auto& [colour, count] : counts) background = std::max(background, count);
  return static_cast<int>(pixels.size()) - background;
}

// Names in other scripts and emoji show their own glyphs, in the list (both display modes), on
// the status line and in the caption: each text is drawn as itself, as its twin with every such
// character replaced by one that no face has (the missing-glyph boxes), and without them. The
// real text must differ from the boxes and have more ink than the rest alone.
TEST_F(ListDisplayTest, OtherScriptsAndEmojiAreDrawnWithRealGlyphs) {
  ASSERT_TRUE(start());
  struct Case {
    const char* name;
    std::string real, boxes, rest;  // Entries: the real name, its box twin, no such character.
  };
  // U+10FFFD, a private character of plane 16, is in no face.
  const Case cases[] = {
      {"a Japanese name", utf8ToDosText("d:\\m\\音楽.wav"),
       utf8ToDosText("d:\\m\\\U0010FFFD\U0010FFFD.wav"), "d:\\m\\.wav"},
      {"an emoji", utf8ToDosText("d:\\m\\🎵 song.mid"), utf8ToDosText("d:\\m\\\U0010FFFD song.mid"),
       "d:\\m\\ song.mid"},
  };
  const Hwnd list = mainControl(IdFileList);
  const Hwnd statusLine = mainControl(IdStatusLine);
  for (const Case& c : cases) {
    for (const bool namesOnly : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (namesOnly ? ", names" : ", full paths"));
      showNamesOnly = namesOnly;
      std::vector<Color> listImage[3], statusImage[3], captionImage[3];
      const std::string* texts[3] = {&c.real, &c.boxes, &c.rest};
      for (int k = 0; k < 3; ++k) {
        entryCount = 1;
        Database[1] = *texts[k];
        refreshList();
        listImage[k] = pixelsOf(list);
        sendMessage(list, LB_SETCURSEL, 0);
        showStatus("Play: " + pathOfRow(0));  // As the player's feedback shows the selection.
        statusImage[k] = pixelsOf(statusLine);
        setMainCaption(*texts[k]);
        captionImage[k] = pixelsOf(MainWindow);
      }
      for (const auto& [where, images] : {std::pair{"list", listImage},
                                          {"status line", statusImage},
                                          {"caption", captionImage}}) {
        SCOPED_TRACE(where);
        EXPECT_TRUE(images[0] != images[1]) << "drawn as missing-glyph boxes";
        EXPECT_GT(inkOf(images[0]), inkOf(images[2]) + 10) << "the glyphs have no ink";
      }
    }
  }
}

TEST_F(ListDisplayTest, SwapKeepsTheSelectedRow) {
  ASSERT_TRUE(start());
  setEntries({"c:\\1.wav", "c:\\2.wav", "c:\\3.wav", "c:\\4.wav", "c:\\5.wav", "c:\\6.wav",
              "c:\\7.wav", "c:\\8.wav", "c:\\9.wav"});
  refreshList();
  showWindow(mainControl(IdSwap), SW_SHOW);
  sendMessage(mainControl(IdFileList), LB_SETCURSEL, 7);
  swapDisplayMode();
  EXPECT_FALSE(showNamesOnly);
  EXPECT_EQ(7, listSelection(mainControl(IdFileList)));
  EXPECT_EQ("c:\\8.wav", rows()[7]);
  const SelectedRow selected = selectedRow();
  EXPECT_EQ("c:\\8.wav", selected.text);
  EXPECT_EQ(8, selected.slot);
  sendMessage(mainControl(IdFileList), LB_SETCURSEL, static_cast<WParam>(-1));
  swapDisplayMode();
  EXPECT_TRUE(showNamesOnly);
  EXPECT_EQ(-1, listSelection(mainControl(IdFileList)));
  EXPECT_EQ("1.wav", rows()[0]);
  const SelectedRow none = selectedRow();
  EXPECT_EQ("ERROR", none.text);
  EXPECT_EQ(0, none.slot);
  EXPECT_FALSE(none.isValid());
}

TEST_F(ListDisplayTest, ResetKindFilter) {
  ASSERT_TRUE(start());
  setEntries({"c:\\a.wav"});
  clickKind(IdWav);
  showWindow(mainControl(IdPause), SW_SHOW);
  showWindow(mainControl(IdEnd), SW_SHOW);
  resetKindFilter();
  EXPECT_EQ(KindAll, kindFilter);
  EXPECT_TRUE(isChecked(mainControl(IdAll)));
  EXPECT_FALSE(isChecked(mainControl(IdWav)));
  EXPECT_FALSE(isVisible(mainControl(IdPause)));
  EXPECT_FALSE(isVisible(mainControl(IdEnd)));
  EXPECT_EQ((std::vector<std::string>{"a.wav"}), rows());  // Not rebuilt.
}

// A list rebuild and a sort do not poll: the text that names them is on the screen (painted
// and presented) before the work starts, even right after another present.
TEST_F(ListDisplayTest, TheWorkTextIsShownBeforeARebuildOrASort) {
  ASSERT_TRUE(start());
  // The frame limit reads the window clock: frozen, it never lets a present through by itself,
  // so only the forced ones are seen, however slow the machine.
  useFakeClockForTesting();
  setEntries({"c:\\b.wav", "c:\\a.wav"});
  std::vector<std::string> shown;
  setPresentObserverForTesting([&](Hwnd top) {
    if (top == MainWindow && !hasPendingPaint(mainControl(IdStatusLine))) shown.push_back(status());
  });
  showStatus("before");
  updateAllWindows();
  refreshList();
  sortDatabase();
  setPresentObserverForTesting(nullptr);
  EXPECT_EQ((std::vector<std::string>{"before", "Sorting file-mask", "Sorting file-list"}), shown);
}

}  // namespace
