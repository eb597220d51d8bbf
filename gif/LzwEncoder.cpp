#include "gif/LzwEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>

#include "gif/LzwDecoder.h"
#include "platform/Exceptions.h"

// The output is fixed by which (prefix code, pixel) pairs hold a code, not by how they are found,
// so the table is kept in whatever form finds them fastest for the depth and the picture's size.
//
// The row loop keeps the string and the code counters in locals and calls only inlined functions
// on them: state reached through a pointer would be stored and reloaded around every table write.

namespace GifCodec {

namespace {

using Platform::TStream;

static_assert(std::endian::native == std::endian::little, "codes are stored as little-endian words");

constexpr unsigned TableCodes = 4096;
// The table starts again as soon as this code is assigned, so no code reaches 12 bits' last value
// and a decoder's table never fills.
constexpr unsigned LastCode = 4094;
constexpr int SubBlockBytes = 255;

// ---- writing codes ----

// Codes go least significant bit first into a plain bit string that is cut into 255-byte
// sub-blocks only when it is handed to the stream; a whole run of sub-blocks is one write. A code
// is stored with the bits before it as one 64-bit word and the output moves on by the bytes it
// completed, so writing a code takes no branch on how full the buffer is.
class TCodeWriter {
public:
  TCodeWriter(TStream& Stream, unsigned Width) : FStream(Stream), FWidth(Width) { FOut = FBits.data(); }

  unsigned Width() const { return FWidth; }
  void SetWidth(unsigned Width) { FWidth = Width; }

  [[gnu::always_inline]] void PutCode(unsigned Code) {
    FAccumulator |= std::uint64_t{Code} << FCount;
    FCount += FWidth;
    std::memcpy(FOut, &FAccumulator, sizeof FAccumulator);
    FOut += FCount >> 3;
    FAccumulator >>= FCount & ~7u;
    FCount &= 7;
    if (FOut >= FBits.data() + ChunkBytes) [[unlikely]] {
      WriteBlocks(false);
    }
  }

  // The bits still held, the last, shorter sub-block and the terminator.
  void Finish() {
    if (FCount > 0) {
      *FOut++ = static_cast<std::uint8_t>(FAccumulator);
      FAccumulator = 0;
      FCount = 0;
    }
    WriteBlocks(true);
  }

private:
  // A multiple of the sub-block size. A code completes at most two bytes beyond it, and the word
  // stored with the last one reaches eight bytes on.
  static constexpr int ChunkBytes = SubBlockBytes * 64;
  static constexpr int MaxBits = ChunkBytes + 2 + 8;
  static constexpr int MaxFramed = ChunkBytes + ChunkBytes / SubBlockBytes + SubBlockBytes + 3;

  // Whole sub-blocks of a chunk; at the end, everything and the terminator.
  void WriteBlocks(bool Terminate) {
    const auto Used = static_cast<int>(FOut - FBits.data());
    const int Whole = Terminate ? Used : ChunkBytes;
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
    const auto Left = static_cast<std::size_t>(std::max(Used - Whole, 0));
    std::memmove(FBits.data(), FBits.data() + Whole, Left);
    FOut = FBits.data() + Left;
    FStream.WriteBuffer(FFramed.data(), Framed);
  }

  TStream& FStream;
  unsigned FWidth;
  std::uint64_t FAccumulator = 0; // below 8 bits between codes
  unsigned FCount = 0;            // bits held in FAccumulator
  std::uint8_t* FOut = nullptr;   // the next byte to complete
  // Written before they are read, so left uninitialised: a small picture should not pay for
  // clearing 32 kB.
  std::array<std::uint8_t, MaxBits> FBits;
  std::array<std::uint8_t, MaxFramed> FFramed;
};

// ---- the string table ----

// Each table answers Find(prefix, pixel): the pair's code, or 0 when it has none (codes 0 to 5
// are never assigned), with the slot where Add then enters the pair's new code.

// The direct table indexes the child code by (prefix code, pixel): one load per pixel.
template <int Pixels>
class TDirectTable {
public:
  // Codes that can be a prefix: at most one per pixel beyond the first free code, so a small
  // picture zeroes a small table.
  TDirectTable(unsigned FirstCode, std::int64_t PixelCount)
      : FChild(new std::uint16_t[static_cast<std::size_t>(std::min<std::int64_t>(TableCodes, FirstCode + PixelCount)) *
                                 Pixels]()) {}

