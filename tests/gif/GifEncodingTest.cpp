// Frame encoding and grey conversion: palette bitmaps go in with their own tables, true colour
// through the reduction; damaged BMP streams are refused without a change; progress and abort;
// grey frames in fresh items. giflib reads every file written here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "colour/ColorReduction.h"
#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "gif/GifWritingSupport.h"
#include "platform/Exceptions.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

using namespace GifCodec;
using Platform::clNone;
using Platform::RGB;
using Platform::TColor;
using test::ControlFlags;
using test::GifBuilder;
using test::ImageFlags;
using test::ScreenFlags;
using testing::ThrowsMessage;

namespace {

using Bytes = std::vector<std::uint8_t>;

TColor ColorOf(const test::Rgb& C) { return RGB(C.r, C.g, C.b); }
TColor ColorOf(const TGIFColorItem& C) { return RGB(C.red, C.green, C.blue); }

// Takes the first colorCount entries and leaves out whatever the colour array holds beyond them.
std::vector<test::Rgb> TableColors(const TGIFColorTable& Table) {
  std::vector<test::Rgb> Out;
  for (int I = 0; I < Table.colorCount; ++I) Out.push_back({Table.colors[I].red, Table.colors[I].green, Table.colors[I].blue});
  return Out;
}

// Sets the mapping method for one scope. The default is a global, so it has to be put back even
// when an assertion leaves the test early; otherwise later tests would reduce their colours by the
// wrong method.
struct MappingMethod {
  explicit MappingMethod(ColorReduction::TMappingMethod Method) : saved(ColorReduction::DefaultMappingMethod) {
    ColorReduction::DefaultMappingMethod = Method;
  }
  ~MappingMethod() { ColorReduction::DefaultMappingMethod = saved; }
  ColorReduction::TMappingMethod saved;
};

// ---- Palette bitmaps and true colour ----

TEST(GifEncoding, PaletteBitmapsKeepTheirTablesAndIndices) {
  // The widths include rows that do not fill their last byte or their padding: 33 pixels of 4 bits
  // take 17 bytes, stored as 20. Bitmaps of one bit are still written with a minimum code size of
  // 2, the smallest that GIF allows.
  const struct {
    int w, h, bits;
  } Cases[] = {{1, 1, 1}, {7, 3, 1}, {33, 9, 4}, {64, 1, 4}, {1, 64, 8}, {255, 13, 8}, {800, 600, 8}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.w << " x " << C.h << " at " << C.bits);
    std::vector<test::Rgb> Colors = test::TestPalette(1 << C.bits);
    // Reversed so that the table differs from the usual test palette: it can match only if it was
    // taken from the bitmap itself, in its order.
    std::reverse(Colors.begin(), Colors.end());
    const Bytes Indices = test::TestIndices(C.w, C.h, C.bits, C.h);
    auto Bitmap = test::IndexedBitmap(C.w, C.h, C.bits, Indices, Colors);
    TGIFImage Image;
    Image.AddFrame(Bitmap.get());
    // Saving encodes the frame, so the item checked below is filled by this call.
    const Bytes File = test::Saved(Image);

    TGIFFrame& Frame = Image.GetFrame(0);
    EXPECT_EQ(TableColors(Frame.GetItem().colorTable), Colors);
    EXPECT_EQ(Frame.GetItem().colorBits, C.bits);
    EXPECT_EQ(Frame.GetItem().imageSize, (Platform::TPoint{C.w, C.h}));
    EXPECT_FALSE(Frame.GetLocalColors());
    // The only frame has its colours moved into the empty global table, so the file does not carry
    // them a second time as a local table.
    EXPECT_EQ(Image.GetGlobalData().colorTable, Frame.GetItem().colorTable);
    EXPECT_EQ(Image.GetGlobalData().colorBits, C.bits);
    EXPECT_EQ(test::FrameIndices(Frame), Indices);
    // The minimum code size follows the bitmap's depth.
    EXPECT_EQ(test::FindImageBlock(File).data[0], C.bits == 1 ? 2 : C.bits);

    // A second decoder reads the file, so an error that our encoder and decoder have in common
    // cannot hide.
    const std::vector<test::GiflibFrame> G = test::GiflibDecode(File);
    ASSERT_EQ(G.size(), 1u);
    EXPECT_EQ(G[0].colors, Colors);
    EXPECT_TRUE(G[0].pixels == Indices);
  }
}

