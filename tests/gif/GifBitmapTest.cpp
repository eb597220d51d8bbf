// The frame's BMP file image, its cached bitmap, and drawing frames and images.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

using namespace GifCodec;
using Platform::TRGBQuad;
using test::ControlFlags;
using test::GifBuilder;
using test::ScreenFlags;
using testing::ThrowsMessage;

namespace {

// Checks the BMP header fields, palette, raster and padding at fixed offsets for depths that BMP
// has and depths that must be widened to the next one.
TEST(GifBitmap, BitmapStreamLayout) {
  // GIF depths 2 and 3 go up to 4 bits and 5 to 7 go up to 8, as BMP has only 1, 4 and 8 here.
  // Rows are padded to 4 bytes: 9 pixels at 4 bits are 36 bits, hence 8 bytes, and 33 pixels at 1
  // bit also take 8.
  const struct {
    std::uint16_t w, h;
    int colorBits;
    std::uint16_t bitCount;
    std::uint32_t stride;
  } Cases[] = {
      {800, 600, 8, 8, 800}, {799, 600, 8, 8, 800}, {9, 2, 5, 8, 12}, {7, 3, 1, 1, 4}, {33, 2, 1, 1, 8},
      {1, 1, 2, 4, 4},       {9, 2, 3, 4, 8},       {5, 4, 4, 4, 4},  {4, 1, 7, 8, 4},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.w << " x " << C.h << " at " << C.colorBits << " bits");
    auto Image = test::LoadGif(test::OneFrameGif(C.w, C.h, C.colorBits, test::TestIndices(C.w, C.h, C.colorBits)), false);
    Platform::TMemoryStream Stream;
    Image->GetFrame(0).SaveToBitmapStream(Stream);
    // The stream is rewound after writing, so a reader can start at once.
    EXPECT_EQ(Stream.GetPosition(), 0);
    const auto Bytes = Stream.Bytes();
    const std::uint32_t Colors = 1u << C.bitCount;
    // The file header takes 14 bytes and the info header 40, then come 4 bytes for each palette
    // entry. The raster thus starts at 62 for 1 bit, 118 for 4 bits and 1078 for 8 bits.
    const std::uint32_t OffBits = 54 + 4 * Colors;
    const std::uint32_t RasterSize = C.stride * C.h;
    ASSERT_EQ(Bytes.size(), OffBits + RasterSize);
    EXPECT_EQ(test::Le16(Bytes, 0), 0x4D42);
    EXPECT_EQ(test::Le32(Bytes, 2), OffBits + RasterSize);
    EXPECT_EQ(test::Le32(Bytes, 6), 0u); // reserved
    EXPECT_EQ(test::Le32(Bytes, 10), OffBits);
    EXPECT_EQ(test::Le32(Bytes, 14), 40u);
    EXPECT_EQ(test::Le32(Bytes, 18), C.w);
    // A positive height means that the rows are stored bottom up.
    EXPECT_EQ(test::Le32(Bytes, 22), C.h);
    EXPECT_EQ(test::Le16(Bytes, 26), 1);
    EXPECT_EQ(test::Le16(Bytes, 28), C.bitCount);
    EXPECT_EQ(test::Le32(Bytes, 30), 0u); // uncompressed
    EXPECT_EQ(test::Le32(Bytes, 34), RasterSize);
    // These are the two resolutions and the two colour counts. A count of 0 stands for the full
    // palette of the depth, which is why the palette must have 2 to the power of the bit count
    // entries.
    for (std::size_t At = 38; At < 54; At += 4) EXPECT_EQ(test::Le32(Bytes, At), 0u) << At;

    const auto Palette = test::TestPalette(1 << C.colorBits);
    const test::BmpFields Fields = test::ReadBmpFields(Bytes);
    ASSERT_EQ(Fields.colors.size(), Colors);
    for (std::uint32_t I = 0; I < Colors; ++I) {
      // BMP stores blue first. Widening leaves entries the GIF table does not fill, such as 4 to
      // 15 for a 2-bit picture, and those are mid grey.
      const TRGBQuad Expected = I < Palette.size() ? TRGBQuad{Palette[I].b, Palette[I].g, Palette[I].r, 0}
                                                   : TRGBQuad{128, 128, 128, 0};
      ASSERT_EQ(Fields.colors[I], Expected) << I;
    }
    EXPECT_EQ(test::RasterIndices(Bytes), test::TestIndices(C.w, C.h, C.colorBits));
    // Row padding stays zero.
    if (C.stride * 8 > static_cast<std::uint32_t>(C.w * C.bitCount)) {
      // In the cases that have padding it covers at least 8 bits, so the last byte of the first
      // stored row holds no pixel.
      EXPECT_EQ(Bytes[OffBits + C.stride - 1], 0);
    }
  }
}

