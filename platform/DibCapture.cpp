/*
 * Copies a bitmap's pixels into a caller's buffer as bottom-up rows of 1, 4, 8, 24 or 32 bits per
 * pixel, with the colour table for the indexed depths.
 */
#include <cstring>

#include "platform/Bitmap.h"
#include "platform/internal/BitmapImage.h"
#include "platform/internal/BmpLayout.h"

namespace Platform {

void GetDIBits(const TBitmap& Bitmap, int BitCount, TRGBQuad* ColorTable, std::uint8_t* Bits) {
  if (BitCount != 1 && BitCount != 4 && BitCount != 8 && BitCount != 24 && BitCount != 32) {
    throw EInvalidGraphic(SInvalidPixelFormat);
  }
  const TBitmapImage& Img = *TBitmapAccess::Get(Bitmap);
  const bool SameTable = BitCount == 8 && Img.Bits == 8; // the bitmap's own indices stand
  std::vector<TRGBQuad> Table;
  if (BitCount <= 8) {
    Table = SameTable ? Img.Colors : StandardColors(BitCount);
    if (ColorTable != nullptr) {
      std::memcpy(ColorTable, Table.data(), Table.size() * sizeof(TRGBQuad));
    }
  }
  // The table has been written by now, so a call with null Bits still fetches the colours.
  if (Img.Width <= 0 || Img.Height <= 0 || Bits == nullptr) {
    return;
  }
  TNearestColor Match(Table);
  const auto Stride = static_cast<std::size_t>(RowStride(Img.Width, BitCount));
  std::vector<std::uint32_t> Row(static_cast<std::size_t>(Img.Width));
  for (std::int32_t Y = 0; Y < Img.Height; ++Y) {
    // In a bitmap of 3 rows, row 0 lands at offset 2 * Stride and row 2 at offset 0.
    std::uint8_t* Out = Bits + static_cast<std::size_t>(Img.Height - 1 - Y) * Stride; // bottom-up
    // Clearing the row zeroes any padding and, at 32 bits, the fourth byte of each pixel, which
    // the loop below leaves unwritten.
    std::memset(Out, 0, Stride);
    if (SameTable) {
      std::memcpy(Out, Img.Row(Y), static_cast<std::size_t>(Img.Width));
      continue;
    }
    ReadRow32(Img, Y, 0, Img.Width, Row.data());
    if (BitCount >= 24) {
      const int Step = BitCount / 8;
      for (std::int32_t X = 0; X < Img.Width; ++X, Out += Step) {
        Out[0] = static_cast<std::uint8_t>(Row[static_cast<std::size_t>(X)]);
        Out[1] = static_cast<std::uint8_t>(Row[static_cast<std::size_t>(X)] >> 8);
        Out[2] = static_cast<std::uint8_t>(Row[static_cast<std::size_t>(X)] >> 16);
      }
    } else {
      for (std::int32_t X = 0; X < Img.Width; ++X) {
        SetIndex(Out, X, BitCount, Match(Row[static_cast<std::size_t>(X)]));
      }
    }
  }
}

} // namespace Platform
