// A frame's bitmap: its BMP file image, with the raster filled by the LZW decoder straight in
// the stream's memory, handed to the platform bitmap and cached; and drawing.

#include <algorithm>
#include <string>

#include "gif/GifCodec.h"
#include "gif/internal/GifDecodePool.h"
#include "gif/internal/LzwDecoder.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Canvas.h"

namespace GifCodec {

using namespace Platform;

namespace {

// Bits per pixel of the bitmap for the bits of the frame's colour table.
int BitmapBitCount(std::uint8_t ColorBits) {
  if (ColorBits == 1) return 1;
  if (ColorBits >= 2 && ColorBits <= 4) return 4;
  if (ColorBits >= 5 && ColorBits <= 8) return 8;
  GifError(SWrongGIFColors);
}

} // namespace

Platform::TBitmap& TGIFFrame::GetBitmap() {
  if (cachedBitmap && !cachedBitmap->Empty()) return *cachedBitmap;
  NewBitmap();
  if (!item->lzwData) return *cachedBitmap;
  try {
    TMemoryStream Stream;
    SaveToBitmapStream(Stream);
    // A frame of no width or height has nothing to show, and a BMP image cannot hold it: its
    // data are decoded all the same, and the bitmap stays empty.
    if (item->imageSize.x <= 0 || item->imageSize.y <= 0) return *cachedBitmap;
    // The bitmap takes the stream's bytes as they are: the rows the decoder wrote are not copied.
    cachedBitmap->TakeFromMemoryStream(Stream);
  } catch (const EAbort&) {
    // A progress handler cancelled the decode: the frame stays empty, to be decoded again.
  }
  return *cachedBitmap;
}

void TGIFFrame::SaveToBitmapStream(TMemoryStream& Stream) { DecodeBitmapStream(Stream, nullptr); }

std::string TGIFFrame::SalvageBitmapStream(TMemoryStream& Stream) {
  std::string Damage;
  DecodeBitmapStream(Stream, &Damage);
  return Damage;
}

void TGIFFrame::DecodeBitmapStream(TMemoryStream& Stream, std::string* Damage) {
  const int Bits = BitmapBitCount(item->colorBits);
  if (!item->lzwData) throw EReadError(SReadError); // nothing to decode from

  const std::int32_t W = item->imageSize.x;
  const std::int32_t H = item->imageSize.y;
  const std::int64_t RasterSize = RowStride(W, Bits) * H;
  // Refused before anything is allocated: a few bytes of file may claim gigabytes of pixels.
  if (ownerImage) ownerImage->CheckFrameBounds(*this, W, H, RasterSize);
  if (RasterSize > RasterLimit()) throw EImageTooLarge(RasterTooLarge(RasterSize));
  bool Corrupted = false;
  WriteFrameImage(FrameCode(*this, false), Bits, RasterSize, Stream, Damage, Corrupted, ProgressProc());
  corrupted = corrupted || Corrupted;
}

bool TGIFFrame::BitmapDecodeFits(std::int64_t Pending, std::int64_t& RasterBytes) const {
  if (item->colorBits < 1 || item->colorBits > 8 || !item->lzwData) return false;
  const int Bits = BitmapBitCount(item->colorBits);
  const std::int32_t W = item->imageSize.x;
  const std::int32_t H = item->imageSize.y;
  RasterBytes = RowStride(W, Bits) * H;
  if (ownerImage && !ownerImage->FrameBoundsFit(*this, W, H, RasterBytes, Pending)) return false;
  return RasterBytes <= RasterLimit();
}

void TGIFFrame::TakeDecodedBitmap(TMemoryStream& Stream, bool Corrupted) {
  corrupted = corrupted || Corrupted;
  if (!cachedBitmap) NewBitmap();
  if (item->imageSize.x <= 0 || item->imageSize.y <= 0) return; // as GetBitmap leaves it
  cachedBitmap->TakeFromMemoryStream(Stream);
}

void WriteFrameImage(const TFrameCode& Code, int Bits, std::int64_t RasterSize, TMemoryStream& Stream,
                     std::string* Damage, bool& Corrupted, const TProgressProc& Progress) {
  const std::int32_t W = Code.width;
  const std::int32_t H = Code.height;
  const int Colors = 1 << Bits;
  const std::int64_t OffBits = FileHeaderSize + InfoHeaderSize + 4 * Colors;

  try {
    Stream.SetSize(0);
    Stream.SetPosition(0);
    // The whole BMP image in one block, zero-filled, so the raster starts blank and the decoder
    // writes the rows in place. A block that cannot be had fails as EOutOfMemory.
    Stream.SetSize(OffBits + RasterSize);
    std::uint8_t* Image = Stream.Memory();

    WriteFileHeader(Image, static_cast<std::uint32_t>(OffBits + RasterSize), static_cast<std::uint32_t>(OffBits));
    TBitmapInfoHeader Info;
    Info.biWidth = W;
    Info.biHeight = H;
    Info.biBitCount = static_cast<std::uint16_t>(Bits);
    Info.biSizeImage = static_cast<std::uint32_t>(RasterSize);
    WriteInfoHeader(Image + FileHeaderSize, Info);
    std::array<TRGBQuad, 256> Quads;
    ColorTableToQuads(Code.colorTable, Quads);
    WriteColorTable(Image + FileHeaderSize + InfoHeaderSize, std::span(Quads).first(static_cast<std::size_t>(Colors)));

    Corrupted = false;
    // Read through a view of its own: the item may be shared with images on other threads, so
    // its stream's position is left alone.
    TReadOnlyMemoryStream Data(Code.data);
    try {
      DecodeLzwData(Data, W, H, static_cast<std::uint16_t>(Bits), Code.interlaced, Code.colorBits, Image + OffBits,
                    Corrupted, Progress);
    } catch (const EAbort&) {
      throw;
    } catch (const EOutOfMemory&) {
      throw;
    } catch (const Exception& E) {
      // Damaged data: the rows decoded before the failure stay when the caller salvages.
      if (!Damage) throw;
      *Damage = E.what();
    }
    Stream.SetPosition(0);
  } catch (...) {
    Stream.Clear(); // no half-decoded image is left behind
    throw;
  }
}

void TGIFFrame::DecodeIndices(std::uint8_t* Indices, std::int64_t Stride) {
  BitmapBitCount(item->colorBits); // the same refusal as the bitmap's
  if (!item->lzwData) throw EReadError(SReadError); // nothing to decode from
  bool Corrupted = false;
  // A view of its own, as for the bitmap: the item may be decoded on other threads at once.
  TReadOnlyMemoryStream Data(item->lzwData->Bytes());
  DecodeLzwIndices(Data, item->imageSize.x, item->imageSize.y, interlaced, item->colorBits, Indices, Stride, Corrupted,
                   ProgressProc());
  corrupted = corrupted || Corrupted;
}

void TGIFFrame::NewBitmap() { cachedBitmap = std::make_unique<TBitmap>(); }

namespace {

std::int64_t PixelBytes(const TBitmap* Bitmap) {
  return Bitmap ? std::int64_t{Bitmap->Stride()} * Bitmap->ImageHeight() : 0;
}

} // namespace

std::int64_t TGIFImage::BitmapBytes() const {
  std::int64_t Sum = 0;
  for (const auto& Frame : frameList) Sum += PixelBytes(Frame->cachedBitmap.get());
  return Sum;
}

bool TGIFImage::FrameBoundsFit(const TGIFFrame& Frame, std::int64_t W, std::int64_t H, std::int64_t Bytes,
                                std::int64_t Pending) const {
  if (W * H > framePixelLimit) return false;
  const std::int64_t Others = BitmapBytes() - PixelBytes(Frame.cachedBitmap.get());
  return Bytes <= memoryBudget && Pending <= memoryBudget - Bytes && Others <= memoryBudget - Bytes - Pending;
}

void TGIFImage::CheckFrameBounds(const TGIFFrame& Frame, std::int64_t W, std::int64_t H, std::int64_t Bytes) const {
  const auto It = std::find_if(frameList.begin(), frameList.end(), [&](const auto& F) { return F.get() == &Frame; });
  const std::string Name = It == frameList.end() ? std::string("A frame") : "Frame " + std::to_string(It - frameList.begin());
  if (W * H > framePixelLimit)
    throw EImageTooLarge(Format("%s is %lld x %lld pixels, above the limit of %lld pixels for one frame", Name.c_str(),
                                static_cast<long long>(W), static_cast<long long>(H),
                                static_cast<long long>(framePixelLimit)));
  // The frame's own bitmap is replaced, so only the others' count beside the new one.
  const std::int64_t Others = BitmapBytes() - PixelBytes(Frame.cachedBitmap.get());
  if (Bytes > memoryBudget || Others > memoryBudget - Bytes)
    throw EImageTooLarge(Format("%s (%lld x %lld) needs %lld bytes of pixels; with the %lld bytes the other frames' "
                                "bitmaps hold, that is above the image's memory budget of %lld bytes",
                                Name.c_str(), static_cast<long long>(W), static_cast<long long>(H),
                                static_cast<long long>(Bytes), static_cast<long long>(Others),
                                static_cast<long long>(memoryBudget)));
}

void TGIFFrame::Draw(TCanvas& Canvas, const TRect& Rect, bool Transparent) {
  TBitmap& Bitmap = GetBitmap();
  if (transparentColor != clNone && Transparent) {
    StretchBitmapRectTransparent(Canvas, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(),
                                 Platform::Rect(0, 0, Bitmap.Width(), Bitmap.Height()), Bitmap,
                                 ColorToRGB(transparentColor));
  } else {
    Canvas.StretchDraw(Rect, Bitmap);
  }
}

void TGIFImage::Draw(TCanvas& ACanvas, const TRect& Rect) {
  if (frameIndex < 0) return;
  GetFrame(frameIndex).Draw(ACanvas, Rect, GetTransparent());
}

Platform::TBitmap& TGIFImage::GetBitmap() {
  if (!frameList.empty()) {
    const bool Current = frameIndex >= 0 && frameIndex < GetCount();
    return frameList[Current ? frameIndex : 0]->GetBitmap();
  }
  frameIndex = 0;
  TBitmap Empty;
  Assign(&Empty); // one frame without data
  return frameList[0]->GetBitmap();
}

} // namespace GifCodec