// The decoded bitmap must stay indexed, with the same widening of depth and grey filling as the
// stream.
TEST(GifBitmap, BitmapKeepsDepthAndColours) {
  const struct {
    int colorBits;
    Platform::TPixelFormat format;
    std::size_t paletteSize;
  } Cases[] = {{1, Platform::pf1bit, 2}, {2, Platform::pf4bit, 16}, {3, Platform::pf4bit, 16}, {8, Platform::pf8bit, 256}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.colorBits);
    auto Image = test::LoadGif(test::OneFrameGif(6, 3, C.colorBits, test::TestIndices(6, 3, C.colorBits)));
    Platform::TBitmap& Bitmap = Image->GetFrame(0).GetBitmap();
    EXPECT_EQ(Bitmap.PixelFormat(), C.format);
    EXPECT_EQ(Bitmap.HandleType(), Platform::bmDIB) << "drawn from its own rows, with no screen-format copy";
    ASSERT_EQ(Bitmap.Colors().size(), C.paletteSize);
    const auto Palette = test::TestPalette(1 << C.colorBits);
    EXPECT_EQ(Bitmap.Colors()[1], (TRGBQuad{Palette[1].b, Palette[1].g, Palette[1].r, 0}));
    if (C.paletteSize > Palette.size()) {
      EXPECT_EQ(Bitmap.Colors().back(), (TRGBQuad{128, 128, 128, 0}));
    }
    // Index 2 * 6 + 5 = 17 is the last pixel of the 6 x 3 picture, at column 5 of row 2.
    const test::Rgb P = Palette[test::TestIndices(6, 3, C.colorBits)[2 * 6 + 5]];
    EXPECT_EQ(Bitmap.GetPixel(5, 2), Platform::RGB(P.r, P.g, P.b));
  }
}

TEST(GifBitmap, BadColourBitsFailBeforeTheStreamIsTouched) {
  GifBuilder B;
  B.Header().Screen(4, 2).Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2)).Trailer(); // no table at all
  auto Image = test::LoadGif(B.Bytes(), false);
  Platform::TMemoryStream Stream;
  // A byte already in the stream shows that the refusal comes before anything is written or
  // cleared.
  Stream.WriteByte(0x77);
  EXPECT_THAT([&] { Image->GetFrame(0).SaveToBitmapStream(Stream); },
              ThrowsMessage<Platform::EInvalidGraphicOperation>("Неверное число цветов; должно быть степенью числа 2"));
  EXPECT_EQ(Stream.GetSize(), 1);
  EXPECT_THROW(Image->GetFrame(0).GetBitmap(), Platform::EInvalidGraphicOperation);
  // The failed decode leaves an empty bitmap behind, not null, so callers of GetCachedBitmap have
  // to test for both.
  ASSERT_NE(Image->GetFrame(0).GetCachedBitmap(), nullptr);
  EXPECT_TRUE(Image->GetFrame(0).GetCachedBitmap()->Empty());
}

TEST(GifBitmap, DecodedBitmapIsCached) {
  auto Image = test::LoadGif(test::OneFrameGif(8, 4, 2, test::TestIndices(8, 4, 2)));
  int Starts = 0;
  // Decoding reports psStarting once, so counting that stage counts decodes. The handler is
  // attached after the load, whose own decode is therefore not counted.
  Image->OnProgress = [&](Platform::TObject*, Platform::TProgressStage Stage, std::uint8_t, bool, const Platform::TRect&,
                          const std::string&) { Starts += Stage == Platform::psStarting; };
  TGIFFrame& Frame = Image->GetFrame(0);
  Platform::TBitmap* First = &Frame.GetBitmap();
  EXPECT_EQ(&Frame.GetBitmap(), First);
  EXPECT_EQ(Image->GetWidth(), 8);
  EXPECT_EQ(Starts, 0); // nothing decoded again

  // An empty cached bitmap counts as not decoded yet, so the next GetBitmap decodes again and the
  // counter goes to 1.
  Frame.NewBitmap();
  EXPECT_TRUE(Frame.GetCachedBitmap()->Empty());
  EXPECT_EQ(Frame.GetBitmap().Width(), 8);
  EXPECT_EQ(Starts, 1);
}

