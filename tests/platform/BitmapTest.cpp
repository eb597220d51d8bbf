// The bitmap in memory: sharing, pixel access, formats and their conversions, the DIB capture.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BmpFixtures.h"
#include "platform/Bitmap.h"
#include "platform/internal/BitmapImage.h"
#include "platform/Canvas.h"
#include "platform/Streams.h"

using namespace Platform;
using namespace test;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// An 8-bit picture in the form the frame decoder builds: headers, 256 colours, packed rows.
Bytes EightBit(int W, int H) {
  Recipe S;
  S.Bits = 8;
  S.Width = W;
  S.Height = H;
  for (int I = 0; I < 256; ++I) {
    S.Colors.push_back(
        {static_cast<std::uint8_t>(I), static_cast<std::uint8_t>(I / 2), static_cast<std::uint8_t>(255 - I)});
  }
  // The index is X + 3 * Y cut to 8 bits, so it differs between neighbours both ways and a swapped
  // or shifted row shows up. PackRows stores the bottom row first.
  S.Rows = PackRows(W, H, 8, [](int X, int Y) { return static_cast<std::uint32_t>(X + 3 * Y) & 0xFF; });
  return Build(S);
}

// Computes the colour expected from EightBit without reading the bitmap. The channels stand in the
// reverse of the table's order because RGB takes red first. Pixel (799, 599) gives 799 + 1797 =
// 2596, index 36, so RGB(219, 18, 36).
TColor EightBitColor(int X, int Y) {
  const int I = (X + 3 * Y) & 0xFF;
  return RGB(static_cast<std::uint8_t>(255 - I), static_cast<std::uint8_t>(I / 2), static_cast<std::uint8_t>(I));
}

// Gives each pixel a colour that tells its column by red and its row by green. The products fit a
// byte up to X = 6 and Y = 4; beyond that the casts wrap. It replaces whatever format and size B
// had.
TBitmap& Filled24(TBitmap& B, int W, int H) {
  B.SetPixelFormat(pf24bit);
  B.SetSize(W, H);
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      B.SetPixel(X, Y, RGB(static_cast<std::uint8_t>(40 * X), static_cast<std::uint8_t>(60 * Y), 7));
    }
  }
  return B;
}

} // namespace

TEST(Bitmap, NewBitmapIsEmptyAtDeviceDepth) {
  TBitmap B;
  EXPECT_TRUE(B.Empty());
  EXPECT_FALSE(B.HasImage());
  EXPECT_EQ(B.PixelFormat(), pfDevice);
  EXPECT_EQ(B.BitsPerPixel(), 32);
  EXPECT_EQ(B.GetPalette(), nullptr);
  // A read outside the picture yields clNone, which keeps it apart from the black of a fresh pixel
  // inside it, checked below.
  EXPECT_EQ(B.GetPixel(0, 0), clNone);
  EXPECT_EQ(B.HandleType(), bmDIB);
  B.SetSize(3, 2);
  EXPECT_EQ(B.PixelFormat(), pfDevice);
  // Three pixels of 4 bytes each; at 32 bits a row needs no padding.
  EXPECT_EQ(B.Stride(), 12);
  EXPECT_EQ(B.GetPixel(2, 1), clBlack);
  // One zero dimension is enough to make the bitmap empty, although the height is still asked to
  // be 2.
  B.SetWidth(0);
  EXPECT_TRUE(B.Empty());
}