TEST(GifEncoding, TrueColourIsReducedToEightBits) {
  // Three colours fit easily into 256 entries, so the reduction has nothing to lose and each pixel
  // can be compared exactly.
  const TColor Three[] = {RGB(200, 10, 10), RGB(10, 200, 10), RGB(250, 250, 0)};
  // Runs of three pixels that shift from row to row: at X = 4, Y = 1 the sum is 1 + 1 = 2, the
  // third colour.
  auto Pattern = [&](int X, int Y) { return Three[(X / 3 + Y) % 3]; };
  for (const Platform::TPixelFormat Format : {Platform::pf24bit, Platform::pf32bit, Platform::pfDevice}) {
    SCOPED_TRACE(testing::Message() << "pixel format " << int{Format});
    auto Bitmap = test::TrueColorBitmap(21, 11, Format, Pattern);
    TGIFImage Image;
    Image.AddFrame(Bitmap.get());
    Image.EncodeAllFrames();

    TGIFFrame& Frame = Image.GetFrame(0);
    // The table has its full 256 entries although the picture needs three.
    EXPECT_EQ(Frame.GetItem().colorTable.colorCount, 256);
    EXPECT_EQ(Frame.GetItem().colorBits, 8);
    EXPECT_FALSE(Frame.GetGrayscale());
    // The frame now shows what was encoded: the reduced picture.
    Platform::TBitmap* Shown = Frame.GetCachedBitmap();
    ASSERT_NE(Shown, nullptr);
    EXPECT_EQ(Shown->PixelFormat(), Platform::pf8bit);
    const TGIFColorTable& Table = Frame.GetItem().colorTable;
    const std::vector<std::uint8_t> Indices = test::FrameIndices(Frame);
    for (int Y = 0; Y < 11; ++Y)
      for (int X = 0; X < 21; ++X) {
        ASSERT_EQ(Shown->GetPixel(X, Y), Pattern(X, Y)) << X << ", " << Y;
        // Follows the encoded index through the table, so that the data and the table are checked
        // together and not only the bitmap on show.
        ASSERT_EQ(ColorOf(Table.colors[Indices[static_cast<std::size_t>(Y) * 21 + X]]), Pattern(X, Y));
      }

    const std::vector<test::GiflibFrame> G = test::GiflibDecode(test::Saved(Image));
    ASSERT_EQ(G.size(), 1u);
    EXPECT_EQ(G[0].colors.size(), 256u);
    EXPECT_TRUE(G[0].pixels == Indices);
  }
}

TEST(GifEncoding, GreyMappingMarksTrueColourFramesGrey) {
  // Held as a named object because the grey method applies just as long as it lives; a temporary
  // would restore the old one at the end of the line.
  const MappingMethod Grey(ColorReduction::mmGrayscale);
  TGIFImage Image;
  auto Colour = test::TrueColorBitmap(6, 4, Platform::pf24bit, [](int X, int Y) { return RGB(40 * X, 60 * Y, 200); });
  // A palette bitmap is encoded with its own table and does not pass through the reduction, so the
  // mapping method must not affect it even between two frames that turn grey.
  auto Palette = test::IndexedBitmap(6, 4, 4, test::TestIndices(6, 4, 4), test::TestPalette(16));
  Image.AddFrame(Colour.get());
  Image.AddFrame(Palette.get());
  Image.AddFrame(Colour.get());
  Image.EncodeAllFrames();
  EXPECT_TRUE(Image.GetFrame(0).GetGrayscale());
  EXPECT_FALSE(Image.GetFrame(1).GetGrayscale());
  EXPECT_TRUE(Image.GetFrame(2).GetGrayscale());
  for (int X = 0; X < 6; ++X)
    EXPECT_EQ(Image.GetFrame(0).GetCachedBitmap()->GetPixel(X, 1), GreyOfColor(RGB(40 * X, 60, 200)));
}