TEST(GifBitmap, FailedDecodeIsTriedAgain) {
  auto Image = test::LoadGif(test::OneFrameGif(8, 4, 2, test::TestIndices(8, 4, 2)), false);
  // Throwing from the progress handler breaks off the decode midway, after the bitmap object
  // exists but before it has its picture.
  Image->OnProgress = [](Platform::TObject*, Platform::TProgressStage Stage, std::uint8_t, bool, const Platform::TRect&,
                         const std::string&) {
    if (Stage == Platform::psRunning) throw Platform::EInvalidGraphic("interrupted");
  };
  TGIFFrame& Frame = Image->GetFrame(0);
  EXPECT_THAT([&] { Frame.GetBitmap(); }, ThrowsMessage<Platform::EInvalidGraphic>("interrupted"));
  ASSERT_NE(Frame.GetCachedBitmap(), nullptr);
  // A half-finished picture must not be cached: because the bitmap is empty, the call after the
  // handler is removed starts a full decode.
  EXPECT_TRUE(Frame.GetCachedBitmap()->Empty());
  Image->OnProgress = nullptr;
  EXPECT_EQ(Frame.GetBitmap().Width(), 8);
}

TEST(GifBitmap, FrameWithoutDataHasAnEmptyBitmap) {
  TGIFFrame Frame(nullptr);
  // Having no data is a valid state for a bitmap request, which gives an empty bitmap, but a BMP
  // file cannot be written without a colour depth, so the stream call throws.
  EXPECT_TRUE(Frame.GetBitmap().Empty());
  EXPECT_EQ(Frame.GetWidth(), 0);
  Platform::TMemoryStream Stream;
  EXPECT_THROW(Frame.SaveToBitmapStream(Stream), Platform::EInvalidGraphicOperation); // no colour bits either
}

TEST(GifBitmap, ReaderCorruptionStaysAfterAGoodDecode) {
  // The picture and its end code fit the first sub-block; a second one is cut short.
  const auto Indices = test::TestIndices(4, 2, 2);
  const auto Data = test::PlainLzw(Indices, 2);
  GifBuilder B;
  B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2);
  // The first sub-block is complete. The second announces 100 bytes but has 3, with no terminator
  // or trailer after it.
  B.Raw({2, static_cast<std::uint8_t>(Data.size())}).Raw(Data).Raw({100, 1, 2, 3});
  auto Image = test::LoadGif(B.Bytes());
  EXPECT_TRUE(Image->GetFrame(0).GetCorrupted());
  EXPECT_EQ(test::FrameIndices(Image->GetFrame(0)), Indices);
  // Two sources set this flag, the reader and the decoder. A decode that succeeds must not wipe
  // out what the reader found.
  EXPECT_TRUE(Image->GetFrame(0).GetCorrupted());
}

TEST(GifBitmap, BrokenStringTableKeepsThePixelsBeforeIt) {
  // m = 2: clear, literal 1, then code 7 three times. The second 7 is the KwKwK case while the
  // previous code is 7 itself, so entry 7 gets prefix 7; the third 7 (4 bits wide by then)
  // walks that loop until the stack is full.
  const auto Data = test::PackCodes({{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}});
  GifBuilder B;
  B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2).ImageData(2, Data).Trailer();
  // A broken table does not throw, unlike data that ends early: the load succeeds and only the
  // flag tells of the damage.
  auto Image = test::LoadGif(B.Bytes());
  TGIFFrame& Frame = Image->GetFrame(0);
  EXPECT_TRUE(Frame.GetCorrupted());
  EXPECT_FALSE(Frame.GetBitmap().Empty());
  EXPECT_EQ(test::FrameIndices(Frame), (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 1, 0, 0}));
}

