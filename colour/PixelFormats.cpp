// Pixel-format conversion: the BMP file image layout, the capture of a bitmap and the dispatch to
// the reductions.

#include <cstring>
#include <functional>
#include <new>

#include "colour/internal/Reductions.h"
#include "platform/Canvas.h"
#include "platform/Exceptions.h"
#include "platform/internal/ErrorBox.h"

namespace ColorReduction {

using namespace Platform;

// Atomic, so that one thread may set it while another converts. BitmapToMemory loads it once per
// call, so a change does not reach a conversion already begun.
std::atomic<TMappingMethod> DefaultMappingMethod = mmHistogram;

namespace {

// Being noreturn, it lets a caller use the checked values straight after the test.
[[noreturn]] void NoImage() { throw EInvalidGraphic(SInvalidBitmap); }

std::unique_ptr<TMemoryStream> StreamOver(std::vector<std::uint8_t>&& Block) {
  auto Stream = std::make_unique<TMemoryStream>();
  Stream->AdoptBytes(std::move(Block));
  return Stream;
}

// The capture is already the file; with mmGrayscale its pixels turn grey where they stand.
std::unique_ptr<TMemoryStream> To24Bits(const TBitmap& Bitmap, TMappingMethod Method) {
  auto Block = CaptureDib(Bitmap, pf24bit);
  if (Method == mmGrayscale) {
    const TBitmapInfoHeader Header = ReadInfoHeader(Block.data() + FileHeaderSize);
    const std::int64_t Stride = RowStride(Header.biWidth, 24);
    std::uint8_t* Rows = Block.data() + FileHeaderSize + HeaderSize(24);
    for (std::int64_t Y = 0; Y < Header.biHeight; ++Y) {
      std::uint8_t* P = Rows + Y * Stride;
      // GreyLevel is worked out from all three old components before the first of them is
      // overwritten.
      for (std::int32_t X = 0; X < Header.biWidth; ++X, P += 3)
        P[0] = P[1] = P[2] = GreyLevel(P[2], P[1], P[0]);
    }
  }
  return StreamOver(std::move(Block));
}

// Captures the picture at 24 bits, reduces it within that block, then builds the 8-bit file in a
// second block. Both blocks exist together at the end, so the peak memory is the sum of the two
// files.
std::unique_ptr<TMemoryStream> To8Bits(const TBitmap& Bitmap, TMappingMethod Method) {
  // This goes by the order of the enumeration. A method added before mmGrayscale needs a case in
  // the switch below, which has no default: without one, raw 24-bit bytes would be copied out as
  // indices.
  if (Method > mmGrayscale)
    NotImplemented();
  // The 24-bit capture is the one working copy: the reduction writes its 8-bit rows over it.
  auto Source = CaptureDib(Bitmap, pf24bit);
  const TBitmapInfoHeader SourceHeader = ReadInfoHeader(Source.data() + FileHeaderSize);
  std::span<std::uint8_t> Rows(Source.begin() + FileHeaderSize + HeaderSize(24), Source.end());

  TBitmapInfoHeader Header = MakeInfoHeader(SourceHeader.biWidth, SourceHeader.biHeight, 8);
  TColorTable Table{};
  switch (Method) {
  case mmHistogram:
    // Masks of 255 start the count with full colours; bits are dropped only if the histogram's
    // table overflows.
    ReduceHistogram(SourceHeader, Table, Rows, Rows, PixelFormatColorCount(pf8bit), 255, 255, 255);
    break;
  case mmQuantize: {
    // Goes in as the limit of 256 and comes back as the number of boxes made, which may be lower
    // for a picture of few colours.
    int Colors = PixelFormatColorCount(pf8bit);
    ReduceMedianCut(SourceHeader, Rows, Rows, Colors, Table);
    Header.biClrImportant = static_cast<std::uint32_t>(Colors);
    break;
  }
  case mmTrunc784:
    ReduceTrunc784(SourceHeader, Rows, Rows, Table);
    // 7 * 8 * 4 entries carry colours; the grey ones behind them do not count as important.
    Header.biClrImportant = 224;
    break;
  case mmTrunc666:
    ReduceTrunc666(SourceHeader, Rows, Rows, Table);
    Header.biClrImportant = 216;
    break;
  case mmTripel:
    ReduceTripel(SourceHeader, Rows, Rows, Table);
    break;
  case mmGrayscale:
    ReduceGrayscale(SourceHeader, Rows, Rows, Table);
    break;
  }

  // The rows move once more because the 8-bit image needs 1078 bytes of headers in front of them
  // where the capture had 54.
  const std::int64_t OffBits = FileHeaderSize + HeaderSize(8);
  auto Result = AllocateBlock(OffBits + Header.biSizeImage);
  WriteFileHeader(Result.data(), static_cast<std::uint32_t>(Result.size()), static_cast<std::uint32_t>(OffBits));
  WriteInfoHeader(Result.data() + FileHeaderSize, Header);
  WriteColorTable(Result.data() + FileHeaderSize + InfoHeaderSize, Table);
  // The reductions leave their rows packed from the start of Rows at the 8-bit stride, so one copy
  // of biSizeImage bytes takes them all, padding included.
  std::memcpy(Result.data() + OffBits, Rows.data(), Header.biSizeImage);
  return StreamOver(std::move(Result));
}

} // namespace

// Any format other than these four gives 0, which CaptureDib takes as a format it cannot write.
int PixelFormatBitCount(TPixelFormat PixelFormat) {
  switch (PixelFormat) {
  case pf1bit: return 1;
  case pf4bit: return 4;
  case pf8bit: return 8;
  case pf24bit: return 24;
  default: return 0;
  }
}

int PixelFormatColorCount(TPixelFormat PixelFormat) {
  switch (PixelFormat) {
  case pf1bit: return 2;
  case pf4bit: return 16;
  case pf8bit: return 256;
  default: return 0;
  }
}

void CheckImageBytes(std::int64_t Bytes) {
  if (Bytes > RasterLimit())
    throw EImageTooLarge(RasterTooLarge(Bytes));
}

// A picture of 5 by 3 pixels at 24 bits has 15 bytes a row, padded to 16, so its file takes 54 +
// 48 = 102 bytes.
std::int64_t BitmapFileSize(std::int64_t Width, std::int64_t Height, int BitCount) {
  return FileHeaderSize + HeaderSize(BitCount) + BlockSize(RowStride(Width, BitCount), Height);
}

TBitmapInfoHeader MakeInfoHeader(std::int32_t Width, std::int32_t Height, int BitCount) {
  if (Width < 0 || Height < 0)
    NoImage();
  // Must come before biSizeImage is set, because the cast to 32 bits there checks nothing itself.
  CheckImageBytes(BitmapFileSize(Width, Height, BitCount));
  TBitmapInfoHeader Header;
  Header.biWidth = Width;
  Header.biHeight = Height;
  Header.biBitCount = static_cast<std::uint16_t>(BitCount);
  Header.biSizeImage = static_cast<std::uint32_t>(RowStride(Width, BitCount) * Height);
  return Header;
}

// The bytes start as zero. Size must not be negative, as it is cast to an unsigned type; the limit
// is tested first, so that an excessive size is reported as such and not as a lack of memory.
std::vector<std::uint8_t> AllocateBlock(std::int64_t Size) {
  CheckImageBytes(Size);
  try {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(Size));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(Format(SNoMemoryForImage, static_cast<long long>(Size)));
  }
}

