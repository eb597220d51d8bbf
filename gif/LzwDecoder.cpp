#include "gif/internal/LzwDecoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "gif/internal/LzwCodes.h"
#include "platform/Exceptions.h"

// The decoder keeps the plain prefix/suffix table that defines it, and beside it a second view of
// every string whose chain is known to stay put until the next clear code: its length, its first
// pixel, its last one to eight pixels as one 64-bit word and a link to the entry that holds the
// eight pixels before those. Such a string is written in eight-pixel stores; the plain chain walk,
// with its stack guard, is left to the strings that damaged data makes. Where the strings are
// long (code size 2) and the rows keep what is written in them, a long string is instead copied
// from the place in the output where it was last written whole. Where they are short (8-bit rows
// of dense data: noise, photographs), a loop of its own at each code width builds every new
// entry from the previous string held in registers, and takes the code about to be added too.
//
// The decoding loop keeps its bit reader and output cursor in plain values of its own, and the
// functions that work on them are inlined: pixel stores go through byte pointers, which may
// alias anything whose address has escaped, so state reached through a pointer is reloaded
// after every store.
//
// Indices whose rows follow one another in memory, one run of pixels, of data that are mostly
// long strings, are decoded without the table at all (DecodeRun, in LzwRunDecoder.cpp): every
// string is copied from where the output already holds it. Data that only the plain rules decode
// (a code beyond the table, a table code on an empty table) are decoded again from their start
// by the loops here.

namespace GifCodec {
namespace {

using namespace Lzw;

// A chain that pushes this many pixels without reaching a literal runs in a cycle.
constexpr unsigned StackSize = TableSize + 1;
// How many bits of data a pixel tell the frame's strings apart. Below it the strings are mostly
// long (slides, text, charts, animations of screens, about a bit a pixel), which DecodeRun copies
// from the output quicker than a table gathers them. From it on they are mostly a few pixels
// (noise, photographs: codes of 9 to 12 bits for one to four pixels), whose entries ShortCodes
// builds from the previous string in registers; the general loop is the quicker one below about
// 1.3 bits.
constexpr std::int64_t ShortStringBits = 2;
// Eight-pixel stores may run up to this many bytes past a string's end. Those bytes are zero
// (a word holds nothing beyond its pixels) and land on pixels not yet decoded, which the caller
// has zero-filled, or in the scratch buffer.
constexpr unsigned Overhang = 7;

void Store64(std::uint8_t* P, std::uint64_t V) { std::memcpy(P, &V, sizeof V); }

struct TEntry {
  std::uint64_t tail;   // the string's last ((length - 1) mod 8) + 1 pixels, earliest in the low byte
  std::uint16_t link;   // entry whose string is this one's first 8 * ((length - 1) div 8) pixels
  std::uint16_t length; // 0: the chain may still change (or cycle); decode it by walking
  std::uint16_t prefix; // the plain table: string without its last pixel ...
  std::uint8_t first;   // first pixel of the string
  std::uint8_t suffix;  // ... and that last pixel
};
static_assert(sizeof(TEntry) == 16);

// Left uninitialised but for the literals, the clear code and the end code: a table code is read
// only once its entry has been added (below NextFree), and the plain walk, which may follow a
// link to any code, takes entries that were never added in this frame as the zero entry.
struct TTables {
  // One more than the codes: a full table adds its entries there, unseen, so that adding needs
  // no test of its own for a full table.
  TEntry entries[TableSize + 1];
  // Where each entry's string was last written whole in the output, or null; kept only by the
  // decoding that copies long strings from there.
  const std::uint8_t* where[TableSize + 1];
  // Room for the longest string and the overhang of its stores; also the walk's pixel stack,
  // with one byte beyond the guard's count for the literal that ends a chain.
  std::uint8_t scratch[StackSize + 1 + Overhang];
};

// Writes Entry's string (of Entry.length pixels) at Out, back to front, eight pixels a store.
[[gnu::always_inline]] inline void WriteString(const TEntry* Table, const TEntry& Entry, std::uint8_t* Out) {
  const unsigned Length = Entry.length;
  if (Length <= 16) {
    // Up to 16 pixels without a loop, whose end the branch predictor could not foresee: for a
    // one-word string the first store is junk and the second lands on it.
    Store64(Out, Table[Entry.link].tail);
    Store64(Out + ((Length - 1) & 8), Entry.tail);
    return;
  }
  unsigned Words = (Length - 1) >> 3;
  std::uint8_t* P = Out + 8 * Words;
  Store64(P, Entry.tail);
  unsigned Link = Entry.link;
  while (Words-- > 0) {
    P -= 8;
    const TEntry& Ancestor = Table[Link];
    Store64(P, Ancestor.tail);
    Link = Ancestor.link;
  }
}

// ---- writing pixels ----

// The image rows in the order the frame stores them.
struct TRows {
  // Image row y at Top + y * Step: a packed raster has its rows bottom-up, a caller's buffer of
  // indices top first.
  TRows(std::uint8_t* Top, std::int64_t Step, std::int32_t W, std::int32_t H, bool Interlaced)
      : top(Top), step(Step), width(W), height(H), interlaced(Interlaced) {}

  bool Done() const { return y >= height; }
  std::uint8_t* Row() const { return top + y * step; }