TEST(GifBitmap, IndicesGoStraightIntoTheCallersBuffer) {
  // Every depth, interlaced or not, against the bitmap's indices; a row stride wider than the
  // frame leaves the bytes between rows alone.
  for (int Bits : {1, 3, 4, 8})
    for (bool Interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << Bits << " bits" << (Interlaced ? ", interlaced" : ""));
      const std::vector<std::uint8_t> Pixels = test::TestIndices(13, 11, Bits);
      test::IndexedPicture Picture{13, 11, Bits, Interlaced, Pixels, {}};
      auto Image = test::LoadGif(test::GiflibEncode(Picture), false);
      TGIFFrame& Frame = Image->GetFrame(0);
      // Rows are 20 bytes apart but only 13 wide, so bytes 13 to 19 of a row are guards that must
      // keep 0xEE.
      std::vector<std::uint8_t> Buffer(20 * 11, 0xEE);
      Frame.DecodeIndices(Buffer.data(), 20);
      // Decoding into the caller's buffer skips the bitmap altogether; nothing is cached on the
      // way. The check must come before the indices are read through the frame again below.
      EXPECT_EQ(Frame.GetCachedBitmap(), nullptr);
      for (int Y = 0; Y < 11; ++Y) {
        // The buffer has one byte per pixel whatever the depth, with rows from the top down, also
        // when the file stores them interlaced.
        EXPECT_TRUE(std::equal(Pixels.begin() + Y * 13, Pixels.begin() + Y * 13 + 13, Buffer.begin() + Y * 20)) << Y;
        EXPECT_TRUE(std::all_of(Buffer.begin() + Y * 20 + 13, Buffer.begin() + Y * 20 + 20, [](auto V) { return V == 0xEE; }));
      }
      EXPECT_EQ(test::FrameIndices(Frame), Pixels);
    }

  // A broken table keeps the pixels before it and sets the flag; the rest is 0.
  const auto Data = test::PackCodes({{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}});
  GifBuilder B;
  B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2).ImageData(2, Data).Trailer();
  auto Image = test::LoadGif(B.Bytes(), false);
  // Filled with 0xEE so that the zeros expected after the damage are known to be written by the
  // decoder, not left over from the buffer.
  std::vector<std::uint8_t> Buffer(8, 0xEE);
  Image->GetFrame(0).DecodeIndices(Buffer.data(), 4);
  EXPECT_TRUE(Image->GetFrame(0).GetCorrupted());
  EXPECT_EQ(Buffer, (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 1, 0, 0}));

  // A frame without a colour table or data: the bitmap's refusal.
  TGIFImage Empty;
  // Adding null gives a frame with no data and no colour table, for which both output paths must
  // refuse with the same message.
  TGIFFrame* Frame = Empty.AddFrame(nullptr);
  Platform::TMemoryStream Stream;
  EXPECT_THAT([&] { Frame->SaveToBitmapStream(Stream); },
              ThrowsMessage<Platform::EInvalidGraphicOperation>(testing::StrEq(LoadStr(SWrongGIFColors))));
  EXPECT_THAT([&] { Frame->DecodeIndices(Buffer.data(), 4); },
              ThrowsMessage<Platform::EInvalidGraphicOperation>(testing::StrEq(LoadStr(SWrongGIFColors))));
}

TEST(GifBitmap, HugeFrameFailsAtOnceAndTheImageGoesOn) {
  // With a 32-colour table the frame is decoded at 8 bits: 65535 x 65535 would be a raster of
  // 65536 * 65535 bytes, claimed by a file of some 130 bytes.
  GifBuilder B;
  // The table has 32 colours, or 5 bits, which widens to 8 bits per pixel. A row of 65535 bytes is
  // padded to 65536, and 65536 * 65535 = 4294901760, about twice the limit.
  B.Header().Screen(65535, 65535, ScreenFlags(true, 5)).ColorTable(32);
  B.Image(0, 0, 65535, 65535).Pixels(5, test::TestIndices(4, 2, 5)).Trailer();
  ASSERT_LT(B.Size(), 140u);
  const std::string TooLarge = "Image too large: 4294901760 bytes of pixels exceed the limit of 2147483647";

  TGIFImage Image;
  Platform::TReadOnlyMemoryStream Stream(B.Bytes());
  // A default load decodes the first frame, so the size check fails within the load and the image
  // ends up with no frames and no current one.
  EXPECT_THAT([&] { Image.LoadFromStream(Stream); }, ThrowsMessage<Platform::EInvalidGraphicOperation>(TooLarge));
  EXPECT_EQ(Image.GetCount(), 0);
  EXPECT_EQ(Image.GetFrameIndex(), -1);

  // Without the decode the same file loads, and the failure moves to the first request for the
  // bitmap.
  auto Kept = test::LoadGif(B.Bytes(), false);
  TGIFFrame& Frame = Kept->GetFrame(0);
  EXPECT_THAT([&] { Frame.GetBitmap(); }, ThrowsMessage<Platform::EInvalidGraphicOperation>(TooLarge));
  EXPECT_TRUE(Frame.GetCachedBitmap()->Empty());
  EXPECT_EQ(Kept->GetScreenWidth(), 65535);
  // A size update that decoded would throw here, as GetBitmap just did.
  Kept->UpdateScreenSize(); // from the sizes in the stream, without decoding
  EXPECT_EQ(Kept->GetScreenWidth(), 65535);

  const auto Small = test::OneFrameGif(4, 2, 2, test::TestIndices(4, 2, 2));
  Platform::TReadOnlyMemoryStream Next(Small);
  // The same image object takes a good file after the failed one, so no state of the failure is
  // carried over.
  Image.LoadFromStream(Next);
  EXPECT_EQ(Image.GetWidth(), 4);
}

