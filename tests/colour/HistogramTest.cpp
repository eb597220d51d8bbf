// Histogram reduction: palette order, nearest colours, the coarsening of masks; and the unit's
// reduction against a plain, literal implementation on many pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/TestPictures.h"

namespace {

using namespace ColorReduction;
using test::Picture24;
using test::Quad;
using Rgb = test::Rgb24;

// The reduction step by step as written down: one hash table, counting from the first pixel
// after every overflow, a linear search for each palette pick.
struct PlainHistogram {
  // One masked colour with its pixel count. Run sets Count back to 0 once the colour has a palette
  // place, so a count above 0 later means that Index is still to be found.
  struct Entry {
    std::uint8_t B = 0, G = 0, R = 0;
    std::int32_t Count = 0;
    std::uint8_t Index = 0;
  };
  PlainHistogram(std::uint8_t R, std::uint8_t G, std::uint8_t B) : RM(R), GM(G), BM(B) {}
  std::vector<Entry> Entries;
  // Each slot holds a position in Entries, or 0xFFFF when free. At most 2049 of the 5191 slots are
  // ever taken, so the probing in Find is sure to reach a free one.
  std::vector<std::uint16_t> Slots = std::vector<std::uint16_t>(5191, 0xFFFF);
  std::uint8_t RM, GM, BM;

  // Returns the position of the masked colour in Entries and adds it with a count of 0 if it is
  // new. Full is set, and -1 returned, only when a new colour finds no room; colours already
  // present are still found in a full table.
  int Find(std::uint8_t R, std::uint8_t G, std::uint8_t B, bool& Full) {
    R &= RM;
    G &= GM;
    B &= BM;
    // The product is at most 510 * 510 * 510 = 132651000 and fits an int. Many colours share a
    // slot, for example every pure red, green or blue lands on 0, so the probing matters. The slot
    // has no effect on the result, because the palette follows the order of Entries.
    int Slot = (R + G) * (G + B) * (B + R) % 5191;
    while (Slots[static_cast<std::size_t>(Slot)] != 0xFFFF) {
      const Entry& E = Entries[Slots[static_cast<std::size_t>(Slot)]];
      if (E.R == R && E.G == G && E.B == B)
        return Slots[static_cast<std::size_t>(Slot)];
      Slot = (Slot + 1) % 5191;
    }
    // Tested after the search, so 2049 different colours still fit and only the next new one
    // counts as an overflow.
    if (Entries.size() == 2049) {
      Full = true;
      return -1;
    }
    Slots[static_cast<std::size_t>(Slot)] = static_cast<std::uint16_t>(Entries.size());
    Entries.push_back({B, G, R, 0, 0});
    return static_cast<int>(Entries.size() - 1);
  }

