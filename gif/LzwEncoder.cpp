#include "gif/LzwEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "gif/LzwDecoder.h"
#include "platform/Exceptions.h"

// The output is fixed by which (prefix code, pixel) pairs hold a code, not by how they are found,
// so the table is kept in whatever form finds them fastest for the depth and the picture's size,
// and flat stretches are taken a run at a time.

namespace GifCodec {

namespace {

using Platform::TStream;

static_assert(std::endian::native == std::endian::little, "codes are stored as little-endian words");

constexpr int TableCodes = 4096;
// The table starts again as soon as this code is assigned, so no code reaches 12 bits' last value
// and a decoder's table never fills.
constexpr unsigned LastCode = 4094;
constexpr int SubBlockBytes = 255;

// Codes go least significant bit first into a plain bit string that is cut into 255-byte
// sub-blocks only when it is handed to the stream; a whole run of sub-blocks is one write. A code
// is stored with the bits before it as one 64-bit word and the output moves on by the bytes it
// completed, so writing a code takes no branch on how full the buffer is.
class TCodeWriter {
public:
  TCodeWriter(TStream& Stream, int Width) : FStream(Stream), FWidth(Width) {}

  void SetWidth(int Width) { FWidth = Width; }

  [[gnu::always_inline]] void PutCode(unsigned Code) {
    TState State = Take();
    Put(State, Code, FWidth);
    Give(State);
  }

  // A loop writing many codes keeps the state in its own locals, which the stores into the bit
  // string cannot alias: taken out, written to, and given back before any other call.
  struct TState {
    std::uint64_t accumulator; // below 8 bits between codes
    int count;                 // bits held in the accumulator
    int used;                  // whole bytes of the bit string in use
  };
  TState Take() const { return {FAccumulator, FCount, FUsed}; }
  void Give(const TState& State) {
    FAccumulator = State.accumulator;
    FCount = State.count;
    FUsed = State.used;
  }
  [[gnu::always_inline]] void Put(TState& State, unsigned Code, int Width) {
    State.accumulator |= std::uint64_t{Code} << State.count;
    State.count += Width;
    std::memcpy(FBits.data() + State.used, &State.accumulator, sizeof State.accumulator);
    State.used += State.count >> 3;
    State.accumulator >>= State.count & ~7;
    State.count &= 7;
    if (State.used >= ChunkBytes) [[unlikely]] {
      Give(State);
      WriteBlocks(false);
      State = Take();
    }
  }

  // The bits still held, the last, shorter sub-block and the terminator.
  void Flush() {
    if (FCount > 0) {
      FBits[FUsed++] = static_cast<std::uint8_t>(FAccumulator);
    }
    FCount = 0;
    FAccumulator = 0;
    WriteBlocks(true);
  }

private:
  // A multiple of the sub-block size. A code completes at most two bytes beyond it, and the word
  // stored with the last one reaches eight bytes on.
  static constexpr int ChunkBytes = SubBlockBytes * 64;
  static constexpr int MaxBits = ChunkBytes + 2 + 8;
  static constexpr int MaxFramed = ChunkBytes + ChunkBytes / SubBlockBytes + SubBlockBytes + 3;

  // The whole sub-blocks of a chunk; at the end, everything and the terminator.
  void WriteBlocks(bool Terminate) {
    const int Whole = Terminate ? FUsed : ChunkBytes;
    int Framed = 0;
    for (int Start = 0; Start < Whole; Start += SubBlockBytes) {
      const int Length = std::min(SubBlockBytes, Whole - Start);
      FFramed[Framed++] = static_cast<std::uint8_t>(Length);
      std::memcpy(FFramed.data() + Framed, FBits.data() + Start, Length);
      Framed += Length;
    }
    if (Terminate) {
      FFramed[Framed++] = 0;
    }
    // The bytes completed beyond the chunk begin the next one.
    const int Left = std::max(FUsed - Whole, 0);
    std::memmove(FBits.data(), FBits.data() + Whole, static_cast<std::size_t>(Left));
    FUsed = Left;
    FStream.WriteBuffer(FFramed.data(), Framed);
  }

  TStream& FStream;
  int FWidth;
  std::uint64_t FAccumulator = 0; // below 8 bits between codes
  int FCount = 0;                 // bits held in FAccumulator
  int FUsed = 0;                  // whole bytes of FBits in use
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
  // picture takes a small table. Narrow rows are cleared when their code is assigned, so only
  // the literals' rows start out cleared; a wide row would cost more to clear than the
  // assignments it is reset from.
  TDirectDictionary(unsigned FirstCode, std::int64_t PixelCount)
      : FRows(static_cast<int>(std::min<std::int64_t>(TableCodes, FirstCode + PixelCount))),
        FChild(new std::uint16_t[static_cast<std::size_t>(FRows) * Pixels]) {
    if constexpr (NarrowRows) {
      std::fill_n(FChild.get(), static_cast<std::size_t>(FirstCode) * Pixels, std::uint16_t{0});
    } else {
      std::fill_n(FChild.get(), static_cast<std::size_t>(FRows) * Pixels, std::uint16_t{0});
    }
  }