TEST(GifEncoding, TheFirstFrameFillsAnEmptyGlobalTable) {
  TGIFImage Image;
  auto First = test::IndexedBitmap(10, 10, 4, test::TestIndices(10, 10, 4), test::TestPalette(16));
  auto Second = test::IndexedBitmap(3, 2, 1, test::TestIndices(3, 2, 1), {{0, 0, 0}, {255, 255, 255}});
  Image.AddFrame(First.get());
  // Placed away from the origin so that the screen has to grow: 12 + 3 = 15 wide and 30 + 2 = 32
  // high.
  Image.AddFrame(Second.get())->SetTopLeft({12, 30});
  const Bytes File = test::Saved(Image);

  EXPECT_FALSE(Image.GetFrame(0).GetLocalColors());
  // The global table already holds the first frame's colours, and the second frame's differ from
  // them, so it keeps a table of its own.
  EXPECT_TRUE(Image.GetFrame(1).GetLocalColors());
  EXPECT_EQ(TableColors(Image.GetGlobalData().colorTable), test::TestPalette(16));
  EXPECT_EQ(Image.GetScreenWidth(), 15);
  EXPECT_EQ(Image.GetScreenHeight(), 32);
  // The first image block has no table of its own, the second has one of two entries.
  EXPECT_EQ(test::FindImageBlock(File, 0).colorBits, 4);
  EXPECT_EQ(test::FindImageBlock(File, 1).colorBits, 1);
  const std::vector<test::GiflibFrame> G = test::GiflibDecode(File);
  ASSERT_EQ(G.size(), 2u);
  EXPECT_EQ(G[1].colors, (std::vector<test::Rgb>{{0, 0, 0}, {255, 255, 255}}));
  EXPECT_EQ(G[1].pixels, test::TestIndices(3, 2, 1));
}

TEST(GifEncoding, InterlacedFramesAreEncodedInPlainRowOrder) {
  test::IndexedPicture P;
  P.width = 37;
  P.height = 29;
  P.colorBits = 8;
  P.interlaced = true;
  P.pixels = test::TestIndices(37, 29, 8, 5);
  // giflib writes the interlaced source, so its row order does not depend on our own writer.
  auto Read = test::LoadGif(test::GiflibEncode(P));
  ASSERT_TRUE(Read->GetFrame(0).GetInterlaced());

  TGIFImage Image;
  // The bitmap handed over already has its rows in display order. The new frame must therefore not
  // be marked interlaced, or a reader would shuffle the rows.
  Image.AddFrame(&Read->GetFrame(0).GetBitmap());
  const std::vector<test::GiflibFrame> G = test::GiflibDecode(test::Saved(Image));
  ASSERT_EQ(G.size(), 1u);
  EXPECT_FALSE(G[0].interlaced);
  EXPECT_TRUE(G[0].pixels == P.pixels);
  EXPECT_EQ(G[0].colors, test::TestPalette(256));
}

// ---- Damaged streams ----

void Put16(Bytes& B, std::size_t At, std::uint16_t V) {
  B[At] = static_cast<std::uint8_t>(V);
  B[At + 1] = static_cast<std::uint8_t>(V >> 8);
}
// BMP fields are stored low byte first, so the low half goes in front: 40 becomes 28 00 00 00.
void Put32(Bytes& B, std::size_t At, std::uint32_t V) {
  Put16(B, At, static_cast<std::uint16_t>(V));
  Put16(B, At + 2, static_cast<std::uint16_t>(V >> 16));
}

