// BMP file images: the forms we read, the one form we write, and damaged images.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include "BmpFixtures.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

using namespace Platform;
using namespace test;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// clang-format off
// 3 x 2 at 1 bit, in the standard form, field by field.
const Bytes Mono3x2 = {
    0x42, 0x4D, 0x46, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0, 0, 0, // "BM", 70 bytes, rows at 62
    0x28, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,                // 40-byte header, 3 x 2
    1, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0,                   // 1 plane, 1 bit, BI_RGB, 8 bytes of rows
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,       // resolution, colours used and important
    0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0,                      // black, white
    0xA0, 0, 0, 0,                                        // bottom row: 1 0 1
    0x40, 0, 0, 0,                                        // top row: 0 1 0
};

// 2 x 2 at 24 bits.
const Bytes True2x2 = {
    0x42, 0x4D, 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, // "BM", 70 bytes, rows at 54
    0x28, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,                // 40-byte header, 2 x 2
    1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,                 // 1 plane, 24 bits, BI_RGB, 16 bytes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0xFF, 0, 0, 0, 0xFF, 0, 0, 0,                         // bottom row: blue, green, padding
    0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,                   // top row: red, white, padding
};
// clang-format on

Recipe Paletted(int Bits, int W, int H) {
  Recipe S;
  S.Bits = static_cast<std::uint16_t>(Bits);
  S.Width = W;
  S.Height = H;
  // The table is filled to its full size for the depth, each colour in the file's order of blue,
  // green, red. The casts wrap past 255, so entry 40 is blue 120, green 215, red 280 - 256 = 24.
  for (int I = 0; I < (1 << Bits); ++I) {
    S.Colors.push_back(
        {static_cast<std::uint8_t>(I * 3), static_cast<std::uint8_t>(255 - I), static_cast<std::uint8_t>(I * 7)});
  }
  // PalettedColor repeats this index formula, so the two have to change together. At 4 bits the
  // pixel (3, 1) gets index 18 % 16 = 2.
  S.Rows = PackRows(W, H, Bits, [=](int X, int Y) { return static_cast<std::uint32_t>(X * 5 + Y * 3) % (1u << Bits); });
  return S;
}

// The channels come in the opposite order to Paletted's table because RGB takes red first.
TColor Entry(int I) { // the colours of Paletted's table
  return RGB(static_cast<std::uint8_t>(I * 7), static_cast<std::uint8_t>(255 - I), static_cast<std::uint8_t>(I * 3));
}

TColor PalettedColor(int Bits, int X, int Y) { return Entry((X * 5 + Y * 3) % (1 << Bits)); }

// The negative height marks the rows as stored top first, so PackRows must be given the same flag
// or the image would come out upside down.
Recipe TrueColour(int Bits, int W, int H, bool TopDown = false) {
  Recipe S;
  S.Bits = static_cast<std::uint16_t>(Bits);
  S.Width = W;
  S.Height = TopDown ? -H : H;
  // The value is 0xRRGGBB and differs from pixel to pixel, so a swapped channel or a shifted row
  // shows: (0, 0) is 0x102030 and (0, 1) is 0x152637. At 32 bits the top byte stays zero.
  S.Rows = PackRows(
      W, H, Bits, [](int X, int Y) { return static_cast<std::uint32_t>(0x102030 * (X + 1) + 0x050607 * Y) & 0xFFFFFF; },
      TopDown);
  return S;
}

// Same formula as in TrueColour, turned into a TColor by HexColor; a change to one needs the same
// change to the other.
TColor TrueColor(int X, int Y) { return HexColor(static_cast<std::uint32_t>(0x102030 * (X + 1) + 0x050607 * Y) & 0xFFFFFF); }

// The loops run over the bitmap's own size, so a bitmap of the wrong size can pass and an empty
// one compares nothing; callers check the size separately where it matters. A failed ASSERT_EQ
// leaves this helper only, and the calling test goes on.
void ExpectPixels(TBitmap& B, const std::function<TColor(int, int)>& Want) {
  for (int Y = 0; Y < B.Height(); ++Y) {
    for (int X = 0; X < B.Width(); ++X) {
      ASSERT_EQ(B.GetPixel(X, Y), Want(X, Y)) << "at " << X << ", " << Y;
    }
  }
}

} // namespace

