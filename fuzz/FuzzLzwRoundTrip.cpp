// Rasters at 1, 4 and 8 bits encoded and decoded again: the encoder must give the plain
// encoder's bytes, and the decoder the pixels back, directly and through a whole GIF written
// from a bitmap and read again.
//
// The input: a depth byte, the width and the height (16 bits each, reduced), then a pattern
// of pixel values repeated over the raster; the padding of each row is filled with junk that
// must not get into the data.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "gif/internal/LzwDecoder.h"
#include "support/LzwDecoderReference.h"
#include "gif/internal/LzwEncoder.h"
#include "support/LzwEncoderReference.h"
#include "platform/Bitmap.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Streams.h"

using namespace GifCodec;
using namespace Platform;

namespace {

constexpr std::int64_t MaxPixels = 1 << 14;
constexpr int Depths[] = {1, 4, 8};

// The BMP file image a bitmap of this raster saves.
std::vector<std::uint8_t> BmpImage(std::int32_t W, std::int32_t H, int B, std::span<const std::uint8_t> Raster) {
  std::vector<TRGBQuad> Colors(std::size_t{1} << B);
  for (std::size_t I = 0; I < Colors.size(); ++I) {
    // Distinct colours, so that no step may merge two indices.
    const auto V = static_cast<std::uint8_t>(I * 255 / (Colors.size() - 1));
    Colors[I] = {V, static_cast<std::uint8_t>(255 - V), static_cast<std::uint8_t>(I * 37), 0};
  }
  const std::size_t OffBits = FileHeaderSize + InfoHeaderSize + 4 * Colors.size();
  std::vector<std::uint8_t> Out(OffBits + Raster.size());
  WriteFileHeader(Out.data(), static_cast<std::uint32_t>(Out.size()), static_cast<std::uint32_t>(OffBits));
  TBitmapInfoHeader Info;
  Info.biWidth = W;
  Info.biHeight = H;
  Info.biBitCount = static_cast<std::uint16_t>(B);
  Info.biSizeImage = static_cast<std::uint32_t>(Raster.size());
  WriteInfoHeader(Out.data() + FileHeaderSize, Info);
  WriteColorTable(Out.data() + FileHeaderSize + InfoHeaderSize, Colors);
  std::copy(Raster.begin(), Raster.end(), Out.begin() + static_cast<std::ptrdiff_t>(OffBits));
  return Out;
}

void ThroughAGif(std::int32_t W, std::int32_t H, int B, std::span<const std::uint8_t> Raster,
                 const std::vector<std::uint8_t>& Indices) {
  const std::vector<std::uint8_t> Bmp = BmpImage(W, H, B, Raster);
  TReadOnlyMemoryStream BmpStream(Bmp);
  TBitmap Bitmap;
  Bitmap.LoadFromStream(BmpStream);
  TGIFImage Gif;
  Gif.AddFrame(&Bitmap);
  TMemoryStream File;
  Gif.SaveToStream(File);
  File.SetPosition(0);
  TGIFImage Back;
  Back.ReadStream(File.GetSize(), File, false);
  if (Back.GetCount() != 1) Fuzz::Finding("one frame was read back as %d", Back.GetCount());
  const Fuzz::TFrameOutcome Frame = Fuzz::DecodeFrame(Back.GetFrame(0));
  if (Frame.indices != Indices) Fuzz::Finding("a %d x %d picture at %d bits came back from a GIF changed", W, H, B);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 5) return 0;
  const int B = Depths[Data[0] % 3];
  const std::int32_t W = (Data[1] | (Data[2] << 8)) % 1025;
  std::int32_t H = (Data[3] | (Data[4] << 8)) % 1025;
  if (W > 0 && std::int64_t{W} * H > MaxPixels) H = static_cast<std::int32_t>(MaxPixels / W);
  const std::span<const std::uint8_t> Pattern(Data + 5, Size - 5);
  const int Mask = (1 << B) - 1;

  const std::int64_t Stride = Platform::RowStride(W, B);
  std::vector<std::uint8_t> Raster(static_cast<std::size_t>(Stride * H), 0xA5);
  std::vector<std::uint8_t> Indices(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  for (std::size_t I = 0; I < Indices.size(); ++I)
    Indices[I] = Pattern.empty() ? 0 : static_cast<std::uint8_t>(Pattern[I % Pattern.size()] & Mask);
  for (std::int32_t Y = 0; Y < H; ++Y) {
    std::uint8_t* Row = Raster.data() + (H - 1 - Y) * Stride;
    std::fill_n(Row, (W * B + 7) / 8, std::uint8_t{0}); // the bits after the last pixel keep the junk
    for (std::int32_t X = 0; X < W; ++X) {
      const std::uint8_t V = Indices[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(X)];
      if (B == 8) Row[X] = V;
      else if (B == 4) Row[X / 2] |= static_cast<std::uint8_t>(X % 2 == 0 ? V << 4 : V);
      else Row[X / 8] |= static_cast<std::uint8_t>(V << (7 - X % 8));
    }
    if (W * B % 8 != 0) Row[(W * B - 1) / 8] |= static_cast<std::uint8_t>(0xA5 & ((1 << (8 - W * B % 8)) - 1));
  }

  TMemoryStream Encoded;
  EncodeLzwData(Encoded, {W, H, static_cast<std::uint16_t>(B)}, Raster, {});
  if (!std::ranges::equal(Encoded.Bytes(), test::LzwReferenceEncode(W, H, B, Raster)))
    Fuzz::Finding("a %d x %d raster at %d bits encodes otherwise than the plain encoder", W, H, B);

  // An empty raster encodes as a clear code and the end code, and the decoder takes the code
  // after a clear code as a pixel: rows of width 0 do not decode back.
  if (W == 0) return 0;
  for (const auto Decode : {&DecodeLzwData, &test::LzwReferenceDecode}) {
    Encoded.SetPosition(0);
    std::vector<std::uint8_t> Back(Raster.size());
    bool Corrupted = false;
    try {
      Decode(Encoded, W, H, static_cast<std::uint16_t>(B), false, static_cast<std::uint8_t>(B), Back.data(), Corrupted, {});
    } catch (const Platform::Exception& E) {
      Fuzz::Finding("encoded data of a %d x %d raster at %d bits fail to decode: %s", W, H, B, Fuzz::Describe(E).c_str());
    }
    for (std::int32_t Y = 0; Y < H; ++Y)
      for (std::int32_t X = 0; X < W; ++X) {
        const std::uint8_t* Row = Back.data() + (H - 1 - Y) * Stride;
        const int V = B == 1 ? (Row[X / 8] >> (7 - X % 8)) & 1 : B == 4 ? (Row[X / 2] >> (X % 2 ? 0 : 4)) & 15 : Row[X];
        if (Corrupted || V != Indices[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(X)])
          Fuzz::Finding("pixel (%d, %d) of a %d x %d raster at %d bits came back changed", X, Y, W, H, B);
      }
  }

  if (W > 0 && H > 0) ThroughAGif(W, H, B, Raster, Indices);
  return 0;
}
