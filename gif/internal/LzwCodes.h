#pragma once
// What the LZW decoder's loops share (internal to the codec): the limits of the codes, how a
// loop ends, and the code reader over the sub-blocks of a frame's captured data.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace GifCodec::Lzw {

static_assert(std::endian::native == std::endian::little, "the bit buffer and pixel words are little-endian");

constexpr unsigned MaxCodeWidth = 12;
constexpr unsigned TableSize = 1u << MaxCodeWidth;
// What the code reader gives instead of a code, beyond every code of the table: the data ends
// before the code's bits do, or a sub-block is shorter than its length byte says.
constexpr std::uint32_t EndOfData = 0xFFFF;
constexpr std::uint32_t ShortBlock = 0xFFFE;
static_assert(ShortBlock >= TableSize);

// How a decoding loop ended. DecodeLzwData turns this into a failure or the Corrupted flag.
enum TLzwEnd : std::uint8_t {
  leFinished,    // every pixel is there, or the end code came first
  leEndOfData,   // the data ended before the last pixel
  leShortBlock,  // a sub-block shorter than its length byte
  leBrokenTable, // a chain in the string table runs in a cycle
};

inline std::uint64_t Load64(const std::uint8_t* P) {
  std::uint64_t V;
  std::memcpy(&V, P, sizeof V);
  return V;
}

inline void Copy16(std::uint8_t* To, const std::uint8_t* From) {
  std::uint8_t Block[16];
  std::memcpy(Block, From, sizeof Block);
  std::memcpy(To, Block, sizeof Block);
}

// Where the code reader stands: a bit buffer and the unread part of the current sub-block.
struct TBitReader {
  std::uint64_t bits = 0;
  unsigned count = 0;                     // valid bits in bits
  const std::uint8_t* next = nullptr;     // next byte not yet counted in bits
  const std::uint8_t* blockEnd = nullptr; // end of the sub-block being read
};

// The sub-blocks of the captured data, read straight from the stream's memory. A block is
// entered exactly when the code being read needs its bits, as a reader taking whole sub-blocks
// with exact reads would enter it, so the stream's position is always the end of the last block
// entered.
class TSubBlocks {
public:
  explicit TSubBlocks(Platform::TCustomMemoryStream& Data)
      : FData(Data), FBase(Data.Memory()), FEnd(FBase + Data.GetSize()) {}

  // Just after the code size byte.
  TBitReader Start() const {
    TBitReader R;
    R.next = R.blockEnd = FBase + FData.GetPosition();
    return R;
  }

  std::int64_t Position(const TBitReader& R) const { return R.blockEnd - FBase; }

  struct TRefill {
    TBitReader reader;
    std::uint32_t shortfall; // 0, EndOfData or ShortBlock
  };

  // At least Width bits from what is left of the block and from the blocks after it, or why
  // there are not; a short block leaves the reader at its length byte. Taken and returned by
  // value, so that the loop's reader stays in registers.
  TRefill Refill(TBitReader R, unsigned Width) const {
    for (;;) {
      while (R.next < R.blockEnd && R.count <= 56) {
        R.bits |= std::uint64_t{*R.next++} << R.count;
        R.count += 8;
      }
      if (R.count >= Width) {
        return {R, 0};
      }
      // The block is used up: length bytes until a block with data.
      do {
        if (R.next == FEnd) {
          return {R, EndOfData};
        }
        const unsigned Size = *R.next;
        if (static_cast<std::uint64_t>(FEnd - R.next - 1) < Size) {
          return {R, ShortBlock};
        }
        ++R.next;
        R.blockEnd = R.next + Size;
      } while (R.next == R.blockEnd);
    }
  }

  // Leaves the stream where the exact reads would have left it.
  void Sync(const TBitReader& R) { FData.SetPosition(Position(R)); }

  // The stream itself reports the block at R that it cannot deliver, and places its position as
  // it does.
  [[noreturn]] void FailShortBlock(const TBitReader& R) {
    FData.SetPosition(R.next - FBase);
    std::uint8_t Block[255];
    FData.ReadBuffer(Block, FData.ReadByte());
    throw Platform::EReadError(Platform::SReadError); // not reached: the read above fails
  }

private:
  Platform::TCustomMemoryStream& FData;
  const std::uint8_t* FBase;
  const std::uint8_t* FEnd;
};

// The next Width-bit code, or EndOfData or ShortBlock when the data cannot give it.
[[gnu::always_inline]] inline std::uint32_t NextCode(TBitReader& R, unsigned Width, std::uint32_t Mask,
                                                     TSubBlocks& Blocks) {
  if (R.count < Width) {
    if (R.blockEnd - R.next >= 8) {
      // Bits above the count come from the same bytes and are ORed again unchanged.
      R.bits |= Load64(R.next) << R.count;
      R.next += (63 - R.count) >> 3;
      R.count |= 56;
    } else {
      const TSubBlocks::TRefill Refilled = Blocks.Refill(R, Width);
      R = Refilled.reader;
      if (Refilled.shortfall != 0) {
        return Refilled.shortfall;
      }
    }
  }
  const auto Code = static_cast<std::uint32_t>(R.bits) & Mask;
  R.bits >>= Width;
  R.count -= Width;
  return Code;
}

// Count pixels, one a byte, one after another from Out (which need not be cleared), decoded
// with no string table: each string copied from where the output already holds it. Reader
// goes on from where it stands; false, with Reader as it was, for data that only the plain
// rules decode (a code beyond the table, a table code on an empty table) and when there is no
// memory for its tables.
bool DecodeRun(TSubBlocks& Blocks, TBitReader& Reader, unsigned ClearCode, unsigned PixelMask, std::uint8_t* Out,
               std::size_t Count, TLzwEnd& End);

} // namespace GifCodec::Lzw