  // 0 when the pair has no code: codes 0 to 5 are never assigned.
  unsigned Find(unsigned Prefix, unsigned Pixel) const { return FChild[Prefix * Pixels + Pixel]; }
  // A pair that Find has just failed on.
  void Add(unsigned Prefix, unsigned Pixel, unsigned Code) {
    const unsigned Slot = Prefix * Pixels + Pixel;
    FChild[Slot] = static_cast<std::uint16_t>(Code);
    if constexpr (NarrowRows) {
      // The code's own row, which FRows has room for: a picture assigns fewer codes than it
      // has pixels.
      std::fill_n(FChild.get() + static_cast<std::size_t>(Code) * Pixels, Pixels, std::uint16_t{0});
    } else {
      FSlotOf[Code] = Slot;
    }
  }
  void Reset(unsigned FirstCode, unsigned Last) {
    if constexpr (NarrowRows) {
      std::fill_n(FChild.get(), static_cast<std::size_t>(FirstCode) * Pixels, std::uint16_t{0});
    } else {
      for (unsigned Code = FirstCode; Code <= Last; ++Code) {
        FChild[FSlotOf[Code]] = 0;
      }
    }
  }

private:
  static constexpr bool NarrowRows = Pixels <= 16;
  int FRows;
  std::unique_ptr<std::uint16_t[]> FChild;
  std::array<unsigned, NarrowRows ? 1 : TableCodes> FSlotOf; // set when the code is assigned, read only after that
};

// For small 8-bit pictures, where zeroing a 2 MB direct table would cost more than the encoding:
// an open-addressed table at most a quarter full, of 16384 slots or fewer when the picture can
// make only a few codes (no more than it has pixels). Each slot holds the pair and its code in
// one word, pair << 12 | code, 0 when empty.
class THashedDictionary {
public:
  THashedDictionary(unsigned /*FirstCode*/, std::int64_t PixelCount)
      : FSlotBits(std::clamp(static_cast<int>(std::bit_width(static_cast<std::uint64_t>(std::max<std::int64_t>(PixelCount, 1) - 1))) + 2, 8, 14)),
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
  // The pair of the last Find, which failed, goes where that Find stopped.
  void Add(unsigned /*Prefix*/, unsigned /*Pixel*/, unsigned Code) { FSlots[FSlot] = FKey << 12 | Code; }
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
// are too big for; the small direct tables are faster without it, and so is a large photograph,
// whose strings seldom repeat.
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
    const unsigned Code = FDictionary.Find(Prefix, Pixel);
    if (Code != 0) {
      FLast[Prefix] = (Pixel + 1) << 16 | Code;
    }
    return Code;
  }
  void Add(unsigned Prefix, unsigned Pixel, unsigned Code) {
    FDictionary.Add(Prefix, Pixel, Code);
    FLast[Prefix] = (Pixel + 1) << 16 | Code;
    FLast[Code] = 0; // a new code has no child yet, whatever it had before the last reset
  }
  void Reset(unsigned FirstCode, unsigned Last) {
    FDictionary.Reset(FirstCode, Last);
    std::fill_n(FLast.begin(), FLiterals, 0u);
  }

private:
  TDictionary FDictionary;
  unsigned FLiterals;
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

// Flat areas. A string that starts in a run of one pixel value v walks the codes of v, vv, vvv,
// ... in turn, and those are assigned in that order, each as the child of the one before. Kept
// per value, they let the loop take a string's whole way through a run in one step: the codes
// it would find pixel by pixel are known. Runs are followed up to MaxRun pixels.
class TRunCodes {
public:
  static constexpr unsigned MaxRun = 256;

  TRunCodes() { Reset(); }

  void Reset() { FLongest.fill(1); }

  // The string of Code is that of Prefix and one Pixel. When Prefix is a run of Pixel, it is the
  // longest one with a code: a shorter one already has that child.
  [[gnu::always_inline]] void Add(unsigned Prefix, unsigned Pixel, unsigned Code) {
    const unsigned Longest = FLongest[Pixel];
    const unsigned Run = Longest == 1 ? Pixel : FCodes[Pixel][Longest]; // the literal is the run of one
    if (Run == Prefix && Longest + 1 < MaxRun) {
      FCodes[Pixel][Longest + 1] = static_cast<std::uint16_t>(Code);
      FLongest[Pixel] = static_cast<std::uint16_t>(Longest + 1);
    }
  }

