#include "gif/internal/LzwEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>

#include "platform/internal/BmpLayout.h"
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

  // Bytes of the bit string already handed on, so that the bits written so far are known.
  std::int64_t Flushed() const { return FFlushed; }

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
    if (ChunkFull(State)) [[unlikely]] {
      WriteChunk(State);
    }
  }

  // For a loop that writes codes itself: where the bit string starts, and the chunk-full test
  // that Put makes after each code. Such a loop may test only every SlackCodes codes.
  std::uint8_t* Bits() { return FBits.data(); }
  static bool ChunkFull(const TState& State) { return State.used >= ChunkBytes; }
  static constexpr unsigned SlackCodes = 64;
  void WriteChunk(TState& State) {
    Give(State);
    WriteBlocks(false);
    State = Take();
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
  // A multiple of the sub-block size. A code completes at most two bytes beyond it, the codes
  // written between two tests of a loop of its own at most 12 bits each, and the word stored
  // with the last one reaches eight bytes on.
  static constexpr int ChunkBytes = SubBlockBytes * 64;
  static constexpr int MaxBits = ChunkBytes + 2 + SlackCodes * 12 / 8 + 8;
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
    FFlushed += Whole;
    FStream.WriteBuffer(FFramed.data(), Framed);
  }

  TStream& FStream;
  int FWidth;
  std::uint64_t FAccumulator = 0; // below 8 bits between codes
  int FCount = 0;                 // bits held in FAccumulator
  int FUsed = 0;                  // whole bytes of FBits in use
  std::int64_t FFlushed = 0;
  std::array<std::uint8_t, MaxBits> FBits;
  std::array<std::uint8_t, MaxFramed> FFramed;
};

// The string table. The output is fixed by which (prefix code, pixel) pairs hold a code, not by
// how they are found, so each depth uses the lookup that is fastest for it. The direct table
// indexes the child code by (prefix code, pixel): one load per pixel.
template <int PixelsPerRow>
class TDirectDictionary {
public:
  static constexpr int Pixels = PixelsPerRow;
  static constexpr bool NarrowRows = Pixels <= 16;
  static constexpr bool Flagged = !NarrowRows;
  // Only 8-bit pictures gain from bare literals: fewer pixel values leave the first width too
  // wide against the table's strings.
  static constexpr bool Literals = !NarrowRows;

  // Wide rows: a bit a slot tells whether it holds a code, so that a pair without one is found
  // out from 128 kB that stay in the cache rather than from a line of the 2 MB table not touched
  // since the last reset, and the table needs no zeroing: a reset clears the bits alone, at once
  // (quicker than clearing the words of the codes assigned, which it would have to note). The
  // slots by pixel, so that codes assigned close together lie close together. One block, so
  // that the loop reaches both arrays from one register.
  static constexpr std::size_t WideSlots = std::size_t{256} * TableCodes;
  struct TWide {
    std::uint64_t Present[WideSlots / 64];
    std::uint16_t Child[WideSlots];
  };
  // Narrow rows: the child table itself, 0 where a pair has no code.
  using TTables = std::conditional_t<NarrowRows, std::uint16_t, TWide>;

  // Narrow rows: codes that can be a prefix, at most one per pixel beyond the first free code,
  // so a small picture takes a small table. A row is cleared when its code is assigned, so only
  // the literals' rows start out cleared.
  TDirectDictionary(unsigned FirstCode, std::int64_t PixelCount) {
    if constexpr (NarrowRows) {
      const auto Rows = static_cast<std::size_t>(std::min<std::int64_t>(TableCodes, FirstCode + PixelCount));
      FNarrow.reset(new std::uint16_t[Rows * Pixels]);
      std::fill_n(FNarrow.get(), static_cast<std::size_t>(FirstCode) * Pixels, std::uint16_t{0});
    } else {
      FWide.reset(new TWide);
      std::memset(FWide->Present, 0, sizeof FWide->Present);
    }
  }

  TTables* Tables() {
    if constexpr (NarrowRows) {
      return FNarrow.get();
    } else {
      return FWide.get();
    }
  }

