// Popup menus on the headless backend: tracked with the mouse and the keyboard like a person
// would, with the file list's context menu as the example.
#include "platform/user/popup_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gdi/gdi.h"
#include "platform/testing/dialog_script.h"
#include "platform/testing/files_testing.h"
#include "platform/testing/test_driver.h"

namespace {

int ownerClicks = 0;
LResult ownerProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) ++ownerClicks;
  return defWindowProc(hwnd, message, wParam, lParam);
}

class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startHeadlessForTesting());
    registerClass({"MenuTestOwner", &ownerProcedure, Color{192, 192, 192}});
    owner_ = createWindow("MenuTestOwner", "Owner", WS_CAPTION | WS_VISIBLE, 20, 20, 500, 400);
    setFocus(owner_);
    menu_ = createPopupMenu();
    appendMenu(menu_, MF_STRING, 1, "VORN");
    appendMenu(menu_, MF_SEPARATOR, 0, "");
    appendMenu(menu_, MF_STRING, 3, "Delete double &entries");
    appendMenu(menu_, MF_SEPARATOR, 0, "");
    appendMenu(menu_, MF_STRING, 5, "Delete from &list");
    appendMenu(menu_, MF_SEPARATOR, 0, "");
    appendMenu(menu_, MF_STRING, 7, "Copy &to ");
    appendMenu(menu_, MF_STRING, 8, "&Copy to c:\\windows\\");
    pumpMessages();
    ownerClicks = 0;
  }
  void TearDown() override {
    destroyMenu(menu_);
    stopHeadlessForTesting();
  }

  // The WM_COMMAND ids posted to the owner and waiting in the queue; the key messages that
  // reach the owner after the menu closed are counted in keysAfterMenu_.
  std::vector<int> postedCommands() {
    std::vector<int> ids;
    Msg msg;
    keysAfterMenu_ = 0;
    while (peekMessage(&msg, PM_REMOVE)) {
      translateMessage(msg);
      if (msg.message == WM_CHAR || msg.message == WM_KEYDOWN || msg.message == WM_SYSCHAR)
        ++keysAfterMenu_;
      if (msg.hwnd == owner_ && msg.message == WM_COMMAND) {
        EXPECT_EQ(0, msg.lParam);
        ids.push_back(loWord(msg.wParam));
      }
    }
    return ids;
  }

  Hwnd owner_ = NoWindow;
  Hmenu menu_{};
  int keysAfterMenu_ = 0;
};