TEST(Bitmap, TakesTheFrameStreamWithoutCopyingRows) {
  TMemoryStream S;
  S.WriteBuffer("xyz", 3); // the image need not start at the front
  const Bytes Image = EightBit(800, 600);
  S.WriteBuffer(Image.data(), static_cast<std::int64_t>(Image.size()));
  S.SetPosition(3);
  // The address is noted now because the stream is empty after the take. The offset 1078 is 14
  // bytes of file header, 40 of info header and 256 * 4 of colours; the row stored there is the
  // bottom one.
  const std::uint8_t* BottomRow = S.Memory() + 3 + 1078;

  TBitmap B;
  B.TakeFromMemoryStream(S);
  EXPECT_EQ(S.GetSize(), 0);
  EXPECT_EQ(B.Width(), 800);
  EXPECT_EQ(B.PixelFormat(), pf8bit);
  // std::as_const selects the reading overload of ScanLine. The other one counts as a write and
  // may move shared pixels to new memory.
  EXPECT_EQ(std::as_const(B).ScanLine(599), BottomRow); // the rows are the stream's own bytes
  EXPECT_EQ(B.GetPixel(799, 599), EightBitColor(799, 599));
  EXPECT_EQ(Saved(B), Image);

  // A 16-bit image is widened on the way in; the stream is emptied all the same.
  Recipe Wide;
  Wide.Bits = 16;
  Wide.Width = 2;
  // Without masks a 16-bit word is 5-5-5: 0x7C00 is red 31 and 0x001F is blue 31. Widening must
  // stretch 31 to a full 255, not to 248.
  Wide.Rows = PackRows(2, 1, 16, [](int X, int) { return X == 0 ? 0x7C00u : 0x001Fu; });
  const Bytes W16 = Build(Wide);
  S.WriteBuffer(W16.data(), static_cast<std::int64_t>(W16.size()));
  // Writing leaves the position at the end, and the image is taken from the current position, so
  // it has to go back to the start.
  S.SetPosition(0);
  B.TakeFromMemoryStream(S);
  EXPECT_EQ(S.GetSize(), 0);
  EXPECT_EQ(B.PixelFormat(), pf24bit);
  EXPECT_EQ(B.GetPixel(0, 0), HexColor(0xFF0000));
  EXPECT_EQ(B.GetPixel(1, 0), HexColor(0x0000FF));
}

TEST(Bitmap, CopiesSharePixelsUntilOneWrites) {
  TBitmap A;
  Load(A, EightBit(5, 4));
  const Bytes Original = Saved(A);
  // Each entry reaches the pixels or colours by a different route, and each must detach B from A
  // before changing anything. Every write also has to alter the saved bytes, or the check for a
  // difference at the end of the loop would fail.
  const struct {
    const char* Name;
    std::function<void(TBitmap&)> Write;
  } Writes[] = {
      {"scan line", [](TBitmap& B) { B.ScanLine(1)[2] = 77; }},
      {"pixel", [](TBitmap& B) { B.SetPixel(0, 0, clWhite); }},
      {"canvas",
       [](TBitmap& B) {
         B.Canvas().BrushColor = clBlack;
         B.Canvas().FillRect(Rect(0, 0, 2, 2));
       }},
      {"colours", [](TBitmap& B) { B.SetColors(StandardColors(8)); }},
      {"format", [](TBitmap& B) { B.SetPixelFormat(pf24bit); }},
      {"size", [](TBitmap& B) { B.SetSize(2, 2); }},
      {"load", [](TBitmap& B) { Load(B, EightBit(1, 1)); }},
  };
  for (const auto& W : Writes) {
    SCOPED_TRACE(W.Name);
    TBitmap B;
    B.Assign(&A);
    // Equal row addresses prove sharing; equal contents would not. Both sides are read through
    // const so that the check itself does not separate them.
    EXPECT_EQ(std::as_const(B).ScanLine(0), std::as_const(A).ScanLine(0)); // shared
    EXPECT_EQ(B.Colors(), A.Colors());
    W.Write(B);
    EXPECT_EQ(Saved(A), Original);
    EXPECT_NE(Saved(B), Original);
  }
  // The writer that holds the only reference writes in place.
  TBitmap Only;
  Load(Only, EightBit(5, 4));
  // The address is taken through const first, then compared with the one the writing overload
  // returns. A needless copy would give a different address.
  const std::uint8_t* Row = std::as_const(Only).ScanLine(0);
  EXPECT_EQ(Only.ScanLine(0), Row);
}

