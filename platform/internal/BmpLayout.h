#pragma once
// Internal to the libraries and tools: the one home of the BMP layout. The header sizes, the
// row stride, the little-endian fields, the information header with its reader and writer, and
// the reader of whole images, whose rules say how much it takes.

#include <array>
#include <cstdint>
#include <span>

#include "platform/Graphics.h"

namespace Platform {

inline constexpr std::int64_t FileHeaderSize = 14;
inline constexpr std::int64_t CoreHeaderSize = 12; // the old header: 16-bit sides, 3-byte colours
inline constexpr std::int64_t InfoHeaderSize = 40;
inline constexpr std::uint16_t BmpSignature = 0x4D42; // "BM", read as a little-endian word
inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_BITFIELDS = 3;

// Bytes of one row at a bit count: rows are padded to a multiple of 4 bytes.
constexpr std::int64_t RowStride(std::int64_t Width, std::int64_t Bits) { return (Width * Bits + 31) / 32 * 4; }

// Little-endian fields; the caller has made sure the bytes are there.
inline std::uint16_t GetLE16(const std::uint8_t* P) { return static_cast<std::uint16_t>(P[0] | (P[1] << 8)); }
inline std::uint32_t GetLE32(const std::uint8_t* P) {
  return P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}
inline void PutLE16(std::uint8_t* P, std::uint16_t V) {
  P[0] = static_cast<std::uint8_t>(V);
  P[1] = static_cast<std::uint8_t>(V >> 8);
}
inline void PutLE32(std::uint8_t* P, std::uint32_t V) {
  PutLE16(P, static_cast<std::uint16_t>(V));
  PutLE16(P + 2, static_cast<std::uint16_t>(V >> 16));
}

// BITMAPINFOHEADER. Kept as plain fields and read and written byte by byte, never overlaid on
// memory.
struct TBitmapInfoHeader {
  std::uint32_t biSize = InfoHeaderSize;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0; // positive: rows run bottom-up
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 0;
  std::uint32_t biCompression = BI_RGB;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
  bool operator==(const TBitmapInfoHeader&) const = default;
};

// Block holds at least InfoHeaderSize bytes. Larger headers begin with the same fields.
TBitmapInfoHeader ReadInfoHeader(const std::uint8_t* Block);
void WriteInfoHeader(std::uint8_t* Block, const TBitmapInfoHeader& Header);
// "BM", the file's size, the reserved words 0, where the rows start.
void WriteFileHeader(std::uint8_t* Block, std::uint32_t FileSize, std::uint32_t OffBits);
// Blue, green, red and a 0 an entry.
void WriteColorTable(std::uint8_t* Block, std::span<const TRGBQuad> Table);

// What the one image reader takes. The defaults are a bitmap's: every uncompressed form that
// image files carry. The frame form is the one the codec writes for a frame and takes back to
// encode: a 40-byte header with BI_RGB at 1, 4 or 8 bits, rows bottom-up, sides from 0 to 65535
// (a GIF frame may have none), biClrUsed 0 or the full table and biSizeImage 0 or the rows' size;
// rows above RasterLimit() fail there with EImageTooLarge before the rest is checked.
struct TBmpRules {
  bool FileHeader = true; // the image starts with the file header; else it is a headerless DIB
  bool FrameForm = false;
};
inline constexpr TBmpRules BitmapFileRules{};
inline constexpr TBmpRules BitmapDibRules{.FileHeader = false};
inline constexpr TBmpRules FrameFileRules{.FrameForm = true};

// Where the parts of one image lie, counted from its first byte.
struct TDibLayout {
  std::int32_t Width = 0;
  std::int32_t Height = 0; // rows, positive
  bool TopDown = false;
  int Bits = 0;
  int ColorEntrySize = 4; // 3 in the core header
  std::int64_t ColorsOffset = 0;
  std::int32_t ColorCount = 0;          // stored entries, read at 1, 4 and 8 bits
  std::array<std::uint32_t, 3> Masks{}; // red, green, blue at 16 and 32 bits
  std::int64_t PixelOffset = 0;
  std::int64_t SrcStride = 0;
  std::int64_t Extent = 0; // end of the rows

  // The rows can serve as a bitmap's pixels as they stand (else they are converted).
  bool Direct() const;
};

// Data holds the image from its first byte, at least up to its rows; Available is how many bytes
// the source holds from that first byte. Every field is checked against the bytes at hand before
// it is used; anything the rules do not take fails with EInvalidGraphic "Bitmap image is not
// valid".
TDibLayout ParseDib(std::span<const std::uint8_t> Data, std::int64_t Available, const TBmpRules& Rules);

} // namespace Platform
