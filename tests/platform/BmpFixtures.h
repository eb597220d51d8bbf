#pragma once
// Builds BMP file images field by field for the bitmap tests, independently of the loader.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace test {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& B, std::size_t At, std::uint32_t V) {
  B[At] = static_cast<std::uint8_t>(V);
  B[At + 1] = static_cast<std::uint8_t>(V >> 8);
}
inline void Put32(Bytes& B, std::size_t At, std::uint32_t V) {
  Put16(B, At, V);
  Put16(B, At + 2, V >> 16);
}
inline std::uint32_t Get32(const Bytes& B, std::size_t At) {
  return B[At] | (B[At + 1] << 8) | (B[At + 2] << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}

struct Recipe {
  std::uint32_t HeaderSize = 40;
  std::int32_t Width = 1;
  std::int32_t Height = 1;
  std::uint16_t Planes = 1;
  std::uint16_t Bits = 24;
  std::uint32_t Compression = 0;
  std::uint32_t ClrUsed = 0;
  std::vector<std::array<std::uint8_t, 3>> Colors; // blue, green, red
  std::vector<std::uint32_t> Masks;                // red, green, blue (BI_BITFIELDS)
  Bytes Rows;                                      // exactly as stored
  std::size_t Gap = 0;                             // bytes between the colour table and the rows
};

// A whole BMP file image (or, without the file header, a headerless DIB).
inline Bytes Build(const Recipe& S, bool FileHeader = true) {
  const std::size_t H0 = FileHeader ? 14 : 0;
  const bool Core = S.HeaderSize == 12;
  const std::size_t MaskBytes = (S.HeaderSize == 40 && !S.Masks.empty()) ? 12 : 0;
  const std::size_t Entry = Core ? 3 : 4;
  const std::size_t OffBits = H0 + S.HeaderSize + MaskBytes + S.Colors.size() * Entry + S.Gap;
  Bytes B(OffBits + S.Rows.size());
  if (FileHeader) {
    B[0] = 'B';
    B[1] = 'M';
    Put32(B, 2, static_cast<std::uint32_t>(B.size()));
    Put32(B, 10, static_cast<std::uint32_t>(OffBits));
  }
  Put32(B, H0, S.HeaderSize);
  if (Core) {
    Put16(B, H0 + 4, static_cast<std::uint32_t>(S.Width));
    Put16(B, H0 + 6, static_cast<std::uint32_t>(S.Height));
    Put16(B, H0 + 8, S.Planes);
    Put16(B, H0 + 10, S.Bits);
  } else {
    Put32(B, H0 + 4, static_cast<std::uint32_t>(S.Width));
    Put32(B, H0 + 8, static_cast<std::uint32_t>(S.Height));
    Put16(B, H0 + 12, S.Planes);
    Put16(B, H0 + 14, S.Bits);
    Put32(B, H0 + 16, S.Compression);
    Put32(B, H0 + 20, static_cast<std::uint32_t>(S.Rows.size()));
    Put32(B, H0 + 32, S.ClrUsed);
    for (std::size_t I = 0; I < S.Masks.size() && I < 3; ++I) {
      Put32(B, H0 + 40 + 4 * I, S.Masks[I]); // in the header from 52 bytes on, else just after it
    }
  }
  std::size_t At = H0 + S.HeaderSize + MaskBytes;
  for (const auto& C : S.Colors) {
    B[At] = C[0];
    B[At + 1] = C[1];
    B[At + 2] = C[2];
    At += Entry;
  }
  std::copy(S.Rows.begin(), S.Rows.end(), B.begin() + static_cast<std::ptrdiff_t>(OffBits));
  return B;
}

// Rows padded to 4 bytes from a pixel function (x, y counted from the top); Value is an index at
// 1, 4 and 8 bits, the stored word at 16 and 32, 0xRRGGBB at 24. Bottom row first unless TopDown.
inline Bytes PackRows(int Width, int Height, int Bits, const std::function<std::uint32_t(int, int)>& Value,
                      bool TopDown = false) {
  const std::size_t Stride = ((static_cast<std::size_t>(Width) * Bits + 31) / 32) * 4;
  Bytes Out(Stride * static_cast<std::size_t>(Height));
  for (int Y = 0; Y < Height; ++Y) {
    std::uint8_t* Row = Out.data() + Stride * static_cast<std::size_t>(TopDown ? Y : Height - 1 - Y);
    for (int X = 0; X < Width; ++X) {
      const std::uint32_t V = Value(X, Y);
      switch (Bits) {
        case 1: Row[X / 8] |= static_cast<std::uint8_t>((V & 1) << (7 - X % 8)); break;
        case 4: Row[X / 2] |= static_cast<std::uint8_t>((V & 15) << (X % 2 == 0 ? 4 : 0)); break;
        case 8: Row[X] = static_cast<std::uint8_t>(V); break;
        case 16:
          Row[2 * X] = static_cast<std::uint8_t>(V);
          Row[2 * X + 1] = static_cast<std::uint8_t>(V >> 8);
          break;
        case 24:
          Row[3 * X] = static_cast<std::uint8_t>(V);
          Row[3 * X + 1] = static_cast<std::uint8_t>(V >> 8);
          Row[3 * X + 2] = static_cast<std::uint8_t>(V >> 16);
          break;
        default:
          for (int K = 0; K < 4; ++K) {
            Row[4 * X + K] = static_cast<std::uint8_t>(V >> (8 * K));
          }
          break;
      }
    }
  }
  return Out;
}

inline Platform::TColor HexColor(std::uint32_t Hex) { // 0xRRGGBB
  return Platform::RGB(static_cast<std::uint8_t>(Hex >> 16), static_cast<std::uint8_t>(Hex >> 8),
                       static_cast<std::uint8_t>(Hex));
}

inline void Load(Platform::TBitmap& Bitmap, const Bytes& Image) {
  Platform::TReadOnlyMemoryStream Stream(Image);
  Bitmap.LoadFromStream(Stream);
}

inline Bytes Saved(Platform::TBitmap& Bitmap) {
  Platform::TMemoryStream Stream;
  Bitmap.SaveToStream(Stream);
  return Stream.TakeBytes();
}

} // namespace test
