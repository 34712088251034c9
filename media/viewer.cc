// The picture viewer: sizing, captions and drawing of raster pictures and metafiles.
#include "media/viewer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "database/case_rules.h"
#include "media/player.h"
#include "media/selected_file.h"
#include "platform/base/charset.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/file_search.h"
#include "platform/gdi/picture_library.h"
#include "platform/user/user.h"
#include "shell/file_copy.h"
#include "shell/globals.h"
#include "shell/program_windows.h"
#include "shell/status_line.h"

Hbitmap viewerPicture{};
bool viewerIsMetafile = false;
bool viewerCentred = false;
std::string metafilePath;
int32_t clientWidth = 0;
int32_t clientHeight = 0;

namespace {

// The picture's own size, and the client size asked for.
int32_t pictureWidth = 0;
int32_t pictureHeight = 0;
int32_t viewWidth = 0;
int32_t viewHeight = 0;

constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr int32_t MinimumView = 250;
constexpr Color Black{0, 0, 0};
constexpr Color White{255, 255, 255};

// The size of viewerPicture, which is smaller than the picture's own size for a large picture
// (decoded at the size it is shown).
int32_t bitmapWidth = 0;
int32_t bitmapHeight = 0;

// The large-picture rule of showPicture, for the library: a picture whose view would reach the
// screen less 20 on either side is shown in the screen less 60.
ShowRule viewerShowRule() {
  ShowRule rule;
  rule.largeWidth = screenWidth - 20 > MinimumView ? screenWidth - 20 : 0;
  rule.largeHeight = screenHeight - 20 > MinimumView ? screenHeight - 20 : 0;
  rule.shownWidth = std::max(screenWidth - 60, 1);
  rule.shownHeight = std::max(screenHeight - 60, 1);
  return rule;
}

int16_t field16(const uint8_t* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }

// The first 22 bytes of the file, or nothing when it cannot be read or is shorter.
std::optional<std::array<uint8_t, 22>> readHeader(const std::string& path) {
  DosHandle handle = -1;
  if (!dosOpen(path, OpenMode::Read, &handle).isOk()) return std::nullopt;
  std::array<uint8_t, 22> header{};
  size_t done = 0;
  const bool read = dosRead(handle, header.data(), header.size(), &done).isOk();
  static_cast<void>(dosClose(handle));  // Only read: a failed close loses nothing.
  if (!read || done < header.size()) return std::nullopt;
  return header;
}

// Moves the ViewerWindow's outer top-left corner, keeping its size.
void moveViewerTo(int x, int y) {
  const Rect r = getWindowRect(ViewerWindow);
  moveWindow(ViewerWindow, x, y, r.width(), r.height());
}

std::string upperTail(const std::string& text, size_t count) {
  std::string tail = text.size() >= count ? text.substr(text.size() - count) : text;
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

// Shrinks the ViewerWindow's client area, keeping its proportion, until the window with its
// frame ends inside the screen; its top-left corner stays.
void fitMetafileViewerToScreen() {
  const Rect outer = getWindowRect(ViewerWindow);
  const int32_t frameWidth = outer.width() - viewWidth, frameHeight = outer.height() - viewHeight;
  const int32_t roomWidth = screenWidth - outer.left - frameWidth;
  const int32_t roomHeight = screenHeight - outer.top - frameHeight;
  if (viewWidth <= roomWidth && viewHeight <= roomHeight) return;
  if (roomWidth <= 0 || roomHeight <= 0 || viewWidth <= 0 || viewHeight <= 0) return;
  const double scale = std::min(double(roomWidth) / viewWidth, double(roomHeight) / viewHeight);
  viewWidth = std::max<int32_t>(1, static_cast<int32_t>(viewWidth * scale));
  viewHeight = std::max<int32_t>(1, static_cast<int32_t>(viewHeight * scale));
  setClientSize(ViewerWindow, viewWidth, viewHeight);
}

// The metafile branch of showPicture: caption, size and the temporary copy. False when the
// file gives no header to read (it is shorter than 22 bytes or cannot be opened); nothing is
// shown then, as after a failed copy.
bool prepareMetafile() {
  viewerIsMetafile = true;
  metafilePath = "";
  const auto header = readHeader(osPath);
  if (!header) return false;
  const uint32_t key = (*header)[0] | ((*header)[1] << 8) | ((*header)[2] << 16) |
                       (static_cast<uint32_t>((*header)[3]) << 24);
  int32_t copied = 1;
  if (key == PlaceableKey) {
    // The size is the bounding box's: right - left by bottom - top. A box that is empty that
    // way is taken by its right and bottom alone, as files with a box from 0, 0 give them.
    const int32_t left = field16(header->data() + 6), top = field16(header->data() + 8);
    const int32_t right = field16(header->data() + 10), bottom = field16(header->data() + 12);
    viewWidth = std::abs(right - left);
    viewHeight = std::abs(bottom - top);
    if (viewWidth == 0 || viewHeight == 0) {
      viewWidth = std::abs(right);
      viewHeight = std::abs(bottom);
    }
    setWindowText(ViewerWindow, "VORN: " + std::to_string(viewWidth) + " x " +
                                    std::to_string(viewHeight) + " (Metafile-Picture)");
    while (viewWidth > screenWidth) {
      viewWidth /= 2;
      viewHeight /= 2;
    }
    while (viewHeight > screenHeight) {
      viewWidth /= 2;
      viewHeight /= 2;
    }
    moveViewerTo(50, 50);
    setClientSize(ViewerWindow, viewWidth, viewHeight);
    fitMetafileViewerToScreen();
    copied = copyFileSkipHeader(osPath, tempMetafilePath);
  } else {
    setWindowText(ViewerWindow, "VORN: ??? x ??? (Metafile-Picture)");
    moveViewerTo(50, 50);
    setClientSize(ViewerWindow, 400, 400);
    copied = copyFile(osPath, tempMetafilePath);
  }
  if (copied == 0) {
    showWindow(ViewerWindow, SW_SHOW);
    bringWindowToTop(ViewerWindow);
    metafilePath = tempMetafilePath;
  }
  return true;
}

// Fills the client area now and sets what later repaints are filled with.
void setViewerBackground(Color colour) {
  const Hdc hdc = getDC(ViewerWindow);
  fillRect(hdc, getClientRect(ViewerWindow), colour);
  releaseDC(ViewerWindow, hdc);
  setWindowBackground(ViewerWindow, colour);
}

void paintMetafile() {
  const Rect client = getClientRect(ViewerWindow);
  if (metafilePath.empty() || !fileExists(metafilePath, PlainExistenceMask)) {
    closeViewer();
    return;
  }
  const Hdc hdc = getDC(ViewerWindow);
  const Hpen oldPen = selectObject(hdc, getStockPen(StockPen::Black));
  const Hbrush oldBrush = selectObject(hdc, getStockBrush(StockBrush::Black));
  const int saved = saveDC(hdc);
  setMapMode(hdc, MM_ANISOTROPIC);
  setViewportOrg(hdc, 0, 0);
  setWindowExt(hdc, client.width(), client.height());
  setViewportExt(hdc, client.width(), client.height());
  const Hmetafile metafile = getMetaFile(metafilePath);
  bool played = false;
  if (metafile != Hmetafile{}) {
    played = playMetaFile(hdc, metafile);
    deleteMetaFile(metafile);
  }
  restoreDC(hdc, saved);
  selectObject(hdc, oldPen);
  selectObject(hdc, oldBrush);
  releaseDC(ViewerWindow, hdc);
  // A temporary file that is no metafile (any more) leaves nothing to show.
  if (!played) closeViewer();
}

void paintRaster() {
  const Hdc hdc = getDC(ViewerWindow);
  const Hdc memory = createCompatibleDC(hdc);
  const Hbitmap old = selectObject(memory, viewerPicture);
  if (viewerCentred) {
    bitBlt(hdc, viewWidth / 2 - pictureWidth / 2, viewHeight / 2 - pictureHeight / 2, pictureWidth,
           pictureHeight, memory, 0, 0, SRCCOPY);
  } else {
    stretchBlt(hdc, 0, 0, clientWidth, clientHeight, memory, 0, 0, bitmapWidth, bitmapHeight,
               SRCCOPY);
  }
  selectObject(memory, old);
  deleteDC(memory);
  releaseDC(ViewerWindow, hdc);
}

}  // namespace

void showPicture() {
  osPath = ansiToOem(currentFileText);
  const std::optional<bool> checked = checkSelectedFile("Error on displaying hidden picture\r");
  if (!checked) return;
  const bool hidden = *checked;
  if (hidden) currentFileText = tempCopyPath;  // The library loads the copy.

  if (lastFour(osPath) == ".wmf") {
    const bool readable = prepareMetafile();
    if (hidden) currentFileText = hiddenDisplayText;
    if (!readable) {
      closeViewer();
      return;
    }
    setViewerBackground(White);
  } else {
    viewerIsMetafile = false;
    const std::string libraryPath = ansiToOem(currentFileText);
    int ownWidth = 0, ownHeight = 0;
    viewerPicture =
        nviewLibLoadForView(libraryPath.c_str(), viewerShowRule(), &ownWidth, &ownHeight);
    showWindow(ViewerWindow, SW_SHOW);
    if (hidden) currentFileText = hiddenDisplayText;
    if (viewerPicture == Hbitmap{}) {
      showWindow(ViewerWindow, SW_HIDE);
      showStatus("Unknown format");
      return;
    }
    BitmapInfo info;
    getObject(viewerPicture, &info);
    bitmapWidth = info.width;
    bitmapHeight = info.height;
    // The caption and the large-picture rule go by the picture's own size.
    pictureWidth = ownWidth > 0 ? ownWidth : info.width;
    pictureHeight = ownHeight > 0 ? ownHeight : info.height;
    setWindowText(ViewerWindow, "VORN: " + std::to_string(pictureWidth) + " x " +
                                    std::to_string(pictureHeight) + " (" +
                                    upperTail(currentFileText, 3) + "-Picture)");
    viewWidth = std::max(pictureWidth, MinimumView);
    viewHeight = std::max(pictureHeight, MinimumView);
    if (viewWidth < screenWidth - 20 && viewHeight < screenHeight - 20) {
      setClientSize(ViewerWindow, viewWidth, viewHeight);
      viewerCentred = true;
      bringWindowToTop(ViewerWindow);
    } else {
      moveViewerTo(30, 30);
      setClientSize(ViewerWindow, screenWidth - 60, screenHeight - 60);
      viewerCentred = false;
    }
    setViewerBackground(Black);
  }
  const Rect client = getClientRect(ViewerWindow);
  clientWidth = client.width();
  clientHeight = client.height();
  invalidateRect(ViewerWindow);
}

void paintViewer() {
  if (viewerIsMetafile) {
    paintMetafile();
  } else if (viewerPicture != Hbitmap{}) {
    paintRaster();
  } else {
    closeViewer();
  }
}

void closeViewer() {
  if (viewerPicture != Hbitmap{}) deleteObject(viewerPicture);
  viewerPicture = Hbitmap{};
  viewerIsMetafile = false;
  showWindow(ViewerWindow, SW_HIDE);
}