TEST_F(PopupMenuTest, ChoosesByMouseAndKeyboardAndSkipsGrayedItems) {
  EXPECT_EQ(MF_ENABLED, static_cast<uint32_t>(enableMenuItem(menu_, 5, MF_GRAYED)));
  EXPECT_EQ(MF_ENABLED, static_cast<uint32_t>(enableMenuItem(menu_, 7, MF_GRAYED)));
  EXPECT_EQ(MF_GRAYED, static_cast<uint32_t>(enableMenuItem(menu_, 7, MF_GRAYED)));
  EXPECT_EQ(-1, enableMenuItem(menu_, 99, MF_GRAYED));
  struct Case {
    const char* name;
    std::function<void(DialogScript::Step&)> act;
    std::vector<int> posted;
  };
  const Case cases[] = {
      {"click an item", [](auto& s) { s.choose(3); }, {3}},
      {"click a grayed item, then Escape", [](auto& s) { s.choose(5).dismiss(); }, {}},
      {"down, down, enter",
       [](auto& s) { s.pressKey(VK_DOWN).pressKey(VK_DOWN).pressKey(VK_RETURN); },
       {3}},
      {"down skips grayed items",
       [](auto& s) { s.pressKey(VK_DOWN).pressKey(VK_DOWN).pressKey(VK_DOWN).pressKey(VK_RETURN); },
       {8}},
      {"up wraps to the last enabled", [](auto& s) { s.pressKey(VK_UP).pressKey(VK_RETURN); }, {8}},
      {"letter chooses", [](auto& s) { s.pressKey('C'); }, {8}},
      {"letter of a grayed item does nothing", [](auto& s) { s.pressKey('L').dismiss(); }, {}},
      {"escape dismisses", [](auto& s) { s.dismiss(); }, {}},
      {"click outside dismisses", [](auto& s) { s.clickOutside(); }, {}},
      {"click on a separator does nothing",
       [](auto& s) {
         s.inspect([](const RunningDialog& d) {
            const Rect r = d.items[1].screenRect;
            clickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
          }).choose(1);
       },
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogScript script;
    c.act(script.expectMenu());
    const bool chosen = trackPopupMenu(menu_, 0, {100, 100}, owner_);
    EXPECT_TRUE(script.finished()) << script.report();
    EXPECT_EQ(!c.posted.empty(), chosen);
    EXPECT_EQ(c.posted, postedCommands());
    EXPECT_EQ(0, ownerClicks) << "the click that closes a menu goes nowhere else";
    EXPECT_EQ(0, keysAfterMenu_) << "a key the menu took is not delivered again";
  }
}

TEST_F(PopupMenuTest, RecordsItemsOpensAtThePointAndStaysOnScreen) {
  enableMenuItem(menu_, 5, MF_GRAYED);
  DialogScript script;
  Rect atPoint, nearCorner;
  script.expectMenu()
      .inspect([&](const RunningDialog& d) {
        atPoint = windowRect(d.window);
        pressKey(VK_DOWN);
      })
      .inspect([&](const RunningDialog& d) {
        EXPECT_TRUE(snapshotPng(d.window, snapshotPath("popup_menu.png")));
      })
      .dismiss();
  script.expectMenu()
      .inspect([&](const RunningDialog& d) { nearCorner = windowRect(d.window); })
      .dismiss();
  trackPopupMenu(menu_, 0, {100, 120}, owner_);
  trackPopupMenu(menu_, 0, {630, 470}, owner_);
  ASSERT_TRUE(script.finished()) << script.report();
  EXPECT_EQ(100, atPoint.left);
  EXPECT_EQ(120, atPoint.top);
  const Point screen = screenSize();
  EXPECT_LE(nearCorner.right, screen.x);
  EXPECT_LE(nearCorner.bottom, screen.y);
  EXPECT_EQ(atPoint.width(), nearCorner.width());

  ASSERT_EQ(2u, script.recorded().size());
  const auto& items = script.recorded()[0].items;
  ASSERT_EQ(8u, items.size());
  EXPECT_EQ("Delete from &list", items[4].text);
  EXPECT_TRUE(items[4].grayed);
  EXPECT_FALSE(items[2].grayed);
  EXPECT_TRUE(items[1].separator);
}

TEST_F(PopupMenuTest, MouseHighlightFollowsThePointer) {
  DialogScript script;
  script.expectMenu()
      .inspect([](const RunningDialog& d) {
        const Rect r = d.items[2].screenRect;
        moveMouse({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      })
      .pressKey(VK_RETURN);  // Enter takes the item under the pointer.
  EXPECT_TRUE(trackPopupMenu(menu_, 0, {50, 50}, owner_));
  EXPECT_TRUE(script.finished()) << script.report();
  EXPECT_EQ(std::vector<int>{3}, postedCommands());
}

TEST(PopupMenu, UnknownOrEmptyMenusAreRefused) {
  ASSERT_TRUE(startHeadlessForTesting());
  Hmenu empty = createPopupMenu();
  EXPECT_FALSE(trackPopupMenu(empty, 0, {10, 10}, NoWindow));
  EXPECT_TRUE(destroyMenu(empty));
  EXPECT_FALSE(destroyMenu(empty));
  EXPECT_FALSE(appendMenu(empty, MF_STRING, 1, "x"));
  EXPECT_FALSE(trackPopupMenu(empty, 0, {10, 10}, NoWindow));
  stopHeadlessForTesting();
}

}  // namespace
