#pragma once
// Bitmaps to encode and written GIF bytes, shared by the writer, encoding and clipboard suites.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"
#include "support/GifBuilder.h"

namespace test {

inline std::vector<Platform::TRGBQuad> Quads(const std::vector<Rgb>& Colors) {
  std::vector<Platform::TRGBQuad> Out;
  for (const Rgb& C : Colors) Out.push_back({C.b, C.g, C.r, 0});
  return Out;
}

// A palette bitmap of 1, 4 or 8 bits holding Indices (rows from the top) over Colors.
inline std::unique_ptr<Platform::TBitmap> IndexedBitmap(int W, int H, int Bits, std::span<const std::uint8_t> Indices,
                                                        const std::vector<Rgb>& Colors) {
  auto B = std::make_unique<Platform::TBitmap>();
  B->SetPixelFormat(Bits == 1 ? Platform::pf1bit : Bits == 4 ? Platform::pf4bit : Platform::pf8bit);
  B->SetSize(W, H);
  B->SetColors(Quads(Colors));
  for (int Y = 0; Y < H; ++Y) {
    std::uint8_t* Row = B->ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      const std::uint8_t V = Indices[static_cast<std::size_t>(Y) * W + X];
      switch (Bits) {
        case 1: Row[X / 8] = static_cast<std::uint8_t>(Row[X / 8] | (V << (7 - X % 8))); break;
        case 4: Row[X / 2] = static_cast<std::uint8_t>(Row[X / 2] | (X % 2 == 0 ? V << 4 : V)); break;
        default: Row[X] = V; break;
      }
    }
  }
  return B;
}

// A true-colour bitmap whose pixel (x, y) is Color(x, y).
inline std::unique_ptr<Platform::TBitmap> TrueColorBitmap(int W, int H, Platform::TPixelFormat Format,
                                                          const std::function<Platform::TColor(int, int)>& Color) {
  auto B = std::make_unique<Platform::TBitmap>();
  B->SetPixelFormat(Format);
  B->SetSize(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B->SetPixel(X, Y, Color(X, Y));
  return B;
}

inline std::vector<std::uint8_t> StreamBytes(const Platform::TMemoryStream& Stream) {
  return {Stream.Bytes().begin(), Stream.Bytes().end()};
}

inline std::vector<std::uint8_t> Saved(GifCodec::TGIFImage& Image) {
  Platform::TMemoryStream Stream;
  Image.SaveToStream(Stream);
  return StreamBytes(Stream);
}

// The indices of a palette bitmap, rows from the top.
inline std::vector<std::uint8_t> BitmapIndices(Platform::TBitmap& Bitmap) {
  Platform::TMemoryStream Bmp;
  Bitmap.SaveToStream(Bmp);
  return RasterIndices(Bmp.Bytes());
}

} // namespace test
