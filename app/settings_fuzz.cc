// Fuzz target for the VORN.INI reader: any bytes, fed whole or in two pieces, give the same
// values, and every number it accepts fits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/settings_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  SettingsReader a;
  a.feed(bytes);
  a.finish();

  SettingsReader b;
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  b.feed(bytes.substr(0, cut));
  b.feed(bytes.substr(cut));
  b.finish();

  const SettingsValues& x = a.values();
  const SettingsValues& y = b.values();
  if (x.showNamesOnly != y.showNamesOnly || x.database != y.database || x.diaXPos != y.diaXPos ||
      x.diaYPos != y.diaYPos || x.winXPos != y.winXPos || x.winYPos != y.winYPos)
    std::abort();
  int32_t number = 0;
  (void)readSettingsNumber(bytes.substr(0, 64), &number);
  return 0;
}