  void Advance() {
    if (!interlaced) {
      ++y;
      return;
    }
    // Pass 0: every 8th row from 0; pass 1: every 8th from 4; pass 2: every 4th from 2;
    // pass 3: every 2nd from 1. A pass without rows is skipped.
    static constexpr int Step[4] = {8, 8, 4, 2};
    const std::int64_t Next = std::int64_t{y} + Step[pass];
    if (Next < height) {
      y = static_cast<std::int32_t>(Next);
      return;
    }
    if (pass == 0) {
      pass = 1;
      if (height > 4) {
        y = 4;
        return;
      }
    }
    if (pass == 1) {
      pass = 2;
      if (height > 2) {
        y = 2;
        return;
      }
    }
    if (pass == 2) {
      pass = 3;
      y = 1;
      return;
    }
    y = height; // pass 3 is over: the picture is complete
  }

  std::uint8_t* top;
  std::int64_t step;
  std::int32_t width;
  std::int32_t height;
  bool interlaced;
  std::int32_t y = 0;
  int pass = 0;
};

// W > 0. At 8 bits the strings go straight into the raster's rows; at 4 and 1 bits into one row
// of bytes, which is packed into the raster when it is complete and when decoding stops. Either
// way a string is written in place when it fits in the row with its overhang.
template <int B>
class TRowPixels {
  static_assert(B == 1 || B == 4 || B == 8);

public:
  // Rows as TRows lays them out. FillRest: the rows are not zero-filled, so what the data does
  // not reach is set to 0 when decoding stops.
  TRowPixels(const TRows& Rows, std::uint8_t* RowBuffer, bool FillRest = false)
      : FRows(Rows), FRowBuffer(RowBuffer), FFillRest(FillRest) {
    StartRow();
  }

  bool Done() const { return FOut == nullptr; }

  bool Fits(unsigned Length) const { return Length + Overhang <= static_cast<std::size_t>(FRowEnd - FOut); }

  // A string that Fits.
  [[gnu::always_inline]] void PutFitting(const TEntry* Table, const TEntry& Entry) {
    WriteString(Table, Entry, FOut);
    FOut += Entry.length;
  }

  std::uint8_t* Cursor() const { return FOut; }

  // For a loop that keeps the cursor in a register of its own: the end of the row, and the
  // cursor it leaves in the row, or at its end, which ends the row.
  std::uint8_t* RowEnd() const { return FRowEnd; }
  void SetCursor(std::uint8_t* Out) {
    FOut = Out;
    if (FOut == FRowEnd) {
      EndRow();
    }
  }

  std::int64_t Area() const { return std::int64_t{FRows.width} * FRows.height; }

  // Room for a string copied in blocks of 16 pixels from a copy of it that has this room too:
  // the blocks may read and write up to CopyOverhang bytes past the string.
  static constexpr unsigned CopyOverhang = 64;
  bool FitsCopied(unsigned Length) const {
    return Length + CopyOverhang <= static_cast<std::size_t>(FRowEnd - FOut);
  }

  // A string that FitsCopied, from an earlier copy of it at From in the output that ends 64
  // bytes or more before the cursor or lies in another row, with that room after it. What lands
  // past the string is junk on pixels not yet decoded: only for rows that Finish fills.
  [[gnu::always_inline]] void PutCopied(const TEntry& Entry, const std::uint8_t* From) {
    Copy16(FOut, From);
    Copy16(FOut + 16, From + 16);
    Copy16(FOut + 32, From + 32);
    Copy16(FOut + 48, From + 48);
    for (unsigned I = 64; I < Entry.length; I += 16) {
      Copy16(FOut + I, From + I);
    }
    FOut += Entry.length;
  }

  bool FillsRest() const { return FFillRest; }

  void PutPixel(std::uint8_t V) {
    if (FOut) {
      *FOut++ = V;
      if (FOut == FRowEnd) {
        EndRow();
      }
    }
  }

  void PutString(const TEntry* Table, const TEntry& Entry, std::uint8_t* Scratch) {
    if (Fits(Entry.length)) {
      PutFitting(Table, Entry);
    } else {
      WriteString(Table, Entry, Scratch);
      PutRun(Scratch, Entry.length);
    }
  }

  void PutRun(const std::uint8_t* P, std::size_t N) {
    while (N > 0 && FOut) {
      const std::size_t Part = std::min<std::size_t>(N, static_cast<std::size_t>(FRowEnd - FOut));
      std::memcpy(FOut, P, Part);
      FOut += Part;
      P += Part;
      N -= Part;
      if (FOut == FRowEnd) {
        EndRow();
      }
    }
  }

  // Decoding has stopped: the pixels of an unfinished row go to the raster too.
  void Finish() {
    if constexpr (B != 8) {
      if (FOut) {
        Pack(FRowBuffer, static_cast<std::size_t>(FOut - FRowBuffer), FRows.Row());
      }
    } else {
      if (FFillRest && FOut) {
        std::memset(FOut, 0, static_cast<std::size_t>(FRowEnd - FOut));
        for (FRows.Advance(); !FRows.Done(); FRows.Advance()) {
          std::memset(FRows.Row(), 0, static_cast<std::size_t>(FRows.width));
        }
        FOut = nullptr;
      }
    }
  }

private:
  void EndRow() {
    if constexpr (B != 8) {
      Pack(FRowBuffer, static_cast<std::size_t>(FRows.width), FRows.Row());
    }
    FRows.Advance();
    StartRow();
  }
  void StartRow() {
    FOut = FRows.Done() ? nullptr : B == 8 ? FRows.Row() : FRowBuffer;
    FRowEnd = FOut ? FOut + FRows.width : nullptr;
  }