TEST(BitmapFile, SmallImagesRoundTripByteForByte) {
  TBitmap Mono;
  Load(Mono, Mono3x2);
  EXPECT_EQ(Mono.PixelFormat(), pf1bit);
  EXPECT_EQ(Mono.Width(), 3);
  EXPECT_EQ(Mono.Height(), 2);
  // Rows are stored bottom first, so Y = 0 is the last row of the fixture: 0x40 is 0 1 0, read
  // from the top bit down, which gives black, white, black.
  EXPECT_EQ(Mono.GetPixel(0, 0), clBlack);
  EXPECT_EQ(Mono.GetPixel(1, 0), clWhite);
  EXPECT_EQ(Mono.GetPixel(0, 1), clWhite);
  EXPECT_EQ(Mono.GetPixel(1, 1), clBlack);
  EXPECT_EQ(Saved(Mono), Mono3x2);

  TBitmap True;
  Load(True, True2x2);
  EXPECT_EQ(True.PixelFormat(), pf24bit);
  EXPECT_EQ(True.GetPixel(0, 0), HexColor(0xFF0000));
  EXPECT_EQ(True.GetPixel(1, 0), clWhite);
  EXPECT_EQ(True.GetPixel(0, 1), HexColor(0x0000FF));
  EXPECT_EQ(True.GetPixel(1, 1), HexColor(0x00FF00));
  EXPECT_EQ(Saved(True), True2x2);
}

