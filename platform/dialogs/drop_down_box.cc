/*
 * Implements a drop-down list as two cooperating windows: the box, which stays in its parent, and
 * a popup list that exists only while it is open. The items and the selection live in a map keyed
 * by the box's handle, and the popup reaches them through the shared pair openList and
 * openListOwner. Opening goes through openDropList and closing through closeList, which keep that
 * pair and the box's own list handle in step. Choices made by key or click pass through select,
 * which tells the parent; a choice set by message does not.
 */
#include "platform/dialogs/drop_down_box.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/user/control_painter.h"

namespace {

constexpr char ListClass[] = "VornDropDownList";

// State of one box, made at WM_CREATE and erased at WM_DESTROY. selected is -1 or a valid index
// into items, so code that empties items must reset it as well.
struct BoxData {
  std::vector<std::string> items;
  int selected = -1;
  Hwnd list = NoWindow;  // The open list, if any.
  // The row lit in the open list. It becomes the selection only on Enter or a mouse release, so
  // Escape can drop it without undoing anything.
  int listHighlight = -1;
  int rowHeight = 16;
};

// A std::map leaves its other elements in place on insert and erase, so a BoxData pointer stays
// good until its own box is erased, even if other boxes come and go meanwhile.
std::map<uint32_t, BoxData>& boxes() {
  static std::map<uint32_t, BoxData> all;
  return all;
}
// Gives null before the box's WM_CREATE and after its WM_DESTROY, so callers test the result.
BoxData* dataOf(Hwnd box) {
  auto it = boxes().find(static_cast<uint32_t>(box));
  return it == boxes().end() ? nullptr : &it->second;
}

// Set and cleared together. One pair serves every box because openDropList closes whatever list is
// open before it makes a new one.
Hwnd openList = NoWindow;
Hwnd openListOwner = NoWindow;

// The low word goes in bits 0 to 15 and the high word above it: id 5 with code 1 gives 0x10005.
constexpr WParam makeWParam(uint16_t lo, uint16_t hi) {
  return static_cast<WParam>(lo) | (static_cast<WParam>(hi) << 16);
}

// The parent handles this before sendMessage returns and may ask for CB_GETCURSEL meanwhile, so
// the new selection must already be stored.
void notifySelChange(Hwnd box) {
  sendMessage(getParent(box), WM_COMMAND,
              makeWParam(static_cast<uint16_t>(getDlgCtrlId(box)), CBN_SELCHANGE),
              static_cast<LParam>(static_cast<uint32_t>(box)));
}

// Ignores an index out of range or already selected, so callers need not check: with three items
// and the last selected, Down asks for index 3 and nothing happens or is reported.
void select(Hwnd box, BoxData* d, int index, bool notify) {
  if (index < 0 || index >= static_cast<int>(d->items.size()) || index == d->selected) return;
  d->selected = index;
  invalidateRect(box);
  if (notify) notifySelChange(box);
}

// Forgets the handles before destroying the window. Messages that reach the list during its
// destruction then find no data, and a nested call returns at the first test.
void closeList(Hwnd box, BoxData* d) {
  if (d->list == NoWindow) return;
  const Hwnd list = d->list;
  d->list = NoWindow;
  if (openList == list) {
    openList = NoWindow;
    openListOwner = NoWindow;
  }
  destroyWindow(list);
  invalidateRect(box);
}

void openDropList(Hwnd box, BoxData* d) {
  if (d->list != NoWindow || d->items.empty()) return;
  closeDropDownLists();
  const Rect r = getWindowRect(box);
  const int rows = static_cast<int>(d->items.size());
  // One pixel of frame above and below the rows: five rows of 16 make a height of 82.
  const Point size{r.width(), rows * d->rowHeight + 2};
  const Point screen = screenSize();
  int y = r.bottom;
  // Without room below, the list goes above the box. On a screen 480 high, a box from 440 to 460
  // with a list of 82 would reach 542, so the list starts at 358. The floor of 0 keeps the first
  // rows visible when the list is taller than the space above.
  if (y + size.y > screen.y) y = std::max(0, r.top - size.y);
  d->list = createWindow(ListClass, "", WS_POPUP, r.left, y, size.x, size.y);
  d->listHighlight = d->selected;
  // The pair must be set before the list is shown, since its procedure finds the items through it
  // when it paints.
  openList = d->list;
  openListOwner = box;
  // SW_SHOWNA shows the list without activating it, so the focus is not taken from the box.
  showWindow(d->list, SW_SHOWNA);
  bringWindowToTop(d->list);
  invalidateRect(box);
}

void paintBox(Hwnd box, const BoxData& d) {
  PaintStruct ps;
  Hdc hdc = beginPaint(box, &ps);
  const Rect client = getClientRect(box);
  const bool focused = getFocus() == box;
  const bool enabled = isWindowEnabled(box);
  fillRect(hdc, client, SystemColor::Window);
  frameRect(hdc, client, SystemColor::WindowFrame);
  // The arrow button: a raised face with a down arrow over a short bar.
  const int bw = std::min(ScrollBarSize, client.width() / 2);
  Rect button{client.right - bw, client.top, client.right, client.bottom};
  fillRect(hdc, {button.left, button.top, button.left + 1, button.bottom},
           SystemColor::WindowFrame);
  Rect face{button.left + 1, button.top + 1, button.right - 1, button.bottom - 1};
  fillRect(hdc, face, SystemColor::ButtonFace);
  // While the list is open the button looks pressed: a thinner bevel, and the arrow moved one
  // pixel right and down.
  drawRaisedBevel(hdc, face, d.list != NoWindow ? 1 : 2);
  const int cx = (face.left + face.right) / 2 + (d.list != NoWindow ? 1 : 0);
  const int cy = (face.top + face.bottom) / 2 - 2 + (d.list != NoWindow ? 1 : 0);
  // Four rows, each one pixel shorter at both ends, 7, 5, 3 and 1 wide, form the arrow.
  for (int i = 0; i < 4; ++i)
    fillRect(hdc, {cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i}, SystemColor::ButtonText);
  fillRect(hdc, {cx - 3, cy + 5, cx + 4, cy + 7}, SystemColor::ButtonText);

  Hfont old = selectObject(hdc, getStockFont(StockFont::SystemFont));
  setBkMode(hdc, TRANSPARENT);
  Rect field{client.left + 2, client.top + 2, button.left - 1, client.bottom - 2};
  // With the list open the highlight is shown there instead, so the field is drawn plain.
  if (focused && d.list == NoWindow) fillRect(hdc, field, SystemColor::Highlight);
  setTextColor(hdc, !enabled                        ? SystemColor::GrayText
                    : focused && d.list == NoWindow ? SystemColor::HighlightText
                                                    : SystemColor::WindowText);
  if (d.selected >= 0) {
    Rect text{field.left + 2, field.top, field.right, field.bottom};
    drawText(hdc, d.items[static_cast<size_t>(d.selected)], &text,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (focused && d.list == NoWindow) drawFocusRect(hdc, field);
  selectObject(hdc, old);
  endPaint(box, ps);
}

LResult boxProcedure(Hwnd box, uint32_t message, WParam wParam, LParam lParam) {
  BoxData* d = dataOf(box);
  switch (message) {
    case WM_CREATE: {
      boxes()[static_cast<uint32_t>(box)] = BoxData{};
      // The lookup at the top ran before the entry existed, so it is repeated.
      d = dataOf(box);
      Hdc hdc = getDC(box);
      Hfont old = selectObject(hdc, getStockFont(StockFont::SystemFont));
      // At least 1, because rowAt divides by the row height.
      d->rowHeight = std::max(1, getTextMetrics(hdc).height);
      selectObject(hdc, old);
      releaseDC(box, hdc);
      return 0;
    }
    case WM_DESTROY:
      // The popup is created without naming the box as its parent, so it is closed here, while the
      // data closeList needs still exists.
      if (d) closeList(box, d);
      boxes().erase(static_cast<uint32_t>(box));
      return 0;
    case WM_PAINT:
      if (d) {
        paintBox(box, *d);
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The open list stays when the focus moves to it on a click; the dialog's loop closes it
      // on a press anywhere else.
      invalidateRect(box);
      return 0;
    case WM_GETDLGCODE:
      // Asks the dialog's key handling to leave the arrow keys to the box rather than move the
      // focus with them.
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!d) return 0;
      setFocus(box);
      if (d->list != NoWindow)
        closeList(box, d);
      else
        openDropList(box, d);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      if (!d) return 0;
      const bool open = d->list != NoWindow;
      const bool alt = message == WM_SYSKEYDOWN;
      if (wParam == VK_F4 || (alt && (wParam == VK_DOWN || wParam == VK_UP))) {
        if (open)
          closeList(box, d);
        else
          openDropList(box, d);
        return 0;
      }
      if (open) {
        if (wParam == VK_ESCAPE) {
          closeList(box, d);
        } else if (wParam == VK_RETURN) {
          const int chosen = d->listHighlight;
          // The list closes first, so the parent's handler for the change runs with no list open.
          closeList(box, d);
          select(box, d, chosen, true);
        } else if (wParam == VK_DOWN || wParam == VK_UP) {
          const int n = static_cast<int>(d->items.size());
          // Clamping stops the highlight at both ends and also covers no highlight: from -1, Down
          // gives 0 and Up gives -2, raised to 0.
          d->listHighlight =
              std::clamp(d->listHighlight + (wParam == VK_DOWN ? 1 : -1), 0, std::max(0, n - 1));
          invalidateRect(d->list);
        }
        // Other keys are swallowed while the list is open, so Home or Left cannot change the
        // selection behind it.
        return 0;
      }
      // With nothing selected, Down and Up both arrive at item 0. On an empty box the indexes
      // asked for are 0 or -1, which select refuses.
      if (wParam == VK_DOWN || wParam == VK_RIGHT) select(box, d, d->selected + 1, true);
      if (wParam == VK_UP || wParam == VK_LEFT) select(box, d, std::max(0, d->selected - 1), true);
      if (wParam == VK_HOME) select(box, d, 0, true);
      if (wParam == VK_END) select(box, d, static_cast<int>(d->items.size()) - 1, true);
      return 0;
    }
    case CB_ADDSTRING:
      if (!d || !lParam) return CB_ERR;
      // The text is copied into a std::string, so the caller's buffer may go once the message
      // returns.
      d->items.emplace_back(reinterpret_cast<const char*>(lParam));
      if (d->selected < 0) invalidateRect(box);
      return static_cast<LResult>(d->items.size() - 1);
    case CB_RESETCONTENT:
      if (!d) return 0;
      closeList(box, d);
      d->items.clear();
      d->selected = -1;
      invalidateRect(box);
      return 0;
    case CB_GETCOUNT:
      return d ? static_cast<LResult>(d->items.size()) : 0;
    case CB_GETCURSEL:
      return d && d->selected >= 0 ? d->selected : CB_ERR;
    case CB_SETCURSEL:
      if (!d || static_cast<size_t>(wParam) >= d->items.size()) return CB_ERR;
      // Set directly, not through select, so the parent gets no CBN_SELCHANGE for a change made by
      // the program.
      d->selected = static_cast<int>(wParam);
      invalidateRect(box);
      return d->selected;
    case CB_GETLBTEXTLEN:
      if (!d || static_cast<size_t>(wParam) >= d->items.size()) return CB_ERR;
      return static_cast<LResult>(d->items[wParam].size());
    case CB_GETLBTEXT: {
      if (!d || static_cast<size_t>(wParam) >= d->items.size() || !lParam) return CB_ERR;
      const std::string& s = d->items[wParam];
      std::copy(s.begin(), s.end(), reinterpret_cast<char*>(lParam));
      reinterpret_cast<char*>(lParam)[s.size()] = '\0';
      return static_cast<LResult>(s.size());
    }
    case CB_SHOWDROPDOWN:
      if (!d) return 0;
      if (wParam)
        openDropList(box, d);
      else
        closeList(box, d);
      return 1;
    case CB_GETDROPPEDSTATE:
      return d && d->list != NoWindow ? 1 : 0;
    default:
      break;
  }
  return defWindowProc(box, message, wParam, lParam);
}

// The open list: a white column of rows under the box, the highlighted row in the selection
// colours. It belongs to the box in openListOwner.
int rowAt(const BoxData& d, LParam lParam) {
  // The high word is read as signed, so a point above the list stays negative instead of becoming
  // a huge y.
  const int y = static_cast<int16_t>(hiWord(static_cast<uintptr_t>(lParam)));
  // The 1 is the top frame line. With rows of 16, y 16 is still row 0 and y 17 is row 1.
  const int row = (y - 1) / std::max(1, d.rowHeight);
  return row >= 0 && row < static_cast<int>(d.items.size()) ? row : -1;
}

LResult listProcedure(Hwnd list, uint32_t message, WParam wParam, LParam lParam) {
  // A list that is not the open one, such as one being created or destroyed, gets no data: it
  // paints an empty frame and ignores the mouse.
  const Hwnd box = list == openList ? openListOwner : NoWindow;
  BoxData* d = dataOf(box);
  switch (message) {
    case WM_PAINT: {
      PaintStruct ps;
      Hdc hdc = beginPaint(list, &ps);
      const Rect client = getClientRect(list);
      fillRect(hdc, client, SystemColor::Window);
      frameRect(hdc, client, SystemColor::WindowFrame);
      if (d) {
        Hfont old = selectObject(hdc, getStockFont(StockFont::SystemFont));
        setBkMode(hdc, TRANSPARENT);
        for (size_t i = 0; i < d->items.size(); ++i) {
          Rect row{1, 1 + static_cast<int>(i) * d->rowHeight, client.right - 1,
                   1 + static_cast<int>(i + 1) * d->rowHeight};
          const bool lit = static_cast<int>(i) == d->listHighlight;
          if (lit) fillRect(hdc, row, SystemColor::Highlight);
          setTextColor(hdc, lit ? SystemColor::HighlightText : SystemColor::WindowText);
          Rect text{row.left + 2, row.top, row.right, row.bottom};
          drawText(hdc, d->items[i], &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        selectObject(hdc, old);
      }
      endPaint(list, ps);
      return 0;
    }
    case WM_MOUSEMOVE:
    // A press only moves the highlight; the choice is made on release, so the user can still drag
    // to another row.
    case WM_LBUTTONDOWN:
      if (d) {
        const int row = rowAt(*d, lParam);
        if (row >= 0 && row != d->listHighlight) {
          d->listHighlight = row;
          invalidateRect(list);
        }
      }
      return 0;
    case WM_ACTIVATEAPP:
      // The user went to another program: the list closes as on a click elsewhere.
      if (d && wParam == 0) closeList(box, d);
      return 0;
    case WM_LBUTTONUP:
      if (d) {
        const int row = rowAt(*d, lParam);
        if (row >= 0) {
          // closeList clears openListOwner, but box was read beforehand and stays usable. The
          // selection comes last, so the parent hears of it when the list is gone and the focus is
          // back on the box.
          closeList(box, d);
          setActiveWindow(getParent(box));
          setFocus(box);
          select(box, d, row, true);
        }
      }
      return 0;
    default:
      break;
  }
  return defWindowProc(list, message, wParam, lParam);
}

}  // namespace

void registerDropDownBox() {
  registerClass({DropDownBoxClass, &boxProcedure, SystemColor::Window});
  registerClass({ListClass, &listProcedure, SystemColor::Window});
}

Hwnd openDropDownList() { return openList; }
Hwnd dropDownListOwner() { return openListOwner; }

void closeDropDownLists() {
  // With no list open the owner is NoWindow, the lookup fails and nothing happens. closeList takes
  // the handle by value, so clearing openListOwner inside it does no harm.
  if (BoxData* d = dataOf(openListOwner)) closeList(openListOwner, d);
}