// A BMP file image in the form bitmaps save, field by field; the rows are zero.
Bytes BmpImage(int W, int H, int Bits) {
  // Four bytes for each of the 2 ^ Bits colours: 64 at 4 bits.
  const std::size_t Table = 4u << Bits;
  // Rows are padded to whole groups of 32 bits. Five pixels of 4 bits are 20 bits, (20 + 31) / 32
  // = 1 group or 4 bytes, and three rows make 12.
  const std::size_t Rows = static_cast<std::size_t>(((static_cast<std::int64_t>(W) * Bits + 31) / 32) * 4) * static_cast<std::size_t>(H);
  // 54 is the 14-byte file header and the 40-byte info header. The 5 x 3 image at 4 bits is thus
  // 54 + 64 + 12 = 130 bytes long.
  Bytes B(54 + Table + Rows);
  B[0] = 'B';
  B[1] = 'M';
  Put32(B, 2, static_cast<std::uint32_t>(B.size()));
  // The rows start right behind the table, at 118 in the same example. Fields that are not set
  // here, such as the compression at 30 and the colour count at 46, stay 0.
  Put32(B, 10, static_cast<std::uint32_t>(54 + Table));
  Put32(B, 14, 40);
  Put32(B, 18, static_cast<std::uint32_t>(W));
  Put32(B, 22, static_cast<std::uint32_t>(H));
  Put16(B, 26, 1);
  Put16(B, 28, static_cast<std::uint16_t>(Bits));
  Put32(B, 34, static_cast<std::uint32_t>(Rows));
  for (std::size_t I = 0; I < Table / 4; ++I) B[54 + 4 * I] = B[55 + 4 * I] = B[56 + 4 * I] = static_cast<std::uint8_t>(I);
  return B;
}