  // N pixels, one a byte, into the packed row Row from its first column, the leftmost pixel in
  // the most significant bits; the last byte is padded with zero bits.
  static void Pack(const std::uint8_t* P, std::size_t N, std::uint8_t* Row) {
    constexpr std::size_t PerByte = 8 / B;
    const std::size_t Whole = N / PerByte;
    for (std::size_t I = 0; I < Whole; ++I, P += PerByte) {
      unsigned Byte = 0;
      for (std::size_t K = 0; K < PerByte; ++K) {
        Byte = Byte << B | P[K];
      }
      Row[I] = static_cast<std::uint8_t>(Byte);
    }
    if (const std::size_t Rest = N % PerByte; Rest != 0) {
      unsigned Byte = 0;
      for (std::size_t K = 0; K < Rest; ++K) {
        Byte = Byte << B | P[K];
      }
      Row[Whole] = static_cast<std::uint8_t>(Byte << (B * (PerByte - Rest)));
    }
  }

  TRows FRows;
  std::uint8_t* const FRowBuffer; // at 4 and 1 bits: the row being decoded, W bytes
  bool FFillRest;
  std::uint8_t* FOut = nullptr;   // null once the picture is complete
  std::uint8_t* FRowEnd = nullptr;
};

// W = 0: every pixel ends a row and stores nothing.
class TNoPixels {
public:
  TNoPixels(std::int32_t H, bool Interlaced) : FRows(nullptr, 0, 0, H, Interlaced) {}

  bool Done() const { return FRows.Done(); }
  static bool Fits(unsigned /*Length*/) { return false; }
  void PutFitting(const TEntry* /*Table*/, const TEntry& /*Entry*/) {}
  void PutPixel(std::uint8_t /*V*/) { PutRun(nullptr, 1); }
  void PutString(const TEntry* /*Table*/, const TEntry& Entry, std::uint8_t* /*Scratch*/) {
    PutRun(nullptr, Entry.length);
  }
  void PutRun(const std::uint8_t* /*P*/, std::size_t N) {
    for (; N > 0 && !FRows.Done(); --N) {
      FRows.Advance();
    }
  }
  void Finish() {}

private:
  TRows FRows;
};

// ---- the decoder ----

class TLzwDecoder {
public:
  TLzwDecoder(Platform::TCustomMemoryStream& Data, unsigned CodeSize, unsigned ColorBits, const TProgressProc& Progress)
      : FBlocks(Data), FReader(FBlocks.Start()), FDataSize(Data.GetSize()), FProgress(Progress),
        FTables(std::make_unique_for_overwrite<TTables>()), FClearCode(1u << CodeSize),
        FInitialWidth(CodeSize + 1), FPixelMask((1u << ColorBits) - 1), FAdded(FClearCode + 2) {
    // The codes below the clear code are literals, one pixel each; a value outside the colour
    // table reads as 0. The clear and end codes are left to the slow path.
    TEntry* Table = FTables->entries;
    for (unsigned Code = 0; Code < FClearCode + 2; ++Code) {
      TEntry& Entry = Table[Code];
      const auto Pixel = static_cast<std::uint8_t>(Code <= FPixelMask ? Code : 0);
      Entry = {};
      FTables->where[Code] = nullptr;
      if (Code < FClearCode) {
        Entry.tail = Pixel;
        Entry.first = Pixel;
        Entry.length = 1;
      }
    }
  }

  // The stream is left where decoding stopped, but at a short block, where the stream reports
  // it itself (FailShortBlock).
  template <class TPixels>
  TLzwEnd Decode(TPixels Pixels) {
    TLzwEnd End;
    try {
      if (FProgress) {
        End = Run<TPixels, true, false>(Pixels);
      } else if constexpr (std::is_same_v<TPixels, TRowPixels<8>>) {
        End = CopiesLongStrings() && Pixels.FillsRest() ? Run<TPixels, false, true>(Pixels)
              : ShortStrings(Pixels.Area())             ? Run<TPixels, false, false, true>(Pixels)
                                                        : Run<TPixels, false, false>(Pixels);
      } else {
        End = Run<TPixels, false, false>(Pixels);
      }
    } catch (...) {
      FBlocks.Sync(FReader); // an abort from the progress handler
      throw;
    }
    if (End != leShortBlock) {
      FBlocks.Sync(FReader);
    }
    return End;
  }

  [[noreturn]] void FailShortBlock() { FBlocks.FailShortBlock(FReader); }

  // Count pixels, one a byte, one after another from Out, which need not be cleared, when the
  // data is mostly long strings (below ShortStringBits). False for other data, and for data
  // damaged in a way only the plain loop decodes as it must: nothing has been read then, and
  // whatever was written is written again by Decode.
  bool DecodeWhole(std::uint8_t* Out, std::size_t Count, TLzwEnd& End) {
    if (FProgress || ShortStrings(static_cast<std::int64_t>(Count))) {
      return false;
    }
    TBitReader Reader = FReader;
    if (!DecodeRun(FBlocks, Reader, FClearCode, FPixelMask, Out, Count, End)) {
      return false;
    }
    FReader = Reader;
    if (End != leShortBlock) {
      FBlocks.Sync(FReader);
    }
    return true;
  }

private:
  // Pictures of one or two colours are mostly long strings, which are quicker to copy from their
  // last copy in the output than to gather word by word along their links; elsewhere keeping
  // the copies' places costs more than it saves. Only rows written straight to their place keep
  // what was written in them.
  bool CopiesLongStrings() const { return FInitialWidth <= 3; }

