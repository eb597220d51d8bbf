// Floyd-Steinberg error diffusion onto a given palette, and the plain nearest mapping beside it:
// what the eye sees on a gradient, the alternating direction of the rows, the clamp that keeps
// an unreachable colour from flooding what follows it, and indices that stay within the palette.

#include <gtest/gtest.h>

#include <random>

#include "colour/internal/NearestColor.h"
#include "support/TestPictures.h"
#include "platform/Exceptions.h"

namespace {

using namespace ColorReduction;
using test::Picture24;
using test::Quad;
using Rgb = test::Rgb24;

TColorTable TableOf(const std::vector<TRGBQuad>& Palette) {
  TColorTable T{};
  std::copy(Palette.begin(), Palette.end(), T.begin());
  return T;
}

std::vector<std::uint8_t> Diffused(const Picture24& P, const std::vector<TRGBQuad>& Palette) {
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(P.DestStride() * P.Height), 0xA5);
  DiffuseErrors(P.Header, P.Rows, Out, Palette);
  return Out;
}

std::vector<std::uint8_t> Nearest(const Picture24& P, const std::vector<TRGBQuad>& Palette) {
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(P.DestStride() * P.Height), 0xA5);
  MapNearest(P.Header, P.Rows, Out, Palette);
  return Out;
}

// The mean absolute difference per component between the picture and its reduction, both seen
// through a 5 x 5 box blur, as an eye a little away from the screen sees them.
double BlurredError(const Picture24& P, const std::vector<std::uint8_t>& Rows, const TColorTable& Table) {
  double Sum = 0;
  int Count = 0;
  for (std::int32_t Y = 2; Y + 2 < P.Height; ++Y)
    for (std::int32_t X = 2; X + 2 < P.Width; ++X) {
      double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
      for (std::int32_t DY = -2; DY <= 2; ++DY)
        for (std::int32_t DX = -2; DX <= 2; ++DX) {
          const Rgb C = P.Get(X + DX, Y + DY), R = test::ReducedAt(P, Rows, Table, X + DX, Y + DY);
          A[0] += C.R, A[1] += C.G, A[2] += C.B;
          B[0] += R.R, B[1] += R.G, B[2] += R.B;
        }
      for (int K = 0; K < 3; ++K)
        Sum += std::abs(A[K] - B[K]) / 25;
      Count += 3;
    }
  return Sum / Count;
}