TEST(GifEncoding, DamagedBitmapStreamsAreRefusedWithoutAChange) {
  const std::string Refused = LoadStr(SGIFEncodeError);
  // Most entries break a single field of a valid 5 x 3 image. Where the height is raised, the
  // image size at 34 is set to 0 as well, so that the missing rows are the reason for the refusal
  // and not a size that contradicts the height.
  const struct {
    const char* name;
    std::function<Bytes()> make;
    std::string message;
  } Cases[] = {
      {"24 bits", [] { Bytes B = BmpImage(5, 3, 4); Put16(B, 28, 24); return B; }, Refused},
      {"2 bits", [] { Bytes B = BmpImage(5, 3, 4); Put16(B, 28, 2); return B; }, Refused},
      {"core header", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 14, 12); return B; }, Refused},
      {"version 5 header", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 14, 124); return B; }, Refused},
      {"top-down rows", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 22, static_cast<std::uint32_t>(-3)); return B; }, Refused},
      {"height 0 over rows of height 3", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 22, 0); return B; }, Refused},
      {"width 0 over rows of width 5", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 18, 0); return B; }, Refused},
      {"negative width", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 18, static_cast<std::uint32_t>(-5)); return B; }, Refused},
      {"run-length compressed", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 30, 2); return B; }, Refused},
      {"two planes", [] { Bytes B = BmpImage(5, 3, 4); Put16(B, 26, 2); return B; }, Refused},
      {"a table of 3 colours", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 46, 3); return B; }, Refused},
      {"not BM", [] { Bytes B = BmpImage(5, 3, 4); B[1] = 'A'; return B; }, Refused},
      {"shorter than its headers", [] { Bytes B = BmpImage(5, 3, 4); B.resize(50); return B; }, Refused},
      {"rows cut short", [] { Bytes B = BmpImage(5, 3, 4); B.pop_back(); return B; }, Refused},
      {"rows beyond the stream", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 10, static_cast<std::uint32_t>(B.size() + 1)); return B; }, Refused},
      {"rows inside the table", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 10, 54); return B; }, Refused},
      {"height larger than the rows", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 22, 4); Put32(B, 34, 0); return B; }, Refused},
      {"image size that is not the rows'", [] { Bytes B = BmpImage(5, 3, 4); Put32(B, 34, 16); return B; }, Refused},
      {"width 65536", [] { return BmpImage(65536, 1, 1); }, Refused},
      {"height 65536", [] { return BmpImage(1, 65536, 1); }, Refused},
      {"rows above 2^31 - 1 bytes",
       [] { Bytes B = BmpImage(1, 1, 8); Put32(B, 18, 65535); Put32(B, 22, 65535); Put32(B, 34, 0); return B; },
       Platform::Format(Platform::SImageTooLarge, 65536LL * 65535)},
  };

  // The frame that is to stay as it is: read interlaced, with its own table and data.
  GifBuilder S;
  S.Header("89a").Screen(5, 3, ScreenFlags(true, 2)).ColorTable(4);
  // Interlacing and a table of its own are both things that a successful encoding would change, so
  // they show whether a refused one touched the frame.
  S.Image(0, 0, 5, 3, ImageFlags(true, 3, true)).ColorTable(8).Pixels(3, test::TestIndices(5, 3, 3)).Trailer();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    // Loaded anew for each case, so that a change made by one of them cannot carry over into the
    // next.
    auto Image = test::LoadGif(S.Bytes());
    TGIFFrame& Frame = Image->GetFrame(0);
    // A copy, not a reference: comparing the item's table with itself would prove nothing.
    const TGIFColorTable Table = Frame.GetItem().colorTable;
    const Bytes Data = test::StreamBytes(*Frame.GetItem().lzwData);
    Platform::TMemoryStream Stream;
    const Bytes B = C.make();
    Stream.WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
    EXPECT_THAT([&] { Frame.EncodeBitmapStream(Stream); },
                ThrowsMessage<Platform::EInvalidGraphicOperation>(testing::StrEq(C.message)));
    EXPECT_EQ(Frame.GetItem().colorTable, Table);
    EXPECT_EQ(test::StreamBytes(*Frame.GetItem().lzwData), Data);
    EXPECT_TRUE(Frame.GetInterlaced());
    EXPECT_TRUE(Frame.GetLocalColors());
  }

  // The undamaged form encodes.
  auto Image = test::LoadGif(S.Bytes());
  TGIFFrame& Frame = Image->GetFrame(0);
  Platform::TMemoryStream Good;
  const Bytes B = BmpImage(5, 3, 4);
  Good.WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
  Frame.EncodeBitmapStream(Good);
  // Rows from a bitmap are encoded in plain order, so the flag the frame was read with has to go.
  EXPECT_FALSE(Frame.GetInterlaced());
  EXPECT_EQ(Frame.GetItem().colorTable.colorCount, 16);
  // 5 * 3 pixels, all index 0, as the rows of the image are zero.
  EXPECT_EQ(test::FrameIndices(Frame), Bytes(15, 0));
}

TEST(GifEncoding, PicturesOfNoExtentEncodeAndReadBack) {
  // The data of such a frame is a clear code and the end code, which the decoder reads as a
  // frame without pixels.
  for (const auto& [W, H] : {std::pair{0, 3}, std::pair{5, 0}, std::pair{0, 0}}) {
    SCOPED_TRACE(testing::Message() << W << " x " << H);
    TGIFImage Image;
    // Added without a bitmap, so that the stream is the single source of the picture and its size.
    TGIFFrame& Frame = *Image.AddFrame(nullptr);
    Platform::TMemoryStream Stream;
    // With either side 0 there are no row bytes, and the image is 54 + 8 = 62 bytes. Its size
    // field is 0 too, unlike the refused images of no height or width, which still name 12 bytes
    // of rows.
    const Bytes B = BmpImage(W, H, 1);
    Stream.WriteBuffer(B.data(), static_cast<std::int64_t>(B.size()));
    Frame.EncodeBitmapStream(Stream);
    EXPECT_EQ(Frame.GetItem().imageSize, (Platform::TPoint{W, H}));
    EXPECT_TRUE(test::FrameIndices(Frame).empty());
    EXPECT_FALSE(Frame.GetCorrupted());

    Platform::TMemoryStream File;
    Image.SaveToStream(File);
    auto Loaded = test::LoadGif(File.Bytes());
    ASSERT_EQ(Loaded->GetCount(), 1);
    // The side that is not 0 must survive the file as well: 5 x 0 may not come back as 0 x 0.
    EXPECT_EQ(Loaded->GetFrame(0).GetItem().imageSize, (Platform::TPoint{W, H}));
    EXPECT_TRUE(test::FrameIndices(Loaded->GetFrame(0)).empty());
    EXPECT_FALSE(Loaded->GetFrame(0).GetCorrupted());
  }
}

