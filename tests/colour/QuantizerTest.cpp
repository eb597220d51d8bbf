// The best quantizer: the count it is asked for, pictures with fewer colours, tiny pictures, the
// same result every time and on every thread, and a floor under its quality.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "support/TestPictures.h"
#include "platform/Exceptions.h"

namespace {

using namespace ColorReduction;
using test::Picture24;
using Rgb = test::Rgb24;

struct Result {
  std::vector<std::uint8_t> Rows;
  TColorTable Table{};
  int Colors = 0;
  bool operator==(const Result&) const = default;
};

Result Best(const Picture24& P, int Colors) {
  Result R;
  R.Rows.assign(static_cast<std::size_t>(P.DestStride() * P.Height), 0xA5);
  R.Colors = Colors;
  ReduceBest(P.Header, P.Rows, R.Rows, R.Colors, R.Table);
  return R;
}

std::set<std::uint8_t> UsedIndices(const Picture24& P, const Result& R) {
  std::set<std::uint8_t> Used;
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X)
      Used.insert(R.Rows[static_cast<std::size_t>(Y * P.DestStride() + X)]);
  return Used;
}

std::set<std::uint32_t> DistinctColours(const Picture24& P) {
  std::set<std::uint32_t> Colours;
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X) {
      const Rgb C = P.Get(X, Y);
      Colours.insert(static_cast<std::uint32_t>(C.R << 16 | C.G << 8 | C.B));
    }
  return Colours;
}

TEST(BestQuantizer, MakesAtMostTheColoursAskedFor) {
  const Picture24 Photo = test::PhotoPicture(120, 90, 2);
  const Picture24 Slide = test::SlidePicture(120, 90, 2);
  for (const Picture24* P : {&Photo, &Slide})
    for (int N : {1, 2, 3, 16, 17, 100, 255, 256}) {
      SCOPED_TRACE(std::string(P == &Photo ? "photo" : "slide") + ", " + std::to_string(N) + " colours");
      const Result R = Best(*P, N);
      EXPECT_GE(R.Colors, 1);
      EXPECT_LE(R.Colors, N);
      const std::set<std::uint8_t> Used = UsedIndices(*P, R);
      EXPECT_LT(*Used.rbegin(), R.Colors);
      // Each entry of the palette is a colour of its own, and the rest of the table is black.
      std::set<std::uint32_t> Entries;
      for (int I = 0; I < R.Colors; ++I) {
        const TRGBQuad& Q = R.Table[static_cast<std::size_t>(I)];
        Entries.insert(static_cast<std::uint32_t>(Q.rgbRed << 16 | Q.rgbGreen << 8 | Q.rgbBlue));
      }
      EXPECT_EQ(static_cast<int>(Entries.size()), R.Colors);
      for (std::size_t I = static_cast<std::size_t>(R.Colors); I < 256; ++I)
        ASSERT_EQ(R.Table[I], TRGBQuad{}) << I;
      // So many colours leave no entry unused but for the odd one.
      if (N <= 100) {
        EXPECT_GE(static_cast<int>(Used.size()), R.Colors - 2);
      }
    }
}