// A width of 13 leaves padding in the rows at each depth but 32: 2 bytes grow to 4, 7 to 8, 13 to
// 16 and 39 to 40, so a wrong row length shows up as shifted pixels.
TEST(BitmapFile, EveryDepthRoundTripsAndAStandardReaderAgrees) {
  const struct {
    int Bits;
    TPixelFormat Format;
  } Depths[] = {{1, pf1bit}, {4, pf4bit}, {8, pf8bit}, {24, pf24bit}, {32, pf32bit}};
  for (const auto& D : Depths) {
    SCOPED_TRACE(D.Bits);
    const Recipe S = D.Bits <= 8 ? Paletted(D.Bits, 13, 5) : TrueColour(D.Bits, 13, 5);
    const Bytes Image = Build(S);
    TBitmap B;
    Load(B, Image);
    EXPECT_EQ(B.PixelFormat(), D.Format);
    EXPECT_EQ(B.BitsPerPixel(), D.Bits);
    EXPECT_EQ(B.PaletteCount(), D.Bits <= 8 ? 1 << D.Bits : 0);
    if (D.Bits <= 8) {
      ExpectPixels(B, [&](int X, int Y) { return PalettedColor(D.Bits, X, Y); });
    } else {
      ExpectPixels(B, TrueColor);
    }
    const Bytes Out = Saved(B);
    EXPECT_EQ(Out, Image); // the fixture is already in the standard form

    int W = 0, H = 0, N = 0;
    // Asking for 3 components gives red, green, blue bytes at each depth, top row first and
    // without row padding, hence the plain 3 * (Y * W + X) below. N only receives the file's own
    // channel count. The buffer belongs to stb and goes back through stbi_image_free.
    stbi_uc* Pixels = stbi_load_from_memory(Out.data(), static_cast<int>(Out.size()), &W, &H, &N, 3);
    ASSERT_NE(Pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(W, 13);
    EXPECT_EQ(H, 5);
    for (int Y = 0; Y < H; ++Y) {
      for (int X = 0; X < W; ++X) {
        const stbi_uc* P = Pixels + 3 * (Y * W + X);
        EXPECT_EQ(RGB(P[0], P[1], P[2]), B.GetPixel(X, Y)) << X << ", " << Y;
      }
    }
    stbi_image_free(Pixels);
  }
}

TEST(BitmapFile, LoaderVariants) {
  // Each case pairs a recipe with the pixel format and colours it must load as; one loop at the
  // end checks them all, so a new form needs only another entry here.
  struct Case {
    const char* Name;
    Recipe S;
    TPixelFormat Format;
    std::function<TColor(int, int)> Want;
  };
  std::vector<Case> Cases;
  // The colour table and the rows move back with a longer header, so the loader has to go by the
  // header's own size field and not by a fixed 40 bytes.
  for (std::uint32_t Size : {52u, 56u, 108u, 124u}) {
    Recipe S = Paletted(8, 5, 3);
    S.HeaderSize = Size;
    Cases.push_back({"longer header, 8 bits", S, pf8bit, [](int X, int Y) { return PalettedColor(8, X, Y); }});
    Recipe T = TrueColour(24, 5, 3);
    T.HeaderSize = Size;
    Cases.push_back({"longer header, 24 bits", T, pf24bit, TrueColor});
  }
  {
    Recipe S = TrueColour(24, 4, 3, true);
    Cases.push_back({"top-down rows", S, pf24bit, TrueColor});
  }
  {
    Recipe S = Paletted(8, 4, 2);
    // Only three entries are stored, so the pixel with index 3 has no colour in the file and must
    // read as black, both here and after the image is written and loaded again.
    S.Colors.resize(3);
    S.ClrUsed = 3;
    S.Rows = PackRows(4, 2, 8, [](int X, int) { return static_cast<std::uint32_t>(X); }); // index 3: past the table
    Cases.push_back({"fewer colours used", S, pf8bit, [](int X, int) { return X < 3 ? Entry(X) : clBlack; }});
  }
  {
    Recipe S = Paletted(4, 6, 2);
    S.Gap = 10; // the rows start where the file header says, not right after the table
    Cases.push_back({"gap before the rows", S, pf4bit, [](int X, int Y) { return PalettedColor(4, X, Y); }});
  }
  {
    Recipe S;
    // The 12-byte core header has 16-bit width and height, and its colour table holds three bytes
    // an entry instead of four.
    S.HeaderSize = 12;
    S.Bits = 1;
    S.Width = 9;
    S.Height = 2;
    S.Colors = {{0, 0, 0xFF}, {0xFF, 0, 0}}; // red, blue
    S.Rows = PackRows(9, 2, 1, [](int X, int Y) { return static_cast<std::uint32_t>((X + Y) & 1); });
    Cases.push_back(
        {"core header", S, pf1bit, [](int X, int Y) { return (X + Y) & 1 ? HexColor(0x0000FF) : HexColor(0xFF0000); }});
  }
  {
    Recipe S;
    S.Bits = 16; // BI_RGB: 5 bits each
    S.Width = 4;
    S.Height = 1;
    // One pixel of pure red, green and blue, then 0x4210, which is 16 in each 5-bit field.
    // Widening to 8 bits repeats the top bits below: 16 * 8 + 16 / 4 = 132, or 0x84.
    S.Rows = PackRows(4, 1, 16, [](int X, int) {
      return std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0x4210}[X];
    });
    Cases.push_back({"16 bits 5-5-5", S, pf24bit, [](int X, int) {
                       return std::array<TColor, 4>{HexColor(0xFF0000), HexColor(0x00FF00), HexColor(0x0000FF), HexColor(0x848484)}[X];
                     }});
  }
  {
    Recipe S;
    S.Bits = 16;
    S.Compression = 3;
    // Green has six bits here, so reading these pixels as 5-5-5 would give wrong colours. With the
    // short header the masks follow it as separate values.
    S.Masks = {0xF800, 0x07E0, 0x001F};
    S.Width = 4;
    S.Height = 1;
    S.Rows = PackRows(4, 1, 16, [](int X, int) {
      return std::array<std::uint32_t, 4>{0xF800, 0x07E0, 0x001F, 0xFFFF}[X];
    });
    Cases.push_back({"16 bits 5-6-5 bit fields", S, pf24bit, [](int X, int) {
                       return std::array<TColor, 4>{HexColor(0xFF0000), HexColor(0x00FF00), HexColor(0x0000FF), clWhite}[X];
                     }});
    // The case above holds its own copy of the recipe, so changing S here leaves it alone.
    S.HeaderSize = 124; // the masks inside the header
    Cases.push_back({"16 bits, masks in a long header", S, pf24bit, [](int X, int) {
                       return std::array<TColor, 4>{HexColor(0xFF0000), HexColor(0x00FF00), HexColor(0x0000FF), clWhite}[X];
                     }});
  }
  {
    Recipe S = TrueColour(32, 3, 2);
    S.Compression = 3;
    // These masks describe the layout plain 32-bit pixels have anyway, so the expected colours are
    // TrueColour's own.
    S.Masks = {0xFF0000, 0xFF00, 0xFF};
    Cases.push_back({"32 bits, standard bit fields", S, pf32bit, TrueColor});
  }
  {
    Recipe S;
    S.Bits = 32;
    S.Compression = 3;
    S.Masks = {0x3FF00000, 0x000FFC00, 0x000003FF}; // 10 bits each
    S.Width = 3;
    S.Height = 1;
    S.Rows = PackRows(3, 1, 32, [](int X, int) {
      // The middle pixel has 0x80000 >> 10 = 512 in the green field, which comes down to 512 / 4 =
      // 128, or 0x80, and a full blue field, which becomes 0xFF.
      return std::array<std::uint32_t, 3>{0x3FF00000, 0x00080000 | 0x3FF, 0x000FFC00}[X];
    });
    Cases.push_back({"32 bits, 10-bit fields", S, pf32bit, [](int X, int) {
                       return std::array<TColor, 3>{HexColor(0xFF0000), HexColor(0x0080FF), HexColor(0x00FF00)}[X];
                     }});
  }
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBitmap B;
    Load(B, Build(C.S));
    EXPECT_EQ(B.PixelFormat(), C.Format);
    EXPECT_EQ(B.Width(), C.S.Width);
    EXPECT_EQ(B.Height(), std::abs(C.S.Height));
    ExpectPixels(B, C.Want);

    // Whatever came in, what goes out is the one standard form, and reads back the same.
    const Bytes Out = Saved(B);
    // Fields by file offset: header size at 14, height at 22 (positive, so rows go bottom first
    // even if they came top-down), compression at 30, colours used at 46, where 0 means a full
    // table.
    EXPECT_EQ(Get32(Out, 14), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(Get32(Out, 22)), std::abs(C.S.Height));
    EXPECT_EQ(Get32(Out, 30), 0u);
    EXPECT_EQ(Get32(Out, 46), 0u);
    // The rows follow 14 + 40 bytes of headers and a full table of 4-byte entries: 54 + 8 = 62 at
    // 1 bit, 54 + 1024 = 1078 at 8 bits, 54 with no table.
    EXPECT_EQ(Get32(Out, 10), 54u + (B.BitsPerPixel() <= 8 ? 4u << B.BitsPerPixel() : 0u));
    EXPECT_EQ(Get32(Out, 2), Out.size());
    TBitmap Back;
    Load(Back, Out);
    ExpectPixels(Back, C.Want);
  }
}