TReductionRows CheckReductionBuffers(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                                     std::span<const std::uint8_t> Dest) {
  // A negative height would mean rows stored from the top down, which the reductions do not
  // handle. Zero width or height passes and leaves their loops with nothing to do.
  if (Header.biBitCount != 24 || Header.biWidth < 0 || Header.biHeight < 0)
    NoImage();
  TReductionRows Rows{Header.biWidth, Header.biHeight, RowStride(Header.biWidth, 24), RowStride(Header.biWidth, 8)};
  if (static_cast<std::uint64_t>(BlockSize(Rows.SourceRowSize, Rows.Height)) > Source.size() ||
      static_cast<std::uint64_t>(BlockSize(Rows.DestRowSize, Rows.Height)) > Dest.size())
    NoImage();
  // Writing over the input is safe only from the same start (or an earlier one).
  const auto* SourceStart = Source.data();
  const auto* DestStart = Dest.data();
  // With Dest 4 bytes into Source, the first index would overwrite the green of the second pixel
  // before it was read. The function objects are used because a plain comparison of pointers into
  // unrelated buffers has no specified result.
  if (std::greater<>()(DestStart, SourceStart) && std::less<>()(DestStart, SourceStart + Source.size()))
    NoImage();
  return Rows;
}

TPixelFormat ScreenPixelFormat() {
  // Planes count too: a screen of 4 planes with 1 bit each is pf4bit. Depths such as 16 or 32 fall
  // to pfDevice, for which ScreenColorCount returns 0.
  switch (ScreenPlanes() * ScreenBitsPerPixel()) {
  case 1: return pf1bit;
  case 4: return pf4bit;
  case 8: return pf8bit;
  case 24: return pf24bit;
  default: return pfDevice;
  }
}

int ScreenColorCount() { return PixelFormatColorCount(ScreenPixelFormat()); }

TPixelFormat GetBitmapPixelFormat(const TBitmap& Bitmap) { return Bitmap.PixelFormat(); }

