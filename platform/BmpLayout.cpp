/*
 * Works out where the colour table and the rows of a bitmap image lie, and writes header fields
 * and colour tables as little-endian bytes. ParseDib takes the optional file header first, then
 * the information header, and derives depth, masks, table position and row extent in that order,
 * because each step uses the results before it. Its reads are checked against Data, while the end
 * of the rows is checked against Available, so Data may stop before the rows. A refused image ends
 * in an exception, so no partial layout is returned. The writing functions check nothing and rely
 * on the caller for a large enough block.
 */
#include "platform/internal/BmpLayout.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "platform/Exceptions.h"

namespace Platform {

namespace {

constexpr std::array<std::uint32_t, 3> Masks555{0x7C00, 0x03E0, 0x001F};
constexpr std::array<std::uint32_t, 3> Masks888{0xFF0000, 0x00FF00, 0x0000FF};
constexpr std::int32_t MaxFrameSide = 0xFFFF; // a GIF descriptor has 16 bits for each side

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidBitmap); }

// Little-endian fields of a block that has been checked to hold them.
class TReader {
public:
  explicit TReader(std::span<const std::uint8_t> Data) : FData(Data) {}
  // End is the offset just past the last byte wanted, so End equal to the size still passes. U16
  // and U32 call this before they touch the data, which makes a truncated header fail like any
  // other invalid one.
  void Need(std::int64_t End) const {
    if (End < 0 || End > static_cast<std::int64_t>(FData.size())) {
      Invalid();
    }
  }
  std::uint16_t U16(std::int64_t At) const {
    Need(At + 2);
    return GetLE16(FData.data() + At);
  }
  std::uint32_t U32(std::int64_t At) const {
    Need(At + 4);
    return GetLE32(FData.data() + At);
  }

private:
  std::span<const std::uint8_t> FData;
};

bool ValidMasks(const std::array<std::uint32_t, 3>& M, int Bits) {
  for (std::uint32_t Mask : M) {
    // Zero has to be refused before the shift below: countr_zero would give 32, and shifting a
    // 32-bit value by 32 is undefined.
    if (Mask == 0 || (Bits == 16 && Mask > 0xFFFF)) {
      return false;
    }
    // With its trailing zeros shifted out, a single run of ones has no bit in common with itself
    // plus one. 0x7C00 becomes 0x1F, and 0x1F & 0x20 is 0; a mask of binary 101 gives 5 & 6 = 4
    // and is refused.
    const std::uint32_t Run = Mask >> std::countr_zero(Mask);
    if ((Run & (Run + 1)) != 0) { // not one run of ones
      return false;
    }
  }
  return (M[0] & M[1]) == 0 && (M[0] & M[2]) == 0 && (M[1] & M[2]) == 0;
}

// A size that is neither listed here nor the core or 40-byte size, 64 for example, is refused by
// ParseDib.
bool LaterHeader(std::uint32_t Size) { return Size == 52 || Size == 56 || Size == 108 || Size == 124; }

} // namespace

// Block must hold 40 bytes; ParseDib makes sure of that with Need before the call. Width and
// height are converted to signed values because a negative height marks top-down rows.
TBitmapInfoHeader ReadInfoHeader(const std::uint8_t* Block) {
  TBitmapInfoHeader Header;
  Header.biSize = GetLE32(Block);
  Header.biWidth = static_cast<std::int32_t>(GetLE32(Block + 4));
  Header.biHeight = static_cast<std::int32_t>(GetLE32(Block + 8));
  Header.biPlanes = GetLE16(Block + 12);
  Header.biBitCount = GetLE16(Block + 14);
  Header.biCompression = GetLE32(Block + 16);
  Header.biSizeImage = GetLE32(Block + 20);
  Header.biXPelsPerMeter = static_cast<std::int32_t>(GetLE32(Block + 24));
  Header.biYPelsPerMeter = static_cast<std::int32_t>(GetLE32(Block + 28));
  Header.biClrUsed = GetLE32(Block + 32);
  Header.biClrImportant = GetLE32(Block + 36);
  return Header;
}

