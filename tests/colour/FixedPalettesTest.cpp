// The picture-independent reductions: level tables, palettes and the index of each pixel.

#include <gtest/gtest.h>

#include <string>

#include "support/TestPictures.h"

namespace {

using namespace ColorReduction;
using test::Picture24;
using test::Quad;
using Rgb = test::Rgb24;

using TReduce = void (*)(const TBitmapInfoHeader&, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                         TColorTable&);

// One row of the given colours, reduced; returns the indices.
std::vector<std::uint8_t> ReduceRow(TReduce Reduce, const std::vector<Rgb>& Colors, TColorTable* Table = nullptr) {
  Picture24 P(static_cast<std::int32_t>(Colors.size()), 1);
  for (std::size_t X = 0; X < Colors.size(); ++X)
    P.Set(static_cast<std::int32_t>(X), 0, Colors[X]);
  TColorTable Local{};
  // Source and destination are the same buffer: an index takes one byte where its pixel took
  // three, so the reduction runs in place.
  Reduce(P.Header, P.Rows, P.Rows, Table ? *Table : Local);
  // Leaves out the padding at the end of the row.
  return {P.Rows.begin(), P.Rows.begin() + static_cast<std::ptrdiff_t>(Colors.size())};
}

TEST(LevelTables, LevelValuesRoundHalvesUp) {
  const std::vector<std::pair<int, std::vector<int>>> Lists = {
      {4, {0, 85, 170, 255}},
      {6, {0, 51, 102, 153, 204, 255}},
      {7, {0, 43, 85, 128, 170, 213, 255}},
      {8, {0, 36, 73, 109, 146, 182, 219, 255}},
  };
  for (const auto& [N, Values] : Lists)
    for (int K = 0; K < N; ++K)
      EXPECT_EQ(LevelValue(K, N), Values[static_cast<std::size_t>(K)]) << N << " levels, level " << K;
}

// The values sit on both sides of each switch between levels. With 7 levels, 64 is 21 away from
// both 43 and 85 and takes the lower index 1, while 65 takes 2. With 6 levels there is no tie: 25
// is nearer 0, and 26 is nearer 51.
TEST(LevelTables, NearestLevelAndTiesGoDown) {
  struct Case {
    const std::array<std::uint8_t, 256>* Table;
    int Value;
    int Index;
  };
  const auto& T = LevelIndexTables;
  const Case Cases[] = {
      {&T.Levels7, 21, 0},  {&T.Levels7, 22, 1},  {&T.Levels7, 64, 1},  {&T.Levels7, 65, 2},
      {&T.Levels7, 149, 3}, {&T.Levels7, 150, 4}, {&T.Levels7, 234, 5}, {&T.Levels7, 235, 6},
      {&T.Levels8, 18, 0},  {&T.Levels8, 19, 1},  {&T.Levels8, 91, 2},  {&T.Levels8, 92, 3},
      {&T.Levels8, 164, 4}, {&T.Levels8, 165, 5}, {&T.Levels8, 237, 6}, {&T.Levels8, 238, 7},
      {&T.Levels6, 25, 0},  {&T.Levels6, 26, 1},  {&T.Levels6, 76, 1},  {&T.Levels6, 77, 2},
      {&T.Levels4, 42, 0},  {&T.Levels4, 43, 1},  {&T.Levels4, 255, 3}, {&T.Levels4, 0, 0},
  };
  for (const Case& C : Cases)
    EXPECT_EQ((*C.Table)[static_cast<std::size_t>(C.Value)], C.Index) << "value " << C.Value;

  // Every entry is a nearest level, whatever the list.
  for (int N : {4, 6, 7, 8}) {
    const auto& Table = N == 4 ? T.Levels4 : N == 6 ? T.Levels6 : N == 7 ? T.Levels7 : T.Levels8;
    // Compares distances, so a tie passes with either level; only the cases above fix its
    // direction.
    for (int V = 0; V < 256; ++V)
      for (int K = 0; K < N; ++K)
        ASSERT_LE(std::abs(V - LevelValue(Table[static_cast<std::size_t>(V)], N)), std::abs(V - LevelValue(K, N)))
            << N << " levels, value " << V;
  }
}

// The index is 36 * red + 6 * green + blue, each a level from 0 to 5. Levels 2, 3 and 4 give entry
// 94 with the colour 102, 153, 204, and 215 is the last entry of the cube.
TEST(Trunc666, PaletteIsTheCubeThenGrey) {
  TColorTable Table{};
  ReduceRow(ReduceTrunc666, {{0, 0, 0}}, &Table);
  EXPECT_EQ(Table[0], Quad(0, 0, 0));
  EXPECT_EQ(Table[6], Quad(0, 51, 0));
  EXPECT_EQ(Table[36 * 2 + 6 * 3 + 4], Quad(102, 153, 204));
  EXPECT_EQ(Table[215], Quad(255, 255, 255));
  for (int I = 216; I < 256; ++I)
    EXPECT_EQ(Table[static_cast<std::size_t>(I)], Quad(128, 128, 128)) << I;
}

TEST(Trunc666, PixelIndices) {
  // The last colour traced: 200 is nearest 204 (level 4), 100 nearest 102 (level 2) and 30 nearest
  // 51 (level 1), so its index is 144 + 12 + 1 = 157.
  const std::vector<Rgb> Colors = {{255, 255, 255}, {0, 0, 0}, {25, 26, 0}, {26, 76, 77}, {200, 100, 30}};
  EXPECT_EQ(ReduceRow(ReduceTrunc666, Colors), (std::vector<std::uint8_t>{215, 0, 6, 36 + 6 + 2, 36 * 4 + 6 * 2 + 1}));
}

// 7 red, 8 green and 4 blue levels give 224 entries at 32 * red + 4 * green + blue. Red 64 is a
// tie and stays on level 1, index 32, while 65 moves to level 2, index 64. Blue 128 is 43 from 85
// and 42 from 170, so it takes level 2.
TEST(Trunc784, PaletteAndPixelIndices) {
  TColorTable Table{};
  const std::vector<Rgb> Colors = {{255, 255, 255}, {64, 0, 0}, {65, 0, 0}, {0, 18, 0}, {0, 19, 0}, {0, 0, 128}};
  EXPECT_EQ(ReduceRow(ReduceTrunc784, Colors, &Table),
            (std::vector<std::uint8_t>{223, 32, 64, 0, 4, 2}));
  EXPECT_EQ(Table[32], Quad(43, 0, 0));
  EXPECT_EQ(Table[4], Quad(0, 36, 0));
  EXPECT_EQ(Table[32 * 3 + 4 * 5 + 1], Quad(128, 182, 85));
  EXPECT_EQ(Table[223], Quad(255, 255, 255));
  for (int I = 224; I < 256; ++I)
    EXPECT_EQ(Table[static_cast<std::size_t>(I)], Quad(128, 128, 128)) << I;
}

// Each pixel keeps one component, chosen by (X + Y) % 3 as red, green or blue. Its index is 64
// times that choice plus the value divided by 4: green 9 gives 64 + 2, blue 130 gives 128 + 32,
// and 255 gives 63 within its block.
TEST(Tripel, DiagonalPatternOfComponents) {
  Picture24 P(7, 4);
  P.Fill({255, 255, 255});
  P.Set(1, 0, {0, 9, 0}); // column 1 of the bottom row keeps green
  P.Set(1, 1, {0, 0, 130}); // column 1 of the next row keeps blue
  TColorTable Table{};
  ReduceTripel(P.Header, P.Rows, P.Rows, Table);
  const std::int64_t Stride = P.DestStride();
  auto Row = [&](int Y) { return std::vector<std::uint8_t>(P.Rows.begin() + Y * Stride, P.Rows.begin() + Y * Stride + 7); };
  EXPECT_EQ(Row(0), (std::vector<std::uint8_t>{63, 64 + 2, 191, 63, 127, 191, 63}));
  EXPECT_EQ(Row(1), (std::vector<std::uint8_t>{127, 128 + 32, 63, 127, 191, 63, 127}));
  EXPECT_EQ(Row(2), (std::vector<std::uint8_t>{191, 63, 127, 191, 63, 127, 191}));
  EXPECT_EQ(Row(3), (std::vector<std::uint8_t>{63, 127, 191, 63, 127, 191, 63}));

  for (int I = 0; I < 64; ++I) {
    // The two low bits are lost, so the brightest entry of each block is 252 and not 255.
    EXPECT_EQ(Table[static_cast<std::size_t>(I)], Quad(4 * I, 0, 0));
    EXPECT_EQ(Table[static_cast<std::size_t>(64 + I)], Quad(0, 4 * I, 0));
    EXPECT_EQ(Table[static_cast<std::size_t>(128 + I)], Quad(0, 0, 4 * I));
    EXPECT_EQ(Table[static_cast<std::size_t>(192 + I)], Quad(0, 0, 0));
  }
}

// The weights 77, 150 and 29 add up to 256, so white stays exactly 255 after the shift. The shift
// rounds down: pure red is 19635 / 256, which gives 76, and the last colour is 4640 / 256, which
// gives 18.
TEST(Grayscale, WeightsAndPalette) {
  TColorTable Table{};
  const std::vector<Rgb> Colors = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {10, 20, 30}};
  EXPECT_EQ(ReduceRow(ReduceGrayscale, Colors, &Table),
            (std::vector<std::uint8_t>{76, 149, 28, 255, 0, (77 * 10 + 150 * 20 + 29 * 30) >> 8}));
  for (int I = 0; I < 256; ++I)
    EXPECT_EQ(Table[static_cast<std::size_t>(I)], Quad(I, I, I));
}

} // namespace
