#include "gif/LzwEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>

#include "gif/LzwDecoder.h"
#include "platform/Exceptions.h"

namespace GifCodec {

namespace {

using Platform::TStream;

constexpr int TableCodes = 4096;
// The table starts again as soon as this code is assigned, so no code reaches 12 bits' last value
// and a decoder's table never fills.
constexpr unsigned LastCode = 4094;
constexpr int SubBlockBytes = 255;

// Codes go least significant bit first into a plain bit string that is cut into 255-byte
// sub-blocks only when it is handed to the stream; a whole run of sub-blocks is one write.
class TCodeWriter {
public:
  TCodeWriter(TStream& Stream, int Width) : FStream(Stream), FWidth(Width) {}

  void SetWidth(int Width) { FWidth = Width; }

  void PutCode(unsigned Code) {
    FAccumulator |= std::uint64_t{Code} << FCount;
    FCount += FWidth;
    if (FCount >= 32) {
      const auto Word = static_cast<std::uint32_t>(FAccumulator);
      std::uint8_t* Out = FBits.data() + FUsed;
      Out[0] = static_cast<std::uint8_t>(Word);
      Out[1] = static_cast<std::uint8_t>(Word >> 8);
      Out[2] = static_cast<std::uint8_t>(Word >> 16);
      Out[3] = static_cast<std::uint8_t>(Word >> 24);
      FUsed += 4;
      FAccumulator >>= 32;
      FCount -= 32;
      if (FUsed == ChunkBytes) {
        WriteBlocks(false);
      }
    }
  }

  // The bits still held, the last, shorter sub-block and the terminator.
  void Flush() {
    while (FCount > 0) {
      FBits[FUsed++] = static_cast<std::uint8_t>(FAccumulator);
      FAccumulator >>= 8;
      FCount -= 8;
    }
    FCount = 0;
    WriteBlocks(true);
  }

private:
  // A multiple of both the sub-block size and the 4 bytes stored at a time.
  static constexpr int ChunkBytes = SubBlockBytes * 4 * 16;
  static constexpr int MaxBits = ChunkBytes + 4;
  static constexpr int MaxFramed = MaxBits + (MaxBits + SubBlockBytes - 1) / SubBlockBytes + 1;

  void WriteBlocks(bool Terminate) {
    int Framed = 0;
    for (int Start = 0; Start < FUsed; Start += SubBlockBytes) {
      const int Length = std::min(SubBlockBytes, FUsed - Start);
      FFramed[Framed++] = static_cast<std::uint8_t>(Length);
      std::memcpy(FFramed.data() + Framed, FBits.data() + Start, Length);
      Framed += Length;
    }
    if (Terminate) {
      FFramed[Framed++] = 0;
    }
    FUsed = 0;
    FStream.WriteBuffer(FFramed.data(), Framed);
  }

  TStream& FStream;
  int FWidth;
  std::uint64_t FAccumulator = 0;
  int FCount = 0; // bits held in FAccumulator, below 32 between calls
  int FUsed = 0; // bytes of FBits in use
  // Written before they are read, so left uninitialised: a small picture should not pay for
  // clearing 32 kB.
  std::array<std::uint8_t, MaxBits> FBits;
  std::array<std::uint8_t, MaxFramed> FFramed;
};

// The string table. The output is fixed by which (prefix code, pixel) pairs hold a code, not by
// how they are found, so each depth uses the lookup that is fastest for it. The direct table
// indexes the child code by (prefix code, pixel): one load per pixel.
template <int Pixels>
class TDirectDictionary {
public:
  // Codes that can be a prefix: at most one per pixel beyond the first free code, so a small
  // picture zeroes a small table.
  TDirectDictionary(unsigned FirstCode, std::int64_t PixelCount)
      : FRows(static_cast<int>(std::min<std::int64_t>(TableCodes, FirstCode + PixelCount))),
        FChild(new std::uint16_t[static_cast<std::size_t>(FRows) * Pixels]()) {}

