#pragma once
// Inside the unit: the sizes of the BMP file images it writes, the capture of a bitmap, the six
// reductions and the level tables they share. The unit's tests and benchmarks call these directly.

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "colour/ColorReduction.h"
#include "platform/internal/BmpLayout.h"

namespace ColorReduction {

using Platform::TRGBQuad;

// The BMP layout is the platform's.
using Platform::FileHeaderSize;
using Platform::InfoHeaderSize;
using Platform::ReadInfoHeader;
using Platform::RowStride;
using Platform::TBitmapInfoHeader;
using Platform::WriteColorTable;
using Platform::WriteFileHeader;
using Platform::WriteInfoHeader;

// Row size times rows for sizes that may not fit: saturates instead of overflowing, so that an
// absurd header is refused rather than wrapped round to a small size.
constexpr std::int64_t BlockSize(std::int64_t RowBytes, std::int64_t Rows) {
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max() / 2;
  return Rows != 0 && RowBytes > Max / Rows ? Max : RowBytes * Rows;
}
// Colour table entries that go with a bit count: 2^bits up to 8 bits, none above.
constexpr int PaletteEntries(int BitCount) { return BitCount <= 8 ? 1 << BitCount : 0; }
// Information header plus colour table: 48, 104, 1064 or 40 bytes.
constexpr int HeaderSize(int BitCount) { return static_cast<int>(InfoHeaderSize) + 4 * PaletteEntries(BitCount); }

// 1, 4, 8 or 24 for the formats this unit writes, 0 for the others.
int PixelFormatBitCount(TPixelFormat PixelFormat);
// 2, 16, 256; 0 for the formats without a palette.
int PixelFormatColorCount(TPixelFormat PixelFormat);

// Refuses a buffer above RasterLimit() bytes with EImageTooLarge (an EInvalidGraphicOperation).
void CheckImageBytes(std::int64_t Bytes);
// The size of the whole BMP file image of a Width x Height picture, in 64 bits.
std::int64_t BitmapFileSize(std::int64_t Width, std::int64_t Height, int BitCount);
// The information header of such an image; its size is checked first.
TBitmapInfoHeader MakeInfoHeader(std::int32_t Width, std::int32_t Height, int BitCount);
// A zero-filled block; a size over the limit or a failed allocation fails like CheckImageBytes.
std::vector<std::uint8_t> AllocateBlock(std::int64_t Size);

// A complete BMP file image of the bitmap at pf1bit, pf4bit, pf8bit or pf24bit, as the platform's
// capture converts it. No image: EInvalidGraphic.
std::vector<std::uint8_t> CaptureDib(const TBitmap& Bitmap, TPixelFormat PixelFormat);

// The reductions. Each reads the 24-bit rows of Source (bottom-up, as Header describes them),
// writes every byte of the 8-bit rows of Dest, padding included, and fills ColorTable. Dest may
// be the very memory of Source: a pixel's output never lies past the first byte of its input,
// and each pixel is read before its output is written. Buffers smaller than Header says, or a
// header that is not 24 bits, fail with EInvalidGraphic.
using TColorTable = std::array<TRGBQuad, 256>;

// The ColorsWanted (1 to 256) most frequent colours after masking; others to the nearest of them.
void ReduceHistogram(const TBitmapInfoHeader& Header, TColorTable& ColorTable, std::span<const std::uint8_t> Source,
                     std::span<std::uint8_t> Dest, int ColorsWanted, std::uint8_t RedMask, std::uint8_t GreenMask,
                     std::uint8_t BlueMask);
// Median cut to at most ColorLimit (1 to 256) colours; ColorLimit returns how many it made.
void ReduceMedianCut(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                     std::span<std::uint8_t> Dest, int& ColorLimit, TColorTable& ColorTable);
void ReduceTrunc784(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                    std::span<std::uint8_t> Dest, TColorTable& ColorTable);
void ReduceTrunc666(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                    std::span<std::uint8_t> Dest, TColorTable& ColorTable);
void ReduceTripel(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                  std::span<std::uint8_t> Dest, TColorTable& ColorTable);
void ReduceGrayscale(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                     std::span<std::uint8_t> Dest, TColorTable& ColorTable);

// Beyond the six: the best quantizer, and the mappings onto a given palette (1 to 256 entries),
// under the same contract.

// A variance-minimising split refined by k-means: at most Colors (1 to 256) entries in the first
// places of Table (the rest black), and how many it made; a picture of no more colours than that gets exactly
// its own, in the order first met. Reads only.
int BestPalette(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source, int Colors, TColorTable& Table);
// BestPalette, then every pixel to an entry: a picture's own colour to its nearest one, a
// picture of very many colours by the cell of its histogram. Colors returns how many entries.
void ReduceBest(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest,
                int& Colors, TColorTable& Table);
// Every pixel to the nearest entry, the lowest index of equally near ones.
void MapNearest(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest,
                std::span<const TRGBQuad> Palette);
// Floyd-Steinberg error diffusion: serpentine, from the first row of the buffer on, with each
// pixel's colour plus the errors it received kept within 0 to 255.
void DiffuseErrors(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest,
                   std::span<const TRGBQuad> Palette);

// What every reduction checks first: the picture's size and both row sizes.
struct TReductionRows {
  std::int64_t Width = 0;
  std::int64_t Height = 0;
  std::int64_t SourceRowSize = 0;
  std::int64_t DestRowSize = 0;
};
TReductionRows CheckReductionBuffers(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                                     std::span<const std::uint8_t> Dest);

inline std::uint8_t GreyLevel(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue) {
  return static_cast<std::uint8_t>((77 * Red + 150 * Green + 29 * Blue) >> 8);
}

// Level k of n is k * 255 / (n - 1), a half rounded up.
constexpr std::uint8_t LevelValue(int K, int N) {
  return static_cast<std::uint8_t>((2 * K * 255 + (N - 1)) / (2 * (N - 1)));
}

// For each component value, the index of the nearest level (the lower one of two equally near).
struct TLevelIndexTables {
  std::array<std::uint8_t, 256> Levels4{};
  std::array<std::uint8_t, 256> Levels6{};
  std::array<std::uint8_t, 256> Levels7{};
  std::array<std::uint8_t, 256> Levels8{};
};

constexpr std::array<std::uint8_t, 256> BuildLevelIndexTable(int N) {
  std::array<std::uint8_t, 256> Table{};
  for (int V = 0; V < 256; ++V) {
    int Best = 0;
    for (int K = 1; K < N; ++K) {
      int Distance = V > LevelValue(K, N) ? V - LevelValue(K, N) : LevelValue(K, N) - V;
      int BestDistance = V > LevelValue(Best, N) ? V - LevelValue(Best, N) : LevelValue(Best, N) - V;
      if (Distance < BestDistance)
        Best = K;
    }
    Table[V] = static_cast<std::uint8_t>(Best);
  }
  return Table;
}

// Built by the compiler, so no conversion can ever run before they exist.
inline constexpr TLevelIndexTables LevelIndexTables{BuildLevelIndexTable(4), BuildLevelIndexTable(6),
                                                    BuildLevelIndexTable(7), BuildLevelIndexTable(8)};

} // namespace ColorReduction