TEST(BitmapFile, ImagesInOneStreamLoadOneAfterAnother) {
  TMemoryStream S;
  S.WriteBuffer(Mono3x2.data(), static_cast<std::int64_t>(Mono3x2.size()));
  S.WriteBuffer(True2x2.data(), static_cast<std::int64_t>(True2x2.size()));
  // Writing leaves the position at the end, so the stream is rewound before the first load. Each
  // load must then stop right after its own image, at byte 70 for the first, or the second would
  // start in the wrong place.
  S.SetPosition(0);
  TBitmap A, B;
  A.LoadFromStream(S);
  EXPECT_EQ(S.GetPosition(), static_cast<std::int64_t>(Mono3x2.size()));
  B.LoadFromStream(S);
  EXPECT_EQ(A.PixelFormat(), pf1bit);
  EXPECT_EQ(B.PixelFormat(), pf24bit);
  EXPECT_EQ(S.Remaining(), 0);
}

TEST(BitmapFile, EmptyStreamGivesAnEmptyBitmap) {
  TBitmap B;
  // Loaded first so that the test shows the empty stream clearing an existing image, and not just
  // leaving a new bitmap empty.
  Load(B, True2x2);
  TMemoryStream Empty;
  B.LoadFromStream(Empty);
  EXPECT_TRUE(B.Empty());
  EXPECT_EQ(B.PixelFormat(), pfDevice);
  EXPECT_TRUE(Saved(B).empty());
}

