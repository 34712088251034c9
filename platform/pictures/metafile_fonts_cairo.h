#pragma once
// The typefaces the metafile player draws a LOGFONT's text with: the face the file names when
// fontconfig has it or a metric-compatible stand-in (Times New Roman is drawn with Liberation
// Serif), else a face of the family its pitch-and-family byte asks for; for each character the
// first face of that choice's fallback chain that holds it, so that symbols, Greek, Cyrillic
// and Chinese text find glyphs. A LOGFONT is looked up once for the life of the process.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pictures/symbol_font_map.h"

// What a LOGFONT says about the face it wants.
struct MetafileFontRequest {
  std::string face;        // lfFaceName, ASCII.
  int charSet = 0;         // lfCharSet.
  int pitchAndFamily = 0;  // lfPitchAndFamily.
  int weight = 400;        // lfWeight; 0 is the default weight.
  bool italic = false;
};

class MetafileTypeface {
 public:
  // Asks fontconfig for the faces of `request`.
  explicit MetafileTypeface(const MetafileFontRequest& request);
  MetafileTypeface(const MetafileTypeface&) = delete;
  MetafileTypeface& operator=(const MetafileTypeface&) = delete;
  ~MetafileTypeface();

  // The symbol font whose table the text goes through (None for text fonts), and the Windows
  // code page of the text otherwise.
  SymbolFont symbolFont() const { return symbolFont_; }
  int codePage() const { return codePage_; }
  // The face for the text's metrics: the best match whose file can be read. Never null; owned
  // by this typeface.
  cairo_font_face_t* primary();
  // The face that draws `c`: the first of the fallback chain that holds it (and can be read),
  // the primary face when none does. Never null; owned by this typeface.
  cairo_font_face_t* faceFor(char32_t c);

 private:
  struct Member;
  cairo_font_face_t* faceOf(Member& m);

  SymbolFont symbolFont_ = SymbolFont::None;
  int codePage_ = 1252;
  std::vector<std::unique_ptr<Member>> chain_;
  cairo_font_face_t* fallback_ = nullptr;  // When fontconfig finds nothing: Cairo's own sans.
};

// Brings fontconfig up and opens every font file it knows, so that from then on typefaces are
// made from those files without opening one (the sandboxed helper calls it before its walls go
// up; see font_files.h). False when fontconfig or FreeType cannot be brought up.
bool prepareMetafileFonts();

// The typeface for `request`, from the process-wide cache. Never null. The cache holds a
// bounded number of LOGFONTs; beyond that, requests share the typeface of their generic family.
MetafileTypeface* metafileTypeface(const MetafileFontRequest& request);