TEST(GifEncoding, AFrameWithoutPictureHasNothingToEncode) {
  TGIFImage Image;
  Platform::TBitmap Empty;
  TGIFFrame* Frame = Image.AddFrame(&Empty);
  EXPECT_THAT([&] { Frame->EncodeRasterData(); },
              ThrowsMessage<Platform::EInvalidGraphicOperation>(testing::StrEq(LoadStr(SNoGIFData))));
}

// ---- Progress and abort ----

using Report = std::tuple<int, int, std::string>;

// Records what an image reports while it works. The handler keeps a pointer to this object, so the
// object must stay where it is and must outlive any work the image still does with the handler in
// place.
struct ProgressLog {
  explicit ProgressLog(TGIFImage& Image, std::function<void(const Report&)> Hook = nullptr) {
    Image.OnProgress = [this, Hook](Platform::TObject*, Platform::TProgressStage Stage, std::uint8_t Percent, bool,
                                    const Platform::TRect&, const std::string& Msg) {
      // Stored before the hook runs: a hook that aborts throws, and the report that set it off
      // should still be in the log.
      reports.emplace_back(Stage, Percent, Msg);
      if (Hook) Hook(reports.back());
    };
  }
  std::vector<Report> reports;
};

TEST(GifEncoding, EncodingReportsProgressPerRow) {
  TGIFImage Image;
  auto Bitmap = test::IndexedBitmap(9, 4, 8, test::TestIndices(9, 4, 8), test::TestPalette(256));
  Image.AddFrame(Bitmap.get());
  ProgressLog Log(Image);
  Image.EncodeAllFrames();
  // One report at the start, one for each of the four rows in steps of 100 / 4 = 25, and one at
  // the end.
  EXPECT_EQ(Log.reports, (std::vector<Report>{{0, 0, ""}, {1, 25, ""}, {1, 50, ""}, {1, 75, ""}, {1, 100, ""}, {2, 100, ""}}));
}

TEST(GifEncoding, AnAbortLeavesAFreshFrameAndNoHalfData) {
  TGIFImage Image;
  auto Bitmap = test::IndexedBitmap(9, 4, 8, test::TestIndices(9, 4, 8), test::TestPalette(256));
  TGIFFrame* Frame = Image.AddFrame(Bitmap.get());
  // Values other than the defaults, so that the checks after the abort can tell a fresh item from
  // the old one.
  Frame->SetTopLeft({3, 4});
  Frame->SetAnimateInterval(70);
  // A copy made before the encoding shares the frame's item, still without data.
  TGIFImage Copy;
  Copy.Assign(&Image);
  ProgressLog Log(Image, [](const Report& R) {
    // The first report of stage 1 is the one at 25 percent, so the abort strikes in the middle of
    // the encoding.
    if (std::get<0>(R) == 1) Platform::Abort();
  });
  EXPECT_THROW(Image.EncodeAllFrames(), Platform::EAbort);
  // The end is reported even after an abort, with percent 0 and the reason as its message, so a
  // listener that opened a progress display can close it.
  EXPECT_EQ(Log.reports.back(), (Report{2, 0, Platform::SOperationAborted}));
  EXPECT_FALSE(Frame->GetItem().lzwData);
  // The position and the interval set above are gone: the frame has a fresh item, and its bitmap
  // is what remains.
  EXPECT_EQ(Frame->GetTopLeft(), (Platform::TPoint{0, 0}));
  EXPECT_EQ(Frame->GetAnimateInterval(), 0);
  EXPECT_NE(Frame->GetCachedBitmap(), nullptr);
  // Neither image holds half-written data: both encode again from their bitmaps.
  EXPECT_FALSE(Copy.GetFrame(0).GetItem().lzwData);
  // The copy has no handler that aborts, so saving it runs the encoding to its end.
  const std::vector<test::GiflibFrame> G = test::GiflibDecode(test::Saved(Copy));
  ASSERT_EQ(G.size(), 1u);
  EXPECT_EQ(G[0].pixels, test::TestIndices(9, 4, 8));
  // Without this, the hook would abort the encoding that saving starts.
  Image.OnProgress = nullptr;
  EXPECT_EQ(test::GiflibDecode(test::Saved(Image)).size(), 1u);
}