  // 0 when the pair has no code: codes 0 to 5 are never assigned.
  unsigned Find(unsigned Prefix, unsigned Pixel) {
    const unsigned Slot = SlotOfPair(Prefix, Pixel);
    if constexpr (Flagged) {
      return Has(Tables(), Slot) ? Child(Tables(), Slot) : 0;
    } else {
      return Child(Tables(), Slot);
    }
  }
  // A pair that Find has just failed on.
  void Add(unsigned Prefix, unsigned Pixel, unsigned Code) { Assign(Tables(), SlotOfPair(Prefix, Pixel), Code); }

  // The plain loop's own form of Find and Add.
  [[gnu::always_inline]] static unsigned SlotOfPair(unsigned Prefix, unsigned Pixel) {
    if constexpr (Flagged) {
      return Pixel << 12 | Prefix;
    } else {
      return Prefix * Pixels + Pixel;
    }
  }
  [[gnu::always_inline]] static bool Has(const TTables* T, unsigned Slot) {
    return (T->Present[Slot >> 6] >> (Slot & 63) & 1) != 0;
  }
  [[gnu::always_inline]] static unsigned Child(const TTables* T, unsigned Slot) {
    if constexpr (NarrowRows) {
      return T[Slot];
    } else {
      return T->Child[Slot];
    }
  }
  [[gnu::always_inline]] static void Assign(TTables* T, unsigned Slot, unsigned Code) {
    if constexpr (NarrowRows) {
      T[Slot] = static_cast<std::uint16_t>(Code);
      // The code's own row, which the table has room for: a picture assigns fewer codes than
      // it has pixels.
      std::fill_n(T + static_cast<std::size_t>(Code) * Pixels, Pixels, std::uint16_t{0});
    } else {
      T->Child[Slot] = static_cast<std::uint16_t>(Code);
      T->Present[Slot >> 6] |= std::uint64_t{1} << (Slot & 63);
    }
  }

  void Reset(unsigned FirstCode, unsigned /*Last*/) {
    if constexpr (NarrowRows) {
      std::fill_n(FNarrow.get(), static_cast<std::size_t>(FirstCode) * Pixels, std::uint16_t{0});
    } else {
      std::memset(FWide->Present, 0, sizeof FWide->Present);
    }
  }

private:
  std::unique_ptr<std::uint16_t[]> FNarrow;
  std::unique_ptr<TWide> FWide;
};

// For small 8-bit pictures, where setting up the direct table would cost more than the encoding:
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
// code's last child in 16 kB keeps those lookups in the first-level cache, ahead of the probing
// of the small pictures' table; the direct tables are faster without it.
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

// From this size on, setting up the 8-bit direct table (its 128 kB of flags) costs less than it
// saves.
constexpr std::int64_t DirectTablePixels = 65536;

// Rows of 1 and 4 bits are widened to a byte a pixel before they are encoded, a byte of the
// raster at a time, so that every depth shares the loops and the runs below.
void WidenRow(const std::uint8_t* Row, std::int32_t W, int B, std::uint8_t* Out) {
  static const auto Nibbles = [] {
    std::array<std::uint16_t, 256> Table{};
    for (unsigned V = 0; V < 256; ++V) {
      Table[V] = static_cast<std::uint16_t>((V >> 4) | (V & 0x0F) << 8); // little-endian: high nibble first
    }
    return Table;
  }();
  static const auto Bits = [] {
    std::array<std::uint64_t, 256> Table{};
    for (unsigned V = 0; V < 256; ++V) {
      for (int K = 0; K < 8; ++K) {
        Table[V] |= std::uint64_t{(V >> (7 - K)) & 1} << (8 * K);
      }
    }
    return Table;
  }();
  // Out has room for a whole last byte's pixels; those past W are never read.
  if (B == 4) {
    for (std::int32_t I = 0; I < (W + 1) / 2; ++I) {
      std::memcpy(Out + 2 * I, &Nibbles[Row[I]], 2);
    }
  } else {
    for (std::int32_t I = 0; I < (W + 7) / 8; ++I) {
      std::memcpy(Out + 8 * I, &Bits[Row[I]], 8);
    }
  }
}

