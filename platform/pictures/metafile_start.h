#pragma once
// The device-context state a metafile's records start from: what playMetaFile reads from the
// context it plays into, and what the metafile player and the helper that plays metafiles are
// given.
#include <cstdint>

#include "platform/base/logical_mapping.h"

// Colours are 0x00RRGGBB.
struct MetafileStart {
  LogicalMapping mapping;  // The records change it as they are played.
  uint32_t penColour = 0x000000;
  bool penNull = false;
  uint32_t brushColour = 0xFFFFFF;
  bool brushNull = false;
  uint32_t textColour = 0x000000;
  uint32_t backgroundColour = 0xFFFFFF;
  bool backgroundOpaque = true;
};
