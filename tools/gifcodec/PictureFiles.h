#pragma once
// Pictures that gifcodec reads and writes besides GIF: BMP (through the platform bitmap) and
// PNG (through libpng).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Limits.h"
#include "platform/Bitmap.h"

namespace gifcodec_tool {

// A picture read from a file: the bitmap, and which pixels are transparent when the file
// says so (one byte per pixel, rows top first, 1 = transparent).
struct Picture {
  std::unique_ptr<Platform::TBitmap> bitmap;
  std::vector<std::uint8_t> transparent; // empty when every pixel is opaque
  bool partialAlpha = false;             // some alpha between 0 and 255 (taken as opaque from 128 up)
  // A frame of a GIF input keeps its place, delay and disposal.
  std::optional<int> delayMs;
  int left = 0, top = 0;
  int disposal = 0;
};

// The largest picture a GIF frame can hold.
inline constexpr std::int64_t MaxGifSide = 65535;

// Reads a BMP or PNG file ("-": standard input), chosen by its first bytes; a GIF is refused. A picture wider or
// higher than 65535, or above the limits, is refused from its header, before its pixels are
// read. Throws std::runtime_error (or the platform's exceptions) with a message fit for the user.
Picture ReadPicture(const std::string& path, const Limits& limits = Limits{});
// The same for BMP and PNG; a GIF gives one picture per frame, each with the pixels of its
// transparent index marked, its frames' sizes checked against the limits before any is decoded.
std::vector<Picture> ReadPictures(const std::string& path, const Limits& limits = Limits{});

// Encodes an RGBA picture (rows top first, 4 bytes a pixel) as a PNG file image: in 8-bit
// palette form when it has 256 colours or fewer (alpha in the palette when any pixel has it),
// as RGBA only when it has more.
std::vector<std::uint8_t> EncodePng(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgba);
// Encodes indices (one byte a pixel, rows top first) over a palette of up to 256 RGBA entries
// as an 8-bit palette PNG; the palette carries alpha only when an entry is not opaque.
std::vector<std::uint8_t> EncodePaletteImage(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& indices,
                                             const std::vector<std::uint8_t>& paletteRgba);

} // namespace gifcodec_tool
