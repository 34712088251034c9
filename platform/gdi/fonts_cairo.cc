// Fonts: the fonts-wine bitmap fonts (MS Sans Serif, System, Fixedsys) loaded by path and drawn
// at their strike sizes, other faces found through fontconfig. Each realised font keeps the
// glyph and advance of all 256 Windows-1252 bytes, so measuring and drawing plain text never
// decode it. A character the font lacks (the names of other scripts, emoji) is drawn by the
// first face fontconfig lists for "sans-serif" that has it, at the font's size and baseline;
// only without any such face does the font's missing-glyph box show.
#include "platform/gdi/fonts_cairo.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/charset.h"
#include "platform/base/text_case.h"

namespace cairo_gdi {
namespace {

constexpr const char* WineFontDir = "/usr/share/wine/fonts/";

// Windows metrics of the bitmap strikes that the font files do not carry.
struct Strike {
  int cell;
  int internalLeading;
  int externalLeading;
};

struct FaceFile {
  FT_Face face = nullptr;
  cairo_font_face_t* cairoFace = nullptr;
};

// A face of a font file: its path and its index in a collection (.ttc).
using FaceKey = std::pair<std::string, int>;

// A realised font with the glyph and advance of every byte.
struct FullFont : RealFont {
  std::array<unsigned long, 256> glyph{};
  std::array<int, 256> advance{};
  // The fallback faces this font has drawn with, at its size; owned.
  std::map<FaceKey, cairo_scaled_font_t*> fallbacks;
};

struct FontCache {
  FT_Library library = nullptr;
  std::map<FaceKey, FaceFile> files;
  std::map<std::tuple<std::string, int, int, bool, bool, bool>, std::unique_ptr<FullFont>> fonts;
  // fontconfig's faces for "sans-serif", best first, and the face each character was found in
  // (nothing: no face has it).
  FcFontSet* fallbackOrder = nullptr;
  bool fallbackOrderRead = false;
  std::unordered_map<char32_t, std::optional<FaceKey>> fallbackOf;
};
FontCache* cache = nullptr;

FaceFile* openFace(const std::string& path, int index = 0) {
  if (!cache) {
    cache = new FontCache;
    FT_Init_FreeType(&cache->library);
  }
  const FaceKey key{path, index};
  auto it = cache->files.find(key);
  if (it != cache->files.end()) return it->second.face ? &it->second : nullptr;
  FaceFile f;
  if (FT_New_Face(cache->library, path.c_str(), index, &f.face) != 0) {
    f.face = nullptr;
    cache->files[key] = f;
    return nullptr;
  }
  f.cairoFace = cairo_ft_font_face_create_for_ft_face(f.face, 0);
  cache->files[key] = f;
  return &cache->files[key];
}

std::string fontconfigPath(const std::string& family, bool bold, bool italic) {
  FcInit();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string path;
  FcChar8* file = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    path = reinterpret_cast<const char*>(file);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

// Whether `glyph` of the bitmap strike `scaled` is the strike's default character standing in
// for a character of 0x80-0x9F. The bitmap fonts were drawn for Windows 3.1, whose code page
// lacked most of that range; the fonts-wine strikes give the characters they still lack (ƒ ˆ ˜
// in MS Sans Serif, also € Œ œ Ÿ in System) the default character, a solid bar, so the font
// claims characters it cannot draw. No character of that range looks like a solid rectangle
// taller than wide that reaches half the ascent: the dashes are wide, the quotes short.
bool isDefaultCharacterBar(cairo_scaled_font_t* scaled, unsigned long glyph, int ascent) {
  FT_Face face = cairo_ft_scaled_font_lock_face(scaled);
  if (!face) return false;
  bool bar = false;
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
    const FT_Bitmap& b = face->glyph->bitmap;
    bar = b.width > 0 && b.rows > b.width && static_cast<int>(b.rows) * 2 >= ascent;
    for (unsigned row = 0; bar && row < b.rows; ++row) {
      const unsigned char* line = b.buffer + static_cast<ptrdiff_t>(row) * b.pitch;
      for (unsigned x = 0; bar && x < b.width; ++x) {
        bar = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((line[x / 8] >> (7 - x % 8)) & 1) != 0
                                                 : line[x] != 0;
      }
    }
  }
  cairo_ft_scaled_font_unlock_face(scaled);
  return bar;
}

// The glyph and advance of every byte; 0 for a character the font cannot draw, which the
// fallback faces then draw.
void fillGlyphTable(FullFont* f) {
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    std::string utf8 = b < 0x20 ? std::string(" ") : dosTextToUtf8(one);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(f->scaled, 0, 0, utf8.data(),
                                         static_cast<int>(utf8.size()), &glyphs, &count, nullptr,
                                         nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
        count > 0) {
      f->glyph[b] = glyphs[0].index;
      if (f->bitmap && b >= 0x80 && b <= 0x9F &&
          isDefaultCharacterBar(f->scaled, glyphs[0].index, f->metrics.ascent)) {
        f->glyph[b] = 0;
      }
      cairo_text_extents_t ext;
      cairo_scaled_font_glyph_extents(f->scaled, glyphs, 1, &ext);
      f->advance[b] = static_cast<int>(std::lround(ext.x_advance));
    }
    cairo_glyph_free(glyphs);
  }
}

FullFont* build(const std::string& path, double size, bool bitmapStrike, const Strike& strike,
                const LogFont& log) {
  FaceFile* file = openFace(path);
  if (!file) return nullptr;
  auto key = std::make_tuple(path, static_cast<int>(size * 64), log.weight, log.italic,
                             log.underline, log.strikeOut);
  if (auto it = cache->fonts.find(key); it != cache->fonts.end()) return it->second.get();
  auto f = std::make_unique<FullFont>();
  cairo_matrix_t matrix, identity;
  cairo_matrix_init_scale(&matrix, size, size);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  if (bitmapStrike) {
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  } else {
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  }
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  f->scaled = cairo_scaled_font_create(file->cairoFace, &matrix, &identity, options);
  cairo_font_options_destroy(options);
  f->bitmap = bitmapStrike;
  f->underline = log.underline;
  f->strikeOut = log.strikeOut;
  cairo_font_extents_t fe;
  cairo_scaled_font_extents(f->scaled, &fe);
  TextMetrics& m = f->metrics;
  m.ascent = static_cast<int>(std::lround(fe.ascent));
  m.descent = static_cast<int>(std::lround(fe.descent));
  m.height = bitmapStrike ? strike.cell : m.ascent + m.descent;
  if (bitmapStrike) m.descent = m.height - m.ascent;
  m.internalLeading = bitmapStrike ? strike.internalLeading
                                   : std::max(0, m.height - static_cast<int>(std::lround(size)));
  m.externalLeading = bitmapStrike ? strike.externalLeading : 0;
  fillGlyphTable(f.get());
  int sum = 0;
  for (int c = 'a'; c <= 'z'; ++c) sum += f->advance[c];
  for (int c = 'A'; c <= 'Z'; ++c) sum += f->advance[c];
  m.averageCharWidth = (sum + 26) / 52;
  m.maxCharWidth = *std::max_element(f->advance.begin(), f->advance.end());
  FullFont* raw = f.get();
  cache->fonts[key] = std::move(f);
  return raw;
}

FullFont* realise(const LogFont& log) {
  std::string face = asciiLowerText(log.faceName);
  if (face.empty() || face == "ms sans serif" || face == "helv" || face == "ms shell dlg") {
    // Strikes of 13, 16 and 20 pixels: character heights 10, 13 and 16, as the font mapper of
    // Windows picks them for bitmap fonts (the largest that is not taller than asked, at least
    // the smallest).
    static const Strike strikes[] = {{13, 3, 0}, {16, 3, 0}, {20, 4, 0}};
    const Strike* pick = &strikes[0];
    for (const Strike& s : strikes) {
      int size = log.height < 0 ? s.cell - s.internalLeading : s.cell;
      int want = log.height < 0 ? -log.height : log.height;
      if (log.height != 0 && size <= want) pick = &s;
    }
    return build(std::string(WineFontDir) + "ms_sans_serif.ttf", pick->cell, true, *pick, log);
  }
  if (face == "system") {
    static const Strike s{16, 3, 0};
    return build(std::string(WineFontDir) + "system.ttf", 16, true, s, log);
  }
  if (face == "fixedsys") {
    // External leading 1 gives the 16-pixel line of the Windows 3.1 fixed system font.
    static const Strike s{15, 0, 1};
    return build(std::string(WineFontDir) + "fixedsys.ttf", 15, true, s, log);
  }
  std::string path = fontconfigPath(log.faceName, log.weight >= FW_BOLD, log.italic);
  if (path.empty()) return nullptr;
  double size = log.height == 0 ? 13 : (log.height < 0 ? -log.height : log.height * 0.8);
  return build(path, size, false, Strike{}, log);
}

FullFont* fullOf(RealFont* font) { return static_cast<FullFont*>(font); }

}  // namespace