  // Counts the colours, coarsening the masks until they fit, picks the W most frequent ones, gives
  // each remaining colour its nearest pick, and then looks up every pixel again.
  static void Run(const Picture24& P, TColorTable& Table, std::vector<std::uint8_t>& Out, int W, std::uint8_t RM,
                  std::uint8_t GM, std::uint8_t BM) {
    PlainHistogram H(RM, GM, BM);
    for (;;) {
      bool Full = false;
      // Full ends both loops at once, as the counts made so far are of no use under other masks.
      for (std::int32_t Y = 0; Y < P.Height && !Full; ++Y)
        for (std::int32_t X = 0; X < P.Width && !Full; ++X) {
          const Rgb C = P.Get(X, Y);
          const int E = H.Find(C.R, C.G, C.B, Full);
          if (E >= 0)
            ++H.Entries[static_cast<std::size_t>(E)].Count;
        }
      if (!Full)
        break;
      // Drops one low bit at a time. From 255, 255, 255 the blue mask becomes 254, then red as it
      // is now above blue, then green as red is now below it, and then blue again with 252. The
      // cast cuts off the ninth bit, so 510 becomes 254.
      if (H.RM < H.GM)
        H.GM = static_cast<std::uint8_t>(H.GM << 1);
      else if (H.RM > H.BM)
        H.RM = static_cast<std::uint8_t>(H.RM << 1);
      else
        H.BM = static_cast<std::uint8_t>(H.BM << 1);
      // Starts with empty entries and slots, since colours that were separate may now be one.
      H = PlainHistogram(H.RM, H.GM, H.BM);
    }
    int I = 0;
    for (; I < W && I < static_cast<int>(H.Entries.size()); ++I) {
      std::size_t Best = 0;
      std::int32_t Max = 0;
      // Entries stand in the order they were first met, and only a larger count replaces the best,
      // so equal counts go to the colour met first. Every entry was made for a counted pixel, so
      // one with a count above 0 is left for each pick.
      for (std::size_t E = 0; E < H.Entries.size(); ++E)
        if (H.Entries[E].Count > Max) {
          Max = H.Entries[E].Count;
          Best = E;
        }
      H.Entries[Best].Index = static_cast<std::uint8_t>(I);
      // Takes the colour out of the later searches and keeps the nearest colour loop below from
      // changing its index.
      H.Entries[Best].Count = 0;
      Table[static_cast<std::size_t>(I)] = {H.Entries[Best].B, H.Entries[Best].G, H.Entries[Best].R, 0};
    }
    for (; I < 256; ++I)
      Table[static_cast<std::size_t>(I)] = Quad(128, 128, 128);
    for (Entry& E : H.Entries) {
      if (E.Count == 0)
        continue;
      // 196608 is 3 * 256 * 256, just above the largest possible distance of 3 * 255 * 255 =
      // 195075, so the first palette entry is accepted whatever the colour.
      int BestDistance = 196608;
      // Colours are left over only when all W places were filled, so this loop does not meet the
      // grey filler entries.
      for (int K = 0; K < W; ++K) {
        const TRGBQuad& T = Table[static_cast<std::size_t>(K)];
        const int D = (E.R - T.rgbRed) * (E.R - T.rgbRed) + (E.G - T.rgbGreen) * (E.G - T.rgbGreen) +
                      (E.B - T.rgbBlue) * (E.B - T.rgbBlue);
        // Strictly smaller, so the lower index wins a tie.
        if (D < BestDistance) {
          BestDistance = D;
          E.Index = static_cast<std::uint8_t>(K);
        }
      }
    }
    // The zeros remain in the padding of each row, which the comparison with the unit's rows
    // includes.
    Out.assign(static_cast<std::size_t>(P.DestStride() * P.Height), 0);
    for (std::int32_t Y = 0; Y < P.Height; ++Y)
      for (std::int32_t X = 0; X < P.Width; ++X) {
        const Rgb C = P.Get(X, Y);
        bool Full = false;
        // The masks are those of the last count, so every colour is found again and nothing is
        // added to the entries.
        Out[static_cast<std::size_t>(Y * P.DestStride() + X)] =
            H.Entries[static_cast<std::size_t>(H.Find(C.R, C.G, C.B, Full))].Index;
      }
  }
};

struct Result {
  TColorTable Table{};
  std::vector<std::uint8_t> Rows; // 8-bit rows, padding included
  std::uint8_t At(const Picture24& P, std::int32_t X, std::int32_t Y) const {
    return Rows[static_cast<std::size_t>(Y * P.DestStride() + X)];
  }
};

// Takes the picture by value because the reduction writes its indices over the pixels; the
// caller's copy keeps the original colours to compare with.
Result Reduce(Picture24 P, int Wanted = 256, std::uint8_t RM = 255, std::uint8_t GM = 255, std::uint8_t BM = 255) {
  Result R;
  ReduceHistogram(P.Header, R.Table, P.Rows, P.Rows, Wanted, RM, GM, BM);
  R.Rows = test::DestRows(P);
  return R;
}

TEST(Histogram, FewColoursKeptByFallingCountThenFirstMet) {
  // Bottom row first: blue twice, red twice, then green three times; white once in the top row.
  Picture24 P(4, 2);
  const Rgb Blue{0, 0, 200}, Red{200, 0, 0}, Green{0, 200, 0}, White{255, 255, 255};
  const Rgb Pixels[2][4] = {{Blue, Red, Blue, Red}, {Green, Green, Green, White}};
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 4; ++X)
      P.Set(X, Y, Pixels[Y][X]);
  const Result R = Reduce(P);
  EXPECT_EQ(R.Table[0], Quad(0, 200, 0));
  EXPECT_EQ(R.Table[1], Quad(0, 0, 200)); // met before red, same count
  EXPECT_EQ(R.Table[2], Quad(200, 0, 0));
  EXPECT_EQ(R.Table[3], Quad(255, 255, 255));
  for (int I = 4; I < 256; ++I)
    ASSERT_EQ(R.Table[static_cast<std::size_t>(I)], Quad(128, 128, 128)) << I;
  EXPECT_EQ(R.Rows, (std::vector<std::uint8_t>{1, 2, 1, 2, 0, 0, 0, 3}));
}