TEST(BitmapFile, HeaderlessDibRoundTrip) {
  const Recipe S = Paletted(4, 7, 3);
  TBitmap B;
  B.LoadFromDib(Build(S, false));
  ExpectPixels(B, [](int X, int Y) { return PalettedColor(4, X, Y); });
  EXPECT_EQ(B.SaveToDib(), Build(S, false));
  TBitmap Empty;
  EXPECT_TRUE(Empty.SaveToDib().empty());
  // Unlike an empty stream, an empty DIB is an error.
  EXPECT_THAT([&] { B.LoadFromDib({}); }, ThrowsMessage<EInvalidGraphic>(StrEq("Bitmap image is not valid")));
}

namespace {

// An 8-bit 3 x 2 image with four colours, the base of the damaged ones.
Bytes DamageBase() {
  Recipe S = Paletted(8, 3, 2);
  S.Colors.resize(4);
  S.ClrUsed = 4;
  // The indices run from 0 to 2 + 1 = 3, so the last of the four entries is in use. The rows start
  // at 54 + 16 = 70 and the file is 78 bytes long.
  S.Rows = PackRows(3, 2, 8, [](int X, int Y) { return static_cast<std::uint32_t>(X + Y); });
  return Build(S);
}

// The image is taken by value, so the base stays intact and calls can be nested to damage two
// fields at once.
Bytes With32(Bytes B, std::size_t At, std::uint32_t V) {
  Put32(B, At, V);
  return B;
}

Bytes With16(Bytes B, std::size_t At, std::uint32_t V) {
  Put16(B, At, V);
  return B;
}

Bytes Masked(std::vector<std::uint32_t> Masks, int Bits = 16) {
  Recipe S;
  S.Bits = static_cast<std::uint16_t>(Bits);
  S.Compression = 3;
  S.Masks = std::move(Masks);
  S.Width = 2;
  S.Height = 1;
  // The row data has the right size for two pixels, 4 bytes at 16 bits and 8 at 32, so the masks
  // are the only thing wrong with the image.
  S.Rows = Bytes(static_cast<std::size_t>(Bits == 16 ? 4 : 8));
  return Build(S);
}

} // namespace