// Flat areas. A string that starts in a run of one pixel value v walks the codes of v, vv, vvv,
// ... in turn, and those are assigned in that order, each as the child of the one before. Kept
// per value, they let the loop take a string's whole way through a run in one step: the codes
// it would find pixel by pixel are known. Runs are followed up to MaxRun pixels.
class TRunCodes {
public:
  static constexpr unsigned MaxRun = 256;

  TRunCodes() {
    // The literal is the run of one, so that Add reads the longest run's code without a branch.
    for (unsigned Pixel = 0; Pixel < 256; ++Pixel) {
      FCodes[Pixel][1] = static_cast<std::uint16_t>(Pixel);
    }
    Reset();
  }

  void Reset() { FLongest.fill(1); }

  // The string of Code is that of Prefix and one Pixel. When Prefix is a run of Pixel, it is the
  // longest one with a code: a shorter one already has that child.
  [[gnu::always_inline]] void Add(unsigned Prefix, unsigned Pixel, unsigned Code) {
    const unsigned Longest = FLongest[Pixel];
    const unsigned Run = FCodes[Pixel][Longest];
    if (Run == Prefix && Longest + 1 < MaxRun) {
      FCodes[Pixel][Longest + 1] = static_cast<std::uint16_t>(Code);
      FLongest[Pixel] = static_cast<std::uint16_t>(Longest + 1);
    }
  }

  // A string that has just started with the pixel at Row[X]: takes it as far along the run of
  // that value as codes reach, moving X to the last pixel taken and Ent to the code. Runs shorter
  // than nine pixels are left to the lookups.
  [[gnu::always_inline]] void Follow(const std::uint8_t* Row, std::int32_t W, std::int32_t& X, unsigned& Ent) const {
    X = static_cast<std::int32_t>(Follow(Row + X, Row + W, Ent) - Row);
  }
  // The same for a string that started at Here, in a row that ends at End; returns the last
  // pixel taken.
  [[gnu::always_inline]] const std::uint8_t* Follow(const std::uint8_t* Here, const std::uint8_t* End,
                                                    unsigned& Ent) const {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    const unsigned Pixel = *Here;
    const std::uint64_t Pattern = Pixel * Ones;
    const std::ptrdiff_t After = End - 1 - Here; // pixels of the row after Here
    if (After < 8 || Load(Here + 1) != Pattern || FLongest[Pixel] < 2) {
      return Here;
    }
    const std::ptrdiff_t Cap = std::min<std::ptrdiff_t>(FLongest[Pixel] - 1, After);
    std::ptrdiff_t Run = 8;
    while (Run < Cap) {
      if (Run + 8 > After) {
        while (Run < Cap && Here[1 + Run] == Pixel) {
          ++Run;
        }
        break;
      }
      const std::uint64_t Diff = Load(Here + 1 + Run) ^ Pattern;
      if (Diff != 0) {
        Run += std::countr_zero(Diff) / 8;
        break;
      }
      Run += 8;
    }
    Run = std::min(Run, Cap);
    Ent = FCodes[Pixel][Run + 1];
    return Here + Run;
  }

private:
  static std::uint64_t Load(const std::uint8_t* P) {
    std::uint64_t V;
    std::memcpy(&V, P, sizeof V);
    return V;
  }

  std::array<std::uint16_t, 256> FLongest; // per value, the longest run with a code
  // [v][k]: the code of k pixels v, for k from 1 up to the longest; only what is used is touched.
  std::uint16_t FCodes[256][MaxRun];
};

