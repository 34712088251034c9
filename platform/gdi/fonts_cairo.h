#pragma once
// Fonts for the GDI: the Windows 3.1 bitmap fonts of fonts-wine drawn at exactly their strike
// sizes without anti-aliasing, and other faces through fontconfig. Characters a font lacks are
// drawn by a fallback face that has them (see textWidth and drawTextLine).
#include <cairo.h>

#include <string>
#include <string_view>

#include "platform/gdi/gdi.h"

namespace cairo_gdi {

// One realised font: a Cairo scaled font and its Windows metrics.
struct RealFont {
  cairo_scaled_font_t* scaled = nullptr;  // Owned.
  TextMetrics metrics;
  bool underline = false;
  bool strikeOut = false;
  bool bitmap = false;  // A bitmap strike: drawn without anti-aliasing.
};

// Realises a logical font; never fails (falls back to MS Sans Serif).
RealFont* realiseFont(const LogFont& font);
void releaseRealFonts();

// Width of `text` (Windows-1252 bytes, escapes of other characters included) in pixels, as
// drawTextLine draws it.
int textWidth(RealFont* font, std::string_view text);
// Draws `text` with its cell's top-left corner at (x, y) of the context's user space, in the
// context's current source colour. Every character the font has is drawn with the font's own
// glyph (the bitmap strikes keep their look); one it lacks is drawn by the first face that
// fontconfig lists for "sans-serif" and that has it, at the font's size and baseline; only
// when no face has it does the font's missing-glyph box show (joiners and variation selectors
// then show nothing).
void drawTextLine(cairo_t* cr, RealFont* font, double x, double y, std::string_view text);

}  // namespace cairo_gdi
