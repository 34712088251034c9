#pragma once
// The command line of the picture helper: what the program asks of it, written as words, and
// those words read back by the helper, which trusts none of them: a line that is not exactly
// one of the forms below is refused whole.
//
//   decode NAME LARGE-WIDTH LARGE-HEIGHT SHOWN-WIDTH SHOWN-HEIGHT
//   play WIDTH HEIGHT ALPHA SMOOTH ORIGIN-X ORIGIN-Y MAP-MODE WINDOW-ORG-X WINDOW-ORG-Y
//        WINDOW-EXT-X WINDOW-EXT-Y VIEWPORT-ORG-X VIEWPORT-ORG-Y VIEWPORT-EXT-X VIEWPORT-EXT-Y
//        PEN-NULL PEN-COLOUR BRUSH-NULL BRUSH-COLOUR TEXT-COLOUR BACKGROUND-COLOUR
//        BACKGROUND-OPAQUE CLIP-COUNT (LEFT TOP RIGHT BOTTOM)...
//   probe WORD...   (the test build of the helper only; see picture_decoder_main.cc)
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/geometry.h"
#include "platform/pictures/metafile_start.h"
#include "platform/pictures/picture_decoder.h"

// Pixels a metafile is played onto: width x height of them, the caller's (see
// playMetafileInHelper in picture_helper.h).
struct MetafileCanvas {
  int width = 0;
  int height = 0;
  bool alpha = false;        // Pixels with alpha (premultiplied 0xAARRGGBB), else 0x00RRGGBB.
  bool smoothEdges = false;  // Shapes antialiased; else drawn with hard edges, as the GDI does.
  Point origin;              // Where the records' device (0, 0) lies in the pixels.
  std::vector<Rect> clip;    // The pixels the records may change; none: they change nothing.
  bool operator==(const MetafileCanvas&) const = default;
};

// The most clip rectangles a play request carries.
constexpr size_t MaxCanvasClipRects = 1024;

struct HelperRequest {
  enum class Kind { Decode, Play, Probe };
  Kind kind = Kind::Decode;
  // Decode: the file's name (for TGA's extension rule) and the viewer's rule.
  std::string fileName;
  ShowRule rule;
  // Play.
  MetafileStart start;
  MetafileCanvas canvas;
  // Probe: its words.
  std::vector<std::string> probe;
};

// The words (after the program's name) that ask for a picture decoded / a metafile played.
std::vector<std::string> decodeCommandLine(std::string_view fileName, const ShowRule& rule);
std::vector<std::string> playCommandLine(const MetafileStart& start, const MetafileCanvas& canvas);

// The request the words (after the program's name) make; nothing when they are malformed: an
// unknown kind, a missing or extra word, a number that is not one or is out of range (a canvas
// pictureSizeAccepted refuses, a mapping mode outside 1 to 8, a flag other than 0 or 1, a colour
// beyond 0xFFFFFF, more than MaxCanvasClipRects clip rectangles).
std::optional<HelperRequest> parseHelperCommandLine(std::span<const std::string_view> words);