// What goes on from one row to the next: the code width, the last code assigned and the string
// under way.
struct TStringState {
  int Width;
  unsigned Limit;    // the code that makes the width grow
  unsigned Last;
  unsigned Ent;
  bool Pending;      // whether Ent holds a string
  bool Cleared = false; // the plain loop started the table again
  // Pictures that do not compress (noise) are written as bare literals, each clear code
  // followed by as many as keep the first width: smaller and quicker than codes of up to 12
  // bits that stand for little more than a pixel each. A table's worth of strings that took
  // more bits than literals would starts such a stretch; after it the table is tried again.
  std::int64_t Pixels = 0;      // taken before the current row
  std::int64_t CycleStart = 0;  // pixels taken when the table last started
  std::int64_t CycleBits = 0;   // bits written then
  std::int64_t Literals = 0;    // pixels still to write as literals
  std::int64_t Stretch = 0;     // the length of the last stretch of literals, 0 after a table that paid
  unsigned Repeats = 0;         // pixels in the current group that repeat the one before
  unsigned Previous = 0;        // the last pixel written as a literal
};

// A stretch of literals is tried at this length first, and twice as long each time the table
// tried after it did not pay, up to the longest.
constexpr std::int64_t FirstStretch = 4096;
constexpr std::int64_t LongestStretch = 65536;

// A stretch of literals from From on, within the row that ends at End (Start is where the row
// began); S and State go on with it. Returns where it stopped and the codes it wrote.
struct TLiteralsDone {
  const std::uint8_t* P;
  unsigned Written;
};
[[gnu::noinline]] TLiteralsDone WriteLiterals(TCodeWriter& Writer, TStringState& S, TCodeWriter::TState& State,
                                              const std::uint8_t* From, const std::uint8_t* Start,
                                              const std::uint8_t* End, int InitialWidth) {
  const unsigned ClearCode = 1u << (InitialWidth - 1);
  const unsigned EndCode = ClearCode + 1;
  // Literals keep the first width: a clear code comes before the code that would widen it.
  const unsigned Group = ClearCode - 2;
  // Locals of its own: the stores into the bit string may alias anything reached by reference.
  unsigned Repeats = S.Repeats;
  unsigned Previous = S.Previous;
  std::int64_t Left = S.Literals;
  std::uint64_t Word = State.accumulator;
  int Held = State.count;
  int Filled = State.used;
  unsigned Code = S.Last;
  unsigned Written = 0;
  const std::uint8_t* Q = From;
  std::uint8_t* const Out = Writer.Bits();
  const std::uint8_t* const Stop = End;
  const int FirstWidth = InitialWidth;
  const unsigned Base = EndCode;
  const unsigned Run = Group;
  const unsigned Clear = ClearCode;
  // One code of the first width into the bit string.
  const auto Put = [&](unsigned Value) {
    Word |= std::uint64_t{Value} << Held;
    Held += FirstWidth;
    std::memcpy(Out + Filled, &Word, sizeof Word);
    Filled += Held >> 3;
    Word >>= Held & ~7;
    Held &= 7;
  };
  while (Left > 0 && Q != Stop) {
    // A batch within the group, the row and the stretch, short enough for one chunk test.
    const auto Batch = static_cast<unsigned>(std::min<std::int64_t>(
        {Left, Stop - Q, Base + Run - Code, TCodeWriter::SlackCodes - 1}));
    for (const std::uint8_t* const BatchEnd = Q + Batch; Q != BatchEnd;) {
      const unsigned Pixel = *Q++;
      Put(Pixel);
      Repeats += Pixel == Previous;
      Previous = Pixel;
    }
    Written += Batch;
    Left -= Batch;
    Code += Batch;
    if (Code == Base + Run) {
      Put(Clear);
      Code = Base;
      // A flat stretch ends the literals early: the table pays there.
      if (Repeats * 8 > Run) {
        Left = 0;
      }
      Repeats = 0;
    }
    if (TCodeWriter::ChunkFull({Word, Held, Filled})) [[unlikely]] {
      State = {Word, Held, Filled};
      Writer.WriteChunk(State);
      Word = State.accumulator;
      Held = State.count;
      Filled = State.used;
    }
  }
  S.Repeats = Repeats;
  S.Previous = Previous;
  S.Literals = Left;
  if (Left == 0) {
    // The table again, from a clear code unless one has just been written.
    if (Code != Base) {
      Put(Clear);
      Code = Base;
    }
    S.CycleStart = S.Pixels + (Q - Start);
    S.CycleBits = (Writer.Flushed() + Filled) * 8 + Held;
  }
  State = {Word, Held, Filled};
  S.Last = Code;
  return {Q, Written};
}

