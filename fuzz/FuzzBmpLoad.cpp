// A BMP file from outside, read as a file and as the headerless DIB the clipboard carries; what
// loads is saved and loaded again, and small pictures go on to become a GIF, as a converter
// takes them: true colour through the reduction that the last byte chooses.

#include <algorithm>
#include <cstdint>
#include <span>

#include "colour/ColorReduction.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

using namespace Platform;

namespace {

// Past this the reductions only take longer.
constexpr std::int64_t MaxEncodedPixels = 1 << 16;

int IndexAt(const TBitmap& Bitmap, std::int32_t X, std::int32_t Y) {
  const std::uint8_t* Row = Bitmap.ScanLine(Y);
  switch (Bitmap.BitsPerPixel()) {
    case 1: return (Row[X / 8] >> (7 - X % 8)) & 1;
    case 4: return X % 2 == 0 ? Row[X / 2] >> 4 : Row[X / 2] & 15;
    default: return Row[X];
  }
}

void ToGif(TBitmap& Bitmap, std::uint8_t Choice) {
  ColorReduction::DefaultMappingMethod = static_cast<ColorReduction::TMappingMethod>(Choice % 6);
  GifCodec::TGIFImage Gif;
  Gif.AddFrame(&Bitmap);
  TMemoryStream Out;
  if (!Fuzz::Succeeds([&] { Gif.SaveToStream(Out); })) Fuzz::Finding("a loaded bitmap does not become a GIF");
  Out.SetPosition(0);
  GifCodec::TGIFImage Back;
  if (!Fuzz::Succeeds([&] { Back.LoadFromStream(Out); })) Fuzz::Finding("the GIF written from a bitmap does not load");
  const Fuzz::TFrameOutcome Frame = Fuzz::DecodeFrame(Back.GetFrame(0));
  const std::int32_t W = Bitmap.Width(), H = Bitmap.Height();
  if (Frame.indices.size() != static_cast<std::size_t>(W) * static_cast<std::size_t>(H))
    Fuzz::Finding("a %d x %d bitmap came back with %zu pixels", W, H, Frame.indices.size());
  // A palette picture is encoded with its own table: the indices stay.
  if (Bitmap.BitsPerPixel() > 8) return;
  for (std::int32_t Y = 0; Y < H; ++Y)
    for (std::int32_t X = 0; X < W; ++X)
      if (Frame.indices[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(X)] !=
          IndexAt(Bitmap, X, Y))
        Fuzz::Finding("pixel (%d, %d) of a %d-bit bitmap changed its index", X, Y, Bitmap.BitsPerPixel());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size > 14) {
    TBitmap Dib;
    Fuzz::Succeeds([&] { Dib.LoadFromDib(std::span(Data + 14, Size - 14)); });
  }

  TReadOnlyMemoryStream Stream(Data, static_cast<std::int64_t>(Size));
  TBitmap Bitmap;
  if (!Fuzz::Succeeds([&] { Bitmap.LoadFromStream(Stream); }) || Bitmap.Empty()) return 0;

  // Our own saved form always loads, and saves to the same bytes again.
  TMemoryStream Saved;
  Bitmap.SaveToStream(Saved);
  Saved.SetPosition(0);
  TBitmap Again;
  Again.LoadFromStream(Saved);
  TMemoryStream Resaved;
  Again.SaveToStream(Resaved);
  if (!std::ranges::equal(Saved.Bytes(), Resaved.Bytes())) Fuzz::Finding("a saved bitmap saves differently once reloaded");

  // A GIF has 16 bits for each extent.
  const bool Fits = Bitmap.Width() <= 0xFFFF && Bitmap.Height() <= 0xFFFF;
  if (Fits && std::int64_t{Bitmap.Width()} * Bitmap.Height() <= MaxEncodedPixels) ToGif(Bitmap, Data[Size - 1]);
  return 0;
}