  [[gnu::always_inline]] unsigned Find(unsigned Prefix, unsigned Pixel, std::uint32_t& Slot) {
    Slot = Prefix * Pixels + Pixel;
    return FChild[Slot];
  }
  [[gnu::always_inline]] void Add(std::uint32_t Slot, unsigned Code) {
    FChild[Slot] = static_cast<std::uint16_t>(Code);
    FSlotOf[Code] = Slot;
  }
  void Reset(unsigned FirstCode, unsigned Last) {
    for (unsigned Code = FirstCode; Code <= Last; ++Code) {
      FChild[FSlotOf[Code]] = 0;
    }
  }

private:
  std::unique_ptr<std::uint16_t[]> FChild;
  std::array<std::uint32_t, TableCodes> FSlotOf; // set when the code is assigned, read only after that
};

// For small 8-bit pictures, where zeroing a 2 MB direct table would cost more than the encoding:
// an open-addressed table at most a quarter full, of 16384 slots or fewer when the picture can
// make only a few codes (no more than it has pixels). Each slot holds the pair and its code in
// one word, (pair + 1) << 12 | code, 0 when empty; the pair is at most 4094 << 8 | 255, so
// pair + 1 fits its 20 bits.
class THashedTable {
public:
  THashedTable(unsigned /*FirstCode*/, std::int64_t PixelCount)
      : FSlotBits(std::clamp(static_cast<int>(std::bit_width(static_cast<std::uint64_t>(std::max<std::int64_t>(PixelCount, 1) - 1))) + 2, 8, 14)),
        FMask((1u << FSlotBits) - 1), FSlots(new std::uint32_t[FMask + 1]()) {}

  unsigned Find(unsigned Prefix, unsigned Pixel, std::uint32_t& Slot) {
    const std::uint32_t Key = (Prefix << 8 | Pixel) + 1;
    Slot = (Key * 0x9E3779B1u) >> (32 - FSlotBits);
    for (;;) {
      const std::uint32_t Entry = FSlots[Slot];
      if (Entry >> 12 == Key) {
        return Entry & 0xFFF;
      }
      if (Entry == 0) {
        FKey = Key;
        return 0;
      }
      Slot = (Slot + 1) & FMask;
    }
  }
  void Add(std::uint32_t Slot, unsigned Code) { FSlots[Slot] = FKey << 12 | Code; }
  void Reset(unsigned /*FirstCode*/, unsigned /*Last*/) {
    std::memset(FSlots.get(), 0, (FMask + 1) * sizeof(std::uint32_t));
  }

private:
  int FSlotBits;
  std::uint32_t FMask;
  std::unique_ptr<std::uint32_t[]> FSlots;
  std::uint32_t FKey = 0; // of the last Find, which failed
};

// Runs and repeated patterns ask a code for the same child again and again. Remembering each
// code's last child in 16 kB keeps those lookups in the first-level cache, which the 8-bit tables
// are too big for; the small direct tables are faster without it.
template <class TTable>
class TChildHints {
public:
  TChildHints(unsigned FirstCode, std::int64_t PixelCount) : FTable(FirstCode, PixelCount), FLiterals(FirstCode - 2) {
    std::fill_n(FHint.begin(), FLiterals, 0u);
  }