// ---- Grey conversion ----

TEST(GifGrayscale, GreyOfColorWeighsTheThreeComponents) {
  // The weights 77, 150 and 29 add up to 256, so white keeps its 255 after the shift by 8. The sum
  // is written into all three components, and the high byte of the input is dropped, as the last
  // entry shows.
  const struct {
    TColor in, out;
  } Cases[] = {
      {RGB(0, 0, 0), 0},
      {RGB(255, 255, 255), 0xFFFFFF},
      {RGB(255, 0, 0), 0x4C4C4C},        // 77 * 255 >> 8 = 76
      {RGB(0, 255, 0), 0x959595},        // 150 * 255 >> 8 = 149
      {RGB(0, 0, 255), 0x1C1C1C},        // 29 * 255 >> 8 = 28
      {RGB(10, 20, 30), 0x121212},       // (770 + 3000 + 870) >> 8 = 18
      {Platform::clWindow, 0x010101},    // the low bytes as they are: 77 * 5 >> 8 = 1
      {static_cast<TColor>(0x7F808080), 0x808080},
  };
  for (const auto& C : Cases) EXPECT_EQ(GreyOfColor(C.in), C.out) << std::hex << C.in;
}

// The first frame is interlaced, uses the global table and has index 6 transparent; the second has
// a table of its own. Index 2 is the background, so a conversion has to deal with each of these
// places where a colour is kept.
std::vector<std::uint8_t> ColourfulGif() {
  GifBuilder S;
  S.Header("89a").Screen(8, 5, ScreenFlags(true, 3), 2).ColorTable(8);
  S.GraphicControl(ControlFlags(0, true), 0, 6).Image(0, 0, 8, 5, ImageFlags(false, 0, true)).Pixels(3, test::TestIndices(8, 5, 3));
  S.Image(1, 1, 3, 2, ImageFlags(true, 2)).ColorTable(4).Pixels(2, test::TestIndices(3, 2, 2, 1)).Trailer();
  return S.Bytes();
}

