#pragma once
// The drive walk that fills the Database.
#include <cstdint>
#include <string>
#include <string_view>

extern const std::string mediaExtensions;    // ".wav.mid.avi.bmp.dib.pcx.gif.jif.jpg.tga.rle.wmf"
extern const std::string pictureExtensions;  // ".bmp.dib.pcx.gif.jif.jpg.tga.rle.wmf"
extern uint8_t scanAttributes;
extern bool scanAborted;
void scanSelectedDrives();
void scanDirectory(std::string_view pattern, uint16_t depth);