TEST(ErrorDiffusion, GradientLooksCloserThanNearestColours) {
  // Ramps a few palette steps wide: without diffusion each step is a band of one colour.
  const struct {
    const char* Name;
    Picture24 Picture;
    std::vector<TRGBQuad> Palette;
  } Cases[] = {
      {"grey on 4 levels", test::GradientPicture(200, 24, {0, 0, 0}, {255, 255, 255}),
       {Quad(0, 0, 0), Quad(85, 85, 85), Quad(170, 170, 170), Quad(255, 255, 255)}},
      {"grey on black and white", test::GradientPicture(150, 20, {0, 0, 0}, {255, 255, 255}),
       {Quad(0, 0, 0), Quad(255, 255, 255)}},
      {"blue to orange on 3 colours", test::GradientPicture(180, 20, {20, 40, 200}, {240, 140, 20}),
       {Quad(20, 40, 200), Quad(130, 90, 110), Quad(240, 140, 20)}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TColorTable Table = TableOf(C.Palette);
    const double Plain = BlurredError(C.Picture, Nearest(C.Picture, C.Palette), Table);
    const double Dithered = BlurredError(C.Picture, Diffused(C.Picture, C.Palette), Table);
    EXPECT_LT(Dithered, Plain / 3) << "nearest " << Plain << ", diffused " << Dithered;
  }
}

TEST(ErrorDiffusion, IndicesStayWithinThePalette) {
  const Picture24 Photo = test::PhotoPicture(61, 37, 3);
  std::mt19937 Random(7);
  std::uniform_int_distribution<int> Byte(0, 255);
  for (int Size : {1, 2, 3, 17, 255, 256}) {
    SCOPED_TRACE(Size);
    std::vector<TRGBQuad> Palette(static_cast<std::size_t>(Size));
    for (TRGBQuad& Q : Palette)
      Q = Quad(Byte(Random), Byte(Random), Byte(Random));
    for (const auto& Rows : {Diffused(Photo, Palette), Nearest(Photo, Palette)})
      for (std::int32_t Y = 0; Y < Photo.Height; ++Y)
        for (std::int32_t X = 0; X < Photo.Width; ++X)
          ASSERT_LT(Rows[static_cast<std::size_t>(Y * Photo.DestStride() + X)], Size) << X << ", " << Y;
  }
}

TEST(ErrorDiffusion, ColoursOfThePaletteStayExact) {
  // No pixel has an error, so nothing is diffused and every pixel keeps its own colour.
  const Picture24 P = test::PalettePicture(23, 9, 5, 4);
  std::vector<TRGBQuad> Palette;
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X) {
      const Rgb C = P.Get(X, Y);
      if (std::find(Palette.begin(), Palette.end(), Quad(C.R, C.G, C.B)) == Palette.end())
        Palette.push_back(Quad(C.R, C.G, C.B));
    }
  Palette.push_back(Quad(1, 2, 3));
  EXPECT_EQ(Diffused(P, Palette), Nearest(P, Palette));
  EXPECT_EQ(test::Psnr(P, Diffused(P, Palette), TableOf(Palette)), 99);
}

TEST(ErrorDiffusion, RowsAlternateDirection) {
  // Grey on black and white, starting without error: the pattern begins where the row does. A
  // black row is exact and passes no error on, so each grey row after it shows its direction.
  const std::vector<TRGBQuad> Palette = {Quad(0, 0, 0), Quad(255, 255, 255)};
  constexpr std::int32_t W = 10;
  const Rgb Grey{100, 100, 100};
  Picture24 One(W, 1);
  One.Fill(Grey);
  std::vector<std::uint8_t> First = Diffused(One, Palette);
  First.resize(W);
  ASSERT_EQ(First[0], 0) << "100 is nearer black, so the first pixel is black";
  std::vector<std::uint8_t> Mirrored(First.rbegin(), First.rend());
  ASSERT_NE(First, Mirrored);

  // Buffer rows from the bottom of the picture: black, then grey.
  Picture24 P(W, 2);
  for (std::int32_t Y = 0; Y < 2; ++Y)
    for (std::int32_t X = 0; X < W; ++X)
      P.Set(X, Y, Y % 2 == 0 ? Rgb{0, 0, 0} : Grey);
  const std::vector<std::uint8_t> Rows = Diffused(P, Palette);
  auto Row = [&](std::int32_t Y) {
    return std::vector<std::uint8_t>(Rows.begin() + Y * P.DestStride(), Rows.begin() + Y * P.DestStride() + W);
  };
  EXPECT_EQ(Row(0), std::vector<std::uint8_t>(W, 0));
  EXPECT_EQ(Row(1), Mirrored) << "the second row runs right to left";

  // The third row runs left to right again: with grey there, its pattern starts at the left.
  Picture24 Q(W, 3);
  for (std::int32_t X = 0; X < W; ++X) {
    Q.Set(X, 0, {0, 0, 0});
    Q.Set(X, 1, {0, 0, 0});
    Q.Set(X, 2, Grey);
  }
  const std::vector<std::uint8_t> QRows = Diffused(Q, Palette);
  EXPECT_EQ(std::vector<std::uint8_t>(QRows.begin() + 2 * Q.DestStride(), QRows.begin() + 2 * Q.DestStride() + W), First);
}

