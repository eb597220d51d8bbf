/*
 * Decodes GIF LZW data from length-prefixed blocks into a packed, bottom-up raster, one code and
 * one pixel at a time. NextCode takes codes from a small bit buffer that it refills from the
 * stream, the main loop expands each code into a string on a stack, and EmitPixel stores the
 * pixels and moves the cursor. The loop and NextCode share the reader's code width and mask, so a
 * change of width must be made before the next code is read.
 */
#include "support/LzwDecoderReference.h"

#include <exception>
#include <string>
#include <vector>

#include "gif/internal/LzwDecoder.h"
#include "platform/internal/BmpLayout.h"

namespace test {

namespace {

// Codes are at most 12 bits wide, so no code in the data can equal this value.
constexpr std::uint16_t EndOfData = 0xFFFF;

struct CodeReader {
  std::uint32_t bitPosition = 0;
  std::int32_t bitsHeld = 0;
  // A refill keeps at most two old bytes and adds up to 255. With all 257 used up, the next refill
  // still reads three bytes from index 257, so 259 must exist.
  std::uint8_t buffer[260] = {};
  std::int32_t codeWidth = 0;
  std::uint32_t codeMask = 0;
};

std::uint16_t NextCode(Platform::TCustomMemoryStream& Data, CodeReader& R) {
  while (std::int64_t{R.bitPosition} + R.codeWidth > R.bitsHeld && Data.GetPosition() < Data.GetSize()) {
    // The bits not yet taken move to the front before the next block is appended, so a code may
    // straddle two blocks.
    const std::uint32_t I = R.bitPosition / 8;
    R.buffer[0] = R.buffer[I];
    R.buffer[1] = R.buffer[I + 1];
    R.buffer[2] = R.buffer[I + 2];
    R.bitPosition %= 8;
    R.bitsHeld -= static_cast<std::int32_t>(8 * I);
    const std::uint8_t N = Data.ReadByte();
    // A block length of 0 adds nothing and does not end the data; the loop goes on to the next
    // length byte.
    if (N > 0) Data.ReadBuffer(R.buffer + R.bitsHeld / 8, N);
    R.bitsHeld += 8 * N;
  }
  if (std::int64_t{R.bitPosition} + R.codeWidth > R.bitsHeld) return EndOfData;
  const std::uint32_t I = R.bitPosition / 8;
  std::uint32_t V = R.buffer[I] + 256u * R.buffer[I + 1];
  // Up to 8 bits starting at bit 7 still fit in two bytes, but 12 bits there span 19 and need the
  // third.
  if (R.codeWidth > 8) V += 65536u * R.buffer[I + 2];
  V >>= R.bitPosition % 8;
  R.bitPosition += static_cast<std::uint32_t>(R.codeWidth);
  return static_cast<std::uint16_t>(V & R.codeMask);
}

struct PixelCursor {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  int bitsPerPixel = 0;
  int pass = 0;
  bool interlaced = false;
  std::int64_t stride = 0;
  std::uint8_t* raster = nullptr;
  std::uint8_t* row = nullptr;
};

// Passes start at rows 0, 4, 2 and 1 and step by 8, 8, 4 and 2. For H = 10 the order is 0, 8, 4,
// 2, 6, 1, 3, 5, 7, 9, then 10, which ends the picture. Passes that have no row in a low picture
// are skipped.
std::int32_t NextInterlacedRow(std::int32_t Y, std::int32_t H, int& Pass) {
  std::int64_t Next = Y;
  Next += Pass <= 1 ? 8 : Pass == 2 ? 4 : 2;
  if (Next < H) return static_cast<std::int32_t>(Next);
  if (Pass == 0) {
    Pass = 1;
    if (H > 4) return 4;
  }
  if (Pass == 1) {
    Pass = 2;
    if (H > 2) return 2;
  }
  if (Pass == 2) {
    Pass = 3;
    return 1;
  }
  return H;
}

std::uint8_t* RowAddress(const PixelCursor& C) {
  // Only formed for rows that exist; the cursor keeps no address past the last row.
  return C.y < C.height ? C.raster + (C.height - 1 - C.y) * C.stride : nullptr;
}

void EmitPixel(std::uint8_t Value, PixelCursor& C) {
  // The last string may be longer than the room left; its surplus pixels are dropped here, where
  // row is null.
  if (C.y >= C.height) return;
  if (C.x < C.width) {
    std::uint8_t& Byte = C.row[std::int64_t{C.x} * C.bitsPerPixel / 8];
    switch (C.bitsPerPixel) {
      case 1:
        // The first pixel of a byte overwrites it and the others are ORed in, so the raster need
        // not be cleared beforehand.
        if (C.x % 8 == 0) Byte = static_cast<std::uint8_t>(Value << 7);
        else Byte = static_cast<std::uint8_t>(Byte | (Value << (7 - C.x % 8)));
        break;
      case 4:
        if (C.x % 2 == 0) Byte = static_cast<std::uint8_t>(Value * 16);
        else Byte = static_cast<std::uint8_t>(Byte | Value);
        break;
      case 8: Byte = Value; break;
      default: break;
    }
  }
  C.x += 1;
  if (C.x < C.width) return;
  C.x = 0;
  C.y = C.interlaced ? NextInterlacedRow(C.y, C.height, C.pass) : C.y + 1;
  C.row = RowAddress(C);
}

} // namespace

void LzwReferenceDecode(Platform::TCustomMemoryStream& Data, std::int32_t W, std::int32_t H, std::uint16_t B,
                        bool Interlaced, std::uint8_t ColorBits, std::uint8_t* Raster, bool& Corrupted,
                        const GifCodec::TProgressProc& Progress) {
  Corrupted = false;
  // The stack has one place more than the table, for the extra pixel of a code that is not in the
  // table yet.
  std::vector<std::uint16_t> Prefix(4096), Suffix(4096), Stack(4097);
  try {
    if (Progress) Progress(Platform::psStarting, 0, "");
    const int M = Data.ReadByte();
    if (M < 2 || M > 9) GifCodec::GifError(GifCodec::SGIFCodeSize);

    const std::uint16_t ClearCode = static_cast<std::uint16_t>(1 << M);
    const std::uint16_t EndCode = ClearCode + 1;
    const std::uint16_t FirstFree = ClearCode + 2;
    CodeReader Reader;
    Reader.codeWidth = M + 1;
    Reader.codeMask = (1u << (M + 1)) - 1;
    const std::uint16_t PixelMask = static_cast<std::uint16_t>((1 << ColorBits) - 1);
    // A literal is one pixel; a value outside the colour table reads as 0.
    auto Literal = [&](std::uint16_t Code) { return static_cast<std::uint16_t>(Code <= PixelMask ? Code : 0); };
    std::uint16_t NextFree = FirstFree;
    std::uint32_t WidthLimit = 1u << (M + 1);
    std::uint16_t PreviousCode = 0;
    std::uint16_t FirstPixel = 0;
    bool TableFull = false;
    // No previous code: at the start of the data and right after a clear code.
    bool Fresh = true;

    PixelCursor Cursor;
    Cursor.width = W;
    Cursor.height = H;
    Cursor.bitsPerPixel = B;
    Cursor.interlaced = Interlaced;
    Cursor.stride = Platform::RowStride(W, B);
    Cursor.raster = Raster;
    Cursor.row = RowAddress(Cursor);

    std::uint16_t Code = NextCode(Data, Reader);
    // A full picture also ends the loop, which leaves the rest of the data unread.
    while (Code != EndCode && Code != EndOfData && Cursor.y < H) {
      if (Code == ClearCode) {
        Reader.codeWidth = M + 1;
        WidthLimit = 1u << (M + 1);
        Reader.codeMask = WidthLimit - 1;
        // Old entries stay in the arrays; only NextFree says which of them count.
        NextFree = FirstFree;
        TableFull = false;
        Fresh = true;
      } else if (Fresh) {
        // One pixel and no entry; a table code (the table is empty) gives its value AND M.
        FirstPixel = Code < ClearCode ? Literal(Code) : Code & PixelMask;
        EmitPixel(static_cast<std::uint8_t>(FirstPixel), Cursor);
        PreviousCode = Code;
        Fresh = false;
      } else {
        const std::uint16_t C = Code;
        std::uint16_t Cur = C;
        std::size_t Held = 0;
        // The code being defined right now stands for the previous string plus its own first
        // pixel. With M = 2, codes 4, 0, 6 give 0 and then 0 0. The extra pixel is pushed first
        // because the stack empties backwards.
        if (C >= NextFree) {
          Stack.at(Held++) = FirstPixel;
          Cur = PreviousCode;
        }
        bool Broken = false;
        while (Cur >= ClearCode) {
          // A chain can loop: with M = 2, code 6 right after a clear and then code 0 make entry 6
          // its own prefix. The bound ends such a walk, and none of that string is emitted.
          if (Held == 4097) {
            Broken = true;
            break;
          }
          Stack.at(Held++) = Suffix[Cur];
          Cur = Prefix[Cur];
        }
        if (Broken) {
          Corrupted = true;
          break;
        }
        FirstPixel = Literal(Cur);
        Stack.at(Held++) = FirstPixel;
        while (Held > 0) EmitPixel(static_cast<std::uint8_t>(Stack[--Held]), Cursor);
        if (!TableFull) {
          Prefix[NextFree] = PreviousCode;
          Suffix[NextFree] = FirstPixel;
          NextFree += 1;
          // With M = 2 the limit is 8, so adding entry 7 widens the codes to 4 bits. At 12 bits
          // the table closes after entry 4095 and the width stays until a clear code.
          if (NextFree >= WidthLimit) {
            if (Reader.codeWidth == 12) {
              TableFull = true;
            } else {
              Reader.codeWidth += 1;
              WidthLimit *= 2;
              Reader.codeMask = (1u << Reader.codeWidth) - 1;
            }
          }
        }
        PreviousCode = C;
      }
      Code = NextCode(Data, Reader);
      if (Data.GetSize() > 0) {
        const auto Percent = static_cast<std::uint8_t>(static_cast<double>(Data.GetPosition()) /
                                                       static_cast<double>(Data.GetSize()) * 100.0);
        if (Progress) Progress(Platform::psRunning, Percent, "");
      }
    }
    // Data that runs out once every pixel is there is a complete frame without its end code.
    if (Code == EndOfData && Cursor.y < H) GifCodec::GifError("Stream read error");
  } catch (const std::exception& Failure) {
    // A failure is reported as an ending at 0 with its text and then passed on, so the caller gets
    // both.
    if (Progress) Progress(Platform::psEnding, 0, Failure.what());
    throw;
  }
  if (Progress) Progress(Platform::psEnding, 100, "");
}

} // namespace test
