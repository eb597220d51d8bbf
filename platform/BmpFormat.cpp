#include "platform/BmpFormat.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace Platform {

namespace {

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::array<std::uint32_t, 3> Masks555{0x7C00, 0x03E0, 0x001F};
constexpr std::array<std::uint32_t, 3> Masks888{0xFF0000, 0x00FF00, 0x0000FF};

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidBitmap); }

// Little-endian fields of a block that has been checked to hold them.
class TReader {
public:
  explicit TReader(std::span<const std::uint8_t> Data) : FData(Data) {}
  void Need(std::int64_t End) const {
    if (End < 0 || End > static_cast<std::int64_t>(FData.size())) {
      Invalid();
    }
  }
  std::uint16_t U16(std::int64_t At) const {
    Need(At + 2);
    return static_cast<std::uint16_t>(FData[At] | (FData[At + 1] << 8));
  }
  std::uint32_t U32(std::int64_t At) const {
    Need(At + 4);
    return FData[At] | (FData[At + 1] << 8) | (FData[At + 2] << 16) | (static_cast<std::uint32_t>(FData[At + 3]) << 24);
  }
  std::int32_t I32(std::int64_t At) const { return static_cast<std::int32_t>(U32(At)); }

private:
  std::span<const std::uint8_t> FData;
};

bool ValidMasks(const std::array<std::uint32_t, 3>& M, int Bits) {
  for (std::uint32_t Mask : M) {
    if (Mask == 0 || (Bits == 16 && Mask > 0xFFFF)) {
      return false;
    }
    const std::uint32_t Run = Mask >> std::countr_zero(Mask);
    if ((Run & (Run + 1)) != 0) { // not one run of ones
      return false;
    }
  }
  return (M[0] & M[1]) == 0 && (M[0] & M[2]) == 0 && (M[1] & M[2]) == 0;
}

// One colour channel of a bit-field pixel, widened or narrowed to 8 bits.
class TChannel {
public:
  explicit TChannel(std::uint32_t Mask)
      : FMask(Mask), FShift(std::countr_zero(Mask)), FWidth(std::popcount(Mask)),
        FMax((1u << std::min(FWidth, 31)) - 1) {}
  std::uint8_t operator()(std::uint32_t Pixel) const {
    const std::uint32_t V = (Pixel & FMask) >> FShift;
    if (FWidth >= 8) {
      return static_cast<std::uint8_t>(V >> (FWidth - 8));
    }
    return static_cast<std::uint8_t>((V * 255 + FMax / 2) / FMax);
  }

private:
  std::uint32_t FMask;
  int FShift;
  int FWidth;
  std::uint32_t FMax;
};

void PutU16(std::uint8_t* P, std::uint32_t V) {
  P[0] = static_cast<std::uint8_t>(V);
  P[1] = static_cast<std::uint8_t>(V >> 8);
}

void PutU32(std::uint8_t* P, std::uint32_t V) {
  PutU16(P, V);
  PutU16(P + 2, V >> 16);
}

} // namespace

bool TDibLayout::Direct() const { return Bits != 16 && (Bits != 32 || Masks == Masks888); }