// One row with the direct table: the loop that photographs, noise and, with Follow, flat rows
// spend their time in. Every value it carries is a local, so none goes through memory between
// pixels (not inlined, so that the caller's state does not crowd the registers, and few enough
// for the registers: one pointer reaches the table's arrays, the bit string is a pointer into it,
// the codes written are counted from the last code at the rare events), and those events (a
// wider code, the table full, the chunk full) share one test of the code just assigned. With
// Follow, each string that starts in a run of one value is taken along the run's codes at once,
// and a full table starts again without a look at literals (flat rows do not need them).
template <class TDictionary, bool LongStrings = false, bool Follow = false>
[[gnu::noinline]] unsigned PlainRow(TCodeWriter& Writer, TDictionary& Dictionary, const std::uint8_t* P,
                                    const std::uint8_t* End, TStringState& S, int InitialWidth,
                                    TRunCodes* const Runs = nullptr) {
  const unsigned ClearCode = 1u << (InitialWidth - 1);
  const unsigned EndCode = ClearCode + 1;
  const unsigned Group = ClearCode - 2;
  auto* const Tables = Dictionary.Tables();
  std::uint8_t* const Bits = Writer.Bits();
  TCodeWriter::TState State = Writer.Take();
  // The codes until the first test may come on top of what the last row left.
  if (TCodeWriter::ChunkFull(State)) {
    Writer.WriteChunk(State);
  }
  int Width = S.Width;
  unsigned Limit = S.Limit;
  unsigned Last = S.Last;
  unsigned Ent = S.Ent;
  unsigned Emitted = 0;
  bool Pending = S.Pending;
  const std::uint8_t* const Start = P;
  if (TDictionary::Literals && S.Literals > 0) {
    S.Last = Last;
    const TLiteralsDone Done = WriteLiterals(Writer, S, State, P, Start, End, InitialWidth);
    P = Done.P;
    Emitted += Done.Written;
    Last = S.Last;
  }
  std::uint64_t Accumulator = State.accumulator;
  auto Count = static_cast<unsigned>(State.count); // unsigned: the bytes it completes need no sign
  std::uint8_t* Out = Bits + State.used;
  if (!Pending && P != End) {
    Ent = *P++;
    Pending = true;
    if constexpr (Follow) {
      P = Runs->Follow(P - 1, End, Ent) + 1;
    }
  }
  // The next code that needs more than storing: a wider code, the reset, or a look at how full
  // the chunk is.
  unsigned Event = std::min({Limit, LastCode, Last + TCodeWriter::SlackCodes});
  unsigned Counted = Last; // the codes written are Last - Counted more than Emitted
  while (P != End) {
    unsigned Pixel;
    unsigned Slot;
    if constexpr (TDictionary::Flagged) {
      Pixel = *P++;
      Slot = TDictionary::SlotOfPair(Ent, Pixel);
      // Laid out with a pair that has no code going straight on: faster so on photographs and
      // noise alike, though a photograph finds more pairs than it misses.
      if (__builtin_expect(TDictionary::Has(Tables, Slot), 0)) {
        Ent = TDictionary::Child(Tables, Slot);
        continue;
      }
    } else if constexpr (LongStrings) {
      // The pairs that have a code followed in a loop of their own: quicker where strings are
      // long, as in icons, slower in a photograph's rows.
      Pixel = *P++;
      Slot = TDictionary::SlotOfPair(Ent, Pixel);
      for (unsigned Code = TDictionary::Child(Tables, Slot); Code != 0; Code = TDictionary::Child(Tables, Slot)) {
        Ent = Code;
        if (P == End) [[unlikely]] {
          goto RowEnd; // inside a string
        }
        Pixel = *P++;
        Slot = TDictionary::SlotOfPair(Ent, Pixel);
      }
    } else {
      Pixel = *P++;
      Slot = TDictionary::SlotOfPair(Ent, Pixel);
      const unsigned Code = TDictionary::Child(Tables, Slot);
      if (__builtin_expect(Code != 0, 0)) {
        Ent = Code;
        continue;
      }
    }
    Accumulator |= std::uint64_t{Ent} << Count;
    Count += static_cast<unsigned>(Width);
    std::memcpy(Out, &Accumulator, sizeof Accumulator);
    Out += Count >> 3;
    Accumulator >>= Count & ~7;
    Count &= 7;
    ++Last;
    TDictionary::Assign(Tables, Slot, Last);
    if constexpr (Follow) {
      Runs->Add(Ent, Pixel, Last);
    }
    Ent = Pixel;
    if (Last >= Event) [[unlikely]] {
      Emitted += Last - Counted;
      State = {Accumulator, static_cast<int>(Count), static_cast<int>(Out - Bits)};
      if (TCodeWriter::ChunkFull(State)) {
        Writer.WriteChunk(State);
      }
      if (Last >= Limit) {
        Limit <<= 1;
        ++Width;
      } else if (Last >= LastCode) {
        Writer.Put(State, Ent, Width);
        Writer.Put(State, ClearCode, Width);
        Dictionary.Reset(EndCode + 1, Last);
        S.Cleared = true;
        Last = EndCode;
        Width = InitialWidth;
        Limit = 1u << InitialWidth;
        if constexpr (Follow) {
          Runs->Reset();
          if constexpr (TDictionary::Literals) {
            S.CycleStart = S.Pixels + (P - Start);
            S.CycleBits = (Writer.Flushed() + State.used) * 8 + State.count;
          }
        } else if constexpr (TDictionary::Literals) {
          // Whether this table's strings took more bits than literals would have.
          const std::int64_t Taken = S.Pixels + (P - Start);
          const std::int64_t Written = (Writer.Flushed() + State.used) * 8 + State.count;
          const std::int64_t Cycle = Taken - S.CycleStart;
          S.CycleStart = Taken;
          if ((Written - S.CycleBits) * Group > Cycle * InitialWidth * (Group + 1)) {
            S.Stretch = S.Stretch == 0 ? FirstStretch : std::min(S.Stretch * 2, LongestStretch);
            S.Literals = S.Stretch;
            S.Repeats = 0;
            S.Previous = ~0u;
          } else {
            S.Stretch = 0;
          }
          S.CycleBits = Written;
          Pending = false;
          if (S.Literals > 0) {
            S.Last = Last;
            const TLiteralsDone Done = WriteLiterals(Writer, S, State, P, Start, End, InitialWidth);
            P = Done.P;
            Emitted += Done.Written;
            Last = S.Last;
          }
        }
        Pending = P != End;
        if (Pending) {
          Ent = *P++;
        }
      }
      Event = std::min({Limit, LastCode, Last + TCodeWriter::SlackCodes});
      Accumulator = State.accumulator;
      Count = static_cast<unsigned>(State.count);
      Out = Bits + State.used;
      Counted = Last;
    }
    if constexpr (Follow) {
      // A string has just started at the pixel before P.
      P = Runs->Follow(P - 1, End, Ent) + 1;
    }
  }
[[maybe_unused]] RowEnd:
  Emitted += Last - Counted;
  Writer.Give({Accumulator, static_cast<int>(Count), static_cast<int>(Out - Bits)});
  S.Width = Width;
  S.Limit = Limit;
  S.Last = Last;
  S.Ent = Ent;
  S.Pending = Pending;
  return Emitted;
}

