#pragma once
// The table of resources that the resource compiler generates and the program carries. Kept
// apart from the store so that the generated source, megabytes of picture data, includes
// next to nothing.

#include <cstddef>
#include <cstdint>
#include <span>

namespace Player {

enum TResourceType : std::uint8_t {
  rtDemoHeader, // "DEMOHDR": a presentation header
  rtRCData,     // raw data: a GIF slide
  rtBitmap      // a headerless device-independent bitmap
};

struct TResourceEntry {
  TResourceType Type;
  std::int32_t Number;
  const std::uint8_t* Data;
  std::size_t Size;
};

// The resource compiler's table, linked in from the player_resources library.
std::span<const TResourceEntry> EmbeddedResources();

} // namespace Player