TEST(BestQuantizer, PicturesOfFewerColoursComeOutExact) {
  const struct {
    const char* Name;
    Picture24 Picture;
    int Colors;
  } Cases[] = {
      {"200 colours of 256", test::PalettePicture(90, 70, 200, 3), 256},
      {"16 colours of 16", test::PalettePicture(33, 17, 16, 4), 16},
      {"2 colours of 2", test::PalettePicture(9, 9, 2, 5), 2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Result R = Best(C.Picture, C.Colors);
    EXPECT_EQ(R.Colors, static_cast<int>(DistinctColours(C.Picture).size()));
    EXPECT_EQ(test::Psnr(C.Picture, R.Rows, R.Table), 99);
  }
}

// A picture of a few thousand colours maps each of them through the table that counted them;
// every pixel must still get the nearest entry, the lowest of equally near ones, as a search of
// the whole palette finds it. Written over its own input too, as the unit's callers do.
TEST(BestQuantizer, OwnColoursMapToTheNearestEntry) {
  for (int N : {7, 64, 256}) {
    SCOPED_TRACE(std::to_string(N) + " colours");
    const Picture24 P = test::SlidePicture(150, 110, 3);
    const Result R = Best(P, N);
    for (std::int32_t Y = 0; Y < P.Height; ++Y)
      for (std::int32_t X = 0; X < P.Width; ++X) {
        const Rgb C = P.Get(X, Y);
        int Nearest = 0, Least = 1 << 30;
        for (int I = 0; I < R.Colors; ++I) {
          const TRGBQuad& Q = R.Table[static_cast<std::size_t>(I)];
          const int D = (C.R - Q.rgbRed) * (C.R - Q.rgbRed) + (C.G - Q.rgbGreen) * (C.G - Q.rgbGreen) +
                        (C.B - Q.rgbBlue) * (C.B - Q.rgbBlue);
          if (D < Least) {
            Least = D;
            Nearest = I;
          }
        }
        ASSERT_EQ(R.Rows[static_cast<std::size_t>(Y * P.DestStride() + X)], Nearest) << X << ", " << Y;
      }
    Picture24 InPlace = P;
    int Colors = N;
    TColorTable Table{};
    ReduceBest(InPlace.Header, InPlace.Rows, InPlace.Rows, Colors, Table);
    InPlace.Rows.resize(R.Rows.size());
    EXPECT_EQ(InPlace.Rows, R.Rows);
  }
}

TEST(BestQuantizer, OneColourPictures) {
  Picture24 P(13, 5);
  P.Fill({200, 10, 77});
  for (int N : {1, 2, 256}) {
    const Result R = Best(P, N);
    EXPECT_EQ(R.Colors, 1);
    EXPECT_EQ(R.Table[0], (TRGBQuad{77, 10, 200, 0}));
    EXPECT_EQ(UsedIndices(P, R), std::set<std::uint8_t>{0});
  }
}

TEST(BestQuantizer, TinyAndOddSizes) {
  for (std::int32_t W : {1, 2, 3, 5, 7})
    for (std::int32_t H : {1, 2, 3}) {
      const Picture24 P = test::PhotoPicture(W, H, static_cast<unsigned>(W * 10 + H));
      for (int N : {2, 256}) {
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H) + ", " + std::to_string(N) + " colours");
        const Result R = Best(P, N);
        EXPECT_LE(R.Colors, N);
        EXPECT_LT(*UsedIndices(P, R).rbegin(), R.Colors);
        if (static_cast<int>(DistinctColours(P).size()) <= N) {
          EXPECT_EQ(test::Psnr(P, R.Rows, R.Table), 99);
        }
      }
    }
}

TEST(BestQuantizer, SameResultOnEveryRunAndThread) {
  // Photographs of tens of thousands of colours go through the histogram's cells, slides through
  // their own colours.
  const Picture24 Photo = test::PhotoPicture(320, 240, 8);
  const Picture24 Slide = test::SlidePicture(160, 120, 8);
  for (const Picture24* P : {&Photo, &Slide}) {
    const Result First = Best(*P, 256);
    EXPECT_EQ(Best(*P, 256), First);
    Result Threads[2];
    std::thread A([&] { Threads[0] = Best(*P, 256); });
    std::thread B([&] { Threads[1] = Best(*P, 256); });
    A.join();
    B.join();
    EXPECT_EQ(Threads[0], First);
    EXPECT_EQ(Threads[1], First);
  }
}

TEST(BestQuantizer, QualityFloor) {
  // A little under what was measured (34.62, 49.67, 25.47 and 27.91 dB); the histogram reduction
  // gets 27.76, 39.39, 18.94 and 23.28 dB on the same pictures.
  const struct {
    const char* Name;
    Picture24 Picture;
    int Colors;
    double Floor;
  } Cases[] = {
      {"photo, 256 colours", test::PhotoPicture(320, 240, 5), 256, 34.2},
      {"slide, 256 colours", test::SlidePicture(320, 240, 5), 256, 49.2},
      {"photo, 16 colours", test::PhotoPicture(320, 240, 5), 16, 25.0},
      {"3000 random colours, 256", test::PalettePicture(100, 100, 3000, 6), 256, 27.4},
  };
  for (const auto& C : Cases) {
    const Result R = Best(C.Picture, C.Colors);
    EXPECT_GE(test::Psnr(C.Picture, R.Rows, R.Table), C.Floor) << C.Name;
  }
}

TEST(BestQuantizer, PaletteAloneIsTheOneTheReductionUses) {
  const Picture24 P = test::PhotoPicture(64, 48, 9);
  const Result R = Best(P, 40);
  TColorTable Table{};
  EXPECT_EQ(BestPalette(P.Header, P.Rows, 40, Table), R.Colors);
  EXPECT_EQ(Table, R.Table);
}

TEST(BestQuantizer, RefusesColourCountsOutsideTheTable) {
  Picture24 P(4, 4);
  TColorTable Table{};
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(P.DestStride() * P.Height));
  for (int N : {0, -1, 257}) {
    int Colors = N;
    EXPECT_THROW(ReduceBest(P.Header, P.Rows, Out, Colors, Table), Platform::EInvalidGraphicOperation) << N;
    EXPECT_THROW(BestPalette(P.Header, P.Rows, N, Table), Platform::EInvalidGraphicOperation) << N;
  }
}

} // namespace