// A row whose strings average this many pixels is taken as flat: the next row follows runs.
// Rows shorter than RunRow never do.
constexpr unsigned FlatString = 4;
constexpr std::int32_t RunRow = 64;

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

// Up to this size a picture whose rows are too short for runs is encoded in one stretch.
constexpr std::int64_t WholePicturePixels = 65536;

template <int B, class TDictionary, bool FollowRuns>
void EncodeRows(TCodeWriter& Writer, std::int32_t W, std::int32_t H, bool Interlaced, const std::uint8_t* Raster,
                const TProgressProc& Progress) {
  const int InitialWidth = B == 1 ? 3 : B + 1;
  const unsigned ClearCode = 1u << (InitialWidth - 1);
  const unsigned EndCode = ClearCode + 1;
  const std::int64_t Stride = Platform::RowStride(W, B);
  auto Table = std::make_unique<TDictionary>(EndCode + 1, std::int64_t{W} * H);
  TDictionary& Dictionary = *Table;
  std::unique_ptr<TRunCodes> Runs; // made at the first flat row
  std::unique_ptr<std::uint8_t[]> Wide; // a row of 1 or 4 bits, a byte a pixel
  if constexpr (B != 8) {
    Wide.reset(new std::uint8_t[static_cast<std::size_t>(W) + 8]);
  }

  TStringState S{InitialWidth, 1u << InitialWidth, EndCode, 0, false};

  // One row with runs followed or not; returns the codes it wrote. Strings run on across the end
  // of a row: nothing is reset at a new row.
  const auto EncodeRow = [&]<bool Follow>(const std::uint8_t* Row) {
    // The hot state in locals for the row, given back at its end.
    TCodeWriter::TState Bits = Writer.Take();
    int Width = S.Width;
    unsigned Limit = S.Limit;
    unsigned Last = S.Last;
    unsigned Ent = S.Ent;
    bool Pending = S.Pending;
    unsigned Emitted = 0;
    std::int32_t X = 0;
    if (!Pending && W > 0) {
      Ent = Row[0];
      Pending = true;
      if constexpr (Follow) {
        Runs->Follow(Row, W, X, Ent);
      }
      ++X;
    }
    for (; X < W; ++X) {
      const unsigned Pixel = Row[X];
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
        if constexpr (requires { requires TDictionary::Literals; }) {
          S.CycleStart = S.Pixels + X + 1;
          S.CycleBits = (Writer.Flushed() + Bits.used) * 8 + Bits.count;
        }
        Last = EndCode;
        Width = InitialWidth;
        Limit = 1u << InitialWidth;
        Pending = false;
        if (X + 1 == W) {
          continue;
        }
        Ent = Row[++X];
        Pending = true;
      }
      if constexpr (Follow) {
        Runs->Follow(Row, W, X, Ent); // a string has just started at X
      }
    }
    Writer.Give(Bits);
    S.Width = Width;
    S.Limit = Limit;
    S.Last = Last;
    S.Ent = Ent;
    S.Pending = Pending;
    return Emitted;
  };

  Writer.PutCode(ClearCode);
  bool Whole = false;
  // A small picture of 1 or 4 bits without runs to follow is one stretch of indices, top row
  // first: its per-row costs would be a good part of the whole, and its strings are long. (At 8
  // bits the copy costs what it saves.)
  if constexpr (!FollowRuns && B != 8) {
    if (!Progress && std::int64_t{W} * H <= WholePicturePixels) {
      const std::int32_t Pixels = W * H;
      std::unique_ptr<std::uint8_t[]> Indices(new std::uint8_t[static_cast<std::size_t>(Pixels) + 8]);
      TRowOrder Order(H, Interlaced);
      for (std::int32_t Y = 0; Y < H; ++Y) {
        const std::uint8_t* Row = Raster + (H - 1 - Order.Next()) * Stride;
        // A widened row's last byte may reach into the next row, which is written after it.
        WidenRow(Row, W, B, Indices.get() + static_cast<std::ptrdiff_t>(Y) * W);
      }
      PlainRow<TDictionary, true>(Writer, Dictionary, Indices.get(), Indices.get() + Pixels, S, InitialWidth);
      Whole = true;
    }
  }
  bool Flat = false;
  TRowOrder Order(H, Interlaced);
  for (std::int32_t Y = 0; !Whole && Y < H; ++Y) {
    const std::uint8_t* Row = Raster + (H - 1 - Order.Next()) * Stride;
    if constexpr (B != 8) {
      WidenRow(Row, W, B, Wide.get());
      Row = Wide.get();
    }
    unsigned Emitted = 0;
    if (FollowRuns && Flat) {
      if (!Runs) {
        Runs = std::make_unique<TRunCodes>();
      }
      if constexpr (requires { Dictionary.Tables(); }) {
        Emitted = PlainRow<TDictionary, false, true>(Writer, Dictionary, Row, Row + W, S, InitialWidth, Runs.get());
        S.Cleared = false;
      } else {
        Emitted = EncodeRow.template operator()<true>(Row);
      }
    } else if constexpr (requires { Dictionary.Tables(); }) {
      Emitted = PlainRow(Writer, Dictionary, Row, Row + W, S, InitialWidth);
      // The runs' codes are gone with the table.
      if (S.Cleared && Runs) {
        Runs->Reset();
      }
      S.Cleared = false;
    } else {
      Emitted = EncodeRow.template operator()<false>(Row);
    }
    Flat = Emitted * FlatString <= static_cast<unsigned>(W);
    if constexpr (requires { requires TDictionary::Literals; }) {
      // A row that ends in a stretch of literals goes on in the plain loop.
      Flat = Flat && S.Literals == 0;
      S.Pixels += W;
    }
    if (Progress) {
      Progress(Platform::psRunning, static_cast<std::uint8_t>(static_cast<double>(Y + 1) / H * 100), {});
    }
  }
  Writer.SetWidth(S.Width);
  if (S.Pending) {
    Writer.PutCode(S.Ent);
    // A decoder enters a string for this code too; when that entry reaches the width limit it
    // reads the end code one bit wider, and the end code must be there to be read.
    if (S.Last + 1 >= S.Limit) {
      Writer.SetWidth(S.Width + 1);
    }
  }
  Writer.PutCode(EndCode);
  Writer.Flush();
}