TEST(Histogram, UpTo256ColoursAreExact) {
  // 256 colours fit both the count table and the palette, so neither the masks nor the nearest
  // colour search may alter a pixel.
  const Picture24 P = test::PalettePicture(61, 47, 256, 7);
  const Result R = Reduce(P);
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X) {
      const TRGBQuad& E = R.Table[R.At(P, X, Y)];
      ASSERT_EQ(Rgb(E.rgbRed, E.rgbGreen, E.rgbBlue), P.Get(X, Y)) << X << "," << Y;
    }
}

TEST(Histogram, BeyondThePaletteTheNearestColourWins) {
  // 300 colours at full precision: the 256 most frequent are the palette, the rest map to the
  // nearest by plain squared distance.
  Picture24 P(300, 4);
  for (std::int32_t X = 0; X < 300; ++X) {
    // X % 17 and X / 17 together differ for each X, and their products stay within a byte (at most
    // 240 and 238), so the 300 colours are distinct. The blue value simply wraps around.
    const Rgb C{static_cast<std::uint8_t>(X % 17 * 15), static_cast<std::uint8_t>(X / 17 * 14), static_cast<std::uint8_t>(X * 7)};
    for (std::int32_t Y = 0; Y < (X < 256 ? 4 : 1); ++Y)
      P.Set(X, Y, C);
  }
  // Fills the rest of these columns with the first colour, so each late colour counts once and
  // each of the first 256 at least four times.
  for (std::int32_t X = 256; X < 300; ++X)
    for (std::int32_t Y = 1; Y < 4; ++Y)
      P.Set(X, Y, P.Get(0, 0));
  const Result R = Reduce(P);
  std::set<std::uint32_t> Palette;
  for (const TRGBQuad& E : R.Table)
    Palette.insert(E.rgbRed << 16 | E.rgbGreen << 8 | E.rgbBlue);
  for (std::int32_t X = 0; X < 300; ++X) {
    const Rgb C = P.Get(X, 0);
    const TRGBQuad& E = R.Table[R.At(P, X, 0)];
    if (X < 256) {
      ASSERT_EQ(Rgb(E.rgbRed, E.rgbGreen, E.rgbBlue), C) << X;
      continue;
    }
    int Best = 1 << 30;
    for (int K = 0; K < 256; ++K) {
      const TRGBQuad& T = R.Table[static_cast<std::size_t>(K)];
      Best = std::min(Best, (C.R - T.rgbRed) * (C.R - T.rgbRed) + (C.G - T.rgbGreen) * (C.G - T.rgbGreen) +
                                (C.B - T.rgbBlue) * (C.B - T.rgbBlue));
    }
    // Compares distances and not indices, so any entry that is equally near is accepted here.
    EXPECT_EQ((C.R - E.rgbRed) * (C.R - E.rgbRed) + (C.G - E.rgbGreen) * (C.G - E.rgbGreen) +
                  (C.B - E.rgbBlue) * (C.B - E.rgbBlue),
              Best)
        << X;
  }
}