TEST(Bitmap, AssignCopiesSettingsAndNilEmpties) {
  TBitmap A;
  Load(A, EightBit(2, 2));
  A.SetTransparentColor(clFuchsia);
  A.SetTransparent(true);
  A.SetHandleType(bmDDB);
  TBitmap B;
  int Changes = 0;
  // The handler is set on B before the assignments, so the counter shows which of them notify: the
  // first and the nil one do, assigning B to itself does not.
  B.OnChange = [&](TObject*) { ++Changes; };
  B.Assign(&A);
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(B.Transparent());
  EXPECT_EQ(B.TransparentColor(), clFuchsia);
  EXPECT_EQ(B.HandleType(), bmDDB);
  EXPECT_TRUE(B.PaletteModified);
  B.Assign(&B);
  EXPECT_EQ(Changes, 1);
  B.Assign(nullptr);
  EXPECT_TRUE(B.Empty());
  EXPECT_EQ(Changes, 2);
}

TEST(Bitmap, PixelsAtEveryFormat) {
  // The first three colours are in the fixed 4-bit and 8-bit tables, so they must come back
  // unchanged there. RGB(12, 34, 56) is checked only where the format stores full channels.
  const TColor Colours[] = {clBlack, clWhite, RGB(0xFF, 0, 0), RGB(12, 34, 56)};
  const struct {
    TPixelFormat Format;
    bool Exact; // the last colour survives as it is
  } Formats[] = {{pf1bit, false}, {pf4bit, false}, {pf8bit, false}, {pf24bit, true}, {pf32bit, true}, {pfDevice, true}};
  for (const auto& F : Formats) {
    SCOPED_TRACE(F.Format);
    TBitmap B;
    B.SetPixelFormat(F.Format);
    // Nine pixels make a 1-bit row spill into a second byte and a 4-bit row end on half a byte.
    B.SetSize(9, 2);
    EXPECT_EQ(B.PixelFormat(), F.Format);
    for (int I = 0; I < 4; ++I) {
      // Only even columns of row 1 are written. At 1 and 4 bits their odd neighbours share the
      // same bytes, so a write that replaced a whole byte would be noticed at column 1.
      B.SetPixel(I * 2, 1, Colours[I]);
    }
    EXPECT_EQ(B.GetPixel(0, 1), clBlack);
    EXPECT_EQ(B.GetPixel(2, 1), clWhite);
    EXPECT_EQ(B.GetPixel(1, 1), clBlack); // untouched neighbours stay 0
    // The 1-bit table has only black and white, and pure red is nearer to black.
    EXPECT_EQ(B.GetPixel(4, 1), F.Format == pf1bit ? clBlack : RGB(0xFF, 0, 0));
    if (F.Exact) {
      EXPECT_EQ(B.GetPixel(6, 1), RGB(12, 34, 56));
    }
    B.SetPixel(-1, 0, clWhite); // outside: ignored
    B.SetPixel(9, 0, clWhite);
    EXPECT_EQ(B.GetPixel(9, 0), clNone);
    // Unlike a pixel outside the picture, a row outside it raises an error, in both overloads:
    // here one past the last row, below one before the first.
    EXPECT_THAT([&] { B.ScanLine(2); }, ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
    EXPECT_THAT([&] { (void)std::as_const(B).ScanLine(-1); },
                ThrowsMessage<EInvalidGraphicOperation>(StrEq("Scan line index out of range")));
  }
}

TEST(Bitmap, ConversionsBetweenFormats) {
  TBitmap Source;
  Filled24(Source, 5, 3);
  auto SourceColor = [](int X, int Y) {
    return RGB(static_cast<std::uint8_t>(40 * X), static_cast<std::uint8_t>(60 * Y), 7);
  };

  // Up to true colour and across the two 32-bit labels: exact.
  for (TPixelFormat F : {pf32bit, pfDevice, pf24bit}) {
    TBitmap B;
    B.Assign(&Source);
    B.SetPixelFormat(F);
    EXPECT_EQ(B.PixelFormat(), F);
    for (int Y = 0; Y < 3; ++Y) {
      for (int X = 0; X < 5; ++X) {
        EXPECT_EQ(B.GetPixel(X, Y), SourceColor(X, Y));
      }
    }
  }

  // Down to 8 bits: the cube with greys; its own colours map to themselves.
  TBitmap Cube;
  Cube.SetPixelFormat(pf24bit);
  Cube.SetSize(3, 1);
  Cube.SetPixel(0, 0, RGB(255, 0, 0));
  // The cube has six levels per channel, 51 apart, and the index is 36 * red + 6 * green + blue.
  // This colour has levels 1, 2 and 3, so its index is 36 + 12 + 3 = 51.
  Cube.SetPixel(1, 0, RGB(51, 102, 153));
  Cube.SetPixel(2, 0, RGB(6, 6, 6));
  Cube.SetPixelFormat(pf8bit);
  EXPECT_EQ(Cube.Colors(), StandardColors(8));
  EXPECT_EQ(Cube.ScanLine(0)[0], 5 * 36);
  EXPECT_EQ(Cube.ScanLine(0)[1], 1 * 36 + 2 * 6 + 3);
  // The 6 * 6 * 6 = 216 cube colours take indices 0 to 215, so the greys start at 216.
  EXPECT_EQ(Cube.ScanLine(0)[2], 216); // the first grey
  EXPECT_EQ(Cube.GetPixel(1, 0), RGB(51, 102, 153));

  // Down to 1 and 4 bits: the fixed tables, nearest colour.
  TBitmap Few;
  Few.SetPixelFormat(pf24bit);
  Few.SetSize(4, 1);
  // The second colour is the telling one at 1 bit: it is off by 5, 245 and 245 from white but by
  // 250, 10 and 10 from black, so it turns black. At 4 bits the same colour is nearest to pure
  // red.
  const TColor In[] = {RGB(200, 200, 200), RGB(250, 10, 10), RGB(120, 120, 120), RGB(190, 190, 190)};
  for (int X = 0; X < 4; ++X) {
    Few.SetPixel(X, 0, In[X]);
  }
  TBitmap Mono;
  Mono.Assign(&Few);
  Mono.SetMonochrome(true);
  EXPECT_TRUE(Mono.Monochrome());
  EXPECT_EQ(Mono.PixelFormat(), pf1bit);
  EXPECT_EQ(Mono.Colors(), StandardColors(1));
  EXPECT_EQ(Mono.GetPixel(0, 0), clWhite);
  EXPECT_EQ(Mono.GetPixel(1, 0), clBlack);
  // Leaving monochrome goes to the device format, not back to the 24 bits held before. The lost
  // detail does not return either: the pixel that was RGB(200, 200, 200) stays white.
  Mono.SetMonochrome(false);
  EXPECT_EQ(Mono.PixelFormat(), pfDevice);
  EXPECT_EQ(Mono.GetPixel(0, 0), clWhite);

  TBitmap Sixteen;
  Sixteen.Assign(&Few);
  Sixteen.SetPixelFormat(pf4bit);
  EXPECT_EQ(Sixteen.GetPixel(1, 0), RGB(255, 0, 0));
  EXPECT_EQ(Sixteen.GetPixel(2, 0), RGB(128, 128, 128));
  EXPECT_EQ(Sixteen.GetPixel(3, 0), RGB(192, 192, 192));

  // Up in palette size: the palette and the indices stay, so nothing changes colour.
  TBitmap Up;
  Up.SetPixelFormat(pf1bit);
  Up.SetSize(3, 1);
  // Entries are blue, green, red, so {10, 20, 30} reads back as RGB(30, 20, 10). Neither colour is
  // in the fixed tables, which would reveal a remapping on the way up.
  Up.SetColors({{10, 20, 30, 0}, {40, 50, 60, 0}});
  Up.SetPixel(1, 0, RGB(60, 50, 40));
  for (TPixelFormat F : {pf4bit, pf8bit}) {
    Up.SetPixelFormat(F);
    EXPECT_EQ(Up.PaletteCount(), F == pf4bit ? 16 : 256);
    EXPECT_EQ(Up.GetPixel(0, 0), RGB(30, 20, 10));
    EXPECT_EQ(Up.GetPixel(1, 0), RGB(60, 50, 40));
  }

  // 15 and 16 bits are held at 24; a custom format is refused.
  TBitmap Wide;
  Wide.Assign(&Source);
  Wide.SetPixelFormat(pf16bit);
  EXPECT_EQ(Wide.PixelFormat(), pf24bit);
  EXPECT_THAT([&] { Wide.SetPixelFormat(pfCustom); }, ThrowsMessage<EInvalidGraphic>(StrEq("Invalid pixel format")));
  // The refused format leaves the bitmap as it was.
  EXPECT_EQ(Wide.PixelFormat(), pf24bit);
}

TEST(Bitmap, SetSizeKeepsTheTopLeftAndClearsTheRest) {
  TBitmap B;
  B.SetPixelFormat(pf1bit);
  B.SetSize(10, 3);
  for (int X = 0; X < 10; ++X) {
    B.SetPixel(X, 0, clWhite);
  }
  B.SetPixel(0, 2, clWhite);
  // Rows of 3 and of 10 pixels at 1 bit both take 4 bytes, so old bits 3 to 9 could survive in the
  // row unless the resize clears them.
  B.SetSize(3, 1);
  B.SetSize(10, 3); // the bits beyond the narrow width must not come back
  for (int X = 0; X < 10; ++X) {
    EXPECT_EQ(B.GetPixel(X, 0), X < 3 ? clWhite : clBlack) << X;
  }
  EXPECT_EQ(B.GetPixel(0, 2), clBlack);
  // A negative size is taken as empty instead of raising an error, and the format is kept.
  B.SetSize(-5, 2);
  EXPECT_TRUE(B.Empty());
  EXPECT_EQ(B.PixelFormat(), pf1bit);
}

TEST(Bitmap, PicturesBeyondTheLimitAreRefused) {
  TBitmap B;
  B.SetSize(4, 4);
  // At the device depth this is 100000 * 100000 * 4 bytes, far beyond 32 bits, so the size has to
  // be worked out in 64 bits to be reported correctly.
  EXPECT_THAT([&] { B.SetSize(100000, 100000); },
              ThrowsMessage<EInvalidGraphic>(
                  StrEq("Image too large: 40000000000 bytes of pixels exceed the limit of 2147483647")));
  EXPECT_EQ(B.Width(), 4);
  B.SetPixelFormat(pf1bit);
  // A row takes 131072 / 8 = 16384 bytes, and 16384 * 131072 is 2147483648.
  EXPECT_THAT([&] { B.SetSize(131072, 131072); }, // 2^31 bytes at 1 bit: one byte too many
              ThrowsMessage<EInvalidGraphic>(
                  StrEq("Image too large: 2147483648 bytes of pixels exceed the limit of 2147483647")));
  EXPECT_EQ(B.Width(), 4);
}

TEST(Bitmap, PaletteHandleAndChanges) {
  TBitmap B;
  Load(B, EightBit(2, 2));
  const HPALETTE P = B.GetPalette();
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->Entries.size(), 256u);
  EXPECT_EQ(B.GetPalette(), P);
  int Changes = 0;
  B.OnChange = [&](TObject*) { ++Changes; };
  B.PaletteModified = false;
  // A copy is changed, not the handle's own entries, so P still describes the old colours and the
  // new palette really differs from it.
  auto Entries = P->Entries;
  Entries[0] = {1, 2, 3, 0};
  B.SetPalette(std::make_shared<TLogPalette>(TLogPalette{Entries}));
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(B.PaletteModified);
  EXPECT_NE(B.GetPalette(), P);
  EXPECT_EQ(B.GetPalette()->Entries[0], (TRGBQuad{1, 2, 3, 0}));
  EXPECT_EQ(B.GetPixel(0, 0), RGB(3, 2, 1));
  B.SetPalette(B.GetPalette()); // the same colours: nothing happens
  EXPECT_EQ(Changes, 1);

  TBitmap True;
  True.SetSize(1, 1);
  True.SetColors(StandardColors(4)); // no table above 8 bits
  EXPECT_EQ(True.PaletteCount(), 0);
  EXPECT_EQ(True.GetPalette(), nullptr);
}

