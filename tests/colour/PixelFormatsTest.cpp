// Pixel-format conversion: the BMP file images it writes, the choice of path for each format and
// method, the helpers around it, and its failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <unistd.h>

#include "platform/Canvas.h"
#include "support/TestPictures.h"
#include "platform/Exceptions.h"
#include "platform/internal/ErrorBox.h"

namespace {

using namespace ColorReduction;
using namespace Platform;
using Bytes = std::vector<std::uint8_t>;

// Little-endian field writers for expected images.
void U16(Bytes& B, std::uint32_t V) {
  // Only the low 16 bits of V are written, since each cast keeps one byte: 0x1234 becomes 34 12,
  // and higher bits are dropped without a check.
  B.push_back(static_cast<std::uint8_t>(V));
  B.push_back(static_cast<std::uint8_t>(V >> 8));
}
// The low half goes first, which together with U16 gives all four bytes in rising order:
// 0x0A0B0C0D becomes 0D 0C 0B 0A.
void U32(Bytes& B, std::uint32_t V) {
  U16(B, V & 0xFFFF);
  U16(B, V >> 16);
}

// File header and information header as the unit writes them.
Bytes Headers(std::int32_t W, std::int32_t H, int Bits, std::uint32_t ClrImportant = 0) {
  // The colour table takes four bytes for each of its 2^Bits entries: 8 bytes at 1 bit, 64 at 4
  // bits, 1024 at 8 bits. Above 8 bits there is no table.
  const std::uint32_t Table = Bits <= 8 ? 4u << Bits : 0;
  // RowStride already includes the padding of a row to a multiple of four bytes, so 3 x 2 at 24
  // bits gives 12 * 2 = 24, not 18.
  const auto Image = static_cast<std::uint32_t>(RowStride(W, Bits) * H);
  Bytes B = {'B', 'M'};
  U32(B, 14 + 40 + Table + Image);
  U32(B, 0);
  // The offset of the pixels from the start of the file: 54 without a table, 1078 at 8 bits.
  U32(B, 14 + 40 + Table);
  for (std::uint32_t V : {40u, static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H)})
    U32(B, V);
  U16(B, 1);
  U16(B, static_cast<std::uint32_t>(Bits));
  // In order: no compression, the image size, two resolutions left at 0, the number of colours
  // used, and the important ones. A used count of 0 stands for the full table of 2^Bits entries.
  for (std::uint32_t V : {0u, Image, 0u, 0u, 0u, ClrImportant})
    U32(B, V);
  return B;
}

// Takes ints so that tests can list plain literals and computed greys without casts. Values must
// lie in 0..255, because the cast keeps only the low byte.
void Append(Bytes& B, std::initializer_list<int> Values) {
  for (int V : Values)
    B.push_back(static_cast<std::uint8_t>(V));
}

Bytes StreamBytes(const TMemoryStream& S) { return {S.Bytes().begin(), S.Bytes().end()}; }

// A true-colour bitmap; Rows[y][x] from the top, as TColor values.
std::unique_ptr<TBitmap> MakeBitmap(const std::vector<std::vector<TColor>>& Rows, TPixelFormat Format = pf24bit) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(Format);
  // The first row sets the width for all rows, so Rows must hold at least one row and none may be
  // longer than the first.
  B->SetSize(static_cast<std::int32_t>(Rows[0].size()), static_cast<std::int32_t>(Rows.size()));
  for (std::size_t Y = 0; Y < Rows.size(); ++Y)
    for (std::size_t X = 0; X < Rows[Y].size(); ++X)
      B->SetPixel(static_cast<std::int32_t>(X), static_cast<std::int32_t>(Y), Rows[Y][X]);
  return B;
}

std::unique_ptr<TBitmap> Picture(std::int32_t W, std::int32_t H, TPixelFormat Format = pf24bit) {
  const test::Picture24 P = test::SlidePicture(W, H);
  std::vector<std::vector<TColor>> Rows(static_cast<std::size_t>(H));
  for (std::int32_t Y = 0; Y < H; ++Y)
    for (std::int32_t X = 0; X < W; ++X) {
      // Picture24 counts its rows from the bottom while Rows counts from the top, hence the flip:
      // with H = 3, the top row Y = 0 reads picture row 2.
      const test::Rgb24 C = P.Get(X, H - 1 - Y);
      Rows[static_cast<std::size_t>(Y)].push_back(RGB(C.R, C.G, C.B));
    }
  return MakeBitmap(Rows, Format);
}