  // A string that has just started with the pixel at Row[X]: takes it as far along the run of
  // that value as codes reach, moving X to the last pixel taken and Ent to the code. Runs shorter
  // than nine pixels are left to the lookups.
  [[gnu::always_inline]] void Follow(const std::uint8_t* Row, std::int32_t W, std::int32_t& X, unsigned& Ent) const {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    const unsigned Pixel = Row[X];
    const std::uint64_t Pattern = Pixel * Ones;
    if (W - X <= 8 || Load(Row + X + 1) != Pattern || FLongest[Pixel] < 2) {
      return;
    }
    const std::int32_t Cap = std::min<std::int32_t>(FLongest[Pixel] - 1, W - 1 - X);
    std::int32_t Run = 8;
    while (Run < Cap) {
      if (Run + 8 > W - 1 - X) {
        while (Run < Cap && Row[X + 1 + Run] == Pixel) {
          ++Run;
        }
        break;
      }
      const std::uint64_t Diff = Load(Row + X + 1 + Run) ^ Pattern;
      if (Diff != 0) {
        Run += std::countr_zero(Diff) / 8;
        break;
      }
      Run += 8;
    }
    Run = std::min(Run, Cap);
    Ent = FCodes[Pixel][Run + 1];
    X += Run;
  }

private:
  static std::uint64_t Load(const std::uint8_t* P) {
    std::uint64_t V;
    std::memcpy(&V, P, sizeof V);
    return V;
  }

  std::array<std::uint16_t, 256> FLongest; // per value, the longest run with a code
  // [v][k]: the code of k pixels v, for k from 2 up to the longest; only what is used is touched.
  std::uint16_t FCodes[256][MaxRun];
};

// A row whose strings average this many pixels is taken as flat: the next row follows runs.
constexpr unsigned FlatString = 4;

// The rows from the top, in order or in the four passes of interlacing.
class TRowOrder {
public:
  TRowOrder(std::int32_t H, bool Interlaced) : FH(H), FStep(Interlaced ? 8 : 1) {}

