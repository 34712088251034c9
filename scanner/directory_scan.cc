// Placeholder until this part is built; its owner replaces the bodies.
#include "scanner/directory_scan.h"
const std::string mediaExtensions = ".wav.mid.avi.bmp.dib.pcx.gif.jif.jpg.tga.rle.wmf";
const std::string pictureExtensions = ".bmp.dib.pcx.gif.jif.jpg.tga.rle.wmf";
uint8_t scanAttributes = 0x31;
bool scanAborted = false;
void scanSelectedDrives() {}
void scanDirectory(std::string_view, uint16_t) {}