  // 0 when the pair has no code: codes 0 to 5 are never assigned.
  unsigned Find(unsigned Prefix, unsigned Pixel) {
    FSlot = Prefix * Pixels + Pixel;
    return FChild[FSlot];
  }
  // The pair of the last Find, which failed.
  void Add(unsigned Code) {
    FChild[FSlot] = static_cast<std::uint16_t>(Code);
    FSlotOf[Code] = FSlot;
  }
  void Reset(unsigned FirstCode, unsigned Last) {
    for (unsigned Code = FirstCode; Code <= Last; ++Code) {
      FChild[FSlotOf[Code]] = 0;
    }
  }

private:
  int FRows;
  std::unique_ptr<std::uint16_t[]> FChild;
  unsigned FSlot = 0;
  std::array<unsigned, TableCodes> FSlotOf; // set when the code is assigned, read only after that
};

// For small 8-bit pictures, where zeroing a 2 MB direct table would cost more than the encoding:
// an open-addressed table at most a quarter full, of 16384 slots or fewer when the picture can
// make only a few codes. Each slot holds the pair and its code in one word, pair << 12 | code,
// 0 when empty.
class THashedDictionary {
public:
  THashedDictionary(unsigned /*FirstCode*/, std::int64_t PixelCount)
      : FSlotBits(std::clamp(static_cast<int>(std::bit_width(static_cast<std::uint64_t>(PixelCount))) + 2, 8, 14)),
        FMask((1u << FSlotBits) - 1), FSlots(new std::uint32_t[FMask + 1]()) {}

  unsigned Find(unsigned Prefix, unsigned Pixel) {
    const std::uint32_t Key = Prefix << 8 | Pixel;
    std::uint32_t Slot = (Key * 0x9E3779B1u) >> (32 - FSlotBits);
    for (;;) {
      const std::uint32_t Entry = FSlots[Slot];
      if (Entry == 0) {
        FKey = Key;
        FSlot = Slot;
        return 0;
      }
      if (Entry >> 12 == Key) {
        return Entry & 0xFFF;
      }
      Slot = (Slot + 1) & FMask;
    }
  }
  void Add(unsigned Code) { FSlots[FSlot] = FKey << 12 | Code; }
  void Reset(unsigned /*FirstCode*/, unsigned /*Last*/) {
    std::memset(FSlots.get(), 0, (FMask + 1) * sizeof(std::uint32_t));
  }

private:
  int FSlotBits;
  std::uint32_t FMask;
  std::unique_ptr<std::uint32_t[]> FSlots;
  std::uint32_t FKey = 0;
  std::uint32_t FSlot = 0;
};

// Runs and repeated patterns ask a code for the same child again and again. Remembering each
// code's last child in 16 kB keeps those lookups in the first-level cache, which the 8-bit tables
// are too big for; the small direct tables are faster without it.
template <class TDictionary>
class TLastChildCache {
public:
  TLastChildCache(unsigned FirstCode, std::int64_t PixelCount)
      : FDictionary(FirstCode, PixelCount), FLiterals(FirstCode - 2) {
    std::fill_n(FLast.begin(), FLiterals, 0u);
  }