TEST(Histogram, NearestTieGoesToTheLowerIndex) {
  // Grey 100 lies at distance 3 * 10^2 from both 90 and 110; 110 is more frequent, so index 0.
  Picture24 P(6, 1);
  const Rgb Colors[] = {{110, 110, 110}, {110, 110, 110}, {90, 90, 90}, {100, 100, 100}, {110, 110, 110}, {90, 90, 90}};
  for (int X = 0; X < 6; ++X)
    P.Set(X, 0, Colors[X]);
  // Only two entries are wanted: 110 occurs three times and 90 twice, so 100, met once, must be
  // mapped to one of them.
  const Result R = Reduce(P, 2);
  EXPECT_EQ(R.Table[0], Quad(110, 110, 110));
  EXPECT_EQ(R.Table[1], Quad(90, 90, 90));
  EXPECT_EQ(R.Table[2], Quad(128, 128, 128));
  EXPECT_EQ(R.At(P, 3, 0), 0);
}

// Width x Height pixels, each a distinct colour from Make(i).
template <class TMake>
Picture24 DistinctColours(std::int32_t Width, std::int32_t Height, TMake Make) {
  Picture24 P(Width, Height);
  // Fills row 0 from the left and then the rows after it, so the colours are met in the order of
  // I.
  for (std::int32_t I = 0; I < Width * Height; ++I)
    P.Set(I % Width, I / Width, Make(I));
  return P;
}

TEST(Histogram, TooManyColoursDropBitsBlueRedGreen) {
  struct Case {
    const char* Name;
    Picture24 P;
    std::uint8_t RedMask, GreenMask, BlueMask;
  };
  const Case Cases[] = {
      // 4096 colours, 2048 once blue loses its low bit.
      {"blue", DistinctColours(64, 64, [](int I) { return Rgb(static_cast<std::uint8_t>(I / 64), 7, static_cast<std::uint8_t>(I % 64)); }),
       255, 255, 254},
      // 8192 colours: blue 254 leaves 4096, red 254 then 2048.
      {"red", DistinctColours(128, 64, [](int I) { return Rgb(static_cast<std::uint8_t>(I / 128), 7, static_cast<std::uint8_t>(I % 128)); }),
       254, 255, 254},
      // 16384 colours along green and blue: blue, red (merges nothing), green, then blue again.
      {"green", DistinctColours(128, 128, [](int I) { return Rgb(9, static_cast<std::uint8_t>(I / 128), static_cast<std::uint8_t>(I % 128)); }),
       254, 254, 252},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Every masked colour covers as many pixels as any other, so the palette is the first 256
    // masked colours met; other masks would give other colours.
    std::vector<TRGBQuad> Expected;
    // Collects the masked colours in the order the reduction meets them. In the blue case a row
    // holds 32 of them, each on two pixels, so the first 8 rows give all 256.
    for (std::int32_t Y = 0; Y < C.P.Height && Expected.size() < 256; ++Y)
      for (std::int32_t X = 0; X < C.P.Width && Expected.size() < 256; ++X) {
        const Rgb Pixel = C.P.Get(X, Y);
        const TRGBQuad Masked = Quad(Pixel.R & C.RedMask, Pixel.G & C.GreenMask, Pixel.B & C.BlueMask);
        if (std::find(Expected.begin(), Expected.end(), Masked) == Expected.end())
          Expected.push_back(Masked);
      }
    const Result R = Reduce(C.P);
    EXPECT_EQ(std::vector<TRGBQuad>(R.Table.begin(), R.Table.end()), Expected);
  }
}

