/*
 * Puts GIF files together in memory from blocks, test colours and test pixels. The builder's
 * methods append to one byte vector and return the builder, so the order of the chained calls is
 * the order of the file, and nothing checks that the blocks fit together. Pixel indices go through
 * PlainLzw, which packs them as codes with BitPacker, and then through ImageData, which cuts the
 * result into sub-blocks. The palette and the index pattern depend on their arguments alone, so a
 * test can compute the expected picture again instead of storing it.
 */
#include "support/GifBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace test {

namespace {

// Collects codes from the lowest bit up and moves out whole bytes, so fewer than 8 bits wait
// between calls. A code must fit its width, or its upper bits would run into the next code. Codes
// 4, 1 and 5 at 3 bits each add up to 0x14C, which comes out as 0x4C and then 0x01.
class BitPacker {
public:
  void Put(int Code, int Width) {
    FAccumulator |= static_cast<std::uint32_t>(Code) << FBits;
    FBits += Width;
    while (FBits >= 8) {
      FBytes.push_back(static_cast<std::uint8_t>(FAccumulator));
      FAccumulator >>= 8;
      FBits -= 8;
    }
  }
  std::vector<std::uint8_t> Finish() {
    // The last bits still need a byte of their own; its unused upper bits are zero.
    if (FBits > 0) FBytes.push_back(static_cast<std::uint8_t>(FAccumulator));
    FAccumulator = 0;
    FBits = 0;
    return std::move(FBytes);
  }

private:
  std::vector<std::uint8_t> FBytes;
  std::uint32_t FAccumulator = 0;
  int FBits = 0;
};

} // namespace

// Red and green wrap at 256, but blue falls by one per entry, which keeps up to 256 colours
// distinct. Entry 7 is 14, 128, 248: 270 and 640 wrapped, and 255 - 7.
std::vector<Rgb> TestPalette(int Count) {
  std::vector<Rgb> Colors(static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I)
    Colors[I] = {static_cast<std::uint8_t>(I * 37 + 11), static_cast<std::uint8_t>(I * 91 + 3),
                 static_cast<std::uint8_t>(255 - I)};
  return Colors;
}

// With a code size of 2, clear is 4, end is 5, codes are 3 bits wide and a run holds 2 literals,
// so indices 0 1 2 3 become 4 0 1 4 2 3 5. MinCodeSize must be at least 2, since 1 would make the
// run length 0.
std::vector<std::uint8_t> PlainLzw(std::span<const std::uint8_t> Indices, int MinCodeSize) {
  const int Clear = 1 << MinCodeSize;
  const int Width = MinCodeSize + 1;
  // After a clear code the first literal adds no entry and each later one adds one; the width
  // would grow once 2^m - 2 entries are added, so a clear code comes before that.
  const int RunLength = Clear - 2;
  BitPacker Packer;
  int Run = 0;
  Packer.Put(Clear, Width);
  for (std::uint8_t Index : Indices) {
    // An index equal to Clear is refused too, because a decoder would take it for the clear code.
    if (Index >= Clear) throw std::invalid_argument("PlainLzw: index above the code size");
    if (Run == RunLength) {
      Packer.Put(Clear, Width);
      Run = 0;
    }
    Packer.Put(Index, Width);
    ++Run;
  }
  Packer.Put(Clear + 1, Width);
  return Packer.Finish();
}

std::vector<std::uint8_t> PackCodes(std::initializer_list<std::pair<int, int>> Codes) {
  BitPacker Packer;
  for (auto [Code, Width] : Codes) Packer.Put(Code, Width);
  return Packer.Finish();
}

// GIF stores 16-bit numbers low byte first: 0x0102 becomes 02 01.
void GifBuilder::Word(std::uint16_t V) {
  Byte(static_cast<std::uint8_t>(V));
  Byte(static_cast<std::uint8_t>(V >> 8));
}

// The size goes into one byte, so a block must have 1 to 255 characters; an empty one would write
// a zero, which readers take as the end of the list.
void GifBuilder::SubBlocks(std::initializer_list<std::string_view> Blocks) {
  for (std::string_view Block : Blocks) {
    Byte(static_cast<std::uint8_t>(Block.size()));
    FBytes.insert(FBytes.end(), Block.begin(), Block.end());
  }
  Byte(0);
}

// The signature goes out first although it is the second parameter, which lets callers name just
// the version.
GifBuilder& GifBuilder::Header(std::string_view Version, std::string_view Signature) {
  FBytes.insert(FBytes.end(), Signature.begin(), Signature.end());
  FBytes.insert(FBytes.end(), Version.begin(), Version.end());
  return *this;
}

GifBuilder& GifBuilder::Screen(std::uint16_t Width, std::uint16_t Height, std::uint8_t Flags, std::uint8_t BackgroundIndex,
                               std::uint8_t AspectRatio) {
  Word(Width);
  Word(Height);
  Byte(Flags);
  Byte(BackgroundIndex);
  Byte(AspectRatio);
  return *this;
}

