#pragma once
// Colour tables cut to what the pictures use. The codec writes the tables its bitmaps have (2,
// 16 or 256 entries); a two-colour icon then carries 254 unused colours and 8-bit codes. This
// pass rewrites a GIF so that every table has the fewest entries that hold the colours its
// frames use (2, 4, ... 256), with the LZW code size to match.

#include <cstdint>
#include <vector>

namespace gifcodec_tool {

// The GIF with its tables fitted; the input itself when it is not a GIF this pass understands
// (it is meant for files the codec has just written). Extensions other than graphic controls
// are kept byte for byte; a graphic control's transparent index follows its colour's new place.
std::vector<std::uint8_t> FitColorTables(const std::vector<std::uint8_t>& gif);

// LZW data of a GIF image block (the minimum code size byte, the sub-blocks, the terminator)
// for indices below 2^codeSize, codeSize 2 to 8.
std::vector<std::uint8_t> EncodeLzw(const std::vector<std::uint8_t>& indices, int codeSize);

} // namespace gifcodec_tool