  bool ShortStrings(std::int64_t Pixels) const { return FDataSize * 8 >= Pixels * ShortStringBits; }

  // Pixels and the reader are the loop's own copies; the reader goes back to FReader before
  // anything that may end the decoding, and the pixels are finished on every way out.
  template <class TPixels, bool Reporting, bool Copying, bool Short = false>
  TLzwEnd Run(TPixels Pixels) {
    try {
      const TLzwEnd End = Loop<TPixels, Reporting, Copying, Short>(Pixels);
      Pixels.Finish();
      return End;
    } catch (...) {
      Pixels.Finish();
      throw;
    }
  }

  // Copying: long strings are copied from their last place in the output (CopiesLongStrings).
  // Short: the steady state is ShortCodes' (ShortStrings).
  template <class TPixels, bool Reporting, bool Copying, bool Short>
  [[gnu::always_inline]] TLzwEnd Loop(TPixels& Pixels) {
    TEntry* const Table = FTables->entries;
    const std::uint8_t** const Where = FTables->where;
    std::uint8_t* const Scratch = FTables->scratch;
    const unsigned ClearCode = FClearCode;
    const unsigned EndCode = ClearCode + 1;
    const unsigned FirstFree = ClearCode + 2;
    TBitReader Reader = FReader;
    unsigned Width = FInitialWidth;
    std::uint32_t Mask = (1u << Width) - 1;
    // The table is full exactly when NextFree is TableSize: the width is then 12 and stays.
    unsigned NextFree = FirstFree;
    unsigned Prev = 0;
    std::uint8_t FirstPixel = 0;
    // Copying: where the previous string was written whole in its row, and so where the entry
    // added for it stands once the next string's first pixel follows; null where it was not.
    const std::uint8_t* PrevOut = nullptr;
    std::uint32_t Code = NextCode(Reader, Width, Mask, FBlocks);
    if (!Pixels.Done() && Code != ClearCode && Code != EndCode && Code < TableSize) {
      // Data without a leading clear code starts a table all the same.
      FirstPixel = FirstOfTable(Table, Code);
      Pixels.PutPixel(FirstPixel);
      Prev = Code;
      Code = NextCode(Reader, Width, Mask, FBlocks);
      if constexpr (Reporting) {
        Report(Reader, Code);
      }
    }
    while (!Pixels.Done()) {
      if constexpr (!Reporting) {
        // The steady state, on its own: table codes whose strings are known (the clear and end
        // codes are marked as unknown) and fit in the row. A string that fits ends before the
        // row does, so the picture is not complete after it. From the second code on, the
        // previous code is one of these, so the new entry's prefix is known.
        const auto Steady = [&] {
          return Code < NextFree && Table[Code].length != 0 && Pixels.Fits(Table[Code].length);
        };
        const auto Put = [&] {
          const TEntry& Entry = Table[Code];
          if constexpr (Copying) {
            std::uint8_t* const Out = Pixels.Cursor();
            const std::uint8_t* const From = Where[Code];
            // A copy before the cursor ends CopyOverhang bytes or more before it, so each block
            // read is complete; one in another row is complete.
            if (Entry.length > 16 && From != nullptr && static_cast<std::uint64_t>(Out - From) >= 64 &&
                Pixels.FitsCopied(Entry.length)) {
              Pixels.PutCopied(Entry, From);
            } else {
              Pixels.PutFitting(Table, Entry);
            }
            Where[NextFree] = PrevOut;
            // The new entry's string, one pixel longer, has the room to be copied from.
            PrevOut = Pixels.FitsCopied(1) ? Out : nullptr;
          } else {
            Pixels.PutFitting(Table, Entry);
          }
        };
        if (Steady()) {
          Put();
          Extend<false>(Table, NextFree, Width, Mask, Prev, Table[Code].first);
          Prev = Code;
          Code = NextCode(Reader, Width, Mask, FBlocks);
          if constexpr (Short) {
            ShortSteady(Pixels, Reader, NextFree, Width, Mask, Prev, Code);
          } else {
            while (Steady()) {
              Put();
              Extend<true>(Table, NextFree, Width, Mask, Prev, Table[Code].first);
              Prev = Code;
              Code = NextCode(Reader, Width, Mask, FBlocks);
            }
          }
          // Taken from the entry only now, so that it is not live through the loop; the entry
          // of a code below NextFree stays as it is.
          FirstPixel = Table[Prev].first;
          if constexpr (Short) {
            // ShortSteady completes the picture, with the code after it read.
            if (Pixels.Done()) {
              continue;
            }
          }
        }
      }
      if (Code < NextFree && Table[Code].length != 0) {
        const TEntry& Entry = Table[Code];
        FirstPixel = Entry.first;
        if constexpr (Copying) {
          Where[NextFree] = PrevOut;
          PrevOut = Pixels.FitsCopied(Entry.length + 1) ? Pixels.Cursor() : nullptr;
        }
        Pixels.PutString(Table, Entry, Scratch);
        Extend<false>(Table, NextFree, Width, Mask, Prev, FirstPixel);
        Prev = Code;
      } else if (Code == ClearCode) {
        FAdded = std::max(FAdded, NextFree);
        Width = FInitialWidth;
        Mask = (1u << Width) - 1;
        NextFree = FirstFree;
        // A further clear code clears again, and the end code ends the data.
        do {
          Code = NextCode(Reader, Width, Mask, FBlocks);
          if constexpr (Reporting) {
            Report(Reader, Code);
          }
        } while (Code == ClearCode);
        if (Code == EndCode || Code >= TableSize) {
          break;
        }
        FirstPixel = FirstOfTable(Table, Code);
        Pixels.PutPixel(FirstPixel);
        Prev = Code;
        PrevOut = nullptr;
      } else if (Code == EndCode || Code >= TableSize) {
        break;
      } else {
        if constexpr (Copying) {
          Where[NextFree] = PrevOut;
          PrevOut = nullptr;
        }
        if (Code < NextFree) {
          if (const TWalk String = Walk(Code, false, FirstPixel, std::max(FAdded, NextFree)); String.pixels) {
            FirstPixel = String.first;
            Pixels.PutRun(String.pixels, String.count);
          } else {
            FReader = Reader;
            return leBrokenTable;
          }
        } else {
          // KwKwK, and likewise any code beyond the table: the previous string and its first pixel.
          const TEntry& Entry = Table[Prev];
          if (Prev < NextFree && Entry.length != 0) {
            const std::uint8_t Last = FirstPixel;
            FirstPixel = Entry.first;
            if constexpr (Copying) {
              PrevOut = Pixels.FitsCopied(Entry.length + 1) ? Pixels.Cursor() : nullptr;
            }
            Pixels.PutString(Table, Entry, Scratch);
            Pixels.PutPixel(Last);
          } else if (const TWalk String = Walk(Prev, true, FirstPixel, std::max(FAdded, NextFree));
                     String.pixels) {
            FirstPixel = String.first;
            Pixels.PutRun(String.pixels, String.count);
          } else {
            FReader = Reader;
            return leBrokenTable;
          }
        }
        Extend<false>(Table, NextFree, Width, Mask, Prev, FirstPixel);
        Prev = Code;
      }
      Code = NextCode(Reader, Width, Mask, FBlocks);
      if constexpr (Reporting) {
        Report(Reader, Code);
      }
    }
    FReader = Reader;
    if (Code == ShortBlock) {
      return leShortBlock;
    }
    // Data that runs out once every pixel is there is a complete frame without its end code.
    return Code == EndOfData && !Pixels.Done() ? leEndOfData : leFinished;
  }

