// The headless backend: a virtual screen with no windows of its own. Input comes from the test
// driver through queueInput(); waiting ends when a message is posted.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/user/display.h"

namespace winsys {
namespace {

class HeadlessDisplay final : public Display {
 public:
  explicit HeadlessDisplay(Point screen) : screen_(screen) {}
  Point screenSize() override { return screen_; }
  void placeWindow(Hwnd, const Rect&, bool, bool) override {}
  void setOwner(Hwnd, Hwnd) override {}
  void setTitle(Hwnd, const std::string&) override {}
  void setIcon(const uint32_t*, int, int, int) override {}
  void destroyWindow(Hwnd) override {}
  void raiseWindow(Hwnd) override {}
  void focusWindow(Hwnd) override {}
  void present(Hwnd, const uint32_t*, int, int, int) override {}
  void takeInput(std::vector<InputEvent>*) override {}
  // The input of this backend comes from the program's own thread (the test driver), between
  // waits: a wait without end could only end by wake(). It is bounded, so that the deadlines of
  // the modal loops on this backend still come.
  void waitForInput(int milliseconds) override {
    if (milliseconds < 0) milliseconds = UnboundedWaitMs;
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return woken_; });
    woken_ = false;
  }
  void wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    cv_.notify_all();
  }
  void setCursor(Cursor) override {}
  void warpPointer(Point) override {}
  void beep() override {}
  bool clipboardText(std::string* text) override {
    *text = clipboard_;
    return has_;
  }
  void setClipboardText(const std::string& text) override {
    clipboard_ = text;
    has_ = true;
  }

 private:
  static constexpr int UnboundedWaitMs = 10;  // The longest wait, also for one without end.
  Point screen_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  std::string clipboard_;
  bool has_ = false;
};

}  // namespace

std::unique_ptr<Display> createHeadlessDisplay(Point screen) {
  return std::make_unique<HeadlessDisplay>(screen);
}

}  // namespace winsys
