// The window system's speed on the headless backend (the same drawing code as on a display):
//  1. a full repaint of a 620 x 390 window laid out like the main window, with all its
//     controls (group boxes, image buttons drawn by their owner, radio buttons, a check box, a
//     multi-column list with a full screen of rows, labels, face buttons), against the 16.7 ms
//     of one frame at 60 frames a second;
//  2. adding 16,380 rows to the multi-column list and painting it; and a screen of names in
//     Japanese with emoji, whose characters come from the fallback faces, against a screen of
//     Latin names, painted in turn;
//  3. the cost of an empty PeekMessage in a tight loop (goal: under 2 microseconds), and the
//     processor time a loop spinning on PeekMessage takes when the idle wait is on (goal: under
//     3% of one core);
//  4. SetWindowText on the status line, which repaints at once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/base/charset.h"
#include "platform/gdi/gdi.h"
#include "platform/testing/test_driver.h"
#include "platform/user/user.h"

namespace {

using Clock = std::chrono::steady_clock;

Hbitmap image = Hbitmap{};

LResult mainProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
  if (message == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<const DrawItemStruct*>(lParam);
    Hdc mem = createCompatibleDC(dis->hdc);
    selectObject(mem, image);
    bitBlt(dis->hdc, 0, 0, dis->rcItem.right, dis->rcItem.bottom, mem, 0, 0, SRCCOPY);
    deleteDC(mem);
    return 1;
  }
  return defWindowProc(hwnd, message, wParam, lParam);
}

struct MainWindow {
  Hwnd window{};
  Hwnd list{};
  Hwnd status{};
};

MainWindow build() {
  registerClass(WindowClass{"BenchMain", mainProcedure, Color{192, 192, 192}});
  std::vector<uint32_t> pixels(48 * 64, 0x00808080);
  image = createBitmapFromPixels(48, 64, pixels.data(), 48 * 4);
  MainWindow m;
  m.window = createWindow("BenchMain", "Vornalis 1.19", 0x00080002, 10, 45, 620, 390);
  Hfont font = createFont(LogFont{-10, 0, 0, FW_NORMAL, false, false, false, "MS Sans Serif"});
  auto add = [&](const char* cls, const char* text, uint32_t style, int x, int y, int w, int h,
                 int id) {
    Hwnd c = createWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, m.window, id);
    sendMessage(c, WM_SETFONT, static_cast<WParam>(font), 0);
    return c;
  };
  add("button", " Database ", BS_GROUPBOX, 10, 5, 166, 70, 100);
  for (int i = 0; i < 4; ++i) add("button", "", BS_OWNERDRAW, 20 + 30 * i, 25, 24, 22, 101 + i);
  add("static", "C:\\VORN\\NOTSAVED.VDB", SS_CENTER, 20, 50, 150, 20, 105);
  add("button", " Display ", BS_GROUPBOX, 10, 80, 166, 90, 110);
  const char* kinds[] = {"&WAV", "&MID", "&AVI", "&Pics", "A&ll"};
  const int kx[] = {20, 20, 20, 100, 100}, ky[] = {100, 120, 140, 100, 140};
  for (int i = 0; i < 5; ++i)
    add("button", kinds[i], BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), kx[i], ky[i],
        70, 20, 111 + i);
  add("button", " Player ", BS_GROUPBOX, 10, 175, 166, 80, 120);
  for (int i = 0; i < 3; ++i) add("button", "", BS_OWNERDRAW, 20 + 50 * i, 195, 48, 32, 121 + i);
  add("button", "Endless-Loop", BS_AUTOCHECKBOX | WS_TABSTOP, 20, 230, 130, 20, 124);
  m.list = add("listbox", "",
               WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_HASSTRINGS | LBS_MULTICOLUMN,
               185, 5, 399, 335, 130);
  add("button", "", BS_OWNERDRAW, 590, 5, 20, 64, 131);
  m.status = add("static", "", SS_LEFT, 10, 346, 510, 20, 140);
  add("button", "&Abort", BS_OWNERDRAW, 530, 346, 50, 20, 2);
  add("button", "E&xit", BS_OWNERDRAW | WS_TABSTOP, 10, 294, 165, 32, 1);
  sendMessage(m.list, LB_SETCOLUMNWIDTH, 133);
  showWindow(m.window, SW_SHOW);
  pumpMessages();
  return m;
}