TEST(BitmapFile, DamagedImagesFailAndLeaveTheBitmapAsItWas) {
  const Bytes Base = DamageBase();
  {
    TBitmap Check;
    Load(Check, Base); // the base itself is fine
    EXPECT_EQ(Check.GetPixel(2, 1), Entry(3));
  }
  std::vector<std::pair<std::string, Bytes>> Cases;
  // Starts at 1 because a stream of no bytes is not an error but gives an empty bitmap.
  for (std::size_t N = 1; N < Base.size(); ++N) {
    Cases.emplace_back("truncated to " + std::to_string(N),
                       Bytes(Base.begin(), Base.begin() + static_cast<std::ptrdiff_t>(N)));
  }
  const std::size_t Size = Base.size();
  Cases.emplace_back("not BM", With16(Base, 0, 0x4142));
  Cases.emplace_back("rows beyond the end", With32(Base, 10, static_cast<std::uint32_t>(Size) + 1));
  Cases.emplace_back("rows in the table", With32(Base, 10, 54 + 8));
  Cases.emplace_back("rows at 0", With32(Base, 10, 0));
  Cases.emplace_back("rows at 4 GiB", With32(Base, 10, 0xFFFFFFFF));
  // LoaderVariants loads sizes on both sides of 41 and 64, so a plain range check on the size
  // would let these through.
  for (std::uint32_t HeaderSize : {0u, 4u, 39u, 41u, 64u, 200u, 0xFFFFFFFFu}) {
    Cases.emplace_back("header size " + std::to_string(HeaderSize), With32(Base, 14, HeaderSize));
  }
  Cases.emplace_back("width 0", With32(Base, 18, 0));
  Cases.emplace_back("width -3", With32(Base, 18, static_cast<std::uint32_t>(-3)));
  Cases.emplace_back("height 0", With32(Base, 22, 0));
  // INT_MIN has no positive counterpart in 32 bits, so negating it to get the row count would
  // overflow.
  Cases.emplace_back("height INT_MIN", With32(Base, 22, 0x80000000u));
  Cases.emplace_back("huge width and height", With32(With32(Base, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF));
  Cases.emplace_back("100000 x 100000", With32(With32(Base, 18, 100000), 22, 100000));
  // At 8 bits this is 900,000,000 bytes of rows, which fits in 32 bits, so an overflow check alone
  // does not catch it.
  Cases.emplace_back("30000 x 30000 in a tiny file", With32(With32(Base, 18, 30000), 22, 30000));
  Cases.emplace_back("a million rows", With32(Base, 22, 1000000));
  Cases.emplace_back("a million rows top-down", With32(Base, 22, static_cast<std::uint32_t>(-1000000)));
  Cases.emplace_back("planes 0", With16(Base, 26, 0));
  Cases.emplace_back("planes 2", With16(Base, 26, 2));
  for (std::uint32_t Bits : {0u, 2u, 7u, 9u, 64u, 0xFFFFu}) {
    Cases.emplace_back("bit count " + std::to_string(Bits), With16(Base, 28, Bits));
  }
  // Compression 3 loads at 16 and 32 bits in LoaderVariants; here it fails because the image has 8
  // bits.
  for (std::uint32_t Compression : {1u, 2u, 3u, 4u, 5u, 6u, 0xFFFFFFFFu}) {
    Cases.emplace_back("compression " + std::to_string(Compression), With32(Base, 30, Compression));
  }
  Cases.emplace_back("257 colours used", With32(Base, 46, 257));
  Cases.emplace_back("4 G colours used", With32(Base, 46, 0xFFFFFFFF));
  {
    Recipe S = Paletted(1, 4, 1);
    S.Colors.push_back({1, 2, 3});
    S.ClrUsed = 3; // the file holds all three, but a 1-bit image has room for two
    Cases.emplace_back("3 colours used at 1 bit", Build(S));
  }
  Cases.emplace_back("a zero mask", Masked({0xF800, 0, 0x001F}));
  // 0xF800 and 0x0FE0 share bit 11. In the next case 0x05E0 has a hole at bit 9, and in the one
  // after that 0xF0000 lies wholly above a 16-bit pixel.
  Cases.emplace_back("overlapping masks", Masked({0xF800, 0x0FE0, 0x001F}));
  Cases.emplace_back("a mask in two runs", Masked({0xF800, 0x05E0, 0x001F}));
  Cases.emplace_back("a mask beyond 16 bits", Masked({0xF0000, 0x07E0, 0x001F}));
  Cases.emplace_back("zero masks at 32 bits", Masked({0, 0, 0}, 32));
  {
    Recipe S;
    S.HeaderSize = 12;
    S.Bits = 16; // the core header knows no 16-bit images
    S.Rows = Bytes(4);
    Cases.emplace_back("core header, 16 bits", Build(S));
    S.Bits = 1;
    S.Planes = 3;
    Cases.emplace_back("core header, 3 planes", Build(S));
  }

  for (const auto& [Name, Image] : Cases) {
    SCOPED_TRACE(Name);
    TBitmap B;
    Load(B, Mono3x2);
    int Changes = 0;
    // Set only after the good image is in, so that its own notification is not counted and a
    // failed load must leave the count at 0.
    B.OnChange = [&](TObject*) { ++Changes; };
    EXPECT_THAT([&] { Load(B, Image); }, ThrowsMessage<EInvalidGraphic>(StrEq("Bitmap image is not valid")));
    EXPECT_EQ(Saved(B), Mono3x2);
    EXPECT_EQ(Changes, 0);

    // The same bytes handed over in a memory stream: refused, and the stream keeps them.
    TMemoryStream S;
    S.WriteBuffer(Image.data(), static_cast<std::int64_t>(Image.size()));
    S.SetPosition(0);
    EXPECT_THAT([&] { B.TakeFromMemoryStream(S); }, ThrowsMessage<EInvalidGraphic>(StrEq("Bitmap image is not valid")));
    EXPECT_EQ(S.GetSize(), static_cast<std::int64_t>(Image.size()));
    EXPECT_EQ(Saved(B), Mono3x2);

    // And without the file header, as a DIB (a truncated file header leaves nothing to try).
    if (Image.size() > 14 && Name.rfind("rows", 0) != 0 && Name != "not BM") {
      EXPECT_THAT([&] { B.LoadFromDib(std::span(Image).subspan(14)); },
                  ThrowsMessage<EInvalidGraphic>(StrEq("Bitmap image is not valid")));
      EXPECT_EQ(Saved(B), Mono3x2);
    }
  }
}