// Gives the smallest format whose colour table holds the bitmap's palette: 16 entries fit pf4bit,
// 17 need pf8bit. No palette, an empty one or more than 256 entries give pfDevice.
TPixelFormat GetPaletteBitmapFormat(TBitmap& Bitmap) {
  const HPALETTE Palette = Bitmap.GetPalette();
  const std::size_t Entries = Palette ? Palette->Entries.size() : 0;
  if (Entries == 0)
    return pfDevice;
  if (Entries <= 2)
    return pf1bit;
  if (Entries <= 16)
    return pf4bit;
  if (Entries <= 256)
    return pf8bit;
  return pfDevice;
}

// Builds a whole BMP file in one block: file header, info header, colour table, rows. To8Bits and
// To24Bits rely on this layout when they find the header and the pixels by offset.
std::vector<std::uint8_t> CaptureDib(const TBitmap& Bitmap, TPixelFormat PixelFormat) {
  if (!Bitmap.HasImage())
    NoImage();
  const int BitCount = PixelFormatBitCount(PixelFormat);
  if (BitCount == 0)
    NotImplemented();
  const TBitmapInfoHeader Header = MakeInfoHeader(Bitmap.ImageWidth(), Bitmap.ImageHeight(), BitCount);
  const std::int64_t OffBits = FileHeaderSize + HeaderSize(BitCount);
  auto Block = AllocateBlock(OffBits + Header.biSizeImage);
  WriteFileHeader(Block.data(), static_cast<std::uint32_t>(Block.size()), static_cast<std::uint32_t>(OffBits));
  WriteInfoHeader(Block.data() + FileHeaderSize, Header);
  TColorTable Table{};
  GetDIBits(Bitmap, BitCount, Table.data(), Block.data() + OffBits);
  // Has to follow GetDIBits, which fills the table. Only the entries of this bit depth are
  // written, since a 4-bit file has room for 16 before its pixels start and a full table would run
  // over them.
  WriteColorTable(Block.data() + FileHeaderSize + InfoHeaderSize,
                  std::span(Table).first(static_cast<std::size_t>(PaletteEntries(BitCount))));
  return Block;
}

std::unique_ptr<TMemoryStream> BitmapToMemoryStream(TBitmap& Bitmap, TPixelFormat PixelFormat,
                                                    TMappingMethod Method) {
  if (!Bitmap.HasImage())
    NoImage();
  // A bitmap already in the wanted format is saved as it stands, except for mmGrayscale, which has
  // to change the colours even when the format stays.
  if (PixelFormat == Bitmap.PixelFormat() && Method != mmGrayscale) {
    auto Stream = std::make_unique<TMemoryStream>();
    Bitmap.SaveToStream(*Stream);
    // Saving leaves the position behind the written bytes; the caller is to read from the first
    // one.
    Stream->SetPosition(0);
    return Stream;
  }
  switch (PixelFormat) {
  case pf1bit:
  case pf4bit:
    return StreamOver(CaptureDib(Bitmap, PixelFormat));
  case pf8bit:
    return To8Bits(Bitmap, Method);
  case pf24bit:
    return To24Bits(Bitmap, Method);
  default:
    NotImplemented();
  }
}

// Rounds the colour count up to the next format: 200 gives pf8bit, 257 gives pf24bit. Zero and
// negative counts end up as pf1bit.
std::unique_ptr<TMemoryStream> BitmapToMemory(TBitmap& Bitmap, int Colors) {
  TPixelFormat PixelFormat = pf24bit;
  if (Colors <= 2)
    PixelFormat = pf1bit;
  else if (Colors <= 16)
    PixelFormat = pf4bit;
  else if (Colors <= 256)
    PixelFormat = pf8bit;
  return BitmapToMemoryStream(Bitmap, PixelFormat, DefaultMappingMethod.load());
}

void SaveBitmapToFile(const std::string& FileName, TBitmap& Bitmap, int Colors) {
  // A monochrome bitmap is written with 1 bit per pixel whatever count was asked for.
  if (Bitmap.Monochrome())
    Colors = 2;
  BitmapToMemory(Bitmap, Colors)->SaveToFile(FileName);
}

void SetBitmapPixelFormat(TBitmap& Bitmap, TPixelFormat PixelFormat, TMappingMethod Method) {
  if (!Bitmap.HasImage() || Bitmap.PixelFormat() == PixelFormat)
    return;
  // The new image is complete before the bitmap is touched, so a conversion that throws never gets
  // as far as replacing it.
  auto Stream = BitmapToMemoryStream(Bitmap, PixelFormat, Method);
  Bitmap.TakeFromMemoryStream(*Stream);
}

void GrayscaleBitmap(TBitmap& Bitmap) { SetBitmapPixelFormat(Bitmap, pf8bit, mmGrayscale); }

} // namespace ColorReduction
