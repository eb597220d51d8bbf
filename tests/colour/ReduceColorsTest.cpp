// The public reductions beyond the six methods: settings a caller may ask for and those refused,
// counts, dithering, the same result as the six methods when nothing more is asked, and the
// mapping onto a caller's palette.

#include <gtest/gtest.h>

#include <set>

#include "support/TestPictures.h"
#include "platform/Exceptions.h"

namespace {

using namespace ColorReduction;
using namespace Platform;
using Bytes = std::vector<std::uint8_t>;

// A 32-bit bitmap of the picture.
std::unique_ptr<TBitmap> BitmapOf(const test::Picture24& P) {
  // Turns a test picture into the bitmap the public calls take. SetPixel counts rows from the top
  // while Get counts them as stored, bottom row first, hence the flipped Y. With it, row Y of a
  // parsed result lines up with P.Get(X, Y), which BlockError relies on.
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(pf32bit);
  B->SetSize(P.Width, P.Height);
  for (std::int32_t Y = 0; Y < P.Height; ++Y)
    for (std::int32_t X = 0; X < P.Width; ++X) {
      const test::Rgb24 C = P.Get(X, P.Height - 1 - Y);
      B->SetPixel(X, Y, RGB(C.R, C.G, C.B));
    }
  return B;
}

Bytes StreamBytes(const TMemoryStream& S) { return {S.Bytes().begin(), S.Bytes().end()}; }

// An 8-bit bitmap file cut into its parts. Rows keeps the file's order, bottom row first, with the
// padding of each row still in it.
struct Image {
  TBitmapInfoHeader Header;
  Bytes Table; // 1024 bytes
  Bytes Rows;
};

// Cuts the stream at the fixed offsets of a bitmap with a full table: 14 + 40 bytes of headers end
// at 54, and 256 entries of 4 bytes end at 1078. The cuts come before the checks, so the stream
// must hold at least 1078 bytes.
Image Parse(const TMemoryStream& S) {
  const Bytes B = StreamBytes(S);
  Image I;
  I.Header = ReadInfoHeader(B.data() + FileHeaderSize);
  I.Table.assign(B.begin() + 54, B.begin() + 1078);
  I.Rows.assign(B.begin() + 1078, B.end());
  EXPECT_EQ(B[0], 'B');
  // The file header holds the size of the whole file, low byte first: 36 04 00 00 would be 54 + 4
  // * 256 = 1078, a file without rows.
  EXPECT_EQ(static_cast<std::size_t>(B[2] | B[3] << 8 | B[4] << 16 | B[5] << 24), B.size());
  EXPECT_EQ(I.Header.biBitCount, 8);
  EXPECT_EQ(I.Rows.size(), I.Header.biSizeImage);
  return I;
}

// Looks at pixels alone and steps over the padding: a row 71 wide takes 72 bytes, and the last is
// skipped. An image without pixels gives 0, the same as one that uses just entry 0.
int HighestIndex(const Image& I) {
  int Highest = 0;
  const std::int64_t Stride = RowStride(I.Header.biWidth, 8);
  for (std::int32_t Y = 0; Y < I.Header.biHeight; ++Y)
    for (std::int32_t X = 0; X < I.Header.biWidth; ++X)
      Highest = std::max<int>(Highest, I.Rows[static_cast<std::size_t>(Y * Stride + X)]);
  return Highest;
}

const TReductionMethod AllMethods[] = {rmHistogram, rmQuantize, rmTrunc784, rmTrunc666, rmTripel, rmGrayscale, rmBest};

TEST(ReduceColors, WhatEachMethodCanDo) {
  const struct {
    TReductionMethod Method;
    bool Count, Dither;
  } Cases[] = {{rmHistogram, true, true}, {rmQuantize, true, true},  {rmTrunc784, false, true}, {rmTrunc666, false, true},
               {rmTripel, false, false},  {rmGrayscale, false, false}, {rmBest, true, true}};
  for (const auto& C : Cases) {
    EXPECT_EQ(CanTargetCount(C.Method), C.Count) << static_cast<int>(C.Method);
    EXPECT_EQ(CanDither(C.Method), C.Dither) << static_cast<int>(C.Method);
  }
  EXPECT_EQ(ReductionMethodOf(mmGrayscale), rmGrayscale);
  EXPECT_EQ(ReductionMethodOf(mmHistogram), rmHistogram);
}

// The bitmap is a good one, so the settings alone can cause the refusal. A count of 0 leaves the
// choice to the method; naming a count is refused for a fixed palette even when it is the method's
// own, as with 256 for grayscale.
TEST(ReduceColors, RefusesWhatAMethodCannotDo) {
  const auto Bitmap = BitmapOf(test::PhotoPicture(8, 8));
  const struct {
    TReductionSettings Settings;
    const char* Message;
  } Cases[] = {
      {{rmTrunc666, 16, dtNone}, "The trunc666 method has a fixed palette of 216 colours and cannot make 16; "
                                 "histogram, quantize and best can"},
      {{rmGrayscale, 256, dtNone}, "The grayscale method has a fixed palette of 256 colours and cannot make 256; "
                                   "histogram, quantize and best can"},
      {{rmBest, 1, dtNone}, "A colour count of 1 is outside 2 to 256"},
      {{rmHistogram, 257, dtNone}, "A colour count of 257 is outside 2 to 256"},
      {{rmQuantize, -4, dtNone}, "A colour count of -4 is outside 2 to 256"},
      {{rmTripel, 0, dtFloydSteinberg}, "The tripel method maps pixels by their position and cannot dither"},
      {{rmGrayscale, 0, dtFloydSteinberg}, "The grayscale method keeps 256 grey levels and has nothing to dither"},
      {{static_cast<TReductionMethod>(7), 0, dtNone}, "Reduction method 7 is not one of the seven"},
      {{rmBest, 0, static_cast<TDithering>(2)}, "Dithering 2 is neither none nor Floyd-Steinberg"},
  };
  for (const auto& C : Cases) {
    // The check must refuse by itself, and ReduceColors must refuse the same settings with the
    // exact message.
    EXPECT_THROW(CheckReductionSettings(C.Settings), EInvalidGraphicOperation) << C.Message;
    try {
      ReduceColors(*Bitmap, C.Settings);
      ADD_FAILURE() << "accepted: " << C.Message;
    } catch (const EInvalidGraphicOperation& E) {
      EXPECT_STREQ(E.what(), C.Message);
    }
  }
  // A bitmap without pixels raises EInvalidGraphic, a different exception from the one for bad
  // settings.
  TBitmap Empty;
  EXPECT_THROW(ReduceColors(Empty, {}), EInvalidGraphic);
  EXPECT_THROW(MapToPalette(Empty, std::vector<TRGBQuad>(2), dtNone), EInvalidGraphic);
}

TEST(ReduceColors, WithoutCountOrDitheringTheSixMethodsGiveWhatTheyAlwaysGave) {
  const auto Bitmap = BitmapOf(test::SlidePicture(37, 23));
  // Indexed by the value of TMappingMethod, so the order must follow that enum. 0 marks the two
  // methods whose count depends on the picture.
  const int Colours[] = {0, 0, 224, 216, 192, 256};
  for (TMappingMethod Method : {mmHistogram, mmQuantize, mmTrunc784, mmTrunc666, mmTripel, mmGrayscale}) {
    SCOPED_TRACE(static_cast<int>(Method));
    const Image Old = Parse(*BitmapToMemoryStream(*Bitmap, pf8bit, Method));
    const Image New = Parse(*ReduceColors(*Bitmap, {ReductionMethodOf(Method), 0, dtNone}));
    EXPECT_EQ(New.Rows, Old.Rows);
    EXPECT_EQ(New.Table, Old.Table);
    // The new call also says how many entries the palette has.
    const int Expected = Colours[Method] != 0 ? Colours[Method] : HighestIndex(Old) + 1;
    // The old call already wrote a count for mmQuantize, so the headers are compared directly. For
    // mmHistogram the count must be one more than the highest index in use: 199 gives 200.
    EXPECT_EQ(static_cast<int>(New.Header.biClrImportant), Method == mmQuantize ? static_cast<int>(Old.Header.biClrImportant) : Expected);
    // Asking for 256 colours is asking for the method's own count.
    if (CanTargetCount(ReductionMethodOf(Method))) {
      const Image At256 = Parse(*ReduceColors(*Bitmap, {ReductionMethodOf(Method), 256, dtNone}));
      EXPECT_EQ(At256.Rows, Old.Rows);
      EXPECT_EQ(At256.Table, Old.Table);
    }
  }
}

TEST(ReduceColors, CountsAndDitheringKeepEveryIndexInThePalette) {
  const auto Photo = BitmapOf(test::PhotoPicture(71, 43, 4));
  for (TReductionMethod Method : AllMethods)
    for (int Colors : {0, 2, 3, 17, 256})
      for (TDithering Dithering : {dtNone, dtFloydSteinberg}) {
        const TReductionSettings Settings{Method, Colors, Dithering};
        // Leaves out the pairings that ReduceColors refuses. Of 70 combinations 36 remain: ten for
        // each of the three methods that take a count, two for each trunc method, one each for
        // tripel and grayscale.
        if ((Colors != 0 && !CanTargetCount(Method)) || (Dithering != dtNone && !CanDither(Method)))
          continue;
        SCOPED_TRACE(std::to_string(Method) + ", " + std::to_string(Colors) + " colours, dithering " +
                     std::to_string(Dithering));
        const Image I = Parse(*ReduceColors(*Photo, Settings));
        const int Palette = static_cast<int>(I.Header.biClrImportant);
        EXPECT_GE(Palette, 1);
        if (Colors != 0) {
          EXPECT_LE(Palette, Colors);
        }
        // An index at or above the count in the header would point at an entry the palette does
        // not claim to have.
        EXPECT_LT(HighestIndex(I), Palette);
        // And the platform reads the result back.
        auto S = ReduceColors(*Photo, Settings);
        TBitmap Loaded;
        Loaded.LoadFromStream(*S);
        EXPECT_EQ(Loaded.PixelFormat(), pf8bit);
        EXPECT_EQ(Loaded.ImageHeight(), 43);
      }
}

TEST(ReduceColors, DitheringLowersTheErrorOfASmoothPicture) {
  // Over the whole picture the plain error grows with diffusion; what diffusion buys shows in
  // the local means, here those of 4 x 4 blocks.
  const test::Picture24 P = test::GradientPicture(128, 64, {10, 20, 30}, {240, 200, 90});
  const auto Bitmap = BitmapOf(P);
  // Averages, over blocks and channels, how far a block's mean colour is from the original's. Take
  // an even 102 drawn with entries 0 and 255: all 0 is off by 102, while six of 16 pixels at 255
  // sum to 1530 against 1632, off by about 6.4.
  auto BlockError = [&](const Image& I) {
    double Sum = 0;
    const std::int64_t Stride = RowStride(I.Header.biWidth, 8);
    for (std::int32_t BY = 0; BY < P.Height; BY += 4)
      for (std::int32_t BX = 0; BX < P.Width; BX += 4)
        for (int C = 0; C < 3; ++C) {
          // Signed sums over the 16 pixels, so that errors in opposite directions cancel before
          // the absolute value is taken.
          double Want = 0, Got = 0;
          for (std::int32_t Y = BY; Y < BY + 4; ++Y)
            for (std::int32_t X = BX; X < BX + 4; ++X) {
              const test::Rgb24 W = P.Get(X, Y);
              const std::uint8_t* Q = &I.Table[4 * static_cast<std::size_t>(I.Rows[static_cast<std::size_t>(Y * Stride + X)])];
              // C runs in the table's byte order, blue, green, red, so Q[C] and the picture's
              // channel match.
              Want += C == 0 ? W.B : C == 1 ? W.G : W.R;
              Got += Q[C];
            }
          Sum += std::abs(Want - Got) / 16;
        }
    // The number of blocks times three channels. Width and height must be multiples of 4, or the
    // block loops would read beyond the picture.
    return Sum / (3.0 * (P.Width / 4) * (P.Height / 4));
  };
  for (TReductionMethod Method : {rmBest, rmQuantize, rmTrunc666}) {
    // rmTrunc666 refuses a count and gets 0; the others get just 8 colours, which leaves a clear
    // error to diffuse.
    const int Colors = CanTargetCount(Method) ? 8 : 0;
    const double Plain = BlockError(Parse(*ReduceColors(*Bitmap, {Method, Colors, dtNone})));
    const double Dithered = BlockError(Parse(*ReduceColors(*Bitmap, {Method, Colors, dtFloydSteinberg})));
    EXPECT_LT(Dithered, Plain / 2) << static_cast<int>(Method) << ": plain " << Plain << ", diffused " << Dithered;
  }
}

TEST(MapToPalette, TheTableIsThePalette) {
  const auto Bitmap = BitmapOf(test::PhotoPicture(30, 20, 2));
  // Entries are blue, green, red, reserved, so the third is pure red. The 9s are there to show
  // that reserved bytes are not carried over.
  const std::vector<TRGBQuad> Palette = {{0, 0, 0, 9}, {255, 255, 255, 9}, {0, 0, 255, 9}};
  for (TDithering Dithering : {dtNone, dtFloydSteinberg}) {
    const Image I = Parse(*MapToPalette(*Bitmap, Palette, Dithering));
    EXPECT_EQ(I.Header.biClrImportant, 3u);
    // Starts as zeros, so the reserved bytes and everything after the third entry are expected to
    // be 0. Entry 2 begins at byte 8 and puts its red, 255, at byte 10.
    Bytes Expected(1024, 0);
    for (std::size_t E = 0; E < Palette.size(); ++E) {
      Expected[4 * E] = Palette[E].rgbBlue;
      Expected[4 * E + 1] = Palette[E].rgbGreen;
      Expected[4 * E + 2] = Palette[E].rgbRed;
    }
    EXPECT_EQ(I.Table, Expected) << "the reserved bytes are 0";
    EXPECT_LT(HighestIndex(I), 3);
  }
  // No entries, one more than 8-bit indices can reach, and an unknown dithering value are each
  // refused with a bitmap that is itself fine.
  EXPECT_THROW(MapToPalette(*Bitmap, {}, dtNone), EInvalidGraphicOperation);
  EXPECT_THROW(MapToPalette(*Bitmap, std::vector<TRGBQuad>(257), dtNone), EInvalidGraphicOperation);
  EXPECT_THROW(MapToPalette(*Bitmap, Palette, static_cast<TDithering>(5)), EInvalidGraphicOperation);
}

} // namespace
