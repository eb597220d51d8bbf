// Median cut: cells, the order of splits, the cut of a sorted box, palette means.

#include <gtest/gtest.h>

#include <set>

#include "support/TestPictures.h"

namespace {

using namespace ColorReduction;
using test::Picture24;
using test::Quad;
using Rgb = test::Rgb24;

// A colour whose 4-bit cell components are R, G, B.
Rgb CellColor(int R, int G, int B) {
  return {static_cast<std::uint8_t>(16 * R + 5), static_cast<std::uint8_t>(16 * G + 9), static_cast<std::uint8_t>(16 * B)};
}

// One pixel of each colour, in a single row.
Picture24 RowOf(const std::vector<Rgb>& Colors) {
  Picture24 P(static_cast<std::int32_t>(Colors.size()), 1);
  for (std::size_t X = 0; X < Colors.size(); ++X)
    P.Set(static_cast<std::int32_t>(X), 0, Colors[X]);
  return P;
}

struct Result {
  int Count = 0;
  TColorTable Table{};
  std::vector<std::uint8_t> Indices;
};

Result Reduce(Picture24 P, int Limit = 256) {
  Result R;
  R.Table.fill(Quad(1, 2, 3)); // entries past the limit must stay as they are
  R.Count = Limit;
  ReduceMedianCut(P.Header, P.Rows, P.Rows, R.Count, R.Table);
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X)
      R.Indices.push_back(P.Rows[static_cast<std::size_t>(Y * P.DestStride() + X)]);
  return R;
}

TEST(MedianCut, SingleColourPicture) {
  Picture24 P(5, 3);
  P.Fill({100, 150, 200});
  const Result R = Reduce(P);
  EXPECT_EQ(R.Count, 1);
  EXPECT_EQ(R.Table[0], Quad(6 * 16 + 15, 9 * 16 + 15, 12 * 16 + 15));
  for (int I = 1; I < 256; ++I)
    ASSERT_EQ(R.Table[static_cast<std::size_t>(I)], Quad(0, 0, 0)) << I;
  EXPECT_EQ(R.Indices, std::vector<std::uint8_t>(15, 0));
}

TEST(MedianCut, LoneCellTakesItsUpperEndAndNearBlackIsBlack) {
  const struct {
    Rgb Pixel;
    TRGBQuad Color;
  } Cases[] = {
      {{255, 0, 0}, Quad(255, 15, 15)},
      {{255, 255, 255}, Quad(255, 255, 255)},
      {{0, 0, 0}, Quad(0, 0, 0)},       // (15, 15, 15) turns black
      {{16, 16, 16}, Quad(31, 31, 31)}, // just above the threshold
      {{0, 16, 0}, Quad(15, 31, 15)},
  };
  for (const auto& C : Cases) {
    Picture24 P(1, 1);
    P.Set(0, 0, C.Pixel);
    EXPECT_EQ(Reduce(P).Table[0], C.Color) << int(C.Pixel.R) << "," << int(C.Pixel.G) << "," << int(C.Pixel.B);
  }
}

TEST(MedianCut, FewCellsEachGetABox) {
  // 200 cells, several pixels of different shades in each.
  Picture24 P(40, 30);
  std::set<int> Cells;
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X) {
      const int Cell = (X * 7 + Y * 13) % 200 * 19 % 4096;
      Cells.insert(Cell);
      P.Set(X, Y, {static_cast<std::uint8_t>((Cell >> 8) * 16 + X % 16), static_cast<std::uint8_t>(((Cell >> 4) & 15) * 16 + Y % 16),
                   static_cast<std::uint8_t>((Cell & 15) * 16 + (X + Y) % 16)});
    }
  const Result R = Reduce(P);
  EXPECT_EQ(R.Count, static_cast<int>(Cells.size()));
  // Each box holds one cell: pixels of one cell share an index, and the index gives the cell back.
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X) {
      const Rgb C = P.Get(X, Y);
      const TRGBQuad& E = R.Table[R.Indices[static_cast<std::size_t>(Y * P.Width + X)]];
      if (E == Quad(0, 0, 0))
        continue;
      EXPECT_EQ(E.rgbRed >> 4, C.R >> 4);
      EXPECT_EQ(E.rgbGreen >> 4, C.G >> 4);
      EXPECT_EQ(E.rgbBlue >> 4, C.B >> 4);
    }
}

// The eight corners of the cube, one pixel each, in cell order.
std::vector<Rgb> Corners() {
  std::vector<Rgb> Colors;
  for (int R : {0, 15})
    for (int G : {0, 15})
      for (int B : {0, 15})
        Colors.push_back(CellColor(R, G, B));
  return Colors;
}