void WriteInfoHeader(std::uint8_t* Block, const TBitmapInfoHeader& Header) {
  PutLE32(Block, Header.biSize);
  PutLE32(Block + 4, static_cast<std::uint32_t>(Header.biWidth));
  PutLE32(Block + 8, static_cast<std::uint32_t>(Header.biHeight));
  PutLE16(Block + 12, Header.biPlanes);
  PutLE16(Block + 14, Header.biBitCount);
  PutLE32(Block + 16, Header.biCompression);
  PutLE32(Block + 20, Header.biSizeImage);
  PutLE32(Block + 24, static_cast<std::uint32_t>(Header.biXPelsPerMeter));
  PutLE32(Block + 28, static_cast<std::uint32_t>(Header.biYPelsPerMeter));
  PutLE32(Block + 32, Header.biClrUsed);
  PutLE32(Block + 36, Header.biClrImportant);
}

// Fills exactly 14 bytes. The 32-bit fields start at offsets 2 and 10, which are not multiples of
// four, so they are put byte-wise instead of through a struct. OffBits counts from the first byte
// of the file.
void WriteFileHeader(std::uint8_t* Block, std::uint32_t FileSize, std::uint32_t OffBits) {
  PutLE16(Block, BmpSignature);
  PutLE32(Block + 2, FileSize);
  PutLE16(Block + 6, 0);
  PutLE16(Block + 8, 0);
  PutLE32(Block + 10, OffBits);
}

// Takes four bytes of Block per entry, in the file's order of blue, green, red and a zero byte.
void WriteColorTable(std::uint8_t* Block, std::span<const TRGBQuad> Table) {
  for (const TRGBQuad& Entry : Table) {
    *Block++ = Entry.rgbBlue;
    *Block++ = Entry.rgbGreen;
    *Block++ = Entry.rgbRed;
    *Block++ = 0;
  }
}

// 16-bit rows are always converted, and 32-bit rows unless their masks are the standard ones. The
// masks play no part at the other depths.
bool TDibLayout::Direct() const { return Bits != 16 && (Bits != 32 || Masks == Masks888); }