  // The first code of a table, at the start of the data or after a clear code, is one pixel and
  // adds no entry; a table code (the table is empty) gives its value AND M.
  std::uint8_t FirstOfTable(const TEntry* Table, std::uint32_t Code) const {
    return Code < FClearCode ? Table[Code].first : static_cast<std::uint8_t>(Code & FPixelMask);
  }

  // The progress report that follows every code; a short block fails the read instead.
  void Report(const TBitReader& Reader, std::uint32_t Code) {
    if (Code == ShortBlock) {
      return;
    }
    FReader = Reader;
    const double Percent = static_cast<double>(FBlocks.Position(Reader)) / static_cast<double>(FDataSize) * 100.0;
    FProgress(Platform::psRunning, static_cast<std::uint8_t>(Percent), FNoMessage);
  }

  // Adds the entry for the previous code and the first pixel just emitted; the next code is read
  // one bit wider once the entries fill the width. A full table adds to the unseen entry past it.
  // KnownPrefix: the prefix's string is known and its code below the new one.
  template <bool KnownPrefix>
  [[gnu::always_inline]] static void Extend(TEntry* Table, unsigned& NextFree, unsigned& Width, std::uint32_t& Mask,
                                            unsigned Prefix, std::uint8_t Suffix) {
    AddEntry<KnownPrefix>(Table, NextFree, Prefix, Suffix);
    if (++NextFree > Mask) [[unlikely]] {
      if (Width < MaxCodeWidth) {
        ++Width;
        Mask = (1u << Width) - 1;
      } else {
        NextFree = TableSize;
      }
    }
  }

  template <bool KnownPrefix>
  [[gnu::always_inline]] static void AddEntry(TEntry* Table, unsigned Code, unsigned Prefix, std::uint8_t Suffix) {
    TEntry& Entry = Table[Code];
    Entry.prefix = static_cast<std::uint16_t>(Prefix);
    Entry.suffix = Suffix;
    const TEntry& Head = Table[Prefix];
    if (!KnownPrefix && (Prefix >= Code || Head.length == 0)) {
      // The prefix is an entry still to be (re)written: this chain may change, or close a cycle.
      Entry.length = 0;
      return;
    }
    // The new pixel joins the head's last word, or starts a word of its own after a full one.
    const unsigned Used = Head.length % 8;
    Entry.tail = (Used != 0 ? Head.tail : 0) | std::uint64_t{Suffix} << (8 * Used);
    Entry.link = Used != 0 ? Head.link : static_cast<std::uint16_t>(Prefix);
    Entry.length = static_cast<std::uint16_t>(Head.length + 1);
    Entry.first = Head.first;
  }