void fill(Hwnd list, int rows) {
  for (int i = 0; i < rows; ++i) {
    std::string row = std::string("sound").append(std::to_string(i)).append(".wav");
    sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(row.c_str()));
  }
}

// Names as a Japanese music folder holds them, in the program's 8-bit form: kanji and kana (the
// escapes of characters Windows-1252 lacks), digits, now and then an emoji.
void fillJapanese(Hwnd list, int rows) {
  const std::string words[] = {utf8ToDosText("音楽"), utf8ToDosText("さくら"),
                               utf8ToDosText("桜の歌"), utf8ToDosText("夏祭り")};
  const std::string emoji = utf8ToDosText("🎵");
  for (int i = 0; i < rows; ++i) {
    std::string row = words[i % 4] + std::to_string(i);
    if (i % 5 == 0) row += emoji;
    row += ".wav";
    sendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LParam>(row.c_str()));
  }
}

// The load average of the last minute, printed beside each figure.
double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double millisecondsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main() {
  if (!startHeadlessForTesting()) return 1;
  MainWindow m = build();
  fill(m.list, 16380);
  pumpMessages();

  // 1. Full repaint: hiding and showing invalidates the window, its frame and every control.
  std::vector<double> repaint;
  for (int round = 0; round < 31; ++round) {
    showWindow(m.window, SW_HIDE);
    showWindow(m.window, SW_SHOW);
    auto t = Clock::now();
    pumpMessages();
    repaint.push_back(millisecondsSince(t));
  }
  double full = median(repaint);
  std::printf(
      "full repaint of the 620 x 390 main window: %.3f ms (median of 31); %.1f%% of a "
      "16.7 ms frame\n",
      full, full / 16.667 * 100);

  // 2. 16,380 rows into the multi-column list, then one paint.
  std::vector<double> adding, painting;
  for (int round = 0; round < 7; ++round) {
    sendMessage(m.list, LB_RESETCONTENT);
    pumpMessages();
    auto t = Clock::now();
    fill(m.list, 16380);
    adding.push_back(millisecondsSince(t));
    t = Clock::now();
    pumpMessages();
    painting.push_back(millisecondsSince(t));
  }
  double add = median(adding), paint = median(painting);
  std::printf(
      "adding 16,380 rows: %.2f ms (%.0f ns a row); painting the list afterwards: %.3f ms "
      "(median of 7)\n",
      add, add * 1e6 / 16380, paint);

  // 2b. A screen of names that need the fallback faces against one of Latin names, in turn:
  //     the list filled anew with each, then one paint of the first screen (the characters'
  //     faces are found on the first paint and kept).
  std::vector<double> latinPaint, japanesePaint;
  double latinLoad = 0, japaneseLoad = 0;
  for (int round = 0; round < 14; ++round) {
    const bool japanese = round % 2 == 1;
    sendMessage(m.list, LB_RESETCONTENT);
    pumpMessages();
    if (japanese) {
      fillJapanese(m.list, 16380);
    } else {
      fill(m.list, 16380);
    }
    const auto t = Clock::now();
    pumpMessages();
    (japanese ? japanesePaint : latinPaint).push_back(millisecondsSince(t));
    (japanese ? japaneseLoad : latinLoad) += loadAverage() / 7;
  }
  std::printf(
      "painting a screen of the list: Latin names %.3f ms (load %.2f), Japanese names with "
      "emoji %.3f ms (load %.2f) (medians of 7, in turn)\n",
      median(latinPaint), latinLoad, median(japanesePaint), japaneseLoad);

  // 3. Empty polls.
  setIdleWaitForTesting(false);
  Msg msg;
  const int polls = 5'000'000;
  auto t = Clock::now();
  int found = 0;
  for (int i = 0; i < polls; ++i) found += peekMessage(&msg, PM_REMOVE) ? 1 : 0;
  double perPoll = millisecondsSince(t) * 1e6 / polls;
  std::printf("empty PeekMessage: %.1f ns a call (goal under 2000 ns: %.1f%% of it)%s\n", perPoll,
              perPoll / 2000 * 100, found ? " [some polls found messages]" : "");
  setIdleWaitForTesting(true);
  std::clock_t cpu0 = std::clock();
  t = Clock::now();
  long spins = 0;
  while (millisecondsSince(t) < 2000) {
    peekMessage(&msg, PM_REMOVE);
    ++spins;
  }
  double wall = millisecondsSince(t);
  double cpu = (std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC;
  std::printf(
      "a loop spinning on PeekMessage for %.0f ms: %.0f ms of processor time = %.2f%% of "
      "one core (goal under 3%%), %ld polls\n",
      wall, cpu, cpu / wall * 100, spins);

  // 3b. Loops that work between polls (a scan step per poll) must never be slowed by the wait.
  for (int workUs : {5, 20, 200}) {
    t = Clock::now();
    for (int i = 0; i < 2000; ++i) {
      auto until = Clock::now() + std::chrono::microseconds(workUs);
      while (Clock::now() < until) {
      }
      peekMessage(&msg, PM_REMOVE);
    }
    double took = millisecondsSince(t);
    std::printf("2000 polls with %d us of work between them: %.1f ms (the work alone: %.1f ms)\n",
                workUs, took, 2000 * workUs / 1000.0);
  }

  // 4. Status texts during work that does not poll.
  t = Clock::now();
  for (int i = 0; i < 10000; ++i)
    setWindowText(m.status, std::string("Sorting file-list ").append(std::to_string(i)));
  std::printf("SetWindowText on the status line, repainted at once: %.1f us a call\n",
              millisecondsSince(t) * 1000 / 10000);
  stopHeadlessForTesting();

  // 5. The same idle loop on the real display, when there is one (DISPLAY set).
  if (initWindowSystem(Backend::Sdl)) {
    registerClass(WindowClass{"BenchDialog", nullptr, Color{192, 192, 192}});
    Hwnd dialog =
        createWindow("BenchDialog", "Dialog", 0x00080002 | WS_VISIBLE, 100, 100, 300, 200);
    createWindow("button", "OK", WS_CHILD | WS_VISIBLE, 10, 10, 80, 30, dialog, 1);
    t = Clock::now();
    while (millisecondsSince(t) < 1000)
      if (peekMessage(&msg, PM_REMOVE)) dispatchMessage(msg);
    cpu0 = std::clock();
    t = Clock::now();
    while (millisecondsSince(t) < 3000)
      if (peekMessage(&msg, PM_REMOVE)) dispatchMessage(msg);
    wall = millisecondsSince(t);
    cpu = (std::clock() - cpu0) * 1000.0 / CLOCKS_PER_SEC;
    std::printf(
        "SDL display: a dialog loop spinning for %.0f ms took %.0f ms of processor time = "
        "%.2f%% of one core\n",
        wall, cpu, cpu / wall * 100);
    Hwnd line = createWindow("static", "", WS_CHILD | WS_VISIBLE, 10, 150, 280, 20, dialog, 140);
    t = Clock::now();
    for (int i = 0; i < 5000; ++i)
      setWindowText(line, std::string("Scanning C:\\MEDIA\\").append(std::to_string(i)));
    std::printf(
        "SDL display: SetWindowText on a status line, presents limited to 60 a second: %.1f us "
        "a call\n",
        millisecondsSince(t) * 1000 / 5000);
    shutdownWindowSystem();
  } else {
    std::printf("SDL display: not measured (no display)\n");
  }
  return 0;
}