// Nothing is padded or counted here: the number of colours must match the size bits in the flags
// of the screen or image descriptor before it.
GifBuilder& GifBuilder::ColorTable(std::span<const Rgb> Colors) {
  for (const Rgb& C : Colors) {
    Byte(C.r);
    Byte(C.g);
    Byte(C.b);
  }
  return *this;
}

GifBuilder& GifBuilder::GraphicControl(std::uint8_t Flags, std::uint16_t Delay, std::uint8_t TransparentIndex) {
  Byte(0x21);
  Byte(0xF9);
  // The block size 4 covers the flags, the two delay bytes and the transparent index.
  Byte(4);
  Byte(Flags);
  Word(Delay);
  Byte(TransparentIndex);
  Byte(0);
  return *this;
}

GifBuilder& GifBuilder::Comment(std::initializer_list<std::string_view> Lines) {
  Byte(0x21);
  Byte(0xFE);
  SubBlocks(Lines);
  return *this;
}

GifBuilder& GifBuilder::Application(std::string_view IdentifierAndCode, std::initializer_list<std::string_view> Blocks) {
  Byte(0x21);
  Byte(0xFF);
  Byte(11);
  // The size byte is fixed at 11, so a longer identifier is cut and a shorter one filled with
  // spaces.
  std::string Id(IdentifierAndCode.substr(0, 11));
  Id.resize(11, ' ');
  FBytes.insert(FBytes.end(), Id.begin(), Id.end());
  SubBlocks(Blocks);
  return *this;
}

GifBuilder& GifBuilder::Looping(std::uint16_t RepeatCount) {
  // A count of 300 gives the bytes 1, 44, 1. The view below is given its length because the
  // count's bytes may be zero, where a plain C string would end.
  const char Block[3] = {1, static_cast<char>(RepeatCount & 0xFF), static_cast<char>(RepeatCount >> 8)};
  return Application("NETSCAPE2.0", {std::string_view(Block, 3)});
}

GifBuilder& GifBuilder::PlainText(std::initializer_list<std::string_view> Lines) {
  Byte(0x21);
  Byte(0x01);
  Byte(12);
  FBytes.insert(FBytes.end(), 12, 0);
  SubBlocks(Lines);
  return *this;
}

GifBuilder& GifBuilder::Image(std::uint16_t Left, std::uint16_t Top, std::uint16_t Width, std::uint16_t Height,
                              std::uint8_t Flags) {
  Byte(0x2C);
  Word(Left);
  Word(Top);
  Word(Width);
  Word(Height);
  Byte(Flags);
  return *this;
}

GifBuilder& GifBuilder::ImageData(std::uint8_t MinCodeSize, std::span<const std::uint8_t> Data) {
  Byte(MinCodeSize);
  // 600 bytes become blocks of 255, 255 and 90. Empty data skips the loop and leaves just the code
  // size and the terminator.
  for (std::size_t At = 0; At < Data.size(); At += 255) {
    const std::size_t N = std::min<std::size_t>(255, Data.size() - At);
    Byte(static_cast<std::uint8_t>(N));
    FBytes.insert(FBytes.end(), Data.begin() + static_cast<std::ptrdiff_t>(At),
                  Data.begin() + static_cast<std::ptrdiff_t>(At + N));
  }
  Byte(0);
  return *this;
}

GifBuilder& GifBuilder::Pixels(std::uint8_t MinCodeSize, std::span<const std::uint8_t> Indices) {
  return ImageData(MinCodeSize, PlainLzw(Indices, MinCodeSize));
}

// Bytes must not view this builder's own buffer, since the insert may move it.
GifBuilder& GifBuilder::Raw(std::span<const std::uint8_t> Bytes) {
  FBytes.insert(FBytes.end(), Bytes.begin(), Bytes.end());
  return *this;
}

GifBuilder& GifBuilder::Trailer() {
  Byte(0x3B);
  return *this;
}

std::vector<std::uint8_t> OneFrameGif(std::uint16_t W, std::uint16_t H, int Bits, std::span<const std::uint8_t> Indices) {
  // A 1-bit picture has a table of 2 colours but still uses code size 2, the smallest GIF allows.
  // Bytes() refers into the temporary builder; returning by value copies the data before the
  // builder goes.
  return GifBuilder()
      .Header("89a")
      .Screen(W, H, ScreenFlags(true, Bits))
      .ColorTable(1 << Bits)
      .Image(0, 0, W, H)
      .Pixels(static_cast<std::uint8_t>(std::max(2, Bits)), Indices)
      .Trailer()
      .Bytes();
}

std::vector<std::uint8_t> TestIndices(int W, int H, int Bits, int Seed) {
  std::vector<std::uint8_t> Indices(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  // The mask keeps the low Bits bits: at X 2, Y 1, 4 bits and seed 0 the sum 14 + 13 + 3 = 30
  // gives 14. Seeds that differ by a multiple of 2^Bits therefore give the same picture.
  const int Mask = (1 << Bits) - 1;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      Indices[static_cast<std::size_t>(Y) * W + X] = static_cast<std::uint8_t>((X * 7 + Y * 13 + (X ^ Y) + Seed) & Mask);
  return Indices;
}

} // namespace test
