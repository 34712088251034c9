// GetMetaFile, PlayMetaFile and DeleteMetaFile, over Cairo: metafiles are loaded whole into
// memory and played by the record interpreter into the device context's Cairo context.
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/dos/dos_file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_cairo.h"
#include "platform/pictures/metafile_player_cairo.h"

namespace {

// Larger files are not taken for metafiles.
constexpr int64_t MaxMetafileBytes = int64_t{64} << 20;
// The time one playback may take.
constexpr auto PlaybackBudget = std::chrono::seconds(2);

std::map<uint32_t, std::vector<uint8_t>>& metafiles() {
  static std::map<uint32_t, std::vector<uint8_t>> table;
  return table;
}
uint32_t lastMetafileHandle = 0;

uint32_t rgbOf(Color c) { return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue; }

// The DC's pen and brush as the player's start: the stock objects are known by handle; any
// other object is taken for a black one.
void readSelectedObjects(Hdc hdc, MetafileStart* start) {
  const Hpen pen = selectObject(hdc, getStockPen(StockPen::Black));
  selectObject(hdc, pen);
  start->penNull = pen == getStockPen(StockPen::Null);
  start->penColour = pen == getStockPen(StockPen::White) ? 0xFFFFFF : 0;
  const Hbrush brush = selectObject(hdc, getStockBrush(StockBrush::Black));
  selectObject(hdc, brush);
  start->brushNull = brush == getStockBrush(StockBrush::Null);
  start->brushColour = brush == getStockBrush(StockBrush::White)       ? 0xFFFFFF
                       : brush == getStockBrush(StockBrush::Gray)      ? 0x808080
                       : brush == getStockBrush(StockBrush::LightGray) ? 0xC0C0C0
                       : brush == getStockBrush(StockBrush::DarkGray)  ? 0x404040
                                                                       : 0;
}

}  // namespace

Hmetafile getMetaFile(std::string_view dosPath) {
  DosHandle handle = -1;
  if (!dosOpen(dosPath, OpenMode::Read, &handle).isOk()) return {};
  int64_t length = 0;
  std::vector<uint8_t> bytes;
  bool read = dosFileLength(handle, &length).isOk() && length >= 18 && length <= MaxMetafileBytes;
  if (read) {
    bytes.resize(static_cast<size_t>(length));
    size_t done = 0;
    read = dosRead(handle, bytes.data(), bytes.size(), &done).isOk() && done == bytes.size();
  }
  static_cast<void>(dosClose(handle));  // Only read: a failed close loses nothing.
  if (!read || !isMetafileHeader(bytes)) return {};
  const uint32_t id = ++lastMetafileHandle;
  metafiles()[id] = std::move(bytes);
  return Hmetafile{id};
}

bool playMetaFile(Hdc hdc, Hmetafile metafile) {
  const auto found = metafiles().find(static_cast<uint32_t>(metafile));
  cairo_t* cr = cairoContextOf(hdc);
  if (found == metafiles().end() || cr == nullptr) return false;
  MetafileStart start;
  start.mapping = mappingOf(hdc);
  readSelectedObjects(hdc, &start);
  const Color text = setTextColor(hdc, Color{});
  setTextColor(hdc, text);
  start.textColour = rgbOf(text);
  const Color background = setBkColor(hdc, Color{});
  setBkColor(hdc, background);
  start.backgroundColour = rgbOf(background);
  const int mode = setBkMode(hdc, OPAQUE);
  setBkMode(hdc, mode);
  start.backgroundOpaque = mode != TRANSPARENT;
  return playMetafileRecords(cr, start, found->second,
                             std::chrono::steady_clock::now() + PlaybackBudget);
}

bool deleteMetaFile(Hmetafile metafile) {
  return metafiles().erase(static_cast<uint32_t>(metafile)) == 1;
}