  // The steady state of a frame of short strings, from Code on; Prev is a known code below
  // NextFree. ShortCodes takes what it can; a known string that does not fit in the row (or
  // the repeat) goes through the pixels here, one code, and the loop goes on. Returns at the
  // first code that is not a table code with a known string or the code about to be added, or
  // once the picture is complete (with the next code read, as the slow path reads it).
  void ShortSteady(TRowPixels<8>& Pixels, TBitReader& Reader, unsigned& NextFree, unsigned& Width,
                   std::uint32_t& Mask, unsigned& Prev, std::uint32_t& Code) {
    TEntry* const Table = FTables->entries;
    for (;;) {
      TShortState State{Reader, Pixels.Cursor(), Pixels.RowEnd(), NextFree, Prev, Code};
      TShortStop Stop = ssCode;
      switch (Width) {
        case 3: Stop = ShortCodes<3>(State); break;
        case 4: Stop = ShortCodes<4>(State); break;
        case 5: Stop = ShortCodes<5>(State); break;
        case 6: Stop = ShortCodes<6>(State); break;
        case 7: Stop = ShortCodes<7>(State); break;
        case 8: Stop = ShortCodes<8>(State); break;
        case 9: Stop = ShortCodes<9>(State); break;
        case 10: Stop = ShortCodes<10>(State); break;
        case 11: Stop = ShortCodes<11>(State); break;
        default: Stop = State.nextFree < TableSize ? ShortCodes<12>(State) : ShortCodes<12, true>(State); break;
      }
      Reader = State.reader;
      Pixels.SetCursor(State.out);
      NextFree = State.nextFree;
      Prev = State.prev;
      Code = State.code;
      if (Stop != ssCode) {
        // The code after the last string taken, which is read even once the picture is complete.
        if (Stop == ssGrown && Width < MaxCodeWidth) {
          ++Width;
          Mask = (1u << Width) - 1;
        }
        Code = NextCode(Reader, Width, Mask, FBlocks);
      } else if (!Pixels.Done()) {
        // The string that ends the row, or goes on in the next, as the slow path takes it.
        if (Code < NextFree && Table[Code].length != 0) {
          const TEntry& Entry = Table[Code];
          Pixels.PutString(Table, Entry, FTables->scratch);
          Extend<true>(Table, NextFree, Width, Mask, Prev, Entry.first);
        } else if (Code == NextFree) {
          Extend<true>(Table, NextFree, Width, Mask, Prev, Table[Prev].first);
          Pixels.PutString(Table, Table[Code], FTables->scratch);
        } else {
          return;
        }
        Prev = Code;
        Code = NextCode(Reader, Width, Mask, FBlocks);
      }
      if (Pixels.Done()) {
        return;
      }
    }
  }

  struct TShortState {
    TBitReader reader;
    std::uint8_t* out;
    std::uint8_t* rowEnd;
    unsigned nextFree;
    unsigned prev;
    std::uint32_t code;
  };

  // Where ShortCodes stopped: at a code it leaves to ShortSteady, before a code that the data
  // cannot give (the reader stands where it found that out), or where the entries fill the
  // width or the table, before the next code.
  enum TShortStop : std::uint8_t { ssCode, ssRead, ssGrown };

