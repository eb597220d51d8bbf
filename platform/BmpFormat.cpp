/*
 * Turns a parsed bitmap layout and its bytes into an image, and produces the headers for the way
 * back. Building relies on the layout having been checked against the data, as it follows the
 * offsets and strides without testing them. Rows are converted, copied, or kept in place by taking
 * over the caller's buffer. The header writer returns everything up to the first pixel row, and
 * the rows themselves are for its caller to add.
 */
#include "platform/internal/BmpFormat.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Platform {

namespace {

// One colour channel of a bit-field pixel, widened or narrowed to 8 bits.
class TChannel {
public:
  // For mask 0x07E0 the shift is 5, the width 6 and the maximum 63. The width is capped at 31
  // because shifting a 32-bit value by 32 is undefined; the maximum is used only for channels
  // under 8 bits.
  explicit TChannel(std::uint32_t Mask)
      : FMask(Mask), FShift(std::countr_zero(Mask)), FWidth(std::popcount(Mask)),
        FMax((1u << std::min(FWidth, 31)) - 1) {}
  std::uint8_t operator()(std::uint32_t Pixel) const {
    const std::uint32_t V = (Pixel & FMask) >> FShift;
    if (FWidth >= 8) {
      // Wide channels keep their top 8 bits: 1023 in 10 bits becomes 1023 >> 2 = 255.
      return static_cast<std::uint8_t>(V >> (FWidth - 8));
    }
    // Scales with rounding so that full intensity reaches 255. In 5 bits, 31 gives 7920 / 31 = 255
    // and 16 gives 4095 / 31 = 132.
    return static_cast<std::uint8_t>((V * 255 + FMax / 2) / FMax);
  }

private:
  std::uint32_t FMask;
  int FShift;
  int FWidth;
  std::uint32_t FMax;
};

} // namespace

// When Owner is given, Data must view its bytes, since the pixel offset is measured from its
// start. Only a direct layout empties Owner; a converted one leaves it alone.
std::shared_ptr<TBitmapImage> BuildImage(std::span<const std::uint8_t> Data, const TDibLayout& L,
                                         std::vector<std::uint8_t>* Owner) {
  std::vector<TRGBQuad> Colors;
  for (std::int32_t I = 0; I < L.ColorCount; ++I) {
    // Only the first three bytes of an entry are read, blue, green, red, so the entry size matters
    // just for the step.
    const std::uint8_t* P = Data.data() + L.ColorsOffset + static_cast<std::int64_t>(I) * L.ColorEntrySize;
    Colors.push_back({P[0], P[1], P[2], 0});
  }
  const std::uint8_t* Rows = Data.data() + L.PixelOffset;
  auto SourceRow = [&](std::int32_t Y) { // Y counted from the top
    // With 3 bottom-up rows, Y = 0 reads stored row 2.
    return Rows + static_cast<std::int64_t>(L.TopDown ? Y : L.Height - 1 - Y) * L.SrcStride;
  };

  if (!L.Direct()) {
    // 16-bit pictures become 24-bit ones, and 32-bit ones with other masks standard 32-bit
    // ones: the rest of the layer then only knows 1, 4, 8, 24 and 32 bits.
    auto Image = NewImage(L.Width, L.Height, L.Bits == 16 ? pf24bit : pf32bit, {});
    const TChannel R(L.Masks[0]), G(L.Masks[1]), B(L.Masks[2]);
    const int OutBytes = Image->Bits / 8;
    for (std::int32_t Y = 0; Y < L.Height; ++Y) {
      const std::uint8_t* In = SourceRow(Y);
      std::uint8_t* Out = Image->Row(Y);
      for (std::int32_t X = 0; X < L.Width; ++X, Out += OutBytes) {
        std::uint32_t Pixel;
        if (L.Bits == 16) {
          Pixel = GetLE16(In + 2 * static_cast<std::int64_t>(X));
        } else {
          Pixel = GetLE32(In + 4 * static_cast<std::int64_t>(X));
        }
        // At 32 bits the fourth byte is not written and stays 0 from the allocation.
        Out[0] = B(Pixel);
        Out[1] = G(Pixel);
        Out[2] = R(Pixel);
      }
    }
    return Image;
  }

  auto Image = std::make_shared<TBitmapImage>();
  Image->Width = L.Width;
  Image->Height = L.Height;
  Image->Bits = L.Bits;
  Image->Format = FormatOfBits(L.Bits);
  Image->Stride = L.SrcStride;
  if (L.Bits <= 8) {
    Colors.resize(std::size_t{1} << L.Bits); // missing entries are black
    Image->Colors = std::move(Colors);
  }
  if (Owner != nullptr) {
    // The offset must be taken before the move, which leaves Owner without the buffer. The move
    // comes after every step that can throw, so a failure leaves Owner intact.
    Image->Offset = static_cast<std::size_t>(Rows - Owner->data());
    Image->TopDown = L.TopDown;
    Image->Bytes = std::move(*Owner);
  } else {
    Image->Bytes = AllocBytes(L.SrcStride * L.Height);
    for (std::int32_t Y = 0; Y < L.Height; ++Y) {
      // Row places each line in the new image's own order, so TopDown need not be carried over.
      std::memcpy(Image->Row(Y), SourceRow(Y), static_cast<std::size_t>(L.SrcStride));
    }
  }
  return Image;
}

// The size written for the rows assumes they follow in full, strides included. The height is
// positive, so they must be added bottom-up even if the image holds them top-down.
std::vector<std::uint8_t> DibHeaders(const TBitmapImage& Image, bool FileHeader) {
  const std::int64_t H0 = FileHeader ? FileHeaderSize : 0;
  const std::int64_t TableBytes = static_cast<std::int64_t>(Image.Colors.size()) * 4;
  const std::int64_t RowBytes = Image.Stride * Image.Height;
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(H0 + InfoHeaderSize + TableBytes));
  std::uint8_t* P = Out.data();
  if (FileHeader) {
    // The size so far is also where the pixels start: 14 + 40 + 1024 = 1078 for an 8-bit file.
    WriteFileHeader(P, static_cast<std::uint32_t>(static_cast<std::int64_t>(Out.size()) + RowBytes),
                    static_cast<std::uint32_t>(Out.size()));
    P += FileHeaderSize;
  }
  TBitmapInfoHeader Info;
  Info.biWidth = Image.Width;
  Info.biHeight = Image.Height;
  Info.biBitCount = static_cast<std::uint16_t>(Image.Bits);
  Info.biSizeImage = static_cast<std::uint32_t>(RowBytes);
  // Resolution, colours used and colours important stay 0.
  WriteInfoHeader(P, Info);
  WriteColorTable(P + InfoHeaderSize, Image.Colors);
  return Out;
}

} // namespace Platform