RealFont* realiseFont(const LogFont& log) {
  FullFont* f = realise(log);
  if (!f) {
    LogFont fallback = log;
    fallback.faceName = "MS Sans Serif";
    f = realise(fallback);
  }
  return f;
}

void releaseRealFonts() {
  if (!cache) return;
  for (auto& [key, f] : cache->fonts) {
    cairo_scaled_font_destroy(f->scaled);
    for (auto& [face, scaled] : f->fallbacks) cairo_scaled_font_destroy(scaled);
  }
  cache->fonts.clear();
  // Faces stay open: Cairo may keep them cached for the life of the process.
}

namespace {

// Texts with escapes (names that Windows-1252 cannot hold) are decoded as a whole.
bool hasEscapes(std::string_view text) {
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b == 0x81 || b == 0x8D || b == 0x8F) return true;
  }
  return false;
}

// Whether the byte table draws every byte of `text` with a glyph of the font's own.
bool drawnByTable(const FullFont* f, std::string_view text) {
  if (hasEscapes(text)) return false;
  for (char c : text) {
    if (f->glyph[static_cast<unsigned char>(c)] == 0) return false;
  }
  return true;
}

// Characters that are never drawn when no face has them: joiners, marks of direction and
// variation selectors (as in emoji sequences), which have no look of their own.
bool isDefaultIgnorable(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
         (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// The glyph of `c` in the face of `scaled`, 0 when the face lacks it.
unsigned long glyphIn(cairo_scaled_font_t* scaled, char32_t c) {
  FT_Face face = cairo_ft_scaled_font_lock_face(scaled);
  if (!face) return 0;
  const unsigned long glyph = FT_Get_Char_Index(face, c);
  cairo_ft_scaled_font_unlock_face(scaled);
  return glyph;
}

// The face of the first font in fontconfig's order for "sans-serif" whose character set holds
// `c`; nothing when none does. Asked once per character.
std::optional<FaceKey> fallbackFaceOf(char32_t c) {
  if (auto it = cache->fallbackOf.find(c); it != cache->fallbackOf.end()) return it->second;
  if (!cache->fallbackOrderRead) {
    cache->fallbackOrderRead = true;
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    cache->fallbackOrder = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
  }
  std::optional<FaceKey> found;
  for (int i = 0; cache->fallbackOrder && i < cache->fallbackOrder->nfont && !found; ++i) {
    FcPattern* font = cache->fallbackOrder->fonts[i];
    FcCharSet* characters = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch ||
        !FcCharSetHasChar(characters, c) ||
        FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
      continue;
    }
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    found = FaceKey{reinterpret_cast<const char*>(file), index};
  }
  cache->fallbackOf[c] = found;
  return found;
}

// The fallback face at the size of `f`: its em the font's, made smaller when its ascent is
// higher than the font's, so that its glyphs reach as high as the font's capitals and stay in
// the font's line (the faces of other scripts have a deep descent that their glyphs hardly
// use). Smooth even beside a bitmap font: outlines of other scripts are not legible at these
// sizes without it.
cairo_scaled_font_t* fallbackFont(FullFont* f, const FaceKey& key) {
  if (auto it = f->fallbacks.find(key); it != f->fallbacks.end()) return it->second;
  FaceFile* file = openFace(key.first, key.second);
  cairo_scaled_font_t* scaled = nullptr;
  if (file) {
    cairo_matrix_t fontMatrix, identity;
    cairo_scaled_font_get_font_matrix(f->scaled, &fontMatrix);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    scaled = cairo_scaled_font_create(file->cairoFace, &fontMatrix, &identity, options);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(scaled, &extents);
    if (extents.ascent > f->metrics.ascent && f->metrics.ascent > 0) {
      const double shrink = f->metrics.ascent / extents.ascent;
      cairo_scaled_font_destroy(scaled);
      cairo_matrix_scale(&fontMatrix, shrink, shrink);
      scaled = cairo_scaled_font_create(file->cairoFace, &fontMatrix, &identity, options);
    }
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) {
      cairo_scaled_font_destroy(scaled);
      scaled = nullptr;
    }
  }
  f->fallbacks[key] = scaled;
  return scaled;
}

