#pragma once
// Writes GIF streams block by block for tests. Each call appends one block as the GIF format
// lays it out, so a test reads like the file it builds and a wrong byte is easy to find.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Count distinct colours, the same for the same count.
std::vector<Rgb> TestPalette(int Count);

// The packed byte of a logical screen descriptor: global table flag, colour resolution bits
// and the table's size bits (entries = 2^Bits).
constexpr std::uint8_t ScreenFlags(bool GlobalTable, int Bits, int Resolution = 8) {
  return static_cast<std::uint8_t>((GlobalTable ? 0x80 : 0) | ((Resolution - 1) << 4) | (Bits - 1));
}

// The packed byte of an image descriptor.
constexpr std::uint8_t ImageFlags(bool LocalTable, int Bits, bool Interlaced = false) {
  return static_cast<std::uint8_t>((LocalTable ? 0x80 : 0) | (Interlaced ? 0x40 : 0) | (LocalTable ? Bits - 1 : 0));
}

// The packed byte of a graphic control extension.
constexpr std::uint8_t ControlFlags(int Disposal, bool Transparent) {
  return static_cast<std::uint8_t>((Disposal << 2) | (Transparent ? 1 : 0));
}

// LZW data (without the code size byte and sub-block framing) that any decoder reads back as
// Indices: literal codes only, at the starting width, with a clear code before the width would
// grow, and an end code. Indices must be below 2^MinCodeSize.
std::vector<std::uint8_t> PlainLzw(std::span<const std::uint8_t> Indices, int MinCodeSize);

// LZW codes packed least significant bit first at fixed or changing widths, for tests that
// spell out a code sequence: each pair is (code, width in bits).
std::vector<std::uint8_t> PackCodes(std::initializer_list<std::pair<int, int>> Codes);

class GifBuilder {
public:
  GifBuilder& Header(std::string_view Version = "89a", std::string_view Signature = "GIF");
  GifBuilder& Screen(std::uint16_t Width, std::uint16_t Height, std::uint8_t Flags = 0, std::uint8_t BackgroundIndex = 0,
                     std::uint8_t AspectRatio = 0);
  // The triples of a global or local colour table.
  GifBuilder& ColorTable(std::span<const Rgb> Colors);
  GifBuilder& ColorTable(int Count) { return ColorTable(TestPalette(Count)); }
  GifBuilder& GraphicControl(std::uint8_t Flags, std::uint16_t Delay, std::uint8_t TransparentIndex = 0);
  GifBuilder& Comment(std::initializer_list<std::string_view> Lines);
  // 11 bytes of identifier and authentication code, then the data sub-blocks.
  GifBuilder& Application(std::string_view IdentifierAndCode, std::initializer_list<std::string_view> SubBlocks);
  // The looping application extension: sub-block 01, repeat count low byte, high byte.
  GifBuilder& Looping(std::uint16_t RepeatCount);
  // A plain text extension with a 12-byte text block of zeros.
  GifBuilder& PlainText(std::initializer_list<std::string_view> Lines);
  // The image separator and the image descriptor.
  GifBuilder& Image(std::uint16_t Left, std::uint16_t Top, std::uint16_t Width, std::uint16_t Height,
                    std::uint8_t Flags = 0);
  // The code size byte, Data cut into sub-blocks of up to 255 bytes, and the terminator.
  GifBuilder& ImageData(std::uint8_t MinCodeSize, std::span<const std::uint8_t> Data);
  // ImageData of PlainLzw(Indices).
  GifBuilder& Pixels(std::uint8_t MinCodeSize, std::span<const std::uint8_t> Indices);
  GifBuilder& Raw(std::span<const std::uint8_t> Bytes);
  GifBuilder& Raw(std::initializer_list<std::uint8_t> Bytes) { return Raw(std::span<const std::uint8_t>(Bytes.begin(), Bytes.size())); }
  GifBuilder& Trailer();

  const std::vector<std::uint8_t>& Bytes() const { return FBytes; }
  std::size_t Size() const { return FBytes.size(); }

private:
  void Byte(std::uint8_t V) { FBytes.push_back(V); }
  void Word(std::uint16_t V);
  void SubBlocks(std::initializer_list<std::string_view> Blocks);
  std::vector<std::uint8_t> FBytes;
};

// A whole one-frame GIF89a: a W x H screen with a global table of 2^Bits test colours and one
// image of Indices (row by row, top first).
std::vector<std::uint8_t> OneFrameGif(std::uint16_t W, std::uint16_t H, int Bits, std::span<const std::uint8_t> Indices);

// W x H indices below 2^Bits in a pattern that differs from row to row.
std::vector<std::uint8_t> TestIndices(int W, int H, int Bits, int Seed = 0);

} // namespace test
