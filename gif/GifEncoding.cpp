// Frame encoding and grey conversion: a frame's bitmap becomes a GIF colour table and LZW data,
// through the colour reduction when it has more than 256 colours.

#include <algorithm>

#include "colour/ColorReduction.h"
#include "gif/GifCodec.h"
#include "gif/internal/LzwEncoder.h"
#include "platform/internal/BmpLayout.h"

namespace GifCodec {

using namespace Platform;
using ColorReduction::TMappingMethod;

namespace {

constexpr std::int32_t MaxExtent = 0xFFFF;

// Where the picture of a BMP file image lies in its stream.
struct TBitmapStreamLayout {
  TLzwRasterHeader Header;
  int ColorCount = 0;
  std::int64_t ColorsOffset = 0;
  std::int64_t RowsOffset = 0;
  std::int64_t RowsSize = 0;
};

[[noreturn]] void NotEncodable() { GifError(SGIFEncodeError); }

// Only the frame form, the one that bitmaps and the colour reduction write, is taken, and only
// when every header field agrees with the bytes at hand; rows above the raster limit are
// EImageTooLarge, anything else the encoder's failure.
TBitmapStreamLayout ParseBitmapStream(std::span<const std::uint8_t> Bytes) {
  TDibLayout Dib;
  try {
    Dib = ParseDib(Bytes, static_cast<std::int64_t>(Bytes.size()), FrameFileRules);
  } catch (const EInvalidGraphic&) {
    NotEncodable();
  }
  TBitmapStreamLayout Layout;
  Layout.Header = {Dib.Width, Dib.Height, static_cast<std::uint16_t>(Dib.Bits)};
  Layout.ColorCount = Dib.ColorCount;
  Layout.ColorsOffset = Dib.ColorsOffset;
  Layout.RowsOffset = Dib.PixelOffset;
  Layout.RowsSize = Dib.SrcStride * Dib.Height;
  return Layout;
}

std::uint8_t BitsForColors(int Count) {
  std::uint8_t Bits = 1;
  while ((1 << Bits) < Count) ++Bits;
  return Bits;
}

std::uint16_t Extent(std::int64_t Value) { return static_cast<std::uint16_t>(std::clamp<std::int64_t>(Value, 0, MaxExtent)); }

} // namespace

TColor GreyOfColor(TColor Color) {
  const int Grey = (77 * GetRValue(Color) + 150 * GetGValue(Color) + 29 * GetBValue(Color)) >> 8;
  return Grey | (Grey << 8) | (Grey << 16);
}

// ---- Encoding ----

void TGIFFrame::EncodeBitmapStream(TMemoryStream& Stream) {
  Stream.SetPosition(0);
  const std::span<const std::uint8_t> Bytes = Stream.Bytes();
  const TBitmapStreamLayout Layout = ParseBitmapStream(Bytes);

  interlaced = false;
  std::array<TRGBQuad, 256> Quads;
  const std::uint8_t* Table = Bytes.data() + Layout.ColorsOffset;
  for (int I = 0; I < Layout.ColorCount; ++I) Quads[I] = {Table[4 * I], Table[4 * I + 1], Table[4 * I + 2], 0};
  QuadsToColorTable(item->colorTable, std::span(Quads.data(), static_cast<std::size_t>(Layout.ColorCount)));

  if (item->lzwData)
    item->lzwData->SetSize(0);
  else
    item->lzwData = std::make_unique<TMemoryStream>();
  try {
    EncodeLzwData(*item->lzwData, Layout.Header,
                  Bytes.subspan(static_cast<std::size_t>(Layout.RowsOffset), static_cast<std::size_t>(Layout.RowsSize)),
                  ProgressProc());
  } catch (const EAbort&) {
    // Half-written data would pass for encoded ones with whoever else holds the item.
    item->lzwData.reset();
    NewImage();
    throw;
  } catch (...) {
    item->lzwData.reset();
    throw;
  }
  item->lzwData->SetPosition(0);
  item->colorBits = BitsForColors(item->colorTable.colorCount);

  if (ownerImage && ownerImage->globalData->colorTable.colorCount == 0) {
    TGIFData& Global = *ownerImage->globalData;
    Global.colorTable = item->colorTable;
    Global.colorBits = item->colorBits;
    localColors = false;
  } else {
    localColors = true;
  }

  item->imageSize = {Layout.Header.biWidth, Layout.Header.biHeight};
  if (ownerImage) {
    ownerImage->screenWidth = std::max(ownerImage->screenWidth, Extent(std::int64_t{Layout.Header.biWidth} + topLeft.x));
    ownerImage->screenHeight = std::max(ownerImage->screenHeight, Extent(std::int64_t{Layout.Header.biHeight} + topLeft.y));
  }
}

void TGIFFrame::EncodeRasterData() {
  if (!cachedBitmap || cachedBitmap->Empty()) GifError(SNoGIFData);
  std::unique_ptr<TMemoryStream> Stream;
  const TPixelFormat Format = ColorReduction::GetBitmapPixelFormat(*cachedBitmap);
  if (Format == pf1bit || Format == pf4bit || Format == pf8bit) {
    // The bitmap's own form: its colour table is the GIF table as it stands.
    Stream = std::make_unique<TMemoryStream>();
    cachedBitmap->SaveToStream(*Stream);
  } else {
    const TMappingMethod Method = grayscale ? ColorReduction::mmGrayscale : ColorReduction::DefaultMappingMethod.load();
    Stream = ColorReduction::BitmapToMemoryStream(*cachedBitmap, pf8bit, Method);
    if (Method == ColorReduction::mmGrayscale) grayscale = true;
  }
  EncodeBitmapStream(*Stream);
}

// ---- Grey conversion ----

void TGIFFrame::GrayscaleImage(bool Flag) {
  const bool HasData = item->lzwData && item->lzwData->GetSize() > 0;
  if (grayscale || (!cachedBitmap && !HasData)) return;
  TBitmap& Source = GetBitmap();
  // The grey picture takes the old one's place at 8 bits, which may need more than the old.
  if (ownerImage) {
    const std::int64_t W = Source.ImageWidth(), H = Source.ImageHeight();
    ownerImage->CheckFrameBounds(*this, W, H, RowStride(W, 8) * H);
  }
  const std::unique_ptr<TMemoryStream> Stream =
      ColorReduction::BitmapToMemoryStream(Source, pf8bit, ColorReduction::mmGrayscale);
  // A fresh item: frames and images that share the old one keep their colours.
  item = TSharedRecord<TGIFItem>::New();
  if (Flag) EncodeBitmapStream(*Stream);
  grayscale = true;
  if (transparentColor != clNone) transparentColor = GreyOfColor(transparentColor);
  Stream->SetPosition(0);
  cachedBitmap->LoadFromStream(*Stream);
}

void TGIFImage::Grayscale(bool Flag) {
  if (frameList.empty()) GifError(SNoGIFData);
  for (const auto& Frame : frameList) Frame->GrayscaleImage(Flag);
  if (backgroundColor != clNone) backgroundColor = GreyOfColor(backgroundColor);
  PaletteModified = true;
  Changed(this);
}

} // namespace GifCodec
