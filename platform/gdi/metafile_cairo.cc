// GetMetaFile, PlayMetaFile and DeleteMetaFile. The program reads no byte of a metafile: a
// handle names the file, and playing it hands the file, the context's state and the pixels it
// may draw on to the sandboxed helper, which plays the records with the metafile player and
// hands the pixels back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "platform/dos/dos_file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_cairo.h"
#include "platform/pictures/picture_helper.h"

namespace {

// The smallest file that can hold a metafile header; larger files than the second are not
// taken for metafiles.
constexpr int64_t MinMetafileBytes = 18;
constexpr int64_t MaxMetafileBytes = int64_t{64} << 20;

// The Unix path of each loaded metafile.
std::map<uint32_t, std::string>& metafiles() {
  static std::map<uint32_t, std::string> table;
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

MetafileStart startOf(Hdc hdc) {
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
  return start;
}

// The pixels a context may draw on: its clip in the pixels of its surface (`surfaceWidth` x
// `surfaceHeight`). *bounds gets their bounding box (empty when there are none), and the
// canvas (in those bounds) the clip, the origin and how edges are drawn. False when the context
// is not one the helper can stand in for: a transformation beyond a move by whole pixels, or a
// clip that is not made of whole pixels.
bool canvasOf(cairo_t* cr, int surfaceWidth, int surfaceHeight, MetafileCanvas* canvas,
              Rect* bounds) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != std::floor(m.x0) ||
      m.y0 != std::floor(m.y0) || std::fabs(m.x0) > 1e6 || std::fabs(m.y0) > 1e6) {
    return false;
  }
  const Point origin{static_cast<int>(m.x0), static_cast<int>(m.y0)};
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  bool whole = list->status == CAIRO_STATUS_SUCCESS;
  std::vector<Rect> clip;
  for (int i = 0; whole && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    const double left = r.x + origin.x, top = r.y + origin.y;
    whole = left == std::floor(left) && top == std::floor(top) && r.width == std::floor(r.width) &&
            r.height == std::floor(r.height);
    const Rect device{std::max(0, static_cast<int>(left)), std::max(0, static_cast<int>(top)),
                      std::min(surfaceWidth, static_cast<int>(left + r.width)),
                      std::min(surfaceHeight, static_cast<int>(top + r.height))};
    if (device.right > device.left && device.bottom > device.top) clip.push_back(device);
  }
  cairo_rectangle_list_destroy(list);
  if (!whole || clip.size() > MaxCanvasClipRects) return false;
  Rect box = clip.empty() ? Rect{} : clip.front();
  for (const Rect& r : clip) {
    box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
           std::max(box.bottom, r.bottom)};
  }
  *bounds = box;
  canvas->width = std::max(1, box.width());
  canvas->height = std::max(1, box.height());
  canvas->smoothEdges = cairo_get_antialias(cr) != CAIRO_ANTIALIAS_NONE;
  canvas->origin = {origin.x - box.left, origin.y - box.top};
  canvas->clip.clear();
  for (const Rect& r : clip) {
    canvas->clip.push_back(
        {r.left - box.left, r.top - box.top, r.right - box.left, r.bottom - box.top});
  }
  return true;
}

}  // namespace

Hmetafile getMetaFile(std::string_view dosPath) {
  DosHandle handle = -1;
  if (!dosOpen(dosPath, OpenMode::Read, &handle).isOk()) return {};
  int64_t length = 0;
  const bool sized = dosFileLength(handle, &length).isOk() && length >= MinMetafileBytes &&
                     length <= MaxMetafileBytes;
  static_cast<void>(dosClose(handle));  // Only its length was read: a failed close loses nothing.
  std::string unixPath;
  if (!sized || !dosToUnixPath(dosPath, &unixPath).isOk()) return {};
  const uint32_t id = ++lastMetafileHandle;
  metafiles()[id] = std::move(unixPath);
  return Hmetafile{id};
}

bool playMetaFile(Hdc hdc, Hmetafile metafile) {
  const auto found = metafiles().find(static_cast<uint32_t>(metafile));
  cairo_t* cr = cairoContextOf(hdc);
  if (found == metafiles().end() || cr == nullptr) return false;
  cairo_surface_t* surface = cairo_get_target(cr);
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return false;
  MetafileCanvas canvas;
  Rect bounds;
  if (!canvasOf(cr, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                &canvas, &bounds)) {
    return false;
  }
  canvas.alpha = format == CAIRO_FORMAT_ARGB32;
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // A canvas of one pixel stands for an empty clip: the helper changes none of it.
  auto* pixels = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(bounds.top) * stride +
                                             static_cast<size_t>(bounds.left) * 4);
  if (!playMetafileInHelper(found->second, startOf(hdc), canvas, pixels, stride)) return false;
  cairo_surface_mark_dirty_rectangle(surface, bounds.left, bounds.top, bounds.width(),
                                     bounds.height());
  return true;
}

bool deleteMetaFile(Hmetafile metafile) {
  return metafiles().erase(static_cast<uint32_t>(metafile)) == 1;
}