  unsigned Find(unsigned Prefix, unsigned Pixel) {
    // (pixel + 1) << 16 | child, so that a cleared entry matches no pixel.
    const std::uint32_t Hint = FLast[Prefix];
    if (Hint >> 16 == Pixel + 1) {
      return Hint & 0xFFFF;
    }
    FPrefix = Prefix;
    FPixel = Pixel;
    const unsigned Code = FDictionary.Find(Prefix, Pixel);
    if (Code != 0) {
      FLast[Prefix] = (Pixel + 1) << 16 | Code;
    }
    return Code;
  }
  void Add(unsigned Code) {
    FDictionary.Add(Code);
    FLast[FPrefix] = (FPixel + 1) << 16 | Code;
    FLast[Code] = 0; // a new code has no child yet, whatever it had before the last reset
  }
  void Reset(unsigned FirstCode, unsigned Last) {
    FDictionary.Reset(FirstCode, Last);
    std::fill_n(FLast.begin(), FLiterals, 0u);
  }

private:
  TDictionary FDictionary;
  unsigned FLiterals;
  unsigned FPrefix = 0;
  unsigned FPixel = 0;
  // Only the literals' entries are cleared: every other code's entry is cleared when it is
  // assigned, before it can be a prefix.
  std::array<std::uint32_t, TableCodes> FLast;
};

// From this size on, zeroing the 8-bit direct table costs less than it saves.
constexpr std::int64_t DirectTablePixels = 65536;

template <int B>
unsigned FetchPixel(const std::uint8_t* Row, int X) {
  if constexpr (B == 8) {
    return Row[X];
  } else if constexpr (B == 4) {
    return (Row[X >> 1] >> (X & 1 ? 0 : 4)) & 0x0F;
  } else {
    return (Row[X >> 3] >> (7 - (X & 7))) & 1;
  }
}

template <int B, class TDictionary>
void EncodeRows(TCodeWriter& Writer, std::int32_t W, std::int32_t H, const std::uint8_t* Raster,
                const TProgressProc& Progress) {
  const int InitialWidth = B == 1 ? 3 : B + 1;
  const unsigned ClearCode = 1u << (InitialWidth - 1);
  const unsigned EndCode = ClearCode + 1;
  const std::int64_t Stride = PackedStride(W, B);
  auto Table = std::make_unique<TDictionary>(EndCode + 1, std::int64_t{W} * H);
  TDictionary& Dictionary = *Table;

  int Width = InitialWidth;
  unsigned Limit = 1u << InitialWidth;
  unsigned Last = EndCode;
  unsigned Ent = 0;
  bool Pending = false;

  Writer.PutCode(ClearCode);
  for (std::int32_t Y = 0; Y < H; ++Y) {
    const std::uint8_t* Row = Raster + (H - 1 - Y) * Stride;
    std::int32_t X = 0;
    if (!Pending && W > 0) {
      Ent = FetchPixel<B>(Row, 0);
      Pending = true;
      X = 1;
    }
    for (; X < W; ++X) {
      const unsigned Pixel = FetchPixel<B>(Row, X);
      const unsigned Code = Dictionary.Find(Ent, Pixel);
      if (Code != 0) {
        Ent = Code;
        continue;
      }
      Writer.PutCode(Ent);
      Dictionary.Add(++Last);
      Ent = Pixel;
      if (Last >= Limit) {
        Limit <<= 1;
        Writer.SetWidth(++Width);
      } else if (Last >= LastCode) {
        Writer.PutCode(Ent);
        Writer.PutCode(ClearCode);
        Dictionary.Reset(EndCode + 1, Last);
        Last = EndCode;
        Width = InitialWidth;
        Limit = 1u << InitialWidth;
        Writer.SetWidth(Width);
        Pending = false;
        if (X + 1 < W) {
          Ent = FetchPixel<B>(Row, ++X);
          Pending = true;
        }
      }
    }
    if (Progress) {
      Progress(Platform::psRunning, static_cast<std::uint8_t>(static_cast<double>(Y + 1) / H * 100), {});
    }
  }
  if (Pending) {
    Writer.PutCode(Ent);
    // A decoder enters a string for this code too; when that entry reaches the width limit it
    // reads the end code one bit wider, and the end code must be there to be read.
    if (Last + 1 >= Limit) {
      Writer.SetWidth(Width + 1);
    }
  }
  Writer.PutCode(EndCode);
  Writer.Flush();
}

} // namespace

void EncodeLzwData(TStream& Stream, const TLzwRasterHeader& Header, std::span<const std::uint8_t> Raster,
                   const TProgressProc& Progress) {
  const std::int32_t W = Header.biWidth;
  const std::int32_t H = Header.biHeight;
  const int B = Header.biBitCount;
  if (W < 0 || H < 0 || (B != 1 && B != 4 && B != 8) ||
      static_cast<std::uint64_t>(PackedStride(W, B) * H) > Raster.size()) {
    GifError(SGIFEncodeError);
  }

  try {
    const int InitialWidth = B == 1 ? 3 : B + 1;
    Stream.WriteByte(static_cast<std::uint8_t>(InitialWidth - 1));
    if (Progress) {
      Progress(Platform::psStarting, 0, {});
    }
    auto Writer = std::make_unique<TCodeWriter>(Stream, InitialWidth);
    switch (B) {
      case 8:
        if (std::int64_t{W} * H >= DirectTablePixels) {
          EncodeRows<8, TLastChildCache<TDirectDictionary<256>>>(*Writer, W, H, Raster.data(), Progress);
        } else {
          EncodeRows<8, TLastChildCache<THashedDictionary>>(*Writer, W, H, Raster.data(), Progress);
        }
        break;
      case 4: EncodeRows<4, TDirectDictionary<16>>(*Writer, W, H, Raster.data(), Progress); break;
      default: EncodeRows<1, TDirectDictionary<2>>(*Writer, W, H, Raster.data(), Progress); break;
    }
  } catch (const std::exception& Failure) {
    if (Progress) {
      Progress(Platform::psEnding, 0, Failure.what());
    }
    throw;
  }
  if (Progress) {
    Progress(Platform::psEnding, 100, {});
  }
}

} // namespace GifCodec