TEST(GifBitmap, ImageBitmapFallsBackToFrameZero) {
  // A parse that fails after the first image leaves frames and no current frame.
  GifBuilder B;
  B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2));
  // An image separator followed by 2 of the 9 descriptor bytes: the second image breaks off inside
  // its header, after frame 0 has been read in full.
  B.Raw({0x2C, 0, 0});
  TGIFImage Image;
  Platform::TReadOnlyMemoryStream Stream(B.Bytes());
  EXPECT_THROW(Image.LoadFromStream(Stream), Platform::EReadError);
  ASSERT_EQ(Image.GetFrameIndex(), -1);
  // The fallback only reads frame 0; it does not make it current, as the index check after it
  // shows.
  EXPECT_EQ(&Image.GetBitmap(), &Image.GetFrame(0).GetBitmap());
  EXPECT_EQ(Image.GetFrameIndex(), -1);

  // Nothing current: nothing drawn.
  test::Surface Screen(4, 2, 0x123456);
  // Drawing follows the current index and has no such fallback, even though frame 0 is decoded by
  // now.
  Image.Draw(Screen.canvas, Platform::Rect(0, 0, 4, 2));
  EXPECT_EQ(Screen.pixels, std::vector<std::uint32_t>(8, 0x123456));
}

TEST(GifBitmap, ImageWithoutFramesGetsAnEmptyOne) {
  TGIFImage Image;
  // Asking for the bitmap changes the image: it adds an empty frame and makes it current, so that
  // there is a bitmap to refer to.
  EXPECT_TRUE(Image.GetBitmap().Empty());
  EXPECT_EQ(Image.GetCount(), 1);
  EXPECT_EQ(Image.GetFrameIndex(), 0);
  EXPECT_EQ(Image.GetFrame(0).GetItem().lzwData, nullptr);
}

// A 4 x 2 frame whose colours 1 and 3 are the same; index 1 is transparent.
std::vector<std::uint8_t> TransparentGif(std::uint16_t Left = 0, std::uint16_t Top = 0) {
  // The pixel rows are 0 1 2 3 and 3 2 1 0, so the two equal reds stand next to different
  // neighbours and a swapped or mirrored row is noticed in part by the colours.
  const std::vector<test::Rgb> Colors = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {200, 0, 0}};
  return GifBuilder()
      .Header()
      .Screen(20, 20, ScreenFlags(true, 2))
      .ColorTable(Colors)
      .GraphicControl(ControlFlags(0, true), 0, 1)
      .Image(Left, Top, 4, 2)
      .Pixels(2, std::vector<std::uint8_t>{0, 1, 2, 3, 3, 2, 1, 0})
      .Trailer()
      .Bytes();
}

TEST(GifBitmap, DrawOpaqueAndTransparent) {
  const std::uint32_t Bg = 0x0000FF, Dark = test::SurfaceColor(10, 20, 30), Red = test::SurfaceColor(200, 0, 0),
                      Green = test::SurfaceColor(0, 200, 0);
  auto Image = test::LoadGif(TransparentGif());
  EXPECT_TRUE(Image->GetTransparent());

  test::Surface Transparent(4, 2, Bg);
  Image->Draw(Transparent.canvas, Platform::Rect(0, 0, 4, 2));
  // Transparency goes by colour, not by index: index 3 has the same red as transparent index 1, so
  // its pixels let the background through as well.
  EXPECT_EQ(Transparent.pixels, (std::vector<std::uint32_t>{Dark, Bg, Green, Bg, Bg, Green, Bg, Dark}));

  Image->SetTransparent(false);
  test::Surface Opaque(4, 2, Bg);
  Image->Draw(Opaque.canvas, Platform::Rect(0, 0, 4, 2));
  EXPECT_EQ(Opaque.pixels, (std::vector<std::uint32_t>{Dark, Red, Green, Red, Red, Green, Red, Dark}));

  test::Surface FrameOpaque(4, 2, Bg);
  // The frame's own Draw takes the transparency choice as an argument instead of reading it from
  // the image.
  Image->GetFrame(0).Draw(FrameOpaque.canvas, Platform::Rect(0, 0, 4, 2), false);
  EXPECT_EQ(FrameOpaque.pixels, Opaque.pixels);
}