  [[gnu::always_inline]] unsigned Find(unsigned Prefix, unsigned Pixel, std::uint32_t& Slot) {
    // (pixel + 1) << 16 | child, so that an empty hint matches no pixel.
    const std::uint32_t Hint = FHint[Prefix];
    if (Hint >> 16 == Pixel + 1) {
      return Hint & 0xFFFF;
    }
    const unsigned Code = FTable.Find(Prefix, Pixel, Slot);
    if (Code != 0) {
      FHint[Prefix] = (Pixel + 1) << 16 | Code;
    }
    return Code;
  }
  [[gnu::always_inline]] void Add(std::uint32_t Slot, unsigned Prefix, unsigned Pixel, unsigned Code) {
    FTable.Add(Slot, Code);
    FHint[Prefix] = (Pixel + 1) << 16 | Code;
    FHint[Code] = 0; // a new code has no child yet, whatever it had before the last reset
  }
  void Reset(unsigned FirstCode, unsigned Last) {
    FTable.Reset(FirstCode, Last);
    std::fill_n(FHint.begin(), FLiterals, 0u);
  }

private:
  TTable FTable;
  unsigned FLiterals;
  // Only the literals' entries are cleared: every other code's entry is cleared when it is
  // assigned, before it can be a prefix.
  std::array<std::uint32_t, TableCodes> FHint;
};

// The tables without hints take the prefix for Add, as the hinted one does.
template <class TTable>
class TPlain : public TTable {
public:
  using TTable::TTable;
  [[gnu::always_inline]] void Add(std::uint32_t Slot, unsigned /*Prefix*/, unsigned /*Pixel*/, unsigned Code) {
    TTable::Add(Slot, Code);
  }
};

// From this size on, zeroing the 8-bit direct table costs less than it saves.
constexpr std::int64_t DirectTablePixels = 65536;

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

// ---- the encoding loop ----

template <int B>
[[gnu::always_inline]] inline unsigned FetchPixel(const std::uint8_t* Row, std::int32_t X) {
  if constexpr (B == 8) {
    return Row[X];
  } else if constexpr (B == 4) {
    return (Row[X >> 1] >> (X & 1 ? 0 : 4)) & 0x0F;
  } else {
    return (Row[X >> 3] >> (7 - (X & 7))) & 1;
  }
}

// One picture's encoding. The state lives in the object between rows and in locals of the row
// loop while it runs, so that the loop's values stay in registers.
template <int B, class TTable>
class TRowEncoder {
public:
  TRowEncoder(TCodeWriter& Writer, std::int32_t W, std::int32_t H)
      : FWriter(Writer), FTable(std::make_unique<TTable>(EndCode + 1, std::int64_t{W} * H)), FWidth(W) {}

  void Start() { FWriter.PutCode(ClearCode); }

  // Strings run on across the end of a row; nothing is reset at a new row.
  void EncodeRow(const std::uint8_t* Row) {
    if constexpr (B == 8) {
      // Runs are followed in rows that come after a row of long strings. Narrow pictures are
      // left to the lookups.
      if (FFlat && FWidth >= MinFlatWidth) {
        if (!FRuns) {
          FRuns = std::make_unique<TRunCodes>();
        }
        FFlat = Encode<true>(Row);
        return;
      }
    }
    FFlat = Encode<false>(Row);
  }

  void Finish() {
    if (FPending) {
      FWriter.PutCode(FEnt);
      // A decoder enters a string for this code too; when that entry reaches the width limit it
      // reads the end code one bit wider, and the end code must be there to be read.
      if (FLast + 1 >= FLimit) {
        FWriter.SetWidth(FWriter.Width() + 1);
      }
    }
    FWriter.PutCode(EndCode);
    FWriter.Finish();
  }

private:
  static constexpr unsigned InitialWidth = B == 1 ? 3 : B + 1;
  static constexpr unsigned ClearCode = 1u << (InitialWidth - 1);
  static constexpr unsigned EndCode = ClearCode + 1;
  // A row whose strings are this long on average is followed by one that is searched for runs.
  static constexpr unsigned FlatString = 4;
  static constexpr std::int32_t MinFlatWidth = 64;