// Runs are followed only in rows long enough for them to pay.
template <int B, class TDictionary>
void EncodeAny(TCodeWriter& Writer, std::int32_t W, std::int32_t H, bool Interlaced, const std::uint8_t* Raster,
               const TProgressProc& Progress) {
  if (W >= RunRow) {
    EncodeRows<B, TDictionary, true>(Writer, W, H, Interlaced, Raster, Progress);
  } else {
    EncodeRows<B, TDictionary, false>(Writer, W, H, Interlaced, Raster, Progress);
  }
}

} // namespace

void EncodeLzwData(TStream& Stream, const TLzwRasterHeader& Header, std::span<const std::uint8_t> Raster,
                   const TProgressProc& Progress) {
  const std::int32_t W = Header.biWidth;
  const std::int32_t H = Header.biHeight;
  const int B = Header.biBitCount;
  if (W < 0 || H < 0 || (B != 1 && B != 4 && B != 8) ||
      static_cast<std::uint64_t>(Platform::RowStride(W, B) * H) > Raster.size()) {
    GifError(SGIFEncodeError);
  }

  try {
    const int InitialWidth = B == 1 ? 3 : B + 1;
    Stream.WriteByte(static_cast<std::uint8_t>(InitialWidth - 1));
    if (Progress) {
      Progress(Platform::psStarting, 0, {});
    }
    auto Writer = std::make_unique<TCodeWriter>(Stream, InitialWidth);
    const bool I = Header.Interlaced;
    switch (B) {
      case 8:
        if (std::int64_t{W} * H >= DirectTablePixels) {
          EncodeAny<8, TDirectDictionary<256>>(*Writer, W, H, I, Raster.data(), Progress);
        } else {
          EncodeAny<8, TLastChildCache<THashedDictionary>>(*Writer, W, H, I, Raster.data(), Progress);
        }
        break;
      case 4: EncodeAny<4, TDirectDictionary<16>>(*Writer, W, H, I, Raster.data(), Progress); break;
      default: EncodeAny<1, TDirectDictionary<2>>(*Writer, W, H, I, Raster.data(), Progress); break;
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
