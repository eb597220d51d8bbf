/*
 * Prepares a fuzz run and checks what the codec makes of an input. Setup bounds the raster size
 * before the first input. Decoding a frame yields either a failure text or a hash with optional
 * colour indices, so that two decodes can be compared, while a malformed BMP image aborts the run
 * at once. Using an image drives each frame through its cached bitmap, then repeats a viewer's
 * work on a copy that shares the records.
 */
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/Bitmap.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Canvas.h"
#include "platform/internal/Clipboard.h"

using namespace GifCodec;
using namespace Platform;

// Called by libFuzzer before the first input, and by the replay's main.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Has to be in place before the first decode: the frame code compares its raster size with this
  // limit before it allocates.
  Platform::SetRasterLimit(Fuzz::RasterLimit);
  // The clipboard target works on a store of its own, never on a desktop's.
  Platform::SetClipboardStore(Platform::NewMemoryClipboardStore());
  return 0;
}

namespace Fuzz {

namespace {

// Rounds up to a depth the bitmap can have: 3 colour bits give 4, 5 give 8. Unlike the codec's own
// mapping it refuses nothing, so it is used after a decode has accepted the colour bits.
int BitmapBits(int ColorBits) { return ColorBits == 1 ? 1 : ColorBits <= 4 ? 4 : 8; }

// Drawing builds a 32-bit copy of the whole frame; past this size it says nothing new.
constexpr std::int64_t MaxDrawnPixels = std::int64_t{1} << 22;

} // namespace

// Does not return, so the code after a failed check may rely on the check having held.
void Finding(const char* Fmt, ...) {
  std::va_list Args;
  va_start(Args, Fmt);
  std::fputs("FINDING: ", stderr);
  std::vfprintf(stderr, Fmt, Args);
  std::fputc('\n', stderr);
  va_end(Args);
  std::abort();
}

std::string Describe(const Platform::Exception& E) {
  // A cast also matches derived classes, so the first match in this order gives the name; anything
  // else stays a plain Exception.
  const char* Kind = "Exception";
  if (dynamic_cast<const EReadError*>(&E)) Kind = "EReadError";
  else if (dynamic_cast<const EInvalidGraphicOperation*>(&E)) Kind = "EInvalidGraphicOperation";
  else if (dynamic_cast<const EInvalidGraphic*>(&E)) Kind = "EInvalidGraphic";
  else if (dynamic_cast<const EOutOfMemory*>(&E)) Kind = "EOutOfMemory";
  return std::string(Kind) + ": " + E.what();
}

// A failed decode leaves the hash 0 and the indices empty, so two failures compare equal when
// their class and text agree.
TFrameOutcome DecodeFrame(TGIFFrame& Frame) {
  TFrameOutcome Out;
  TMemoryStream Bmp;
  try {
    Frame.SaveToBitmapStream(Bmp);
  } catch (const Platform::Exception& E) {
    Out.failure = Describe(E);
    return Out;
  }
  const TGIFItem& Item = Frame.GetItem();
  const std::int32_t W = Item.imageSize.x, H = Item.imageSize.y;
  const int Bits = BitmapBits(Item.colorBits);
  const std::int64_t Stride = RowStride(W, Bits);
  const std::int64_t OffBits = FileHeaderSize + InfoHeaderSize + 4 * (std::int64_t{1} << Bits);
  const std::uint8_t* P = Bmp.Memory();
  // The size is settled first: the header fields are read only once the buffer is known to hold
  // them.
  const bool Whole = Bmp.GetSize() == OffBits + Stride * H;
  const TBitmapInfoHeader Info = Whole ? ReadInfoHeader(P + FileHeaderSize) : TBitmapInfoHeader{};
  if (!Whole || GetLE32(P + 10) != OffBits || GetLE32(P + 2) != Bmp.GetSize() || Info.biWidth != W ||
      Info.biHeight != H || Info.biBitCount != Bits || Info.biSizeImage != Stride * H)
    Finding("the BMP image of a %d x %d frame at %d bits is %lld bytes with other headers", W, H, Bits,
            static_cast<long long>(Bmp.GetSize()));

  // With 3 colour bits the mask is 7 but a 4-bit pixel can hold 15, so values 8 to 15 are
  // findings.
  const int Mask = (1 << Item.colorBits) - 1;
  const bool Indexed = std::int64_t{W} * H <= MaxIndexedPixels;
  if (Indexed) Out.indices.reserve(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  // Bytes of a row that carry pixels: 5 pixels at 4 bits are 20 bits, so 3 bytes, and the low 4
  // bits of the third must be 0.
  const std::int64_t Used = (std::int64_t{W} * Bits + 7) / 8;
  Out.hash = 14695981039346656037ull;
  for (std::int32_t Y = 0; Y < H; ++Y) {
    // BMP rows are stored bottom up, so the top row, Y = 0, is the last one in the data.
    const std::uint8_t* Row = P + OffBits + (H - 1 - Y) * Stride;
    for (std::int64_t I = 0; I < Used; ++I) Out.hash = (Out.hash ^ Row[I]) * 1099511628211ull;
    // Large frames skip this loop when their colour bits fill the pixel, as 8 of 8 do, since no
    // value could then exceed the mask.
    for (std::int32_t X = 0; (Indexed || Mask < (1 << Bits) - 1) && X < W; ++X) {
      const int V = Bits == 1 ? (Row[X / 8] >> (7 - X % 8)) & 1 : Bits == 4 ? (Row[X / 2] >> (X % 2 ? 0 : 4)) & 15 : Row[X];
      if (V > Mask) Finding("pixel (%d, %d) is %d, beyond a table of %d colours", X, Y, V, Mask + 1);
      if (Indexed) Out.indices.push_back(static_cast<std::uint8_t>(V));
    }
    // The bits after the last pixel of a row, and the padding, stay 0.
    if (W * Bits % 8 != 0 && (Row[Used - 1] & ((1 << (8 - W * Bits % 8)) - 1)) != 0)
      Finding("row %d has bits set after its last pixel", Y);
    if (std::any_of(Row + Used, Row + Stride, [](std::uint8_t B) { return B != 0; }))
      Finding("row %d has padding bytes that are not 0", Y);
  }
  return Out;
}

void UseImage(TGIFImage& Image) {
  for (std::int32_t I = Image.GetCount() - 1; I >= 0; --I) {
    TGIFFrame& Frame = Image.GetFrame(I);
    // A pasted image may bring frame 0's bitmap from the clipboard instead of decoding it.
    const bool Decodes = !Frame.GetCachedBitmap() || Frame.GetCachedBitmap()->Empty();
    bool Decoded = false;
    try {
      Frame.GetBitmap();
      Decoded = true;
    } catch (const EInvalidGraphic& E) {
      // The codec fails with its own errors; this one is the bitmap refusing the codec's image.
      Finding("frame %d decoded to a BMP image that its bitmap refuses: %s", I, E.what());
    } catch (const Platform::Exception&) {
    }
    if (!Decoded) {
      // GetBitmap creates the bitmap before it decodes, so after a failure one may exist, but it
      // must be empty.
      if (Frame.GetCachedBitmap() && !Frame.GetCachedBitmap()->Empty()) Finding("a failed decode left a picture");
      continue;
    }
    const TGIFItem& Item = Frame.GetItem();
    // Normally the bitmap cached by the call above. A frame without data or area gets an empty
    // one, which the next line leaves unchecked.
    TBitmap& Bitmap = Frame.GetBitmap();
    if (!Decodes || !Item.lzwData || Item.imageSize.x <= 0 || Item.imageSize.y <= 0) continue;
    if (Bitmap.Width() != Item.imageSize.x || Bitmap.Height() != Item.imageSize.y)
      Finding("frame %d of %d x %d decoded to a bitmap of %d x %d", I, Item.imageSize.x, Item.imageSize.y,
              Bitmap.Width(), Bitmap.Height());
    if (Bitmap.BitsPerPixel() != BitmapBits(Item.colorBits))
      Finding("frame %d with %d colour bits has a bitmap of %d bits", I, Item.colorBits, Bitmap.BitsPerPixel());
  }
  Succeeds([&] { Image.UpdateScreenSize(); });

  // The picture holder's copy: shared records, copied bitmaps.
  TGIFImage Copy;
  if (!Succeeds([&] { Copy.Assign(&Image); })) return;
  if (!Copy.Equals(&Image) || Copy.GetCount() != Image.GetCount()) Finding("the copy does not share the image's records");
  std::vector<std::uint32_t> Pixels(32 * 32);
  TCanvas Canvas(Pixels.data(), 32, 32, 32);
  for (std::int32_t I = 0; I < std::min(Copy.GetCount(), 4); ++I) {
    const TPoint Size = Copy.GetFrame(I).GetItem().imageSize;
    // Widened before multiplying, as the product of two 16-bit sides can overflow 32 bits. A frame
    // of 4096 x 1024 is exactly at the limit and is still drawn.
    if (std::int64_t{Size.x} * Size.y > MaxDrawnPixels) continue;
    Copy.SetFrameIndex(I);
    // Guarded one by one, so a frame that fails to draw does not keep the next from its turn.
    Succeeds([&] { Copy.Draw(Canvas, Platform::Rect(0, 0, 32, 32)); });
  }
  Succeeds([&] {
    Copy.GetPixelFormat();
    Copy.GetTransparent();
    Copy.GetPalette();
    Copy.GetWidth();
    Copy.GetHeight();
  });
}

} // namespace Fuzz