  // ShortSteady at one code width, also through the code about to be added (KwKwK), which is the
  // previous string and its own first pixel. A string of up to eight pixels, after a previous
  // string of fewer, is one store, and its new entry is built from the previous string held
  // here: such strings link to entry 0, as the literals do. Full: the table is full, and adds
  // nothing. Nothing in the loop is a call (TSubBlocks::Refill, across sub-blocks, is inlined),
  // so that its state stays in registers.
  template <unsigned Width, bool Full = false>
  [[gnu::noinline]] TShortStop ShortCodes(TShortState& State) {
    constexpr std::uint32_t Mask = (1u << Width) - 1;
    TEntry* const Table = FTables->entries;
    TBitReader Reader = State.reader;
    // The last place a word of the sub-block can be read from; below the block when it is short.
    auto LastWord = reinterpret_cast<std::uintptr_t>(Reader.blockEnd) - 8;
    std::uint8_t* Out = State.out;
    std::uint8_t* const RowEnd = State.rowEnd;
    // Where a string may end with its stores' overhang; a row with no room for the overhang has
    // this below the cursor. Up to Quick, any string of up to eight pixels fits.
    const auto Limit = reinterpret_cast<std::uintptr_t>(RowEnd) - Overhang;
    const std::uintptr_t Quick = Limit - 8;
    // The entry to be added; the last one of the width, and where it is added once full.
    TEntry* New = Table + State.nextFree;
    TEntry* const Last = Table + Mask;
    TShortStop Stop = ssCode;
    if (State.code > Mask) {
      return Stop; // EndOfData or ShortBlock
    }
    const auto Fits = [&](std::size_t Length) { return reinterpret_cast<std::uintptr_t>(Out) + Length <= Limit; };
    // A string of up to eight pixels at the end of the row, where the overhang has no room.
    const auto PutExactly = [&](std::uint64_t Tail, std::size_t Length) {
      for (std::size_t I = 0; I < Length; ++I) {
        Out[I] = static_cast<std::uint8_t>(Tail >> (8 * I));
      }
    };
    // Where the loop stopped: the code it did not take and the one before, or the last one taken.
    std::uint32_t StopCode = 0;
    unsigned StopPrev = 0;
    const auto StopAt = [&](std::uint32_t Code, unsigned Prev) {
      StopCode = Code;
      StopPrev = Prev;
      return false;
    };
    // A known string of Length pixels at the cursor, in stores where the row has Room for their
    // overhang, else (at most eight pixels) one by one.
    const auto PutKnown = [&](const TEntry& Entry, std::size_t Length, bool Room) {
      if (Room) {
        WriteString(Table, Entry, Out);
      } else {
        PutExactly(Entry.tail, Length);
      }
      Out += Length;
    };
    // The string of Code after that of Prev (PrevTail is all of it when it is short): Tail and
    // Length become its own, and Prev the next code. False: stopped.
    const auto Step = [&](std::uint32_t& Code, std::uint64_t& Tail, std::size_t& Length, std::uint32_t& Prev,
                          const std::uint64_t PrevTail, const std::size_t PrevLength) __attribute__((always_inline)) {
      // A full table has NextFree at TableSize, beyond every code.
      const TEntry& Entry = Table[Code];
      if (&Entry < New) [[likely]] {
        Length = Entry.length;
        // Unknown strings (length 0) take the general way.
        if (((Length - 1) | PrevLength) < 8 && reinterpret_cast<std::uintptr_t>(Out) <= Quick) [[likely]] {
          Tail = Entry.tail;
          if constexpr (!Full) {
            // The first pixel of a short string is the low byte of its word.
            const auto First = static_cast<std::uint8_t>(Tail);
            // The line of the entries to come, ahead of their stores (it may lie past the table).
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(New) + 16 * sizeof(TEntry)), 1);
            New->tail = PrevTail | std::uint64_t{First} << (8 * PrevLength);
            // The link (0) and the length in one store.
            const auto LinkLength = static_cast<std::uint32_t>(PrevLength + 1) << 16;
            static_assert(offsetof(TEntry, length) == offsetof(TEntry, link) + 2);
            std::memcpy(&New->link, &LinkLength, sizeof LinkLength);
            New->prefix = static_cast<std::uint16_t>(Prev);
            New->first = static_cast<std::uint8_t>(PrevTail);
            New->suffix = First;
          }
          Store64(Out, Tail);
          Out += Length;
        } else {
          const bool Room = Fits(Length);
          if (Length == 0 || (!Room && (Length > 8 || Length > static_cast<std::size_t>(RowEnd - Out)))) {
            return StopAt(Code, Prev);
          }
          if constexpr (!Full) {
            AddEntry<true>(Table, static_cast<unsigned>(New - Table), Prev, Entry.first);
          }
          PutKnown(Entry, Length, Room);
          Tail = Entry.tail;
        }
      } else if (!Full && &Entry == New) {
        // The previous string and its first pixel, which is also the entry added.
        Length = PrevLength + 1;
        const bool Room = Fits(Length);
        if (!Room && (Length > 8 || Length > static_cast<std::size_t>(RowEnd - Out))) {
          return StopAt(Code, Prev);
        }
        AddEntry<true>(Table, Code, Prev, Table[Prev].first);
        PutKnown(Entry, Length, Room);
        Tail = Entry.tail;
      } else {
        return StopAt(Code, Prev);
      }
      if constexpr (!Full) {
        if (++New > Last) [[unlikely]] {
          // At 12 bits the table is full, and NextFree is TableSize.
          StopPrev = Code;
          Stop = ssGrown;
          return false;
        }
      }
      if (Reader.count < Width) {
        if (reinterpret_cast<std::uintptr_t>(Reader.next) <= LastWord) [[likely]] {
          Reader.bits |= Load64(Reader.next) << Reader.count;
          Reader.next += (63 - Reader.count) >> 3;
          Reader.count |= 56;
        } else {
          const TSubBlocks::TRefill Refilled = FBlocks.Refill(Reader, Width);
          if (Refilled.shortfall != 0) {
            // The data end, or a block is cut: the caller's reader says which.
            StopPrev = Code;
            Stop = ssRead;
            return false;
          }
          Reader = Refilled.reader;
          LastWord = reinterpret_cast<std::uintptr_t>(Reader.blockEnd) - 8;
        }
      }
      Prev = static_cast<std::uint32_t>(Reader.bits) & Mask;
      Reader.bits >>= Width;
      Reader.count -= Width;
      return true;
    };
    // Two codes a turn, the current and the previous string swapping their values' roles, so
    // that no value moves from one register to another between codes.
    std::uint32_t CodeA = State.code, CodeB = State.prev;
    std::uint64_t TailA = 0, TailB = Table[CodeB].tail; // all of the string when it is short
    std::size_t LengthA = 0, LengthB = Table[CodeB].length;
    while (Step(CodeA, TailA, LengthA, CodeB, TailB, LengthB) && Step(CodeB, TailB, LengthB, CodeA, TailA, LengthA)) {
    }
    State.reader = Reader;
    State.out = Out;
    State.nextFree = static_cast<unsigned>(New - Table);
    State.prev = StopPrev;
    State.code = StopCode;
    return Stop;
  }

  struct TWalk {
    const std::uint8_t* pixels; // null: the chain does not reach a literal
    std::size_t count;
    std::uint8_t first;
  };

  // The plain chain walk, on the pixel stack in the scratch buffer. Codes from Added on have no
  // entry in this frame yet: they read as the zero entry, pixel 0 after code 0.
  TWalk Walk(unsigned Code, bool AppendFirstPixel, std::uint8_t FirstPixel, unsigned Added) const {
    const TEntry* const Table = FTables->entries;
    std::uint8_t* const Bottom = FTables->scratch + StackSize + 1;
    std::uint8_t* Top = Bottom;
    if (AppendFirstPixel) {
      *--Top = FirstPixel;
    }
    while (Code >= FClearCode) {
      if (Bottom - Top == StackSize) {
        return {nullptr, 0, 0};
      }
      if (Code >= Added) {
        *--Top = 0;
        Code = 0;
        continue;
      }
      *--Top = Table[Code].suffix;
      Code = Table[Code].prefix;
    }
    const std::uint8_t Literal = Table[Code].first;
    *--Top = Literal;
    return {Top, static_cast<std::size_t>(Bottom - Top), Literal};
  }

