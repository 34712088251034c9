// The "listbox" class: single-selection lists of strings, in one column with a vertical scroll
// bar, or in several columns that fill top to bottom and scroll sideways (a horizontal scroll
// bar shows whenever the columns do not fit). Only the visible rows are painted.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/text_case.h"
#include "platform/gdi/gdi.h"
#include "platform/user/control_painter.h"
#include "platform/user/scroll_bar.h"
#include "platform/user/user.h"
#include "platform/user/window_internal.h"

namespace winsys {
namespace {

class ListBoxState final : public ControlState {
 public:
  std::vector<std::string> rows;
  int selection = -1;
  int caret = 0;
  int top = 0;  // First visible row; in multi-column lists always the first row of a column.
  int columnWidth = 0;
  int rowHeight = 0;  // 0 until measured; a new font measures again.
  bool tracking = false;
  bool scrollTracking = false;
  Point pointer;  // Last pointer position while the button is held.
  ScrollBarModel bar;
};

ListBoxState& stateOf(Window* w) {
  if (!w->state) w->state = std::make_unique<ListBoxState>();
  return static_cast<ListBoxState&>(*w->state);
}

bool multiColumn(const Window* w) { return (w->style & LBS_MULTICOLUMN) != 0; }

// The row height: the font's cell height, measured once per font.
int itemHeight(Window* w) {
  ListBoxState& s = stateOf(w);
  if (s.rowHeight > 0) return s.rowHeight;
  Hdc dc = getDC(Hwnd{w->handle});
  selectObject(dc, controlFont(*w));
  s.rowHeight = std::max(1, getTextMetrics(dc).height);
  releaseDC(Hwnd{w->handle}, dc);
  return s.rowHeight;
}

// The layout of the list for its current size and contents.
struct Layout {
  Rect items;  // Where rows are drawn (client less the scroll bar).
  int rowHeight = 13;
  int rowsPerColumn = 1;  // Multi-column; for one column: visible rows.
  int columnWidth = 1;
  int columns = 1;  // Multi-column: number of columns of the content.
  int visibleColumns = 1;
  bool bar = false;  // A scroll bar is shown.
  Rect barRect;
};

Layout layoutOf(Window* w) {
  ListBoxState& s = stateOf(w);
  Layout l;
  Rect c = getClientRect(Hwnd{w->handle});
  l.rowHeight = itemHeight(w);
  int count = static_cast<int>(s.rows.size());
  if (multiColumn(w)) {
    l.columnWidth = s.columnWidth > 0 ? s.columnWidth : std::max(1, c.width() / 2);
    auto fit = [&](int height) {
      l.rowsPerColumn = std::max(1, height / l.rowHeight);
      l.columns = std::max(1, (count + l.rowsPerColumn - 1) / l.rowsPerColumn);
    };
    fit(c.height());
    // The bar shows when there are more columns than fit side by side; one column wider than
    // the box (full paths) with every row in view needs none.
    if (l.columns > std::max(1, c.width() / l.columnWidth)) {
      l.bar = true;
      fit(c.height() - ScrollBarSize + 1);
    }
    l.items = Rect{0, 0, c.right, l.bar ? c.bottom - ScrollBarSize + 1 : c.bottom};
    l.visibleColumns = std::max(1, l.items.width() / l.columnWidth);
    l.barRect = Rect{-1, c.bottom - ScrollBarSize + 1, c.right + 1, c.bottom + 1};
  } else {
    l.rowsPerColumn = std::max(1, c.height() / l.rowHeight);
    l.columnWidth = c.width();
    l.bar = (w->style & WS_VSCROLL) && count > l.rowsPerColumn;
    l.items = Rect{0, 0, l.bar ? c.right - ScrollBarSize + 1 : c.right, c.bottom};
    l.columnWidth = l.items.width();
    l.barRect = Rect{c.right - ScrollBarSize + 1, -1, c.right + 1, c.bottom + 1};
  }
  return l;
}

void syncBar(Window* w, const Layout& l) {
  ListBoxState& s = stateOf(w);
  s.bar.rect = l.barRect;
  if (multiColumn(w)) {
    s.bar.vertical = false;
    s.bar.min = 0;
    s.bar.max = l.columns - 1;
    s.bar.page = l.visibleColumns;
    s.bar.pos = s.top / l.rowsPerColumn;
  } else {
    s.bar.vertical = true;
    s.bar.min = 0;
    s.bar.max = static_cast<int>(s.rows.size()) - 1;
    s.bar.page = l.rowsPerColumn;
    s.bar.pos = s.top;
  }
}

// Keeps `top` valid: the last page full, multi-column tops on column starts.
void clampTop(Window* w, const Layout& l) {
  ListBoxState& s = stateOf(w);
  int count = static_cast<int>(s.rows.size());
  if (multiColumn(w)) {
    int column = s.top / l.rowsPerColumn;
    column = std::clamp(column, 0, std::max(0, l.columns - l.visibleColumns));
    s.top = column * l.rowsPerColumn;
  } else {
    s.top = std::clamp(s.top, 0, std::max(0, count - l.rowsPerColumn));
  }
}

Rect rowRect(const Layout& l, int top, int index, bool multi) {
  if (multi) {
    int col = index / l.rowsPerColumn - top / l.rowsPerColumn;
    int row = index % l.rowsPerColumn;
    return Rect{col * l.columnWidth, row * l.rowHeight, (col + 1) * l.columnWidth,
                (row + 1) * l.rowHeight};
  }
  int row = index - top;
  return Rect{0, row * l.rowHeight, l.items.right, (row + 1) * l.rowHeight};
}

int rowAt(Window* w, const Layout& l, Point p) {
  ListBoxState& s = stateOf(w);
  if (!l.items.contains(p)) return -1;
  int index;
  if (multiColumn(w)) {
    int col = p.x / l.columnWidth;
    int row = p.y / l.rowHeight;
    if (row >= l.rowsPerColumn) return -1;
    index = s.top + col * l.rowsPerColumn + row;
  } else {
    index = s.top + p.y / l.rowHeight;
  }
  return index < static_cast<int>(s.rows.size()) ? index : -1;
}

void ensureVisible(Window* w, int index) {
  ListBoxState& s = stateOf(w);
  Layout l = layoutOf(w);
  if (index < 0) return;
  if (multiColumn(w)) {
    int col = index / l.rowsPerColumn;
    int first = s.top / l.rowsPerColumn;
    if (col < first) first = col;
    if (col >= first + l.visibleColumns) first = col - l.visibleColumns + 1;
    s.top = first * l.rowsPerColumn;
  } else {
    if (index < s.top) s.top = index;
    if (index >= s.top + l.rowsPerColumn) s.top = index - l.rowsPerColumn + 1;
  }
  clampTop(w, l);
}

void paint(Hwnd hwnd) {
  Window* w = findWindow(hwnd);
  PaintStruct ps;
  Hdc hdc = beginPaint(hwnd, &ps);
  ListBoxState& s = stateOf(w);
  Layout l = layoutOf(w);
  clampTop(w, l);
  Rect client = getClientRect(hwnd);
  fillRect(hdc, client, SystemColor::Window);
  Hfont old = selectObject(hdc, controlFont(*w));
  setBkMode(hdc, TRANSPARENT);
  bool focused = getFocus() == hwnd;
  bool multi = multiColumn(w);
  int count = static_cast<int>(s.rows.size());
  int visible = multi ? l.rowsPerColumn * (l.visibleColumns + 1) : l.rowsPerColumn + 1;
  int last = std::min(count, s.top + visible);
  for (int i = s.top; i < last; ++i) {
    Rect r = rowRect(l, s.top, i, multi);
    if (r.left >= l.items.right) break;
    Rect clipped{r.left, r.top, std::min(r.right, l.items.right),
                 std::min(r.bottom, l.items.bottom)};
    if (clipped.bottom <= clipped.top) continue;
    bool selected = i == s.selection;
    if (selected) fillRect(hdc, clipped, SystemColor::Highlight);
    setTextColor(hdc, selected
                          ? SystemColor::HighlightText
                          : (w->enabledFlag() ? SystemColor::WindowText : SystemColor::GrayText));
    Rect text{r.left + 2, r.top, r.right, r.bottom};
    saveDC(hdc);
    intersectClipRect(hdc, clipped);  // A long row stays inside its column.
    drawText(hdc, s.rows[static_cast<size_t>(i)], &text, DT_SINGLELINE | DT_NOPREFIX | DT_LEFT);
    restoreDC(hdc, -1);
    if (focused && i == s.caret) drawFocusRect(hdc, clipped);
  }
  // The bar is drawn last, over everything.
  if (focused && count == 0) drawFocusRect(hdc, Rect{0, 0, l.items.right, l.rowHeight});
  if (l.bar) {
    syncBar(w, l);
    s.bar.paint(hdc, w->enabledFlag());
  }
  selectObject(hdc, old);
  endPaint(hwnd, ps);
}

void select(Hwnd hwnd, int index, bool notify) {
  Window* w = findWindow(hwnd);
  ListBoxState& s = stateOf(w);
  int count = static_cast<int>(s.rows.size());
  if (count == 0) return;
  index = std::clamp(index, 0, count - 1);
  s.caret = index;
  ensureVisible(w, index);
  bool changed = s.selection != index;
  s.selection = index;
  invalidateRect(hwnd, nullptr, false);
  if (changed && notify && (w->style & LBS_NOTIFY)) notifyParent(hwnd, LBN_SELCHANGE);
}

void scrollTo(Window* w, int top) {
  ListBoxState& s = stateOf(w);
  s.top = top;
  clampTop(w, layoutOf(w));
  invalidateRect(Hwnd{w->handle}, nullptr, false);
}

void scrollBy(Window* w, uint16_t code, int thumb) {
  ListBoxState& s = stateOf(w);
  Layout l = layoutOf(w);
  bool multi = multiColumn(w);
  int unit = multi ? l.rowsPerColumn : 1;
  int page = multi ? l.visibleColumns * l.rowsPerColumn : std::max(1, l.rowsPerColumn - 1);
  switch (code) {
    case SB_LINEUP:
      scrollTo(w, s.top - unit);
      break;
    case SB_LINEDOWN:
      scrollTo(w, s.top + unit);
      break;
    case SB_PAGEUP:
      scrollTo(w, s.top - page);
      break;
    case SB_PAGEDOWN:
      scrollTo(w, s.top + page);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      scrollTo(w, thumb * unit);
      break;
    case SB_TOP:
      scrollTo(w, 0);
      break;
    case SB_BOTTOM:
      scrollTo(w, static_cast<int>(s.rows.size()));
      break;
    default:
      break;
  }
}

void key(Hwnd hwnd, uint32_t vk) {
  Window* w = findWindow(hwnd);
  ListBoxState& s = stateOf(w);
  int count = static_cast<int>(s.rows.size());
  if (count == 0) return;
  Layout l = layoutOf(w);
  bool multi = multiColumn(w);
  int from = s.selection >= 0 ? s.selection : s.caret;
  int pageRows = multi ? l.rowsPerColumn * l.visibleColumns : std::max(1, l.rowsPerColumn - 1);
  int to = from;
  switch (vk) {
    case VK_UP:
      to = from - 1;
      break;
    case VK_DOWN:
      to = from + 1;
      break;
    case VK_LEFT:
      to = multi ? from - l.rowsPerColumn : from - 1;
      break;
    case VK_RIGHT:
      to = multi ? from + l.rowsPerColumn : from + 1;
      break;
    case VK_PRIOR:
      to = from - pageRows;
      break;
    case VK_NEXT:
      to = from + pageRows;
      break;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = count - 1;
      break;
    default:
      return;
  }
  // Without a selection the first arrow key selects the row that has the caret.
  if (s.selection < 0 && vk != VK_HOME && vk != VK_END && vk != VK_PRIOR && vk != VK_NEXT)
    to = from;
  select(hwnd, to, true);
}

void typeAhead(Hwnd hwnd, unsigned char c) {
  Window* w = findWindow(hwnd);
  ListBoxState& s = stateOf(w);
  int count = static_cast<int>(s.rows.size());
  if (count == 0 || c < 0x20) return;
  int start = s.selection >= 0 ? s.selection : -1;
  for (int k = 1; k <= count; ++k) {
    int i = (start + k) % count;
    const std::string& r = s.rows[static_cast<size_t>(i)];
    if (!r.empty() && asciiLower(r[0]) == asciiLower(static_cast<char>(c))) {
      select(hwnd, i, true);
      return;
    }
  }
}

}  // namespace

LResult listBoxProcedure(Hwnd hwnd, uint32_t message, WParam wParam, LParam lParam) {
  Window* w = findWindow(hwnd);
  if (!w) return 0;
  ListBoxState& s = stateOf(w);
  switch (message) {
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      setFocus(hwnd);
      Layout l = layoutOf(w);
      Point p = pointOf(lParam);
      if (l.bar) {
        syncBar(w, l);
        if (s.bar.rect.contains(p)) {
          setCapture(hwnd);
          s.scrollTracking = true;
          uint16_t code = s.bar.press(p);
          s.pointer = p;
          if (code != SB_ENDSCROLL) {
            scrollBy(w, code, 0);
            startRepeat(hwnd, RepeatDelayMs, RepeatIntervalMs);  // Held: it repeats.
          }
          invalidateRect(hwnd, nullptr, false);
          return 0;
        }
      }
      int row = rowAt(w, l, p);
      if (row >= 0) {
        select(hwnd, row, true);
        if (message == WM_LBUTTONDBLCLK && (w->style & LBS_NOTIFY)) notifyParent(hwnd, LBN_DBLCLK);
      }
      setCapture(hwnd);
      s.tracking = true;
      return 0;
    }
    case WM_TIMER:
      if (getCapture() != hwnd) {  // The button went up elsewhere: the hold is over.
        stopRepeat(hwnd);
        s.scrollTracking = false;
        s.bar.release();
      }
      if (s.scrollTracking) {
        Layout l = layoutOf(w);
        syncBar(w, l);
        uint16_t code = s.bar.repeat(s.pointer);
        if (code != SB_ENDSCROLL) scrollBy(w, code, 0);
      }
      return 0;
    case WM_MOUSEMOVE: {
      Point p = pointOf(lParam);
      s.pointer = p;
      if (s.scrollTracking && s.bar.dragging()) {
        int pos = s.bar.drag(p);
        if (pos >= 0) scrollBy(w, SB_THUMBTRACK, pos);
      } else if (s.tracking && (wParam & MK_LBUTTON)) {
        Layout l = layoutOf(w);
        int row = rowAt(w, l, p);
        if (row >= 0) select(hwnd, row, true);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (getCapture() == hwnd) releaseCapture();
      s.tracking = false;
      if (s.scrollTracking) {
        s.scrollTracking = false;
        s.bar.release();
        stopRepeat(hwnd);
        invalidateRect(hwnd, nullptr, false);
      }
      return 0;
    case WM_MOUSEWHEEL: {
      int delta = static_cast<int16_t>(hiWord(wParam));
      int steps = delta / 120;
      Layout l = layoutOf(w);
      int unit = multiColumn(w) ? l.rowsPerColumn : 3;
      scrollTo(w, s.top - steps * unit);
      return 0;
    }
    case WM_KEYDOWN:
      key(hwnd, static_cast<uint32_t>(wParam));
      return 0;
    case WM_CHAR:
      typeAhead(hwnd, static_cast<unsigned char>(wParam));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_SIZE:
      invalidateRect(hwnd, nullptr, false);
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      scrollBy(w, loWord(wParam), hiWord(wParam));
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      s.rowHeight = 0;
      defWindowProc(hwnd, message, wParam, lParam);
      invalidateRect(hwnd, nullptr, false);
      return 0;
    case LB_ADDSTRING: {
      const char* text = reinterpret_cast<const char*>(lParam);
      std::string row = text ? text : "";
      LResult at;
      if (w->style & LBS_SORT) {
        auto it = std::upper_bound(s.rows.begin(), s.rows.end(), row);
        at = it - s.rows.begin();
        s.rows.insert(it, std::move(row));
        if (s.selection >= at) ++s.selection;
      } else {
        at = static_cast<LResult>(s.rows.size());
        s.rows.push_back(std::move(row));
      }
      invalidateRect(hwnd, nullptr, false);
      return at;
    }
    case LB_RESETCONTENT:
      s.rows.clear();
      s.selection = -1;
      s.caret = 0;
      s.top = 0;
      invalidateRect(hwnd, nullptr, false);
      return 0;
    case LB_SETCURSEL: {
      int index = static_cast<int>(static_cast<intptr_t>(wParam));
      if (index < 0 || index >= static_cast<int>(s.rows.size())) {
        s.selection = -1;
        invalidateRect(hwnd, nullptr, false);
        return LB_ERR;
      }
      select(hwnd, index, false);
      return index;
    }
    case LB_GETCURSEL:
      return s.selection >= 0 ? s.selection : LB_ERR;
    case LB_GETTEXTLEN: {
      size_t i = static_cast<size_t>(wParam);
      return i < s.rows.size() ? static_cast<LResult>(s.rows[i].size()) : LB_ERR;
    }
    case LB_GETTEXT: {
      size_t i = static_cast<size_t>(wParam);
      char* buffer = reinterpret_cast<char*>(lParam);
      if (i >= s.rows.size() || !buffer) return LB_ERR;
      std::memcpy(buffer, s.rows[i].data(), s.rows[i].size());
      buffer[s.rows[i].size()] = '\0';
      return static_cast<LResult>(s.rows[i].size());
    }
    case LB_GETCOUNT:
      return static_cast<LResult>(s.rows.size());
    case LB_GETTOPINDEX:
      return s.top;
    case LB_SETTOPINDEX:
      if (wParam >= s.rows.size()) return LB_ERR;
      scrollTo(w, static_cast<int>(wParam));
      return 0;
    case LB_SETCOLUMNWIDTH:
      s.columnWidth = static_cast<int>(wParam);
      invalidateRect(hwnd, nullptr, false);
      return 0;
    default:
      return defWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace winsys
