#pragma once
// Loading test GIFs and reading frames back as indices, shared by the codec suites.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gif/GifCodec.h"
#include "platform/Canvas.h"
#include "platform/Streams.h"

namespace test {

inline std::unique_ptr<GifCodec::TGIFImage> LoadGif(std::span<const std::uint8_t> Bytes, bool ForceDecode = true) {
  auto Image = std::make_unique<GifCodec::TGIFImage>();
  Platform::TReadOnlyMemoryStream Stream(Bytes);
  Image->ReadStream(static_cast<std::int64_t>(Bytes.size()), Stream, ForceDecode);
  return Image;
}

// Counts the image's change notifications.
struct ChangeCounter {
  explicit ChangeCounter(GifCodec::TGIFImage& Image) {
    Image.OnChange = [this](Platform::TObject*) { ++changes; };
  }
  int changes = 0;
};

inline std::uint32_t Le32(std::span<const std::uint8_t> B, std::size_t At) {
  return B[At] | (B[At + 1] << 8) | (B[At + 2] << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}
inline std::uint16_t Le16(std::span<const std::uint8_t> B, std::size_t At) {
  return static_cast<std::uint16_t>(B[At] | (B[At + 1] << 8));
}

// The fields of a BMP file image that the codec writes.
struct BmpFields {
  std::uint32_t fileSize = 0, offBits = 0, sizeImage = 0;
  std::int32_t width = 0, height = 0;
  std::uint16_t bitCount = 0;
  std::vector<Platform::TRGBQuad> colors;
};

inline BmpFields ReadBmpFields(std::span<const std::uint8_t> Bmp) {
  BmpFields F;
  F.fileSize = Le32(Bmp, 2);
  F.offBits = Le32(Bmp, 10);
  F.width = static_cast<std::int32_t>(Le32(Bmp, 18));
  F.height = static_cast<std::int32_t>(Le32(Bmp, 22));
  F.bitCount = Le16(Bmp, 28);
  F.sizeImage = Le32(Bmp, 34);
  for (std::size_t At = 54; At + 4 <= F.offBits; At += 4) F.colors.push_back({Bmp[At], Bmp[At + 1], Bmp[At + 2], Bmp[At + 3]});
  return F;
}

// The pixel indices of a BMP file image at 1, 4 or 8 bits, rows from the top.
inline std::vector<std::uint8_t> RasterIndices(std::span<const std::uint8_t> Bmp) {
  const BmpFields F = ReadBmpFields(Bmp);
  const std::size_t Stride = ((static_cast<std::size_t>(F.width) * F.bitCount + 31) / 32) * 4;
  std::vector<std::uint8_t> Indices;
  Indices.reserve(static_cast<std::size_t>(F.width) * static_cast<std::size_t>(F.height));
  for (std::int32_t Y = 0; Y < F.height; ++Y) {
    const std::uint8_t* Row = Bmp.data() + F.offBits + static_cast<std::size_t>(F.height - 1 - Y) * Stride;
    for (std::int32_t X = 0; X < F.width; ++X) {
      switch (F.bitCount) {
        case 1: Indices.push_back((Row[X / 8] >> (7 - X % 8)) & 1); break;
        case 4: Indices.push_back(X % 2 == 0 ? Row[X / 2] >> 4 : Row[X / 2] & 15); break;
        default: Indices.push_back(Row[X]); break;
      }
    }
  }
  return Indices;
}

// A frame's indices, through its BMP file image.
inline std::vector<std::uint8_t> FrameIndices(GifCodec::TGIFFrame& Frame) {
  Platform::TMemoryStream Bmp;
  Frame.SaveToBitmapStream(Bmp);
  return RasterIndices(Bmp.Bytes());
}

// A 32-bit drawing surface over memory, for drawing tests.
struct Surface {
  Surface(int W, int H, std::uint32_t Fill) : pixels(static_cast<std::size_t>(W) * H, Fill), canvas(pixels.data(), W, H, W), width(W) {}
  std::uint32_t At(int X, int Y) const { return pixels[static_cast<std::size_t>(Y) * width + X]; }
  std::vector<std::uint32_t> pixels;
  Platform::TCanvas canvas;
  int width;
};

// 0x00RRGGBB as the surface holds it.
inline std::uint32_t SurfaceColor(std::uint8_t R, std::uint8_t G, std::uint8_t B) {
  return (static_cast<std::uint32_t>(R) << 16) | (G << 8) | B;
}

} // namespace test