TEST(ErrorDiffusion, UnreachableColourDoesNotFloodWhatFollows) {
  // White that the palette (black, mid grey) cannot reach: every white pixel leaves an error of
  // +127. Summed without a limit, that error grows row by row through the white area, and the
  // black after it turns grey for as many rows again. Kept within 0 to 255 per pixel, the black
  // is black again within two rows.
  const std::vector<TRGBQuad> Palette = {Quad(0, 0, 0), Quad(128, 128, 128)};
  constexpr std::int32_t W = 40, White = 30, Black = 30;
  Picture24 P(W, White + Black);
  for (std::int32_t Y = 0; Y < White + Black; ++Y)
    for (std::int32_t X = 0; X < W; ++X)
      P.Set(X, Y, Y < White ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
  const std::vector<std::uint8_t> Rows = Diffused(P, Palette);
  for (std::int32_t Y = 0; Y < White; ++Y)
    for (std::int32_t X = 0; X < W; ++X)
      ASSERT_EQ(Rows[static_cast<std::size_t>(Y * P.DestStride() + X)], 1) << "white is grey at " << X << ", " << Y;
  for (std::int32_t Y = White + 2; Y < White + Black; ++Y)
    for (std::int32_t X = 0; X < W; ++X)
      ASSERT_EQ(Rows[static_cast<std::size_t>(Y * P.DestStride() + X)], 0) << "black is grey at " << X << ", " << Y;
}

TEST(ErrorDiffusion, RefusesPalettesOutsideOneTo256) {
  Picture24 P(3, 2);
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(P.DestStride() * P.Height));
  const std::vector<TRGBQuad> TooMany(257);
  EXPECT_THROW(DiffuseErrors(P.Header, P.Rows, Out, {}), Platform::EInvalidGraphicOperation);
  EXPECT_THROW(DiffuseErrors(P.Header, P.Rows, Out, TooMany), Platform::EInvalidGraphicOperation);
  EXPECT_THROW(MapNearest(P.Header, P.Rows, Out, {}), Platform::EInvalidGraphicOperation);
  EXPECT_THROW(MapNearest(P.Header, P.Rows, Out, TooMany), Platform::EInvalidGraphicOperation);
}

TEST(NearestColour, MatchesASearchOfTheWholePalette) {
  // The cells keep only the entries that can win; on random palettes, some with many equal
  // entries, every colour of a coarse grid gets what a plain search gives, the lowest index of
  // equally near ones.
  std::mt19937 Random(11);
  for (int Size : {1, 2, 5, 40, 256}) {
    for (int Spread : {256, 8}) {
      SCOPED_TRACE(std::to_string(Size) + " entries within " + std::to_string(Spread));
      std::uniform_int_distribution<int> Component(0, Spread - 1);
      std::vector<TRGBQuad> Palette(static_cast<std::size_t>(Size));
      for (TRGBQuad& Q : Palette)
        Q = Quad(Component(Random) + 100 * (Spread < 256), Component(Random), Component(Random));
      TNearestColor Nearest(Palette);
      for (int R = 0; R < 256; R += 13)
        for (int G = 0; G < 256; G += 17)
          for (int B = 0; B < 256; B += 6) {
            int Best = 0, BestDistance = 1 << 30;
            for (int E = 0; E < Size; ++E) {
              const TRGBQuad& Q = Palette[static_cast<std::size_t>(E)];
              const int D = (R - Q.rgbRed) * (R - Q.rgbRed) + (G - Q.rgbGreen) * (G - Q.rgbGreen) +
                            (B - Q.rgbBlue) * (B - Q.rgbBlue);
              if (D < BestDistance) {
                BestDistance = D;
                Best = E;
              }
            }
            ASSERT_EQ(Nearest.Find(R, G, B), Best) << R << ", " << G << ", " << B;
            ASSERT_EQ(Nearest.FindOnce(R, G, B), Best) << R << ", " << G << ", " << B;
          }
    }
  }
}

} // namespace