// Glyphs of one scaled font, drawn together.
struct GlyphRun {
  cairo_scaled_font_t* scaled = nullptr;
  std::vector<cairo_glyph_t> glyphs;
};

// Lays out a text that the byte table cannot draw alone, character by character from (x, y)
// on the baseline: a character of Windows-1252 the font has by the table, another one the font
// has by its own glyph, else by its fallback face, else (not an ignorable one) as the font's
// missing-glyph box. Stores the pen position after the text in *end.
std::vector<GlyphRun> layoutWithFallback(FullFont* f, std::string_view text, double x, double y,
                                         double* end) {
  std::vector<GlyphRun> runs;
  double pen = x;
  const auto add = [&](cairo_scaled_font_t* scaled, unsigned long glyph) {
    if (runs.empty() || runs.back().scaled != scaled) runs.push_back(GlyphRun{scaled, {}});
    cairo_glyph_t g{glyph, pen, y};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(scaled, &g, 1, &extents);
    runs.back().glyphs.push_back(g);
    pen += extents.x_advance;
  };
  const std::u32string characters = dosTextToUnicode(text);
  for (const char32_t c : characters) {
    const int byte = windows1252ByteOf(c);
    if (byte >= 0 && f->glyph[byte] != 0) {
      const unsigned char b = static_cast<unsigned char>(byte);
      if (runs.empty() || runs.back().scaled != f->scaled) runs.push_back(GlyphRun{f->scaled, {}});
      runs.back().glyphs.push_back(cairo_glyph_t{f->glyph[b], pen, y});
      pen += f->advance[b];
      continue;
    }
    // A character of Windows-1252 that the table leaves out is one the font cannot draw, even
    // where the font maps it to a glyph.
    if (const unsigned long own = byte < 0 ? glyphIn(f->scaled, c) : 0; own != 0) {
      add(f->scaled, own);
      continue;
    }
    if (const std::optional<FaceKey> key = fallbackFaceOf(c)) {
      if (cairo_scaled_font_t* other = fallbackFont(f, *key)) {
        if (const unsigned long glyph = glyphIn(other, c); glyph != 0) {
          add(other, glyph);
          continue;
        }
      }
    }
    if (!isDefaultIgnorable(c)) add(f->scaled, 0);
  }
  *end = pen;
  return runs;
}

}  // namespace

