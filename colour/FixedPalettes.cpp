// The reductions whose palette does not depend on the picture: each pixel is mapped on its own.

#include <algorithm>

#include "colour/internal/Reductions.h"

namespace ColorReduction {

namespace {

// TRGBQuad holds its bytes as blue, green, red, reserved, so the arguments turn round here. Each
// must lie within 0 to 255, since the casts would cut off anything above.
constexpr TRGBQuad Quad(int Red, int Green, int Blue) {
  return {static_cast<std::uint8_t>(Blue), static_cast<std::uint8_t>(Green), static_cast<std::uint8_t>(Red), 0};
}

// Fills the entries that the two level grids leave over: 216 to 255 for 6 x 6 x 6 levels, 224 to
// 255 for 7 x 8 x 4.
constexpr TRGBQuad MidGrey = Quad(128, 128, 128);

// Hands each 24-bit row and its 8-bit row, bottom row first, to MapRow(In, Out, Width, Y), then
// clears the row's padding. The padding lies before the next input row, so this is safe in place.
template <class TMapRow>
void ForEachRow(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source, std::span<std::uint8_t> Dest,
                TMapRow MapRow) {
  const TReductionRows Rows = CheckReductionBuffers(Header, Source, Dest);
  for (std::int64_t Y = 0; Y < Rows.Height; ++Y) {
    const std::uint8_t* In = Source.data() + Y * Rows.SourceRowSize;
    std::uint8_t* Out = Dest.data() + Y * Rows.DestRowSize;
    // In place, MapRow has to read a pixel's three bytes before it writes the one output byte, and
    // has to go from left to right. Output X then lies at or before input byte 3 * X and never
    // reaches a pixel still to be read.
    MapRow(In, Out, Rows.Width, Y);
    std::fill(Out + Rows.Width, Out + Rows.DestRowSize, std::uint8_t{0});
  }
}

} // namespace

// The index is a three-digit number in base 6 with red as the highest digit. Levels 5, 5, 5 give
// 180 + 30 + 5 = 215, the last grid entry. The table loop and the pixel loop must use the same
// weights, or pixels would point at other colours.
void ReduceTrunc666(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                    std::span<std::uint8_t> Dest, TColorTable& ColorTable) {
  ColorTable.fill(MidGrey);
  for (int R = 0; R < 6; ++R)
    for (int G = 0; G < 6; ++G)
      for (int B = 0; B < 6; ++B)
        ColorTable[36 * R + 6 * G + B] = Quad(LevelValue(R, 6), LevelValue(G, 6), LevelValue(B, 6));

  const auto& L6 = LevelIndexTables.Levels6;
  ForEachRow(Header, Source, Dest, [&](const std::uint8_t* In, std::uint8_t* Out, std::int64_t Width, std::int64_t) {
    for (std::int64_t X = 0; X < Width; ++X, In += 3)
      Out[X] = static_cast<std::uint8_t>(36 * L6[In[2]] + 6 * L6[In[1]] + L6[In[0]]);
  });
}

// Works like ReduceTrunc666 with unequal steps: blue has 4 levels, so green counts in fours, and
// green has 8, so red counts in 32s. Levels 3, 5, 2 give 96 + 20 + 2 = 118; the highest index is
// 192 + 28 + 3 = 223.
void ReduceTrunc784(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                    std::span<std::uint8_t> Dest, TColorTable& ColorTable) {
  ColorTable.fill(MidGrey);
  for (int R = 0; R < 7; ++R)
    for (int G = 0; G < 8; ++G)
      for (int B = 0; B < 4; ++B)
        ColorTable[32 * R + 4 * G + B] = Quad(LevelValue(R, 7), LevelValue(G, 8), LevelValue(B, 4));

  const auto& L7 = LevelIndexTables.Levels7;
  const auto& L8 = LevelIndexTables.Levels8;
  const auto& L4 = LevelIndexTables.Levels4;
  ForEachRow(Header, Source, Dest, [&](const std::uint8_t* In, std::uint8_t* Out, std::int64_t Width, std::int64_t) {
    for (std::int64_t X = 0; X < Width; ++X, In += 3)
      Out[X] = static_cast<std::uint8_t>(32 * L7[In[2]] + 4 * L8[In[1]] + L4[In[0]]);
  });
}

// Each pixel keeps one component, without its two low bits, as an index into that component's ramp
// of 64 shades. A blue of 130 becomes 128 + 32 = 160, and entry 160 holds blue 128. Entries 192 to
// 255 stay black and no pixel uses them.
void ReduceTripel(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                  std::span<std::uint8_t> Dest, TColorTable& ColorTable) {
  ColorTable.fill(Quad(0, 0, 0));
  for (int I = 0; I < 64; ++I) {
    ColorTable[I] = Quad(4 * I, 0, 0);
    ColorTable[64 + I] = Quad(0, 4 * I, 0);
    ColorTable[128 + I] = Quad(0, 0, 4 * I);
  }

  // The kept component runs red, green, blue along each row and starts one step later each row.
  ForEachRow(Header, Source, Dest, [](const std::uint8_t* In, std::uint8_t* Out, std::int64_t Width, std::int64_t Y) {
    int Phase = static_cast<int>(Y % 3);
    for (std::int64_t X = 0; X < Width; ++X, In += 3) {
      switch (Phase) {
      case 0: Out[X] = static_cast<std::uint8_t>(In[2] >> 2); break;
      case 1: Out[X] = static_cast<std::uint8_t>(64 + (In[1] >> 2)); break;
      default: Out[X] = static_cast<std::uint8_t>(128 + (In[0] >> 2)); break;
      }
      Phase = Phase == 2 ? 0 : Phase + 1;
    }
  });
}

void ReduceGrayscale(const TBitmapInfoHeader& Header, std::span<const std::uint8_t> Source,
                     std::span<std::uint8_t> Dest, TColorTable& ColorTable) {
  for (int I = 0; I < 256; ++I)
    ColorTable[I] = Quad(I, I, I);
  ForEachRow(Header, Source, Dest, [](const std::uint8_t* In, std::uint8_t* Out, std::int64_t Width, std::int64_t) {
    for (std::int64_t X = 0; X < Width; ++X, In += 3)
      Out[X] = GreyLevel(In[2], In[1], In[0]);
  });
}

} // namespace ColorReduction
