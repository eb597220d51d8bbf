#pragma once
// The hashed string table encoder written out step by step, slow and plain: the yardstick that
// the codec's encoder must match byte for byte (except where it writes noise as bare literals).

#include <cstdint>
#include <span>
#include <vector>

namespace test {

// The LZW data of a packed raster (rows bottom-up, padded to 4 bytes) at 1, 4 or 8 bits.
std::vector<std::uint8_t> LzwReferenceEncode(int W, int H, int B, std::span<const std::uint8_t> raster);

} // namespace test
