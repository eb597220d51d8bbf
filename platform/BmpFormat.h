#pragma once
// Internal to the platform layer: BMP file images and headerless DIBs, read and written field
// by field. Every field that is read is checked against the bytes at hand before it is used.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/BitmapImage.h"

namespace Platform {

inline constexpr std::int64_t FileHeaderSize = 14;
inline constexpr std::int64_t InfoHeaderSize = 40;

// Where the parts of one image lie, counted from its first byte.
struct TDibLayout {
  std::int32_t Width = 0;
  std::int32_t Height = 0; // rows, positive
  bool TopDown = false;
  int Bits = 0;
  int ColorEntrySize = 4; // 3 in the old 12-byte core header
  std::int64_t ColorsOffset = 0;
  std::int32_t ColorCount = 0;          // stored entries, read at 1, 4 and 8 bits
  std::array<std::uint32_t, 3> Masks{}; // red, green, blue at 16 and 32 bits
  std::int64_t PixelOffset = 0;
  std::int64_t SrcStride = 0;
  std::int64_t Extent = 0; // end of the rows

  // The rows can serve as the bitmap's pixels as they stand (else they are converted).
  bool Direct() const;
};

// Data holds the image from its first byte (the file header when FileHeader), at least up to
// its rows; Available is how many bytes the source holds from that first byte. Anything wrong
// fails with EInvalidGraphic "Bitmap image is not valid".
TDibLayout ParseDib(std::span<const std::uint8_t> Data, bool FileHeader, std::int64_t Available);

// The pixel store for a parsed image; Data must hold Layout.Extent bytes. When Owner holds
// Data and the rows can be used as they stand, the store takes Owner's buffer instead of
// copying the rows.
std::shared_ptr<TBitmapImage> BuildImage(std::span<const std::uint8_t> Data, const TDibLayout& Layout,
                                         std::vector<std::uint8_t>* Owner);

// The one form we write: (file header,) 40-byte information header with a positive height and
// BI_RGB, and the full colour table at 1, 4 and 8 bits. The rows follow, bottom-up.
std::vector<std::uint8_t> DibHeaders(const TBitmapImage& Image, bool FileHeader);

} // namespace Platform
