#pragma once
// The bitmap resources compiled into the program (generated from resources/NNN_NAME.bmp).
#include <cstddef>
#include <cstdint>

struct EmbeddedResource {
  int id;                // Resource id; 0 ends the table.
  const uint8_t* data;   // The whole BMP file, starting with "BM".
  size_t size;
};

// Ends with an entry whose id is 0. Owned by the program; lives for the whole run.
extern const EmbeddedResource embeddedBitmapResources[];