TDibLayout ParseDib(std::span<const std::uint8_t> Data, bool FileHeader, std::int64_t Available) {
  const TReader In(Data);
  TDibLayout L;
  const std::int64_t H0 = FileHeader ? FileHeaderSize : 0;
  std::int64_t OffBits = 0;
  if (FileHeader) {
    In.Need(FileHeaderSize);
    if (Data[0] != 'B' || Data[1] != 'M') {
      Invalid();
    }
    // bfSize and the reserved words are not needed: the headers say where everything is.
    OffBits = In.U32(10);
  }

  const std::uint32_t HeaderSize = In.U32(H0);
  std::uint32_t Compression = BI_RGB;
  std::uint32_t ClrUsed = 0;
  std::int64_t MaskBytes = 0;
  if (HeaderSize == 12) { // the old core header: 16-bit sizes, 3-byte colour entries
    In.Need(H0 + 12);
    L.Width = In.U16(H0 + 4);
    L.Height = In.U16(H0 + 6);
    if (In.U16(H0 + 8) != 1) {
      Invalid();
    }
    L.Bits = In.U16(H0 + 10);
    if (L.Bits != 1 && L.Bits != 4 && L.Bits != 8 && L.Bits != 24) {
      Invalid();
    }
    L.ColorEntrySize = 3;
  } else if (HeaderSize == 40 || HeaderSize == 52 || HeaderSize == 56 || HeaderSize == 108 || HeaderSize == 124) {
    In.Need(H0 + HeaderSize);
    L.Width = In.I32(H0 + 4);
    const std::int32_t Height = In.I32(H0 + 8);
    if (Height == 0 || Height == INT_MIN) {
      Invalid();
    }
    L.TopDown = Height < 0;
    L.Height = L.TopDown ? -Height : Height;
    if (In.U16(H0 + 12) != 1) {
      Invalid();
    }
    L.Bits = In.U16(H0 + 14);
    if (L.Bits != 1 && L.Bits != 4 && L.Bits != 8 && L.Bits != 16 && L.Bits != 24 && L.Bits != 32) {
      Invalid();
    }
    Compression = In.U32(H0 + 16);
    if (Compression != BI_RGB && !(Compression == BI_BITFIELDS && (L.Bits == 16 || L.Bits == 32))) {
      Invalid();
    }
    ClrUsed = In.U32(H0 + 32);
    if (Compression == BI_BITFIELDS) {
      // Headers from 52 bytes on carry the masks; a 40-byte header is followed by them.
      if (HeaderSize == 40) {
        MaskBytes = 12;
      }
      L.Masks = {In.U32(H0 + 40), In.U32(H0 + 44), In.U32(H0 + 48)};
      if (!ValidMasks(L.Masks, L.Bits)) {
        Invalid();
      }
    } else if (L.Bits == 16) {
      L.Masks = Masks555;
    } else if (L.Bits == 32) {
      L.Masks = Masks888;
    }
  } else {
    Invalid();
  }
  if (L.Width <= 0 || L.Height <= 0) {
    Invalid();
  }

  L.ColorsOffset = H0 + HeaderSize + MaskBytes;
  std::int64_t ColorBytes;
  if (L.Bits <= 8) {
    const std::int64_t Full = std::int64_t{1} << L.Bits;
    if (ClrUsed > Full) {
      Invalid();
    }
    std::int64_t Count = ClrUsed != 0 ? ClrUsed : Full;
    if (L.ColorEntrySize == 3 && FileHeader && OffBits > L.ColorsOffset) {
      Count = std::min(Count, (OffBits - L.ColorsOffset) / 3); // some writers store fewer entries
    }
    L.ColorCount = static_cast<std::int32_t>(Count);
    ColorBytes = Count * L.ColorEntrySize;
    In.Need(L.ColorsOffset + ColorBytes);
  } else {
    ColorBytes = static_cast<std::int64_t>(ClrUsed) * 4; // an optimisation table we do not need
  }

  const std::int64_t TableEnd = L.ColorsOffset + ColorBytes;
  L.PixelOffset = FileHeader ? OffBits : TableEnd;
  if (L.PixelOffset < TableEnd) {
    Invalid();
  }
  // 64-bit sizes: with both strides under the limit, neither product can overflow.
  L.SrcStride = StrideOf(L.Width, L.Bits);
  const std::int64_t StoredStride = L.Direct() ? L.SrcStride : StrideOf(L.Width, L.Bits == 16 ? 24 : 32);
  if (L.SrcStride > MaxImageBytes || StoredStride > MaxImageBytes || StoredStride * L.Height > MaxImageBytes ||
      L.SrcStride * L.Height > MaxImageBytes) {
    Invalid();
  }
  L.Extent = L.PixelOffset + L.SrcStride * L.Height;
  if (L.Extent > Available) {
    Invalid();
  }
  return L;
}

std::shared_ptr<TBitmapImage> BuildImage(std::span<const std::uint8_t> Data, const TDibLayout& L,
                                         std::vector<std::uint8_t>* Owner) {
  std::vector<TRGBQuad> Colors;
  for (std::int32_t I = 0; I < L.ColorCount; ++I) {
    const std::uint8_t* P = Data.data() + L.ColorsOffset + static_cast<std::int64_t>(I) * L.ColorEntrySize;
    Colors.push_back({P[0], P[1], P[2], 0});
  }
  const std::uint8_t* Rows = Data.data() + L.PixelOffset;
  auto SourceRow = [&](std::int32_t Y) { // Y counted from the top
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
          Pixel = In[2 * X] | (In[2 * X + 1] << 8);
        } else {
          const std::uint8_t* P = In + 4 * static_cast<std::int64_t>(X);
          Pixel = P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
        }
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
    Image->Offset = static_cast<std::size_t>(Rows - Owner->data());
    Image->TopDown = L.TopDown;
    Image->Bytes = std::move(*Owner);
  } else {
    Image->Bytes = AllocBytes(L.SrcStride * L.Height);
    for (std::int32_t Y = 0; Y < L.Height; ++Y) {
      std::memcpy(Image->Row(Y), SourceRow(Y), static_cast<std::size_t>(L.SrcStride));
    }
  }
  return Image;
}

std::vector<std::uint8_t> DibHeaders(const TBitmapImage& Image, bool FileHeader) {
  const std::int64_t H0 = FileHeader ? FileHeaderSize : 0;
  const std::int64_t TableBytes = static_cast<std::int64_t>(Image.Colors.size()) * 4;
  const std::int64_t RowBytes = Image.Stride * Image.Height;
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(H0 + InfoHeaderSize + TableBytes));
  std::uint8_t* P = Out.data();
  if (FileHeader) {
    P[0] = 'B';
    P[1] = 'M';
    PutU32(P + 2, static_cast<std::uint32_t>(static_cast<std::int64_t>(Out.size()) + RowBytes));
    PutU32(P + 10, static_cast<std::uint32_t>(Out.size()));
    P += FileHeaderSize;
  }
  PutU32(P, InfoHeaderSize);
  PutU32(P + 4, static_cast<std::uint32_t>(Image.Width));
  PutU32(P + 8, static_cast<std::uint32_t>(Image.Height));
  PutU16(P + 12, 1);
  PutU16(P + 14, static_cast<std::uint32_t>(Image.Bits));
  PutU32(P + 16, BI_RGB);
  PutU32(P + 20, static_cast<std::uint32_t>(RowBytes));
  // Resolution, colours used and colours important stay 0.
  P += InfoHeaderSize;
  for (const TRGBQuad& Q : Image.Colors) {
    *P++ = Q.rgbBlue;
    *P++ = Q.rgbGreen;
    *P++ = Q.rgbRed;
    *P++ = 0;
  }
  return Out;
}

} // namespace Platform
