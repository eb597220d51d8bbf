#pragma once
// Internal to the platform layer: the pixel store behind TBitmap, shared by the bitmap, its
// canvas and the DIB capture, with the row converters they all draw on.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Bitmap.h"

namespace Platform {

struct TBitmapAccess {
  using Image = TBitmap::Image;
  static const std::shared_ptr<Image>& Get(const TBitmap& Bitmap) { return Bitmap.FImage; }
  // The bitmap's own pixels, ready to be written (no longer shared with copies).
  static Image& Writable(TBitmap& Bitmap);
};
using TBitmapImage = TBitmapAccess::Image;

// Pixels travel between formats as 0x00RRGGBB words, the canvas's own form.
inline std::uint32_t QuadToRgb32(const TRGBQuad& Q) {
  return (static_cast<std::uint32_t>(Q.rgbRed) << 16) | (static_cast<std::uint32_t>(Q.rgbGreen) << 8) | Q.rgbBlue;
}
inline TRGBQuad Rgb32ToQuad(std::uint32_t P) {
  return {static_cast<std::uint8_t>(P), static_cast<std::uint8_t>(P >> 8), static_cast<std::uint8_t>(P >> 16), 0};
}
inline std::uint32_t ColorToRgb32(TColor Color) {
  const TColor C = ColorToRGB(Color);
  return (static_cast<std::uint32_t>(GetRValue(C)) << 16) | (static_cast<std::uint32_t>(GetGValue(C)) << 8) |
         GetBValue(C);
}
inline TColor Rgb32ToColor(std::uint32_t P) {
  return RGB(static_cast<std::uint8_t>(P >> 16), static_cast<std::uint8_t>(P >> 8), static_cast<std::uint8_t>(P));
}

struct TBitmap::Image {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  TPixelFormat Format = pfDevice;
  std::int32_t Bits = 32; // 1, 4, 8, 24 or 32: 16-bit images are widened when loaded
  std::int64_t Stride = 0;
  std::vector<TRGBQuad> Colors; // 2^Bits entries at 1, 4 and 8 bits, else none
  // The rows live somewhere in Bytes: a BMP file image taken from a stream keeps its headers in
  // front of them, so that taking it costs no copy.
  std::vector<std::uint8_t> Bytes;
  std::size_t Offset = 0;   // first byte of the stored rows
  bool TopDown = false;     // stored top row first (a BMP with a negative height)
  mutable HPALETTE Palette; // handed out by GetPalette, built at the first request
  // The drawing copy of a bmDDB bitmap: 0x00RRGGBB words, top row first, built at the first draw.
  mutable std::vector<std::uint32_t> Device;
  // Bitmaps that share one image may sit on different threads: the two caches above are built,
  // and Palette read, under this lock. Once built, Device is only read until the image has one
  // owner again, so its rows are read without it.
  mutable std::mutex CacheLock;

  std::uint8_t* Row(std::int32_t Y) { return Bytes.data() + RowOffset(Y); }
  const std::uint8_t* Row(std::int32_t Y) const { return Bytes.data() + RowOffset(Y); }
  std::size_t RowOffset(std::int32_t Y) const {
    return Offset + static_cast<std::size_t>(TopDown ? Y : Height - 1 - Y) * static_cast<std::size_t>(Stride);
  }
  // Builds the drawing copy when it is missing; false when it is too large to have.
  bool EnsureDevice() const;
  const std::uint32_t* DeviceRow(std::int32_t Y) const {
    return Device.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width);
  }
  std::array<std::uint32_t, 256> Palette32() const; // the colours as words, 0 beyond the table
};

int BitsOfFormat(TPixelFormat Format); // EInvalidGraphic for pfCustom
TPixelFormat FormatOfBits(int Bits);

// A zero-filled image stored bottom-up from offset 0. Too large a picture fails with
// EInvalidGraphic (SImageTooLarge); a failed allocation with EOutOfMemory.
std::shared_ptr<TBitmapImage> NewImage(std::int32_t Width, std::int32_t Height, TPixelFormat AFormat,
                                       std::vector<TRGBQuad> Colors);
// A compact, unshared copy of the picture (no headers, no drawing copy).
std::shared_ptr<TBitmapImage> CopyImage(const TBitmapImage& Source);
// Bytes for a pixel store; EOutOfMemory when they cannot be had.
std::vector<std::uint8_t> AllocBytes(std::int64_t Count);

// The fixed tables. 1 bit: black, white. 4 bits: black, maroon, green, olive, navy, purple,
// teal, silver, grey, red, lime, yellow, blue, fuchsia, aqua, white. 8 bits: a 6x6x6 cube
// (index 36 r + 6 g + b, levels 0, 51, ..., 255), then 40 greys, level (i + 1) * 255 / 41.
std::vector<TRGBQuad> StandardColors(int Bits);

// The nearest palette entry of a colour: least squared distance in RGB, the lowest index on a tie.
std::uint8_t NearestIndex(const std::vector<TRGBQuad>& Colors, std::uint32_t Rgb);

// The same with a cache, for whole pictures, which repeat their colours.
class TNearestColor {
public:
  explicit TNearestColor(const std::vector<TRGBQuad>& Colors);
  std::uint8_t operator()(std::uint32_t Rgb);

private:
  struct Slot {
    std::uint32_t Key = 0; // colour | 0x80000000 when filled
    std::uint8_t Index = 0;
  };
  const std::vector<TRGBQuad>& FColors; // outlives the matcher
  std::vector<Slot> FCache;
};

std::uint32_t GetIndex(const std::uint8_t* Row, std::int32_t X, int Bits);
void SetIndex(std::uint8_t* Row, std::int32_t X, int Bits, std::uint32_t Index);

// Count 8-bit indices as words through Colors, a table of 256.
void Indexed8Row32(const std::uint8_t* In, std::int32_t Count, const std::uint32_t* Colors, std::uint32_t* Out);
// N pixels from (X, Y) as words. A paletted target needs Match, built over its colours.
void ReadRow32(const TBitmapImage& Image, std::int32_t Y, std::int32_t X, std::int32_t N, std::uint32_t* Out);
void WriteRow32(TBitmapImage& Image, std::int32_t Y, std::int32_t X, std::int32_t N, const std::uint32_t* In,
                TNearestColor* Match);

} // namespace Platform