TEST(MedianCut, SplitsBoxZeroOnRedThenGreenThenBlue) {
  // Red first: the four red-0 corners against the four red-15 corners.
  Result R = Reduce(RowOf(Corners()), 2);
  EXPECT_EQ(R.Count, 2);
  EXPECT_EQ(R.Table[0], Quad(3, 123, 123));
  EXPECT_EQ(R.Table[1], Quad(243, 123, 123));
  for (int I = 2; I < 256; ++I)
    ASSERT_EQ(R.Table[static_cast<std::size_t>(I)], Quad(1, 2, 3)) << "entry past the limit changed: " << I;

  // Box 0 is red 0 now, but its green and blue extents are still 255 and it comes first.
  R = Reduce(RowOf(Corners()), 3);
  EXPECT_EQ(R.Count, 3);
  EXPECT_EQ(R.Table[0], Quad(7, 7, 127));
  EXPECT_EQ(R.Table[1], Quad(243, 123, 123));
  EXPECT_EQ(R.Table[2], Quad(7, 247, 127));

  R = Reduce(RowOf(Corners()), 4);
  EXPECT_EQ(R.Count, 4);
  EXPECT_EQ(R.Table[0], Quad(0, 0, 0)); // the black corner alone
  EXPECT_EQ(R.Table[1], Quad(243, 123, 123));
  EXPECT_EQ(R.Table[2], Quad(7, 247, 127));
  EXPECT_EQ(R.Table[3], Quad(15, 15, 255));
  EXPECT_EQ(R.Indices, (std::vector<std::uint8_t>{0, 3, 2, 2, 1, 1, 1, 1}));

  R = Reduce(RowOf(Corners()));
  EXPECT_EQ(R.Count, 8);
}

TEST(MedianCut, CutHalvesThePixelsNotTheCells) {
  // Red 0 has 6 pixels, red 5 one, red 15 one: half is 4, so the lower part is red 0 alone.
  const Picture24 P = RowOf({CellColor(0, 0, 0), CellColor(0, 0, 0), CellColor(0, 0, 0), CellColor(0, 0, 0),
                             CellColor(0, 0, 0), CellColor(0, 0, 0), CellColor(5, 0, 0), CellColor(15, 0, 0)});
  const Result R = Reduce(P, 2);
  EXPECT_EQ(R.Table[0], Quad(0, 0, 0));
  EXPECT_EQ(R.Table[1], Quad((16 * 20 + 15) / 2, 7, 7));
  // The lower part always keeps its first cell, even when that cell alone exceeds half.
  const Picture24 Q = RowOf({CellColor(3, 0, 0), CellColor(3, 0, 0), CellColor(3, 0, 0), CellColor(9, 0, 0)});
  const Result S = Reduce(Q, 2);
  EXPECT_EQ(S.Indices, (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

TEST(MedianCut, EqualKeysFollowTheSortOrder) {
  // All cells share red 0, so the red cut falls by the sort order of equal keys. Below 8 cells the
  // insertion sort puts each cell before its equals, reversing them: C | B A.
  Result R = Reduce(RowOf({CellColor(0, 0, 1), CellColor(0, 0, 2), CellColor(0, 0, 3)}), 2);
  EXPECT_EQ(R.Table[0], Quad(15, 15, 63));
  EXPECT_EQ(R.Table[1], Quad(7, 7, (16 * 3 + 15) / 2));

  // From 8 cells on, the partition swaps the ends pairwise and each half is then reversed:
  // a0 .. a7 becomes a4 .. a7, a0 .. a3.
  std::vector<Rgb> Eight;
  for (int B = 1; B <= 8; ++B)
    Eight.push_back(CellColor(0, 0, B));
  R = Reduce(RowOf(Eight), 2);
  EXPECT_EQ(R.Table[0], Quad(3, 3, (16 * (5 + 6 + 7 + 8) + 15) / 4));
  EXPECT_EQ(R.Table[1], Quad(3, 3, (16 * (1 + 2 + 3 + 4) + 15) / 4));
}

TEST(MedianCut, PaletteIsThePlainMeanOfCells) {
  // Many pixels of one cell do not pull the mean towards it.
  Picture24 P(10, 1);
  P.Fill(CellColor(2, 4, 6));
  P.Set(9, 0, CellColor(12, 4, 6));
  const Result R = Reduce(P, 1);
  EXPECT_EQ(R.Count, 1);
  EXPECT_EQ(R.Table[0], Quad((16 * 14 + 15) / 2, (16 * 8 + 15) / 2, (16 * 12 + 15) / 2));
}

TEST(MedianCut, ManyColoursUseAllBoxes) {
  const Picture24 P = test::PhotoPicture(120, 90);
  const Result R = Reduce(P);
  EXPECT_EQ(R.Count, 256);
  const Result S = Reduce(P, 17);
  EXPECT_EQ(S.Count, 17);
  for (std::uint8_t I : S.Indices)
    ASSERT_LT(I, 17);
}

TEST(MedianCut, PictureWithoutPixelsGivesBlack) {
  for (auto [W, H] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{7, 0}}) {
    Picture24 P(W, H);
    TColorTable Table;
    Table.fill(Quad(9, 9, 9));
    int Count = 256;
    std::vector<std::uint8_t> Dest;
    ReduceMedianCut(P.Header, P.Rows, Dest, Count, Table);
    EXPECT_EQ(Count, 1);
    for (const TRGBQuad& E : Table)
      ASSERT_EQ(E, Quad(0, 0, 0));
  }
}

TEST(MedianCut, RefusesColourLimitsOutsideTheTable) {
  Picture24 P(2, 2);
  TColorTable Table{};
  for (int Limit : {0, -1, 257}) {
    int Count = Limit;
    EXPECT_THROW(ReduceMedianCut(P.Header, P.Rows, P.Rows, Count, Table), Platform::EInvalidGraphicOperation);
  }
}

} // namespace
