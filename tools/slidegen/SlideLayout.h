#pragma once
// The byte form of a shipped slide picture: GIF87a, a logical screen the size of the one image,
// a 256-colour global table (screen flags F7h, background 0, aspect 0), then at once the image
// at 0,0 covering the screen with descriptor flags 07h, LZW minimum code size 8, the data
// sub-blocks, their terminator and the trailer, and nothing after it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace slidegen {

inline constexpr int MinSlideWidth = 766, MinSlideHeight = 565;
inline constexpr int MaxSlideWidth = 824, MaxSlideHeight = 622;

inline constexpr std::size_t ImageSeparatorOffset = 13 + 3 * 256;
inline constexpr std::size_t SlideDescriptorFlagsOffset = ImageSeparatorOffset + 9;

struct SlideLayout {
  int width = 0, height = 0;
  std::size_t dataBytes = 0; // LZW bytes in the sub-blocks
  std::vector<std::string> problems; // empty when the file has the shipped form
};

SlideLayout CheckSlideLayout(std::span<const std::uint8_t> file);

} // namespace slidegen