  TSubBlocks FBlocks;
  TBitReader FReader;
  const std::int64_t FDataSize;
  const TProgressProc& FProgress;
  const std::string FNoMessage;
  std::unique_ptr<TTables> FTables;
  const unsigned FClearCode;
  const unsigned FInitialWidth;
  const unsigned FPixelMask;
  unsigned FAdded; // codes below this have had an entry in this frame (at the last clear code)
};

void CheckRequest(std::int32_t W, std::int32_t H, std::uint16_t B, std::uint8_t ColorBits, const std::uint8_t* Raster) {
  if (W < 0 || H < 0 || (B != 1 && B != 4 && B != 8) || ColorBits < 1 || ColorBits > 8 ||
      (Raster == nullptr && Platform::RowStride(W, B) * H > 0)) {
    GifError(Platform::Format("Invalid LZW decode request: %d x %d pixels at %u bits, %u colour bits%s", W, H,
                              unsigned{B}, unsigned{ColorBits}, Raster ? "" : ", no raster"));
  }
}

// The frame's data decoded by DecodeRows(Decoder), which picks the layout of the pixels; the
// progress reports around it and the ways the decoding ends, in one place.
template <class TDecodeRows>
void DecodeFrame(Platform::TCustomMemoryStream& Data, std::uint8_t ColorBits, bool& Corrupted,
                 const TProgressProc& Progress, TDecodeRows DecodeRows) {
  const std::string NoMessage;
  try {
    if (Progress) {
      Progress(Platform::psStarting, 0, NoMessage);
    }
    const unsigned CodeSize = Data.ReadByte();
    if (CodeSize < 2 || CodeSize > 9) {
      GifError(SGIFCodeSize);
    }
    TLzwDecoder Decoder(Data, CodeSize, ColorBits, Progress);
    switch (DecodeRows(Decoder)) {
      case leFinished: break;
      case leBrokenTable: Corrupted = true; break; // the pixels before the cycle stay
      case leEndOfData: GifError(Platform::SReadError);
      case leShortBlock: Decoder.FailShortBlock();
    }
  } catch (const std::exception& Failure) {
    if (Progress) {
      Progress(Platform::psEnding, 0, Failure.what());
    }
    throw;
  }
  if (Progress) {
    Progress(Platform::psEnding, 100, NoMessage);
  }
}

} // namespace

void DecodeLzwData(Platform::TCustomMemoryStream& Data, std::int32_t W, std::int32_t H, std::uint16_t B,
                   bool Interlaced, std::uint8_t ColorBits, std::uint8_t* Raster, bool& Corrupted,
                   const TProgressProc& Progress) {
  Corrupted = false;
  CheckRequest(W, H, B, ColorBits, Raster);
  DecodeFrame(Data, ColorBits, Corrupted, Progress, [&](TLzwDecoder& Decoder) {
    if (W == 0 || H == 0) {
      return Decoder.Decode(TNoPixels(H, Interlaced));
    }
    const std::int64_t Stride = Platform::RowStride(W, B);
    const TRows Rows(Raster + (H - 1) * Stride, -Stride, W, H, Interlaced);
    if (B == 8) {
      return Decoder.Decode(TRowPixels<8>(Rows, nullptr));
    }
    // The row being decoded, one byte a pixel, before it is packed.
    const auto Row = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(W));
    if (B == 4) {
      return Decoder.Decode(TRowPixels<4>(Rows, Row.get()));
    }
    return Decoder.Decode(TRowPixels<1>(Rows, Row.get()));
  });
}

void DecodeLzwIndices(Platform::TCustomMemoryStream& Data, std::int32_t W, std::int32_t H, bool Interlaced,
                      std::uint8_t ColorBits, std::uint8_t* Indices, std::int64_t Stride, bool& Corrupted,
                      const TProgressProc& Progress) {
  Corrupted = false;
  if (W < 0 || H < 0 || ColorBits < 1 || ColorBits > 8 || Stride < W ||
      (Indices == nullptr && std::int64_t{W} * H > 0)) {
    GifError(Platform::Format("Invalid LZW decode request: %d x %d pixels, %u colour bits, stride %lld%s", W, H,
                              unsigned{ColorBits}, static_cast<long long>(Stride), Indices ? "" : ", no buffer"));
  }
  bool Started = false;
  try {
    DecodeFrame(Data, ColorBits, Corrupted, Progress, [&](TLzwDecoder& Decoder) {
      Started = true;
      if (W == 0 || H == 0) {
        return Decoder.Decode(TNoPixels(H, Interlaced));
      }
      // Rows that follow one another are one run of pixels.
      if (TLzwEnd End; !Interlaced && Stride == W &&
                       Decoder.DecodeWhole(Indices, static_cast<std::size_t>(W) * static_cast<std::size_t>(H), End)) {
        return End;
      }
      return Decoder.Decode(TRowPixels<8>(TRows(Indices, Stride, W, H, Interlaced), nullptr, true));
    });
  } catch (...) {
    // Data that fail before the first code (no code size, or a bad one) reach no pixel either.
    if (!Started && W > 0) {
      for (std::int32_t Y = 0; Y < H; ++Y) {
        std::memset(Indices + Y * Stride, 0, static_cast<std::size_t>(W));
      }
    }
    throw;
  }
}

} // namespace GifCodec
