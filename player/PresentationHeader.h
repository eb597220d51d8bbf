#pragma once
// The DEMOHDR resource: a title, a slide count and the slide entries, and the catalogue of
// headers numbered 1, 2, ... without a gap.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/ResourceStore.h"

namespace Player {

enum TSlideKind : std::uint8_t { skBitmap = 1, skGIF = 2 };
static_assert(skBitmap == 1 && skGIF == 2);

// One 4-byte entry: kind, seconds, then the resource number as a signed 16-bit little-endian
// value. Any kind other than skBitmap and skGIF is a slide that shows nothing.
struct SlideEntry {
  std::uint8_t Kind = 0;
  std::uint8_t Seconds = 0;
  std::int16_t ResourceNumber = 0;
  bool operator==(const SlideEntry&) const = default;
};

inline constexpr std::size_t SlideEntrySize = 4;
// The controller's table; a one-byte count fills at most 255 of its entries.
inline constexpr std::size_t SlideTableSize = 256;
using TSlideTable = std::array<SlideEntry, SlideTableSize>;

// Header numbers run from 1 to 127; 0 stands for no presentation and is never looked up.
inline constexpr std::int32_t MaxHeaderNumber = 127;

// A header as it lies in the resource bytes, which it points into.
struct PresentationHeader {
  std::string_view Title;        // the 8-bit characters before the NUL
  std::uint8_t SlideCount = 0;   // entries present, at most the stored count
  std::span<const std::uint8_t> Entries; // SlideCount * SlideEntrySize bytes

  SlideEntry Entry(std::size_t Index) const; // Index below SlideCount
};

// Reads a header field by field, never past the end of Resource. Without a NUL or without the
// count byte it is no header; a count larger than the entries present is cut to the whole
// entries that are there.
std::optional<PresentationHeader> ParsePresentationHeader(std::span<const std::uint8_t> Resource);

// The titles of headers 1 to k, where k + 1 is the first number without a header (k <= 127).
std::vector<std::string> EnumerateCatalogue(const TResourceStore& Store);

// Copies the entries of header Number into the first SlideCount entries of Slides and returns
// the count; the rest of Slides stays as it was. Nothing is changed when there is no such header
// or Number lies outside 1 to 127.
std::optional<std::int32_t> ReadPresentationHeader(const TResourceStore& Store, std::int32_t Number,
                                                   TSlideTable& Slides);

} // namespace Player
