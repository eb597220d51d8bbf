// LZW decoding of pixels whose rows follow one another in memory, one run of them, with no string
// table: every string is copied from where the output already holds it. In a file of its own so
// that the decoder's other loops are compiled as they are without it.

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/internal/LzwCodes.h"

namespace GifCodec::Lzw {
namespace {

// The decoding of a picture whose rows follow one another in memory keeps no strings of its own:
// each code's string is where the output already holds it, and is copied from there.
struct TWholeTables {
  alignas(16) std::uint8_t byteAt[17][16]; // a copy of ByteAt
  // Where each code's string stands (literals in the row of literals below), and its length; 0
  // for the clear and end codes.
  const std::uint8_t* from[TableSize + 1];
  std::uint16_t length[TableSize + 1];
  // Each literal's pixel, and room for a 16-byte read from the last one.
  std::uint8_t literals[512 + 16];
};

// 16 bytes from From to To with the first one repeated in byte L (none for L = 16): the block of
// a string of L pixels that also holds, after it, the last pixel of the entry that repeats it
// (KwKwK), so that that entry's copy reads one store and a right pixel.
alignas(16) constexpr std::uint8_t ByteAt[17][16] = {
    {0xFF}, {0, 0xFF}, {0, 0, 0xFF}, {0, 0, 0, 0xFF}, {0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0xFF},
    {0, 0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, {}};

#if defined(__SSE2__)
// ByteAt is copied next to the tables that use it, so that one register addresses them all.
[[gnu::always_inline]] inline void Copy16First(std::uint8_t* To, const std::uint8_t* From, unsigned L,
                                               const std::uint8_t (*ByteAtCopy)[16]) {
  const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(From));
  const __m128i First = _mm_shuffle_epi32(_mm_shufflelo_epi16(_mm_unpacklo_epi8(V, V), 0), 0);
  const __m128i M = _mm_load_si128(reinterpret_cast<const __m128i*>(ByteAtCopy[L]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(To), _mm_xor_si128(V, _mm_and_si128(_mm_xor_si128(V, First), M)));
}
#else
inline void Copy16First(std::uint8_t* To, const std::uint8_t* From, unsigned L, const std::uint8_t (*)[16]) {
  std::uint8_t Block[16];
  std::memcpy(Block, From, sizeof Block);
  Block[L % 16] = Block[0];
  std::memcpy(To, Block, sizeof Block);
}
#endif

} // namespace

// Every string is copied from its earlier place in the output: the entry a code adds is the
// previous string followed by the first pixel of this one, so it stands where the previous
// string starts, one pixel longer. It is made ready before the next code is read; the one
// string that overlaps its copy is then the entry just made (KwKwK), whose last pixel is its
// first, which the previous string's block holds after it (Copy16First).
//
// Bounds: a string goes out in 16-byte blocks only where the picture has room for all of them
// (L + 15 bytes, or 64 for four blocks); its copy is read from where it starts, which is at
// most one pixel fewer than the string's length before the cursor, so that the reads end
// before the writes do; a literal is read from the literals' row, which has room for a block.
// Bytes past a string are junk on pixels not yet decoded, which later strings or the final
// fill overwrite. Near the end of the picture strings go pixel by pixel.
bool DecodeRun(TSubBlocks& Blocks, TBitReader& ReaderInOut, const unsigned ClearCode, const unsigned PixelMask,
               std::uint8_t* const Base, const std::size_t Count, TLzwEnd& Result) {
  // Without room for these tables the plain loop, whose tables are there already, decodes.
  const std::unique_ptr<TWholeTables> Tables(new (std::nothrow) TWholeTables);
  if (!Tables) {
    return false;
  }
  TWholeTables& T = *Tables;
  std::memcpy(T.byteAt, ByteAt, sizeof ByteAt);
  const unsigned InitialWidth = static_cast<unsigned>(std::countr_zero(ClearCode)) + 1;
  const unsigned EndCode = ClearCode + 1;
  const unsigned FirstFree = ClearCode + 2;
  for (unsigned Code = 0; Code < ClearCode; ++Code) {
    T.literals[Code] = static_cast<std::uint8_t>(Code <= PixelMask ? Code : 0);
    T.from[Code] = T.literals + Code;
    T.length[Code] = 1;
  }
  std::memset(T.literals + ClearCode, 0, sizeof T.literals - ClearCode);
  T.from[ClearCode] = T.from[EndCode] = T.literals;
  T.length[ClearCode] = T.length[EndCode] = 0;

  std::uint8_t* Out = Base;
  std::size_t Left = Count; // pixels from Out to the end of the picture
  TBitReader Reader = ReaderInOut;
  unsigned Width = InitialWidth;
  std::uint32_t Mask = (1u << Width) - 1;
  unsigned NextFree = FirstFree;

  // A string of L pixels, 0 for the clear and end codes, with room for 15 bytes after it.
  const auto Fits = [&](unsigned L) { return std::size_t{static_cast<std::uint32_t>(L - 1)} + 16 <= Left; };
  // A string that Fits, in 16-byte blocks: one, two, or where there is room for 64 bytes, four
  // and more, else as many as it takes (fewer blocks past the string are quicker at 8 bits,
  // where the next strings soon read what these write). Growing: entries are still added, so
  // that the next code may be the one made after this string (KwKwK).
  const auto Copy = [&](unsigned L, const std::uint8_t* S, bool Growing) {
    if (L <= 16) {
      if (Growing) {
        Copy16First(Out, S, L, T.byteAt);
      } else {
        Copy16(Out, S);
      }
    } else if (std::size_t{L} + 63 <= Left) {
      Copy16(Out, S);
      Copy16(Out + 16, S + 16);
      if (L > 32) {
        Copy16(Out + 32, S + 32);
        Copy16(Out + 48, S + 48);
        for (unsigned I = 64; I < L; I += 16) {
          Copy16(Out + I, S + I);
        }
      }
    } else {
      for (unsigned I = 0; I < L; I += 16) {
        Copy16(Out + I, S + I);
      }
    }
  };
  // Pixel by pixel, up to the end of the picture; the entry just added reads what it writes.
  const auto PutNearEnd = [&](unsigned L, const std::uint8_t* S) {
    const std::size_t N = std::min<std::size_t>(L, Left);
    for (std::size_t I = 0; I < N; ++I) {
      Out[I] = S[I];
    }
    return N;
  };
  // After the string of L pixels at Out: the entry the next code adds, this string and the
  // next one's first pixel, stands ready at NextFree; true when the width grows.
  const auto Added = [&](unsigned L) {
    const bool Grows = ++NextFree > Mask;
    T.from[NextFree] = Out;
    T.length[NextFree] = static_cast<std::uint16_t>(L + 1);
    return Grows;
  };

  std::uint32_t Code = NextCode(Reader, Width, Mask, Blocks);
  for (;;) {
    // The first code of a table, with or without a clear code before it.
    while (Code == ClearCode) {
      Width = InitialWidth;
      Mask = (1u << Width) - 1;
      NextFree = FirstFree;
      Code = NextCode(Reader, Width, Mask, Blocks);
    }
    if (Code == EndCode || Code >= TableSize) {
      break;
    }
    if (Code > EndCode) {
      return false; // a table code on an empty table
    }
    if (Fits(1)) {
      Copy16First(Out, T.literals + Code, 1, T.byteAt);
    } else {
      *Out = T.literals[Code];
    }
    T.from[NextFree] = Out++;
    T.length[NextFree] = 2;
    --Left;
    Code = NextCode(Reader, Width, Mask, Blocks);
    if (Left == 0) {
      break;
    }
    // Entries are added until the table is full.
    bool Full = false;
    for (;;) {
      unsigned L = 0;
      for (;;) {
        if (Code > NextFree) {
          break;
        }
        L = T.length[Code];
        if (!Fits(L)) {
          break;
        }
        Copy(L, T.from[Code], true);
        const bool Grows = Added(L);
        Out += L;
        Left -= L;
        if (Grows) [[unlikely]] {
          if (Width == MaxCodeWidth) {
            Full = true;
            break;
          }
          ++Width;
          Mask = (1u << Width) - 1;
        }
        Code = NextCode(Reader, Width, Mask, Blocks);
      }
      if (Full || Code > NextFree || L == 0) {
        break;
      }
      // The string reaches the last 15 bytes of the picture.
      const std::size_t N = PutNearEnd(L, T.from[Code]);
      const bool Grows = Added(L);
      Out += N;
      Left -= N;
      if (Grows) {
        if (Width == MaxCodeWidth) {
          Full = true;
        } else {
          ++Width;
          Mask = (1u << Width) - 1;
        }
      }
      if (Left == 0 || Full) {
        break;
      }
      Code = NextCode(Reader, Width, Mask, Blocks);
    }
    if (Left == 0) {
      Code = NextCode(Reader, Width, Mask, Blocks);
      break;
    }
    if (Full) {
      // No more entries until a clear code: every code is in the table.
      for (;;) {
        Code = NextCode(Reader, Width, Mask, Blocks);
        if (Code >= TableSize) {
          break;
        }
        const unsigned L = T.length[Code];
        if (!Fits(L)) {
          if (L == 0) {
            break;
          }
          const std::size_t N = PutNearEnd(L, T.from[Code]);
          Out += N;
          Left -= N;
          if (Left == 0) {
            Code = NextCode(Reader, Width, Mask, Blocks);
            break;
          }
          continue;
        }
        Copy(L, T.from[Code], false);
        Out += L;
        Left -= L;
      }
      if (Left == 0) {
        break;
      }
    }
    if (Code == ClearCode) {
      continue;
    }
    if (Code <= EndCode || Code >= TableSize) {
      break;
    }
    return false; // a code beyond the table
  }
  ReaderInOut = Reader;
  if (Left != 0) {
    std::memset(Out, 0, Left);
  }
  Result = Code == ShortBlock ? leShortBlock : Code == EndOfData && Left != 0 ? leEndOfData : leFinished;
  return true;
}

} // namespace GifCodec::Lzw