TEST(GifGrayscale, FramesBecomeGreyInFreshItems) {
  // With true the frames are encoded by the conversion itself, with false not before the file is
  // written. Both ways must end in the same picture.
  for (const bool Encode : {false, true}) {
    SCOPED_TRACE(Encode ? "encoded at once" : "encoded when written");
    auto Image = test::LoadGif(ColourfulGif());
    TGIFImage Copy;
    // The copy shares the items of the frames, so a conversion that wrote into them in place would
    // change it too.
    Copy.Assign(Image.get());
    const TGIFColorTable Before = Copy.GetFrame(0).GetItem().colorTable;
    const TColor Transparent = Image->GetFrame(0).GetTransparentColor();
    const std::vector<test::Rgb> Palette = test::TestPalette(8);
    std::vector<TColor> Original; // rows from the top, as the frame shows them
    // Read before the conversion, as these colours are what the grey ones are worked out from.
    for (int Y = 0; Y < 5; ++Y)
      for (int X = 0; X < 8; ++X) Original.push_back(Copy.GetFrame(0).GetBitmap().GetPixel(X, Y));

    Image->Grayscale(Encode);
    TGIFFrame& Frame = Image->GetFrame(0);
    EXPECT_TRUE(Frame.GetGrayscale());
    EXPECT_EQ(Frame.GetTransparentColor(), GreyOfColor(Transparent));
    // The background is an index in the file, so it is checked through the colour it stands for.
    EXPECT_EQ(Image->GetBackgroundColor(), GreyOfColor(ColorOf(Palette[2])));
    EXPECT_EQ(Frame.GetItem().lzwData != nullptr, Encode);
    for (int Y = 0; Y < 5; ++Y)
      for (int X = 0; X < 8; ++X)
        ASSERT_EQ(Frame.GetCachedBitmap()->GetPixel(X, Y), GreyOfColor(Original[static_cast<std::size_t>(Y) * 8 + X]));
    // The copy shares nothing that changed.
    EXPECT_EQ(Copy.GetFrame(0).GetItem().colorTable, Before);
    EXPECT_FALSE(Copy.GetFrame(0).GetGrayscale());

    // In the round without encoding, this is the call that produces the data.
    const Bytes File = test::Saved(*Image);
    const std::vector<test::GiflibFrame> G = test::GiflibDecode(File);
    ASSERT_EQ(G.size(), 2u);
    // The first frame was read interlaced but is encoded anew from its bitmap, which gives plain
    // rows.
    EXPECT_FALSE(G[0].interlaced);
    for (std::size_t I = 0; I < G[0].pixels.size(); ++I) {
      const test::Rgb C = G[0].colors[G[0].pixels[I]];
      ASSERT_EQ(RGB(C.r, C.g, C.b), GreyOfColor(Original[I])) << I;
    }
    // The grey transparent colour is found in the grey table.
    const test::GiflibExtensions Ext = test::GiflibReadExtensions(File);
    // Asserted because the value is used as an index next: a negative one, converted to size_t,
    // would reach far outside the table.
    ASSERT_GE(Ext.frames[0].transparent, 0);
    const test::Rgb T = G[0].colors[static_cast<std::size_t>(Ext.frames[0].transparent)];
    // Compares colours and not indices, since the grey table need not keep the old positions.
    EXPECT_EQ(RGB(T.r, T.g, T.b), GreyOfColor(Transparent));
  }
}

TEST(GifGrayscale, AGreyFrameIsLeftAlone) {
  auto Image = test::LoadGif(ColourfulGif());
  TGIFFrame& Frame = Image->GetFrame(0);
  Frame.GrayscaleImage(true);
  // The address serves as identity. A conversion puts a fresh item in place, so the same address
  // and data after the second call show that it did nothing.
  const TGIFItem* Item = &Frame.GetItem();
  const Bytes Data = test::StreamBytes(*Item->lzwData);
  Frame.GrayscaleImage(true);
  EXPECT_EQ(&Frame.GetItem(), Item);
  EXPECT_EQ(test::StreamBytes(*Item->lzwData), Data);
}

TEST(GifGrayscale, AnImageWithoutFramesHasNothingToConvert) {
  TGIFImage Image;
  int Changes = 0;
  Image.OnChange = [&](Platform::TObject*) { ++Changes; };
  EXPECT_THAT([&] { Image.Grayscale(true); },
              ThrowsMessage<Platform::EInvalidGraphicOperation>(testing::StrEq(LoadStr(SNoGIFData))));
  // The failure must come before any notification, so that a listener does not redraw for a change
  // that never took place.
  EXPECT_EQ(Changes, 0);

  auto Loaded = test::LoadGif(ColourfulGif());
  Loaded->OnChange = [&](Platform::TObject*) { ++Changes; };
  // Cleared first, so that the flag found set below can only come from the conversion.
  Loaded->PaletteModified = false;
  Loaded->Grayscale(false);
  // The counter is still 0 from the failed call. The image has two frames, yet listeners are told
  // once for the whole conversion.
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(Loaded->PaletteModified);
}

} // namespace