  // Returns whether the row's strings were long.
  template <bool FollowRuns>
  bool Encode(const std::uint8_t* Row) {
    TTable& Table = *FTable;
    TRunCodes* const Runs = FRuns.get();
    const std::int32_t W = FWidth;
    unsigned Ent = FEnt;
    unsigned Last = FLast;
    unsigned Limit = FLimit;
    bool Pending = FPending;
    unsigned Emitted = 0;

    std::int32_t X = 0;
    if (!Pending && W > 0) {
      Ent = FetchPixel<B>(Row, 0);
      Pending = true;
      if constexpr (FollowRuns) {
        Runs->Follow(Row, W, X, Ent);
      }
      ++X;
    }
    for (; X < W; ++X) {
      const unsigned Pixel = FetchPixel<B>(Row, X);
      std::uint32_t Slot = 0; // set by a Find that fails, the only one Add follows
      const unsigned Code = Table.Find(Ent, Pixel, Slot);
      if (Code != 0) {
        Ent = Code;
        continue;
      }
      FWriter.PutCode(Ent);
      ++Emitted;
      Table.Add(Slot, Ent, Pixel, ++Last);
      if constexpr (FollowRuns) {
        Runs->Add(Ent, Pixel, Last);
      }
      Ent = Pixel;
      if (Last >= Limit) [[unlikely]] {
        Limit <<= 1;
        FWriter.SetWidth(FWriter.Width() + 1);
      } else if (Last >= LastCode) [[unlikely]] {
        FWriter.PutCode(Ent);
        FWriter.PutCode(ClearCode);
        Table.Reset(EndCode + 1, Last);
        if (Runs) {
          Runs->Reset();
        }
        Last = EndCode;
        FWriter.SetWidth(InitialWidth);
        Limit = 1u << InitialWidth;
        Pending = false;
        if (X + 1 == W) {
          continue;
        }
        Ent = FetchPixel<B>(Row, ++X);
        Pending = true;
      }
      if constexpr (FollowRuns) {
        Runs->Follow(Row, W, X, Ent);
      }
    }

    FEnt = Ent;
    FLast = Last;
    FLimit = Limit;
    FPending = Pending;
    return Emitted * FlatString <= static_cast<unsigned>(W);
  }

  TCodeWriter& FWriter;
  std::unique_ptr<TTable> FTable;
  std::unique_ptr<TRunCodes> FRuns; // made at the first flat row
  const std::int32_t FWidth;
  unsigned FEnt = 0;            // the code of the string so far
  unsigned FLast = EndCode;     // the last code assigned
  unsigned FLimit = 1u << InitialWidth; // the code whose assignment widens the codes
  bool FPending = false;        // a string has begun
  bool FFlat = false;
};

template <int B, class TTable>
void EncodeRows(TCodeWriter& Writer, std::int32_t W, std::int32_t H, const std::uint8_t* Raster,
                const TProgressProc& Progress) {
  const std::int64_t Stride = PackedStride(W, B);
  TRowEncoder<B, TTable> Encoder(Writer, W, H);
  Encoder.Start();
  for (std::int32_t Y = 0; Y < H; ++Y) {
    Encoder.EncodeRow(Raster + (H - 1 - Y) * Stride);
    if (Progress) {
      Progress(Platform::psRunning, static_cast<std::uint8_t>(static_cast<double>(Y + 1) / H * 100), {});
    }
  }
  Encoder.Finish();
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
          EncodeRows<8, TChildHints<TDirectTable<256>>>(*Writer, W, H, Raster.data(), Progress);
        } else {
          EncodeRows<8, TChildHints<THashedTable>>(*Writer, W, H, Raster.data(), Progress);
        }
        break;
      case 4: EncodeRows<4, TPlain<TDirectTable<16>>>(*Writer, W, H, Raster.data(), Progress); break;
      default: EncodeRows<1, TPlain<TDirectTable<2>>>(*Writer, W, H, Raster.data(), Progress); break;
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
