#pragma once
// giflib as the peer of the codec suites: it writes the GIF files our decoder reads and reads
// back the files our encoder writes. Failures of giflib are std::runtime_error with its text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/GifBuilder.h"

namespace test {

// One picture of colour indices, rows from the top, one index per byte.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  int colorBits = 8;       // the global colour table has 2^colorBits entries
  bool interlaced = false; // rows are stored in interlace order
  std::vector<std::uint8_t> pixels;
  std::vector<Rgb> colors; // empty: TestPalette(2^colorBits)
};

// A whole one-frame GIF file written by giflib.
std::vector<std::uint8_t> GiflibEncode(const IndexedPicture& Picture);

struct GiflibFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<Rgb> colors;          // the frame's local table, or else the global one
  std::vector<std::uint8_t> pixels; // rows from the top, de-interlaced
};

// Every frame of a GIF file, read with DGifSlurp.
std::vector<GiflibFrame> GiflibDecode(std::span<const std::uint8_t> File);

// An image block found by walking the blocks of a GIF file.
struct ImageBlock {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int colorBits = 0; // bits of the local table, or else of the global one; 0 without either
  // The image data as captured: code size byte, the data sub-blocks and their terminator.
  std::vector<std::uint8_t> data;
};

// Image block number Frame (from 0); std::runtime_error when the file has no such block.
ImageBlock FindImageBlock(std::span<const std::uint8_t> File, std::size_t Frame = 0);

} // namespace test