TEST(Histogram, StartingMasksApplyFromTheFirstCount) {
  Picture24 P(3, 1);
  P.Set(0, 0, {0x13, 0x57, 0x9B});
  P.Set(1, 0, {0x12, 0x56, 0x9A});
  P.Set(2, 0, {0xFF, 0xFF, 0xFF});
  // The first two pixels differ only in low bits, so they merge into one entry with count 2, ahead
  // of the white pixel. The palette holds the masked values, not the original ones.
  const Result R = Reduce(P, 256, 0xF0, 0xF0, 0xF0);
  EXPECT_EQ(R.Table[0], Quad(0x10, 0x50, 0x90));
  EXPECT_EQ(R.Table[1], Quad(0xF0, 0xF0, 0xF0));
  // The fourth byte is padding: a row of 3 pixels takes 4 bytes.
  EXPECT_EQ(R.Rows, (std::vector<std::uint8_t>{0, 0, 1, 0}));
}

TEST(Histogram, MatchesThePlainReductionOnManyPictures) {
  struct Case {
    std::string Name;
    Picture24 P;
    int Wanted;
    std::uint8_t RM, GM, BM;
  };
  std::vector<Case> Cases;
  for (unsigned Seed = 1; Seed <= 4; ++Seed) {
    Cases.push_back({"slide", test::SlidePicture(203, 151, Seed), 256, 255, 255, 255});
    Cases.push_back({"photo", test::PhotoPicture(157, 113, Seed), 256, 255, 255, 255});
    Cases.push_back({"palette 1500", test::PalettePicture(97, 61, 1500, Seed), 256, 255, 255, 255});
    // This case and the next ask for colour numbers on either side of the 2049 entries the count
    // table can hold.
    Cases.push_back({"palette 2049", test::PalettePicture(150, 150, 2049, Seed), 256, 255, 255, 255});
    Cases.push_back({"palette 2050", test::PalettePicture(150, 150, 2050, Seed), 256, 255, 255, 255});
    Cases.push_back({"palette 40000", test::PalettePicture(211, 197, 40000, Seed), 256, 255, 255, 255});
  }
  Cases.push_back({"photo, 16 wanted", test::PhotoPicture(120, 80, 9), 16, 255, 255, 255});
  // With a single entry every remaining colour has to map to index 0.
  Cases.push_back({"photo, 1 wanted", test::PhotoPicture(30, 20, 9), 1, 255, 255, 255});
  // Masks need not be a run of high bits: 0x3C clears bits at both ends.
  Cases.push_back({"photo, odd masks", test::PhotoPicture(120, 80, 9), 200, 0x7F, 0x3C, 0xF1});
  // All pixels become black, so one entry is used and the other 255 are grey filler.
  Cases.push_back({"photo, masks 0", test::PhotoPicture(33, 7, 9), 256, 0, 0, 0});
  Cases.push_back({"palette, odd masks", test::PalettePicture(131, 129, 30000, 3), 256, 0x0F, 0xAA, 0xFF});
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TColorTable Expected{};
    std::vector<std::uint8_t> ExpectedRows;
    PlainHistogram::Run(C.P, Expected, ExpectedRows, C.Wanted, C.RM, C.GM, C.BM);
    const Result R = Reduce(C.P, C.Wanted, C.RM, C.GM, C.BM);
    EXPECT_EQ(R.Table, Expected);
    EXPECT_EQ(R.Rows, ExpectedRows);
  }
}

TEST(Histogram, RefusesColourCountsOutsideTheTable) {
  Picture24 P(2, 2);
  TColorTable Table{};
  // The nearest values outside the valid range; its ends, 1 and 256, are both used in the cases
  // above.
  for (int Wanted : {0, 257})
    EXPECT_THROW(ReduceHistogram(P.Header, Table, P.Rows, P.Rows, Wanted, 255, 255, 255),
                 Platform::EInvalidGraphicOperation);
}

} // namespace