// Each index is copied as one whole byte into the scan line, and the number of indices becomes the
// width. Format must therefore be one with a byte per pixel, as the pf8bit of the callers is.
std::unique_ptr<TBitmap> PaletteBitmap(TPixelFormat Format, const std::vector<TRGBQuad>& Colors, const std::vector<Bytes>& Indices) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(Format);
  B->SetSize(static_cast<std::int32_t>(Indices[0].size()), static_cast<std::int32_t>(Indices.size()));
  B->SetColors(Colors);
  for (std::size_t Y = 0; Y < Indices.size(); ++Y)
    std::copy(Indices[Y].begin(), Indices[Y].end(), B->ScanLine(static_cast<std::int32_t>(Y)));
  return B;
}

// Records the error box; the hook goes back to none afterwards.
struct ErrorBox {
  // The hook captures the address of this object, so an ErrorBox must stay where it was built for
  // as long as the hook is installed.
  ErrorBox() {
    SetErrorBoxHook([this](const std::string& Message) { Messages.push_back(Message); });
  }
  // The destructor does not bring back an earlier hook. Two boxes alive at once would leave the
  // outer one without messages, so tests keep their lifetimes apart.
  ~ErrorBox() { SetErrorBoxHook(nullptr); }
  std::vector<std::string> Messages;
};

// DefaultMappingMethod is a global that other tests read. Restoring it in the destructor also
// covers a test that leaves early through a failed ASSERT or an exception.
struct MethodGuard {
  TMappingMethod Saved = DefaultMappingMethod;
  ~MethodGuard() { DefaultMappingMethod = Saved; }
};

// Does for the screen depth what MethodGuard does for the mapping method, going through the getter
// and setter.
struct ScreenGuard {
  std::int32_t Saved = ScreenBitsPerPixel();
  ~ScreenGuard() { SetScreenBitsPerPixel(Saved); }
};

const TColor Red = RGB(255, 0, 0), Green = RGB(0, 255, 0), Blue = RGB(0, 0, 255), White = RGB(255, 255, 255),
             Black = RGB(0, 0, 0);

TEST(BmpLayout, TwentyFourBits) {
  // 3 x 2 at 24 bits: rows of 9 bytes padded to 12, bottom row first.
  const auto B = MakeBitmap({{Red, Green, Blue}, {RGB(1, 2, 3), White, Black}}, pf32bit);
  // The source has 32 bits so that asking for 24 is a real conversion. A 24-bit source would come
  // back in its own saved form and would not exercise the header and row writing.
  auto S = BitmapToMemoryStream(*B, pf24bit, mmHistogram);
  Bytes Expected = Headers(3, 2, 24);
  // The bottom row: RGB(1, 2, 3) is stored blue first as 3, 2, 1, then white and black, then three
  // bytes of padding.
  Append(Expected, {3, 2, 1, 255, 255, 255, 0, 0, 0, 0, 0, 0});
  Append(Expected, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0});
  EXPECT_EQ(StreamBytes(*S), Expected);
  // The stream is handed over at its start, so a caller can load from it without seeking first.
  EXPECT_EQ(S->GetPosition(), 0);
}

TEST(BmpLayout, EightBits) {
  const auto B = MakeBitmap({{Red, Green, Blue}, {RGB(1, 2, 3), White, Black}});
  auto S = BitmapToMemoryStream(*B, pf8bit, mmTrunc666);
  Bytes Expected = Headers(3, 2, 8, 216);
  TColorTable Table{};
  // The palette of this method does not depend on the pixels, so reducing a 1 x 1 picture is
  // enough to fill Table. The buffer serves as both source and destination, and its contents are
  // not looked at.
  Bytes Unused(12);
  ReduceTrunc666(MakeInfoHeader(1, 1, 24), Unused, Unused, Table);
  for (const TRGBQuad& E : Table)
    Append(Expected, {E.rgbBlue, E.rgbGreen, E.rgbRed, 0});
  // With six levels per channel the index is 36 * red + 6 * green + blue. White is 180 + 30 + 5 =
  // 215, and (1, 2, 3) falls to level 0 in each channel. The next row shows the three terms
  // singly: red 180, green 30, blue 5.
  Append(Expected, {0, 215, 0, 0});
  Append(Expected, {180, 30, 5, 0});
  EXPECT_EQ(StreamBytes(*S), Expected);
  EXPECT_EQ(S->GetSize(), 1078 + 8);
}