int textWidth(RealFont* font, std::string_view text) {
  if (!font) return 0;
  FullFont* f = fullOf(font);
  if (!drawnByTable(f, text)) {
    double end = 0;
    layoutWithFallback(f, text, 0, 0, &end);
    return static_cast<int>(std::lround(end));
  }
  int w = 0;
  for (char c : text) w += f->advance[static_cast<unsigned char>(c)];
  return w;
}

void drawTextLine(cairo_t* cr, RealFont* font, double x, double y, std::string_view text) {
  if (!font || text.empty()) return;
  FullFont* f = fullOf(font);
  double pen = x;
  double baseline = y + f->metrics.ascent;
  std::vector<GlyphRun> runs;
  if (drawnByTable(f, text)) {
    runs.push_back(GlyphRun{f->scaled, std::vector<cairo_glyph_t>(text.size())});
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char b = static_cast<unsigned char>(text[i]);
      runs[0].glyphs[i] = cairo_glyph_t{f->glyph[b], pen, baseline};
      pen += f->advance[b];
    }
  } else {
    runs = layoutWithFallback(f, text, x, baseline, &pen);
  }
  for (const GlyphRun& run : runs) {
    cairo_set_scaled_font(cr, run.scaled);
    cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
  }
  if (f->underline || f->strikeOut) {
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (f->underline) cairo_rectangle(cr, x, baseline + 1, pen - x, 1);
    if (f->strikeOut) cairo_rectangle(cr, x, baseline - f->metrics.ascent / 3.0, pen - x, 1);
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

}  // namespace cairo_gdi