  std::int32_t Next() {
    const std::int32_t Y = FY;
    FY += FStep;
    // Pass 2 starts at row 4, pass 3 at 2, pass 4 at 1, each with half the step before.
    while (FY >= FH && FStep > 1 && FPass < 3) {
      ++FPass;
      FY = 8 >> FPass;
      FStep = FPass == 1 ? 8 : FStep / 2;
    }
    return Y;
  }

private:
  std::int32_t FH;
  std::int32_t FStep;
  std::int32_t FY = 0;
  int FPass = 0;
};

template <int B, class TDictionary, bool FollowRuns = false>
void EncodeRows(TCodeWriter& Writer, std::int32_t W, std::int32_t H, bool Interlaced, const std::uint8_t* Raster,
                const TProgressProc& Progress) {
  const int InitialWidth = B == 1 ? 3 : B + 1;
  const unsigned ClearCode = 1u << (InitialWidth - 1);
  const unsigned EndCode = ClearCode + 1;
  const std::int64_t Stride = PackedStride(W, B);
  auto Table = std::make_unique<TDictionary>(EndCode + 1, std::int64_t{W} * H);
  TDictionary& Dictionary = *Table;
  std::unique_ptr<TRunCodes> Runs; // made at the first flat row

  // Between rows: the code width, the last code assigned and the string going on.
  int RowWidth = InitialWidth;
  unsigned RowLimit = 1u << InitialWidth;
  unsigned RowLast = EndCode;
  unsigned RowEnt = 0;
  bool Pending = false;

  // One row, with runs followed or not; returns whether the row was flat. Strings run on across
  // the end of a row: nothing is reset at a new row.
  const auto EncodeRow = [&]<bool Follow>(const std::uint8_t* Row) {
    // The hot state in locals for the row, given back at its end.
    TCodeWriter::TState Bits = Writer.Take();
    int Width = RowWidth;
    unsigned Limit = RowLimit;
    unsigned Last = RowLast;
    unsigned Ent = RowEnt;
    unsigned Emitted = 0;
    std::int32_t X = 0;
    if (!Pending && W > 0) {
      Ent = FetchPixel<B>(Row, 0);
      Pending = true;
      if constexpr (Follow) {
        Runs->Follow(Row, W, X, Ent);
      }
      ++X;
    }
    for (; X < W; ++X) {
      const unsigned Pixel = FetchPixel<B>(Row, X);
      const unsigned Code = Dictionary.Find(Ent, Pixel);
      if (Code != 0) {
        Ent = Code;
        continue;
      }
      Writer.Put(Bits, Ent, Width);
      ++Emitted;
      Dictionary.Add(Ent, Pixel, ++Last);
      if constexpr (Follow) {
        Runs->Add(Ent, Pixel, Last);
      }
      Ent = Pixel;
      if (Last >= Limit) {
        Limit <<= 1;
        ++Width;
      } else if (Last >= LastCode) {
        Writer.Put(Bits, Ent, Width);
        Writer.Put(Bits, ClearCode, Width);
        Dictionary.Reset(EndCode + 1, Last);
        if (Runs) {
          Runs->Reset();
        }
        Last = EndCode;
        Width = InitialWidth;
        Limit = 1u << InitialWidth;
        Pending = false;
        if (X + 1 == W) {
          continue;
        }
        Ent = FetchPixel<B>(Row, ++X);
        Pending = true;
      }
      if constexpr (Follow) {
        Runs->Follow(Row, W, X, Ent); // a string has just started at X
      }
    }
    Writer.Give(Bits);
    RowWidth = Width;
    RowLimit = Limit;
    RowLast = Last;
    RowEnt = Ent;
    return Emitted * FlatString <= static_cast<unsigned>(W);
  };

  Writer.PutCode(ClearCode);
  bool Flat = false;
  TRowOrder Order(H, Interlaced);
  for (std::int32_t Y = 0; Y < H; ++Y) {
    const std::uint8_t* Row = Raster + (H - 1 - Order.Next()) * Stride;
    if constexpr (FollowRuns) {
      if (Flat) {
        if (!Runs) {
          Runs = std::make_unique<TRunCodes>();
        }
        Flat = EncodeRow.template operator()<true>(Row);
      } else {
        Flat = EncodeRow.template operator()<false>(Row);
      }
    } else {
      EncodeRow.template operator()<false>(Row);
    }
    if (Progress) {
      Progress(Platform::psRunning, static_cast<std::uint8_t>(static_cast<double>(Y + 1) / H * 100), {});
    }
  }
  Writer.SetWidth(RowWidth);
  if (Pending) {
    Writer.PutCode(RowEnt);
    // A decoder enters a string for this code too; when that entry reaches the width limit it
    // reads the end code one bit wider, and the end code must be there to be read.
    if (RowLast + 1 >= RowLimit) {
      Writer.SetWidth(RowWidth + 1);
    }
  }
  Writer.PutCode(EndCode);
  Writer.Flush();
}

// Whether an 8-bit picture has runs worth following: in every 16th row, three neighbours in four
// are alike. A photograph, even a smooth one, is left to the plain loop, which has nothing to
// look out for.
bool LooksFlat(std::int32_t W, std::int32_t H, const std::uint8_t* Raster) {
  if (W < 64) {
    return false; // rows too short for runs to pay
  }
  const std::int64_t Stride = PackedStride(W, 8);
  std::int64_t Alike = 0;
  std::int64_t Pairs = 0;
  for (std::int32_t Y = 0; Y < H; Y += 16) {
    const std::uint8_t* Row = Raster + Y * Stride;
    for (std::int32_t X = 1; X < W; ++X) {
      Alike += Row[X] == Row[X - 1];
    }
    Pairs += W - 1;
  }
  return Alike * 4 >= Pairs * 3;
}

// Flat pictures follow runs with the one table, others take the other.
template <class TFlat, class TOther>
void EncodeBytes(TCodeWriter& Writer, std::int32_t W, std::int32_t H, bool Interlaced, const std::uint8_t* Raster,
                 const TProgressProc& Progress) {
  if (LooksFlat(W, H, Raster)) {
    EncodeRows<8, TFlat, true>(Writer, W, H, Interlaced, Raster, Progress);
  } else {
    EncodeRows<8, TOther>(Writer, W, H, Interlaced, Raster, Progress);
  }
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
          EncodeBytes<TLastChildCache<TDirectDictionary<256>>, TDirectDictionary<256>>(*Writer, W, H, Header.Interlaced, Raster.data(),
                                                                                      Progress);
        } else {
          using TSmall = TLastChildCache<THashedDictionary>;
          EncodeBytes<TSmall, TSmall>(*Writer, W, H, Header.Interlaced, Raster.data(), Progress);
        }
        break;
      case 4: EncodeRows<4, TDirectDictionary<16>>(*Writer, W, H, Header.Interlaced, Raster.data(), Progress); break;
      default: EncodeRows<1, TDirectDictionary<2>>(*Writer, W, H, Header.Interlaced, Raster.data(), Progress); break;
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