TEST(GifBitmap, FrameIsStretchedOverTheWholeRectWhereverItStands) {
  auto Image = test::LoadGif(TransparentGif(5, 7));
  Image->SetTransparent(false);
  test::Surface Screen(10, 6, 0);
  // The target is 8 x 4 for a 4 x 2 frame, so a source pixel covers 2 x 2. The frame's position 5,
  // 7 must play no part, or the picture would land outside the rect.
  Image->Draw(Screen.canvas, Platform::Rect(1, 1, 9, 5)); // twice the frame's size
  const std::uint32_t Dark = test::SurfaceColor(10, 20, 30), Red = test::SurfaceColor(200, 0, 0);
  EXPECT_EQ(Screen.At(0, 0), 0u);
  EXPECT_EQ(Screen.At(1, 1), Dark);
  EXPECT_EQ(Screen.At(2, 2), Dark);
  EXPECT_EQ(Screen.At(3, 1), Red);
  // Inside the rect this is column 7, row 3, which halves to source pixel 3, 1, the last one, with
  // index 0.
  EXPECT_EQ(Screen.At(8, 4), Dark);
  // The right and bottom edges of a rect are exclusive, so the point 9, 5 is not painted.
  EXPECT_EQ(Screen.At(9, 5), 0u);
}

} // namespace

namespace {

// Damaged data, salvaged: the pixels decoded before the failure, the rest 0, and the failure's
// text. A 4 x 2 frame at 2 bits: codes of 3 bits, clear 4.
TEST(GifBitmap, SalvageKeepsWhatDecodedBeforeTheDamage) {
  const std::vector<std::uint8_t> None(8, 0);
  // Damage and corruption are separate results: a decode that stops with an exception returns its
  // text, while a cycle in the table returns no text and sets the flag. The last case leaves its
  // indices empty because only its first pixel is compared.
  const struct {
    const char* name;
    std::uint8_t codeSize;
    std::vector<std::uint8_t> data;
    std::string damage;
    bool corrupted;
    std::vector<std::uint8_t> indices;
  } Cases[] = {
      {"whole", 2, test::PlainLzw(std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3, 1, 2}, 2), "", false, {1, 2, 3, 1, 2, 3, 1, 2}},
      {"cut short after three pixels", 2, test::PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}}), "Stream read error", false,
       {1, 2, 3, 0, 0, 0, 0, 0}},
      {"a code size out of range", 12, {0x00}, "Размер кода GIF не принадлежит диапазону от 2 до 9", false, None},
      {"a cycle in the table", 2, test::PackCodes({{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}}), "", true, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    GifBuilder B;
    B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2).ImageData(C.codeSize, C.data).Trailer();
    auto Image = test::LoadGif(B.Bytes(), false);
    Platform::TMemoryStream Bmp;
    // Salvaging does not throw for these failures; it returns the text and still writes a full
    // raster.
    EXPECT_EQ(Image->GetFrame(0).SalvageBitmapStream(Bmp), C.damage);
    EXPECT_EQ(Image->GetFrame(0).GetCorrupted(), C.corrupted);
    const std::vector<std::uint8_t> Got = test::RasterIndices(Bmp.Bytes());
    if (C.corrupted)
      EXPECT_EQ(Got.at(0), 1); // decoded before the cycle
    else
      EXPECT_EQ(Got, C.indices);
    // The strict call must refuse what salvaging reports, and leave its stream empty rather than
    // half written. The cycle is not checked here, since its text is empty.
    if (!C.damage.empty()) {
      Platform::TMemoryStream Plain;
      EXPECT_ANY_THROW(Image->GetFrame(0).SaveToBitmapStream(Plain));
      EXPECT_EQ(Plain.GetSize(), 0);
    }
  }
}

} // namespace