TEST(Bitmap, TransparentColourFollowsTheModes) {
  TBitmap B;
  Filled24(B, 3, 3);
  EXPECT_EQ(B.TransparentMode(), tmAuto);
  // In automatic mode the colour is read from the picture, here RGB(0, 120, 7). Setting a colour
  // switches to fixed mode, and clDefault switches back.
  EXPECT_EQ(B.TransparentColor(), B.GetPixel(0, 2)); // bottom left
  B.SetTransparentColor(clBtnFace);
  EXPECT_EQ(B.TransparentMode(), tmFixed);
  EXPECT_EQ(B.TransparentColor(), RGB(0xF0, 0xF0, 0xF0));
  B.SetTransparentColor(clDefault);
  EXPECT_EQ(B.TransparentMode(), tmAuto);
  TBitmap Empty;
  EXPECT_EQ(Empty.TransparentColor(), clNone);
}

TEST(GetDIBits, CapturesAtEachDepth) {
  TBitmap B;
  B.SetPixelFormat(pf24bit);
  B.SetSize(3, 2);
  B.SetPixel(0, 0, RGB(250, 10, 10));
  B.SetPixel(1, 0, RGB(200, 200, 200));
  B.SetPixel(2, 0, RGB(120, 120, 120));
  B.SetPixel(0, 1, RGB(1, 2, 3));
  B.SetPixel(1, 1, RGB(0, 0, 130));
  B.SetPixel(2, 1, RGB(190, 190, 190));

  std::array<TRGBQuad, 256> Table{};
  // Three pixels at 24 bits take 9 bytes, padded to 12, for two rows.
  Bytes Rows(24);
  const Bytes Want24{3,  2,  1,   130, 0,   0,   190, 190, 190, 0, 0, 0, // bottom row first
                     10, 10, 250, 200, 200, 200, 120, 120, 120, 0, 0, 0};
  // There is no colour table at 24 bits, so none is passed.
  GetDIBits(B, 24, nullptr, Rows.data());
  EXPECT_EQ(Rows, Want24);

  // The buffer starts out non-zero so that padding left unwritten would show.
  Rows.assign(8, 0xEE);
  GetDIBits(B, 1, Table.data(), Rows.data());
  EXPECT_EQ(Table[0], (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(Table[1], (TRGBQuad{255, 255, 255, 0}));
  // Bits fill a byte from the top. The bottom row is black, black, white: 001 gives 0x20. The top
  // row is black, white, black: 010 gives 0x40.
  EXPECT_EQ(Rows, (Bytes{0x20, 0, 0, 0, 0x40, 0, 0, 0})); // padding cleared

  GetDIBits(B, 4, Table.data(), Rows.data());
  const std::vector<TRGBQuad> Sixteen(Table.begin(), Table.begin() + 16);
  EXPECT_EQ(Sixteen, StandardColors(4));
  // In this table silver comes at 7, ahead of grey at 8, so the light grey of the top row packs as
  // 7 and the middle grey as 8.
  EXPECT_EQ(Table[7], (TRGBQuad{0xC0, 0xC0, 0xC0, 0}));
  EXPECT_EQ(Table[8], (TRGBQuad{0x80, 0x80, 0x80, 0}));
  // bottom: black, navy, silver; top: red, silver, grey
  EXPECT_EQ(Rows, (Bytes{0x04, 0x70, 0, 0, 0x97, 0x80, 0, 0}));

  // At 8 bits an 8-bit bitmap keeps its own table and indices.
  TBitmap Eight;
  Load(Eight, EightBit(3, 2));
  GetDIBits(Eight, 8, Table.data(), Rows.data());
  EXPECT_EQ(std::vector<TRGBQuad>(Table.begin(), Table.end()), Eight.Colors());
  // Indices are X + 3 * Y, so the bottom row holds 3, 4, 5 and the top row 0, 1, 2, each padded to
  // 4 bytes.
  EXPECT_EQ(Rows, (Bytes{3, 4, 5, 0, 0, 1, 2, 0}));
  GetDIBits(B, 8, Table.data(), Rows.data()); // others get the cube
  EXPECT_EQ(std::vector<TRGBQuad>(Table.begin(), Table.end()), StandardColors(8));
  // Byte 4 starts the top row. Its first pixel, RGB(250, 10, 10), is nearest to the cube's full
  // red, level 5.
  EXPECT_EQ(Rows[4], 5 * 36);

  EXPECT_THAT([&] { GetDIBits(B, 16, Table.data(), Rows.data()); },
              ThrowsMessage<EInvalidGraphic>(StrEq("Invalid pixel format")));
}