TDibLayout ParseDib(std::span<const std::uint8_t> Data, std::int64_t Available, const TBmpRules& Rules) {
  const TReader In(Data);
  const bool Frame = Rules.FrameForm;
  TDibLayout L;
  const std::int64_t H0 = Rules.FileHeader ? FileHeaderSize : 0;
  std::int64_t OffBits = 0;
  if (Rules.FileHeader) {
    if (In.U16(0) != BmpSignature) {
      Invalid();
    }
    // bfSize and the reserved words are not needed: the headers say where everything is.
    OffBits = In.U32(10);
  }

  const std::uint32_t HeaderSize = In.U32(H0);
  TBitmapInfoHeader Info;
  std::int64_t MaskBytes = 0;
  // The core header stores both sides as unsigned 16-bit numbers, so its rows cannot be marked
  // top-down. Its colour entries take three bytes, not four.
  if (HeaderSize == CoreHeaderSize && !Frame) {
    In.Need(H0 + CoreHeaderSize);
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
  } else if (HeaderSize == InfoHeaderSize || (LaterHeader(HeaderSize) && !Frame)) {
    In.Need(H0 + HeaderSize);
    Info = ReadInfoHeader(Data.data() + H0);
    L.Width = Info.biWidth;
    // A frame's rows always run bottom-up, and it may have no rows at all.
    if (Frame ? Info.biHeight < 0 : (Info.biHeight == 0 || Info.biHeight == INT_MIN)) {
      Invalid();
    }
    // INT_MIN was refused above, so the negation cannot overflow. A height of -5 becomes five rows
    // with TopDown set.
    L.TopDown = Info.biHeight < 0;
    L.Height = L.TopDown ? -Info.biHeight : Info.biHeight;
    if (Info.biPlanes != 1) {
      Invalid();
    }
    L.Bits = Info.biBitCount;
    const bool Indexed = L.Bits == 1 || L.Bits == 4 || L.Bits == 8;
    if (!Indexed && (Frame || (L.Bits != 16 && L.Bits != 24 && L.Bits != 32))) {
      Invalid();
    }
    const std::uint32_t Compression = Info.biCompression;
    if (Compression != BI_RGB && (Frame || !(Compression == BI_BITFIELDS && (L.Bits == 16 || L.Bits == 32)))) {
      Invalid();
    }
    if (Compression == BI_BITFIELDS) {
      // Headers from 52 bytes on carry the masks; a 40-byte header is followed by them.
      if (HeaderSize == InfoHeaderSize) {
        MaskBytes = 12;
      }
      // The masks sit at offset 40 in both cases. After a 40-byte header they lie beyond the block
      // checked so far, so the bounds check inside U32 is what covers them.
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
  if (Frame ? (L.Width < 0 || L.Width > MaxFrameSide || L.Height > MaxFrameSide) : (L.Width <= 0 || L.Height <= 0)) {
    Invalid();
  }

  // For a file with a 40-byte header and separate masks this is 14 + 40 + 12 = 66.
  L.ColorsOffset = H0 + HeaderSize + MaskBytes;
  std::int64_t ColorCount = 0;
  if (L.Bits <= 8) {
    const std::int64_t Full = std::int64_t{1} << L.Bits;
    const std::uint32_t ClrUsed = Info.biClrUsed;
    // At 4 bits Full is 16: a frame must state 0 or 16, other images anything from 0 to 16. Zero
    // stands for the full table.
    if (Frame ? (ClrUsed != 0 && ClrUsed != Full) : ClrUsed > Full) {
      Invalid();
    }
    ColorCount = ClrUsed != 0 ? ClrUsed : Full;
    if (L.ColorEntrySize == 3 && Rules.FileHeader && OffBits > L.ColorsOffset) {
      // With 8 bits, colours at offset 26 and rows at 326, the 300 bytes between hold 100 entries,
      // so 100 replaces the full 256.
      ColorCount = std::min(ColorCount, (OffBits - L.ColorsOffset) / 3); // some writers store fewer entries
    }
  }
  L.SrcStride = RowStride(L.Width, L.Bits);
  if (Frame) {
    // A few bytes of file may claim gigabytes of rows: refused as too large, not as damaged.
    const std::int64_t RowsSize = L.SrcStride * L.Height;
    if (RowsSize > RasterLimit()) {
      throw EImageTooLarge(RasterTooLarge(RowsSize));
    }
    // A frame may leave its image size at zero, but a stated size has to match the rows exactly.
    if (Info.biSizeImage != 0 && Info.biSizeImage != RowsSize) {
      Invalid();
    }
  }
  std::int64_t ColorBytes;
  if (L.Bits <= 8) {
    L.ColorCount = static_cast<std::int32_t>(ColorCount);
    ColorBytes = ColorCount * L.ColorEntrySize;
    // The table itself must be present in Data, unlike the rows, which only have to exist in the
    // source.
    In.Need(L.ColorsOffset + ColorBytes);
  } else {
    ColorBytes = static_cast<std::int64_t>(Info.biClrUsed) * 4; // an optimisation table we do not need
  }

  const std::int64_t TableEnd = L.ColorsOffset + ColorBytes;
  L.PixelOffset = Rules.FileHeader ? OffBits : TableEnd;
  // A gap between table and rows is accepted in a file, an overlap is not. Without a file header
  // the rows start right at the table's end.
  if (L.PixelOffset < TableEnd) {
    Invalid();
  }
  // 64-bit sizes: with both strides under the limit, neither product can overflow.
  const std::int64_t StoredStride = L.Direct() ? L.SrcStride : RowStride(L.Width, L.Bits == 16 ? 24 : 32);
  // The strides are tested first so that the products are only formed from bounded values. The
  // converted size counts too, since 16-bit rows grow to 24 bits in the store.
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

} // namespace Platform