TEST(BmpLayout, FourBitsUseTheSixteenStandardColours) {
  // Nearest by squared distance: (250, 10, 10) is red, (120, 120, 120) grey, (200, 190, 185)
  // silver; five pixels fill 2.5 bytes, padded to 4.
  const auto B = MakeBitmap({{RGB(250, 10, 10), RGB(120, 120, 120), RGB(200, 190, 185), White, RGB(0, 0, 100)}});
  auto S = BitmapToMemoryStream(*B, pf4bit, mmHistogram);
  Bytes Expected = Headers(5, 1, 4);
  // The position in this list is the index stored in the pixels, so the order matters as much as
  // the colours: silver is 7 and grey is 8.
  const int Standard[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                               {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                               {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                               {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  // The list above is written red first, while the file wants blue, green, red and a zero byte.
  for (const auto& C : Standard)
    Append(Expected, {C[2], C[1], C[0], 0});
  // The left pixel of each pair sits in the high half of the byte: red 9 and grey 8 make 0x98,
  // silver 7 and white 15 make 0x7F. The last pixel, (0, 0, 100), is nearer to (0, 0, 128) than to
  // black, so it is index 4 and gives 0x40.
  Append(Expected, {0x98, 0x7F, 0x40, 0});
  EXPECT_EQ(StreamBytes(*S), Expected);
}

TEST(BmpLayout, OneBitIsBlackAndWhite) {
  // 10 pixels in two bytes, leftmost in the high bit; (100, 100, 100) is nearer black, (140, 140,
  // 140) nearer white.
  const auto B = MakeBitmap({{White, Black, RGB(100, 100, 100), RGB(140, 140, 140), White, White, Black, White, Black, White},
                          {Black, Black, Black, Black, Black, Black, Black, Black, White, White}});
  auto S = BitmapToMemoryStream(*B, pf1bit, mmQuantize);
  Bytes Expected = Headers(10, 2, 1);
  Append(Expected, {0, 0, 0, 0, 255, 255, 255, 0});
  // The bottom row comes first: eight black pixels give 0x00, and the two white ones fill the top
  // bits of the next byte, 0xC0.
  Append(Expected, {0x00, 0xC0, 0, 0});
  // The top row reads 1001 1101 and then 01, with (100, 100, 100) as 0 and (140, 140, 140) as 1.
  Append(Expected, {0x9D, 0x40, 0, 0});
  EXPECT_EQ(StreamBytes(*S), Expected);
}

TEST(BitmapToMemoryStream, EightBitResultsOfEveryMethod) {
  const struct {
    TMappingMethod Method;
    std::uint32_t ClrImportant;
  } Cases[] = {{mmHistogram, 0}, {mmQuantize, 0 /* counted below */}, {mmTrunc784, 224},
               {mmTrunc666, 216}, {mmTripel, 0},                       {mmGrayscale, 0}};
  const auto B = Picture(37, 23);
  for (const auto& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Method));
    auto S = BitmapToMemoryStream(*B, pf8bit, C.Method);
    // An ASSERT, because the fixed offsets used below rely on this size. Rows of 37 pixels pad to
    // 40 bytes, so the total is 1078 + 40 * 23 = 1998.
    ASSERT_EQ(S->GetSize(), 1078 + RowStride(37, 8) * 23);
    const Bytes Got = StreamBytes(*S);
    const TBitmapInfoHeader Header = ReadInfoHeader(Got.data() + 14);
    EXPECT_EQ(Got[2] | Got[3] << 8 | Got[4] << 16 | Got[5] << 24, S->GetSize());
    EXPECT_EQ(Got[10] | Got[11] << 8, 1078);
    EXPECT_EQ(Header.biBitCount, 8);
    EXPECT_EQ(Header.biSizeImage, RowStride(37, 8) * 23);

    // The rows are those of the reduction run on the 24-bit capture.
    const Bytes Capture = CaptureDib(*B, pf24bit);
    // A 24-bit capture has no colour table, so its rows begin right after the 54 header bytes. The
    // reductions below then run in place, with Rows as source and destination.
    Bytes Rows(Capture.begin() + 54, Capture.end());
    TColorTable Table{};
    const TBitmapInfoHeader Source = MakeInfoHeader(37, 23, 24);
    std::uint32_t ClrImportant = C.ClrImportant;
    switch (C.Method) {
    case mmHistogram: ReduceHistogram(Source, Table, Rows, Rows, 256, 255, 255, 255); break;
    case mmQuantize: {
      int Colors = 256;
      ReduceMedianCut(Source, Rows, Rows, Colors, Table);
      // The median cut takes the colour limit in Colors and returns the number of boxes it made
      // there. That number is what the header must carry, so it replaces the 0 from the case list.
      ClrImportant = static_cast<std::uint32_t>(Colors);
      break;
    }
    case mmTrunc784: ReduceTrunc784(Source, Rows, Rows, Table); break;
    case mmTrunc666: ReduceTrunc666(Source, Rows, Rows, Table); break;
    case mmTripel: ReduceTripel(Source, Rows, Rows, Table); break;
    case mmGrayscale: ReduceGrayscale(Source, Rows, Rows, Table); break;
    }
    EXPECT_EQ(Header.biClrImportant, ClrImportant);
    Bytes ExpectedTable;
    for (const TRGBQuad& E : Table)
      Append(ExpectedTable, {E.rgbBlue, E.rgbGreen, E.rgbRed, 0});
    EXPECT_EQ(Bytes(Got.begin() + 54, Got.begin() + 1078), ExpectedTable);
    // Rows still has the length of the 24-bit data, 112 * 23 bytes. Only its first biSizeImage
    // bytes, 920 here, hold the 8-bit result.
    EXPECT_EQ(Bytes(Got.begin() + 1078, Got.end()), Bytes(Rows.begin(), Rows.begin() + Header.biSizeImage));

    // And the platform reads it back.
    TBitmap Loaded;
    Loaded.LoadFromStream(*S);
    EXPECT_EQ(Loaded.PixelFormat(), pf8bit);
    EXPECT_EQ(Loaded.ImageWidth(), 37);
  }
}

TEST(BitmapToMemoryStream, SameFormatGivesTheBitmapsOwnForm) {
  // pf32bit belongs in this list only because source and target agree. Asked of a 24-bit bitmap it
  // is refused, as OtherFormatsAreNotImplemented checks.
  for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(static_cast<int>(Format));
    const auto B = Picture(9, 5, Format);
    TMemoryStream Own;
    B->SaveToStream(Own);
    // mmGrayscale is left out because it converts even when the formats match, which the next test
    // covers.
    for (TMappingMethod Method : {mmHistogram, mmQuantize, mmTrunc784, mmTrunc666, mmTripel})
      EXPECT_EQ(StreamBytes(*BitmapToMemoryStream(*B, Format, Method)), StreamBytes(Own));
  }
}

TEST(BitmapToMemoryStream, GrayscaleForcesAConversionToTheSameFormat) {
  // An 8-bit bitmap with a coloured palette comes back grey.
  std::vector<TRGBQuad> Colors(256);
  // The fields of TRGBQuad run blue, green, red, reserved, so the 255 in third place is red.
  Colors[1] = {0, 0, 255, 0}; // red
  Colors[2] = {255, 0, 0, 0}; // blue
  const auto B = PaletteBitmap(pf8bit, Colors, {{1, 2, 1}, {2, 0, 1}});
  auto S = BitmapToMemoryStream(*B, pf8bit, mmGrayscale);
  Bytes Expected = Headers(3, 2, 8);
  for (int I = 0; I < 256; ++I)
    Append(Expected, {I, I, I, 0});
  // The bottom row holds blue, entry 0 and red. The weights are 77, 150 and 29 out of 256, rounded
  // down: red is 77 * 255 >> 8 = 76 and blue is 29 * 255 >> 8 = 28.
  Append(Expected, {28, 0, 76, 0});
  Append(Expected, {76, 28, 76, 0});
  EXPECT_EQ(StreamBytes(*S), Expected);

  // A 24-bit target stays 24 bits, with grey pixels.
  const auto T = MakeBitmap({{Red, RGB(10, 20, 30)}});
  S = BitmapToMemoryStream(*T, pf24bit, mmGrayscale);
  Expected = Headers(2, 1, 24);
  // The sum is 770 + 3000 + 870 = 4640, and 4640 >> 8 = 18.
  const int Grey = (77 * 10 + 150 * 20 + 29 * 30) >> 8;
  Append(Expected, {76, 76, 76, Grey, Grey, Grey, 0, 0});
  EXPECT_EQ(StreamBytes(*S), Expected);
}

TEST(BitmapToMemoryStream, TwentyFourBitTargetIsTheCapture) {
  // Only grey changes a 24-bit capture: the other methods have no reduction to make.
  const auto B = PaletteBitmap(pf8bit, {{0, 0, 0, 0}, {10, 20, 30, 0}}, {{1, 0, 1}});
  for (TMappingMethod Method : {mmHistogram, mmQuantize, mmTrunc784, mmTrunc666, mmTripel}) {
    auto S = BitmapToMemoryStream(*B, pf24bit, Method);
    Bytes Expected = Headers(3, 1, 24);
    Append(Expected, {10, 20, 30, 0, 0, 0, 10, 20, 30, 0, 0, 0});
    EXPECT_EQ(StreamBytes(*S), Expected);
  }
}

TEST(BitmapToMemoryStream, OtherFormatsAreNotImplemented) {
  const auto B = Picture(4, 4);
  for (TPixelFormat Format : {pfDevice, pf15bit, pf16bit, pf32bit, pfCustom}) {
    SCOPED_TRACE(static_cast<int>(Format));
    // Built anew for each format, so Messages holds just the one message of this pass and the hook
    // is free again before the Box after the loop.
    ErrorBox Box;
    // The user sees the message through the error box, and the EAbort that follows only unwinds
    // the call without carrying the text.
    EXPECT_THROW(BitmapToMemoryStream(*B, Format, mmHistogram), EAbort);
    EXPECT_THAT(Box.Messages, testing::ElementsAre("Функция не реализована"));
  }
  ErrorBox Box;
  // A method number with no reduction behind it fails in the same way, even for pf8bit, a target
  // that otherwise works.
  EXPECT_THROW(BitmapToMemoryStream(*B, pf8bit, static_cast<TMappingMethod>(6)), EAbort);
  EXPECT_THAT(Box.Messages, testing::ElementsAre(SNotImplemented));
}

TEST(BitmapToMemoryStream, BitmapWithoutImage) {
  TBitmap Empty;
  // pf16bit and pfDevice would raise EAbort for a bitmap with an image. Getting EInvalidGraphic
  // here shows that the image is checked before the format.
  for (TPixelFormat Format : {pf1bit, pf8bit, pf24bit, pf16bit, pfDevice}) {
    EXPECT_THAT([&] { BitmapToMemoryStream(Empty, Format, mmHistogram); },
                testing::ThrowsMessage<EInvalidGraphic>(testing::StrEq("Bitmap image is not valid")));
    EXPECT_THROW(BitmapToMemoryStream(Empty, Format, mmGrayscale), EInvalidGraphic);
  }
  EXPECT_THROW(CaptureDib(Empty, pf24bit), EInvalidGraphic);
  // A width alone does not make an image: 5 x 0 is refused like a bitmap that was never sized.
  Empty.SetSize(5, 0);
  EXPECT_THROW(BitmapToMemoryStream(Empty, pf8bit, mmHistogram), EInvalidGraphic);
}

TEST(BitmapToMemory, ColourCountChoosesTheFormat) {
  MethodGuard Guard;
  const struct {
    int Colors;
    // The bounds are inclusive: up to 2 colours give 1 bit, up to 16 give 4, up to 256 give 8, and
    // anything above gives 24.
    int Bits;
  } Cases[] = {{0, 1}, {2, 1}, {3, 4}, {16, 4}, {17, 8}, {256, 8}, {257, 24}, {1 << 24, 24}};
  const auto B = Picture(6, 3, pf32bit);
  for (const auto& C : Cases) {
    const Bytes Got = StreamBytes(*BitmapToMemory(*B, C.Colors));
    EXPECT_EQ(ReadInfoHeader(Got.data() + 14).biBitCount, C.Bits) << C.Colors << " colours";
  }
  // The default method decides the reduction.
  EXPECT_EQ(DefaultMappingMethod, mmHistogram);
  for (TMappingMethod Method : {mmHistogram, mmTripel, mmGrayscale}) {
    DefaultMappingMethod = Method;
    EXPECT_EQ(StreamBytes(*BitmapToMemory(*B, 256)), StreamBytes(*BitmapToMemoryStream(*B, pf8bit, Method)));
  }
  // Already 8 bits: the own form, unless the default method is grey.
  const auto Eight = Picture(6, 3, pf8bit);
  TMemoryStream Own;
  Eight->SaveToStream(Own);
  DefaultMappingMethod = mmQuantize;
  // 200 colours ask for 8 bits, which the bitmap already has, so mmQuantize has no effect.
  EXPECT_EQ(StreamBytes(*BitmapToMemory(*Eight, 200)), StreamBytes(Own));
  DefaultMappingMethod = mmGrayscale;
  EXPECT_NE(StreamBytes(*BitmapToMemory(*Eight, 200)), StreamBytes(Own));
}

TEST(SetBitmapPixelFormat, ConvertsInPlace) {
  const auto B = MakeBitmap({{Red, Green}, {Blue, White}});
  SetBitmapPixelFormat(*B, pf8bit, mmHistogram);
  EXPECT_EQ(GetBitmapPixelFormat(*B), pf8bit);
  // Four colours fit the 256-entry palette, so the histogram reduction must give them back
  // exactly, not just nearly.
  EXPECT_EQ(B->GetPixel(0, 0), Red);
  EXPECT_EQ(B->GetPixel(1, 0), Green);
  EXPECT_EQ(B->GetPixel(0, 1), Blue);
  EXPECT_EQ(B->GetPixel(1, 1), White);

  SetBitmapPixelFormat(*B, pf24bit, mmHistogram);
  EXPECT_EQ(GetBitmapPixelFormat(*B), pf24bit);
  EXPECT_EQ(B->GetPixel(1, 0), Green);

  SetBitmapPixelFormat(*B, pf1bit, mmHistogram);
  EXPECT_TRUE(B->Monochrome());
  EXPECT_EQ(B->GetPixel(1, 1), White);
}

TEST(SetBitmapPixelFormat, NothingHappensWithoutImageOrWithTheSameFormat) {
  const auto B = MakeBitmap({{Red, Green}});
  // The format already matches, so the call returns before grey is considered and red stays red.
  // BitmapToMemoryStream with the same arguments would convert.
  SetBitmapPixelFormat(*B, pf24bit, mmGrayscale);
  EXPECT_EQ(B->GetPixel(0, 0), Red);
  TBitmap Empty;
  // An empty bitmap is skipped silently here, whereas BitmapToMemoryStream throws for it.
  SetBitmapPixelFormat(Empty, pf8bit, mmHistogram);
  EXPECT_FALSE(Empty.HasImage());
  EXPECT_EQ(Empty.PixelFormat(), pfDevice);
}

TEST(SetBitmapPixelFormat, AFailedConversionLeavesTheBitmap) {
  const auto B = MakeBitmap({{Red, Green}});
  ErrorBox Box;
  // The conversion has to succeed before the bitmap is replaced, so after the failure both its
  // format and its pixels are as before.
  EXPECT_THROW(SetBitmapPixelFormat(*B, pf16bit, mmHistogram), EAbort);
  EXPECT_EQ(Box.Messages.size(), 1u);
  EXPECT_EQ(B->PixelFormat(), pf24bit);
  EXPECT_EQ(B->GetPixel(1, 0), Green);
}

TEST(GrayscaleBitmap, TurnsGreyAtEightBitsAndLeavesEightBitBitmaps) {
  const auto B = MakeBitmap({{Red, Green, Blue}});
  GrayscaleBitmap(*B);
  EXPECT_EQ(B->PixelFormat(), pf8bit);
  EXPECT_EQ(B->GetPixel(0, 0), RGB(76, 76, 76));
  EXPECT_EQ(B->GetPixel(1, 0), RGB(149, 149, 149));
  EXPECT_EQ(B->GetPixel(2, 0), RGB(28, 28, 28));

  std::vector<TRGBQuad> Colors(256);
  Colors[1] = {0, 0, 255, 0};
  const auto Eight = PaletteBitmap(pf8bit, Colors, {{1, 0}});
  // The bitmap has 8 bits already and is left alone, coloured palette included. Entry 1 stays red
  // instead of becoming grey 76.
  GrayscaleBitmap(*Eight);
  EXPECT_EQ(Eight->GetPixel(0, 0), Red);
}

class SaveBitmapToFileTest : public testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep the directories of parallel runs and of different
    // tests apart, so TearDown can delete the whole directory.
    Dir = std::filesystem::temp_directory_path() /
          ("colour-save-" + std::to_string(::getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  // A file that cannot be opened yields an empty vector and no error, so callers must check the
  // size before they read at fixed offsets.
  static Bytes ReadFile(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path Dir;
};

TEST_F(SaveBitmapToFileTest, WritesTheImageOfTheColourCount) {
  MethodGuard Guard;
  const auto B = Picture(11, 7);
  const auto Path = Dir / "slide.bmp";
  { std::ofstream(Path) << "an older, longer file that must not survive the save ......................"; }
  SaveBitmapToFile(Path.string(), *B, 16);
  EXPECT_EQ(ReadFile(Path), StreamBytes(*BitmapToMemoryStream(*B, pf4bit, mmHistogram)));
  // The default is changed between two saves to the same path, which shows that it is read at each
  // save and that the second image replaces the first.
  DefaultMappingMethod = mmTrunc784;
  SaveBitmapToFile(Path.string(), *B, 256);
  EXPECT_EQ(ReadFile(Path), StreamBytes(*BitmapToMemoryStream(*B, pf8bit, mmTrunc784)));
}

TEST_F(SaveBitmapToFileTest, MonochromeBitmapsAreWrittenAtOneBit) {
  const auto B = MakeBitmap({{White, Black, White}});
  // The monochrome flag outranks the colour count: 256 colours would otherwise mean 8 bits.
  B->SetMonochrome(true);
  const auto Path = Dir / "mono.bmp";
  SaveBitmapToFile(Path.string(), *B, 256);
  const Bytes Got = ReadFile(Path);
  ASSERT_GE(Got.size(), 54u);
  EXPECT_EQ(ReadInfoHeader(Got.data() + 14).biBitCount, 1);
}

TEST_F(SaveBitmapToFileTest, UnwritablePathFails) {
  const auto B = Picture(3, 3);
  // The parent directory is not created on demand, so the save fails when the file is to be
  // created.
  EXPECT_THROW(SaveBitmapToFile((Dir / "missing" / "x.bmp").string(), *B, 256), EFCreateError);
}

TEST(ImageSize, SizesAreComputedInSixtyFourBits) {
  const struct {
    std::int64_t W, H;
    int Bits;
    std::int64_t FileSize;
  } Cases[] = {
      {1, 1, 1, 14 + 48 + 4},
      {33, 1, 1, 14 + 48 + 8},
      {5, 1, 4, 14 + 104 + 4},
      {3, 2, 8, 14 + 1064 + 8},
      {3, 2, 24, 14 + 40 + 24},
      {100000, 100000, 24, 14 + 40 + 30000000000LL},
      {2147483647, 2147483647, 24, 14 + 40 + std::numeric_limits<std::int64_t>::max() / 2}, // saturated
  };
  // In the last case the pixel bytes, about 1.4e19, do not fit 64 signed bits. The image size is
  // held at half the maximum, which leaves room to add the headers without overflow.
  for (const auto& C : Cases)
    EXPECT_EQ(BitmapFileSize(C.W, C.H, C.Bits), C.FileSize) << C.W << " x " << C.H << " at " << C.Bits;
  // 2147483647 * 3 = 6442450941, rounded up to a multiple of four.
  EXPECT_EQ(RowStride(2147483647, 24), 6442450944LL);

  // The limit itself is still allowed; one byte more is refused.
  EXPECT_NO_THROW(CheckImageBytes(MaxImageBytes));
  EXPECT_THAT([] { CheckImageBytes(MaxImageBytes + 1); },
              testing::ThrowsMessage<EInvalidGraphicOperation>(
                  testing::StrEq("Image too large: 2147483648 bytes of pixels exceed the limit of 2147483647")));
  // 26755 x 26755 at 24 bits is just over the limit with headers; at 8 bits it is fine.
  EXPECT_THROW(MakeInfoHeader(26755, 26755, 24), EInvalidGraphicOperation);
  // Rows of 26756 bytes make 715856780 in all, about a third of the 24-bit size.
  EXPECT_NO_THROW(MakeInfoHeader(26755, 26755, 8));
  EXPECT_THROW(MakeInfoHeader(2147483647, 2147483647, 24), EInvalidGraphicOperation);
}

TEST(ImageSize, CaptureBeyondTheLimitIsRefusedBeforeAllocating) {
  // 90 MB at 1 bit, whose 24-bit capture would need 2.16 GB.
  TBitmap B;
  B.SetPixelFormat(pf1bit);
  B.SetSize(48000, 15000);
  // The size in the message counts the headers too: 144000 * 15000 + 54 = 2160000054.
  const std::string Message = Format(SImageTooLarge, static_cast<long long>(BitmapFileSize(48000, 15000, 24)));
  EXPECT_THAT([&] { CaptureDib(B, pf24bit); }, testing::ThrowsMessage<EInvalidGraphicOperation>(testing::StrEq(Message)));
  // The 8-bit result would need only 720 MB, but the way there leads through the 24-bit capture,
  // so the same limit and message apply.
  EXPECT_THAT([&] { BitmapToMemoryStream(B, pf8bit, mmQuantize); },
              testing::ThrowsMessage<EInvalidGraphicOperation>(testing::StrEq(Message)));
  EXPECT_THROW(SetBitmapPixelFormat(B, pf24bit, mmHistogram), EInvalidGraphicOperation);
  EXPECT_EQ(B.PixelFormat(), pf1bit);
}

TEST(Screen, PixelFormatFromPlanesTimesBits) {
  ScreenGuard Guard;
  EXPECT_EQ(ScreenPixelFormat(), pfDevice); // 32 bits unless told otherwise
  const struct {
    std::int32_t Bits;
    TPixelFormat Format;
    int Colors;
  } Cases[] = {{1, pf1bit, 2},     {4, pf4bit, 16},    {8, pf8bit, 256}, {15, pfDevice, 0},
               {16, pfDevice, 0}, {24, pf24bit, 0}, {32, pfDevice, 0}};
  // Only 1, 4, 8 and 24 bits have a format of their own; the other depths give pfDevice. The
  // colour count is 0 where there is no palette, which includes 24 bits.
  for (const auto& C : Cases) {
    SetScreenBitsPerPixel(C.Bits);
    EXPECT_EQ(ScreenPixelFormat(), C.Format) << C.Bits;
    EXPECT_EQ(ScreenColorCount(), C.Colors) << C.Bits;
  }
}

TEST(GetPaletteBitmapFormat, FromTheNumberOfPaletteEntries) {
  const struct {
    TPixelFormat Format;
    TPixelFormat Expected;
  } Cases[] = {{pf1bit, pf1bit}, {pf4bit, pf4bit}, {pf8bit, pf8bit}, {pf24bit, pfDevice}, {pf32bit, pfDevice}};
  for (const auto& C : Cases) {
    const auto B = Picture(2, 2, C.Format);
    // True-colour bitmaps have no palette entries to count and so give pfDevice, while
    // GetBitmapPixelFormat below still reports their real format.
    EXPECT_EQ(GetPaletteBitmapFormat(*B), C.Expected) << static_cast<int>(C.Format);
    EXPECT_EQ(GetBitmapPixelFormat(*B), C.Format);
  }
  TBitmap Empty;
  // No image means no palette either, and the answer is pfDevice instead of an exception.
  EXPECT_EQ(GetPaletteBitmapFormat(Empty), pfDevice);
}

} // namespace
