#pragma once
// Reading the BMP file image that a frame's bitmap stream holds: its header fields and the
// palette index of each pixel, at 1, 4 or 8 bits.

#include <cstdint>
#include <span>

namespace gifcodec_tool {

// A pixel of a packed row: leftmost pixel in the most significant bits.
inline unsigned PackedIndex(const std::uint8_t* row, std::int32_t x, int bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: return row[x];
  }
}

// Stores into a row that starts zeroed.
inline void PutPackedIndex(std::uint8_t* row, std::int32_t x, int bits, std::uint8_t v) {
  switch (bits) {
    case 1: row[x >> 3] |= static_cast<std::uint8_t>((v & 1) << (7 - (x & 7))); break;
    case 4: row[x >> 1] |= static_cast<std::uint8_t>((x & 1) ? v : v << 4); break;
    default: row[x] = v; break;
  }
}

struct FrameBitmap {
  std::int32_t width = 0, height = 0;
  int bits = 8;
  const std::uint8_t* colorTable = nullptr; // 2^bits entries of blue, green, red, 0
  const std::uint8_t* rows = nullptr;       // bottom-up
  std::int64_t stride = 0;

  // Image row y, counted from the top.
  const std::uint8_t* Row(std::int32_t y) const { return rows + (height - 1 - y) * stride; }
};

// Throws std::runtime_error when the headers do not fit the bytes.
FrameBitmap ParseFrameBitmap(std::span<const std::uint8_t> bmp);

} // namespace gifcodec_tool
