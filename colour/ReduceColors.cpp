// Reductions as a caller asks for them: a method's palette at a chosen count, or the best
// quantizer's, with or without error diffusion; and the mapping onto a caller's palette.

#include <algorithm>
#include <cstring>

#include "colour/internal/Reductions.h"
#include "platform/Exceptions.h"

namespace ColorReduction {

using namespace Platform;

// Turns a bitmap into an 8-bit BMP stream, either by a chosen reduction method or by mapping onto
// a palette the caller supplies. Both ways check their arguments first, capture the bitmap as
// 24-bit rows, fill a colour table and one-byte index rows, and hand these to the same image
// writer. With dithering, a reduction method supplies only the palette, and error diffusion then
// makes the final rows from the true colours. The assertion stops the build if the two method
// enumerations drift apart in the six values they share.
static_assert(rmHistogram == static_cast<int>(mmHistogram) && rmQuantize == static_cast<int>(mmQuantize) &&
              rmTrunc784 == static_cast<int>(mmTrunc784) && rmTrunc666 == static_cast<int>(mmTrunc666) &&
              rmTripel == static_cast<int>(mmTripel) && rmGrayscale == static_cast<int>(mmGrayscale));

namespace {

const char* MethodName(TReductionMethod Method) {
  switch (Method) {
  case rmHistogram: return "histogram";
  case rmQuantize: return "quantize";
  case rmTrunc784: return "trunc784";
  case rmTrunc666: return "trunc666";
  case rmTripel: return "tripel";
  case rmGrayscale: return "grayscale";
  case rmBest: return "best";
  }
  // Reached only for a value outside the enumeration, which CheckReductionSettings rejects before
  // it asks for a name.
  return "?";
}

// The entries of a fixed palette.
int FixedCount(TReductionMethod Method) {
  // The default serves grayscale; callers ask CanTargetCount first, so the methods with a free
  // count do not get here.
  switch (Method) {
  case rmTrunc784: return 224;
  case rmTrunc666: return 216;
  case rmTripel: return 192;
  default: return 256;
  }
}

// The 8-bit BMP file image of rows already reduced, with Count colours in its table.
std::unique_ptr<TMemoryStream> EightBitImage(const TBitmapInfoHeader& Source, std::span<const std::uint8_t> Rows,
                                             const TColorTable& Table, int Count) {
  TBitmapInfoHeader Header = MakeInfoHeader(Source.biWidth, Source.biHeight, 8);
  // Count is only recorded in the header; the pixel offset still allows for the 8-bit table,
  // whatever the count.
  Header.biClrImportant = static_cast<std::uint32_t>(Count);
  const std::int64_t OffBits = FileHeaderSize + HeaderSize(8);
  auto Block = AllocateBlock(OffBits + Header.biSizeImage);
  WriteFileHeader(Block.data(), static_cast<std::uint32_t>(Block.size()), static_cast<std::uint32_t>(OffBits));
  WriteInfoHeader(Block.data() + FileHeaderSize, Header);
  WriteColorTable(Block.data() + FileHeaderSize + InfoHeaderSize, Table);
  // Rows may be longer than the image, since without dithering it spans the whole 24-bit capture;
  // only its leading biSizeImage bytes are index rows.
  if (Header.biSizeImage > 0)
    std::memcpy(Block.data() + OffBits, Rows.data(), Header.biSizeImage);
  auto Stream = std::make_unique<TMemoryStream>();
  Stream->AdoptBytes(std::move(Block));
  return Stream;
}

// One past the highest index in the rows.
int IndicesUsed(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Rows) {
  const std::int64_t Stride = RowStride(Header.biWidth, 8);
  // Starting at -1 makes an empty picture return 0, while a picture whose only index is 0 returns
  // 1.
  int Highest = -1;
  for (std::int64_t Y = 0; Y < Header.biHeight; ++Y) {
    // Only biWidth bytes of each row are examined, because padding is not pixels and would distort
    // the maximum: a width of 5 has a stride of 8, so 3 bytes are skipped.
    const std::uint8_t* Row = Rows.data() + Y * Stride;
    if (Header.biWidth > 0)
      Highest = std::max<int>(Highest, *std::max_element(Row, Row + Header.biWidth));
  }
  return Highest + 1;
}

} // namespace

bool CanTargetCount(TReductionMethod Method) { return Method == rmHistogram || Method == rmQuantize || Method == rmBest; }

// The upper bound matters: without it, a value beyond the enumeration would pass both inequality
// tests.
bool CanDither(TReductionMethod Method) { return Method <= rmBest && Method != rmTripel && Method != rmGrayscale; }

void CheckReductionSettings(const TReductionSettings& Settings) {
  if (Settings.Method > rmBest)
    throw EInvalidGraphicOperation(Format("Reduction method %d is not one of the seven", static_cast<int>(Settings.Method)));
  const char* Name = MethodName(Settings.Method);
  // Zero asks for the method's default. Any other count is refused for a fixed palette, even the
  // one it has: 216 with trunc666 throws.
  if (Settings.Colors != 0 && !CanTargetCount(Settings.Method))
    throw EInvalidGraphicOperation(Format("The %s method has a fixed palette of %d colours and cannot make %d; "
                                          "histogram, quantize and best can",
                                          Name, FixedCount(Settings.Method), Settings.Colors));
  if (Settings.Colors != 0 && (Settings.Colors < 2 || Settings.Colors > 256))
    throw EInvalidGraphicOperation(Format("A colour count of %d is outside 2 to 256", Settings.Colors));
  if (Settings.Dithering > dtFloydSteinberg)
    throw EInvalidGraphicOperation(Format("Dithering %d is neither none nor Floyd-Steinberg", static_cast<int>(Settings.Dithering)));
  // With the method's range already checked, only tripel and grayscale can fail here, so two
  // messages are enough.
  if (Settings.Dithering != dtNone && !CanDither(Settings.Method))
    throw EInvalidGraphicOperation(Format(Settings.Method == rmTripel
                                              ? "The %s method maps pixels by their position and cannot dither"
                                              : "The %s method keeps 256 grey levels and has nothing to dither",
                                          Name));
}

std::unique_ptr<TMemoryStream> ReduceColors(const TBitmap& Bitmap, const TReductionSettings& Settings) {
  CheckReductionSettings(Settings);
  // The 24-bit capture is the working copy. Without dithering the 8-bit rows are written over it,
  // as the six methods do; error diffusion needs the true colours after the palette is chosen, so
  // then the rows go to a buffer of their own.
  auto Capture = CaptureDib(Bitmap, pf24bit);
  const TBitmapInfoHeader Header = ReadInfoHeader(Capture.data() + FileHeaderSize);
  std::span<std::uint8_t> Source(Capture.begin() + FileHeaderSize + HeaderSize(24), Capture.end());
  std::vector<std::uint8_t> Separate;
  // Sharing the memory works because an index row is no longer than its 24-bit row: at width 5, 8
  // bytes against 16.
  std::span<std::uint8_t> Rows = Source;
  if (Settings.Dithering != dtNone) {
    Separate = AllocateBlock(BlockSize(RowStride(Header.biWidth, 8), Header.biHeight));
    Rows = Separate;
  }

  TColorTable Table{};
  int Count = 0;
  // From here zero means 256, so the quantizers receive a count from 2 to 256.
  const int Wanted = Settings.Colors == 0 ? 256 : Settings.Colors;
  switch (Settings.Method) {
  case rmHistogram:
    // The count comes from the rows just written: a highest index of 41 gives 42. An empty picture
    // still counts one entry, so this must run before diffusion rewrites the rows.
    ReduceHistogram(Header, Table, Source, Rows, Wanted, 255, 255, 255);
    // Every colour the histogram keeps is one that some pixel has.
    Count = std::max(IndicesUsed(Header, Rows), 1);
    break;
  case rmQuantize:
    Count = Wanted;
    ReduceMedianCut(Header, Source, Rows, Count, Table);
    break;
  case rmTrunc784:
    ReduceTrunc784(Header, Source, Rows, Table);
    break;
  case rmTrunc666:
    ReduceTrunc666(Header, Source, Rows, Table);
    break;
  case rmTripel:
    ReduceTripel(Header, Source, Rows, Table);
    break;
  case rmGrayscale:
    ReduceGrayscale(Header, Source, Rows, Table);
    break;
  case rmBest:
    Count = Wanted;
    // Without dithering the pixels are mapped at once; with it only the palette is needed, and its
    // returned count replaces the wanted one.
    if (Settings.Dithering == dtNone)
      ReduceBest(Header, Source, Rows, Count, Table);
    else
      Count = BestPalette(Header, Source, Wanted, Table);
    break;
  }
  // The fixed methods left Count at zero, and diffusion needs the real number.
  if (!CanTargetCount(Settings.Method))
    Count = FixedCount(Settings.Method);
  // Source still holds the true colours, as Rows is then a separate buffer. Limiting the palette
  // to Count entries keeps the unused, zeroed tail of the table from being picked as black.
  if (Settings.Dithering == dtFloydSteinberg)
    DiffuseErrors(Header, Source, Rows, std::span(Table).first(static_cast<std::size_t>(Count)));
  return EightBitImage(Header, Rows, Table, Count);
}

std::unique_ptr<TMemoryStream> MapToPalette(const TBitmap& Bitmap, std::span<const TRGBQuad> Palette,
                                            TDithering Dithering) {
  // An index is one byte and the table has 256 entries, so this check also keeps the copy below
  // within bounds.
  if (Palette.empty() || Palette.size() > 256)
    throw EInvalidGraphicOperation(Format("A palette of %d colours is outside 1 to 256", static_cast<int>(Palette.size())));
  if (Dithering > dtFloydSteinberg)
    throw EInvalidGraphicOperation(Format("Dithering %d is neither none nor Floyd-Steinberg", static_cast<int>(Dithering)));
  auto Capture = CaptureDib(Bitmap, pf24bit);
  const TBitmapInfoHeader Header = ReadInfoHeader(Capture.data() + FileHeaderSize);
  std::span<std::uint8_t> Rows(Capture.begin() + FileHeaderSize + HeaderSize(24), Capture.end());
  TColorTable Table{};
  std::copy(Palette.begin(), Palette.end(), Table.begin());
  // Clears the reserved byte in the table's copy; the caller's palette stays as it was.
  for (std::size_t I = 0; I < Palette.size(); ++I)
    Table[I].rgbReserved = 0;
  // The palette is known beforehand, so no earlier step overwrites the colours and even diffusion
  // works in place, with the same span as source and destination.
  if (Dithering == dtFloydSteinberg)
    DiffuseErrors(Header, Rows, Rows, Palette);
  else
    MapNearest(Header, Rows, Rows, Palette);
  return EightBitImage(Header, Rows, Table, static_cast<int>(Palette.size()));
}

} // namespace ColorReduction
