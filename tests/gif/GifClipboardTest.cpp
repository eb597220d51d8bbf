// The clipboard pair over the in-memory clipboard: what an image offers before and after its
// frames are encoded, what it takes back, and length prefixes that the block cannot hold.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "gif/GifWritingSupport.h"
#include "platform/internal/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"
#include "support/GifBuilder.h"

using namespace GifCodec;
using Platform::CF_BITMAP;
using Platform::HGLOBAL;
using test::ControlFlags;
using test::GifBuilder;
using test::ScreenFlags;
using testing::ThrowsMessage;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives each test a fresh in-memory store, so that a block put there by one test is not on offer
// in the next.
class GifClipboard : public testing::Test {
protected:
  void SetUp() override { Platform::SetClipboardStore(Platform::NewMemoryClipboardStore()); }
  void TearDown() override { Platform::SetClipboardStore(nullptr); }
};

// Copies the bytes into a new global block and hands back its handle. The lock taken for the copy
// is released again, because the refusal test counts on the block having no lock of its own.
HGLOBAL BlockOf(const Bytes& B) {
  const HGLOBAL Block = Platform::GlobalAlloc(B.size());
  std::memcpy(Platform::GlobalLock(Block), B.data(), B.size());
  Platform::GlobalUnlock(Block);
  return Block;
}

// Reads as many bytes as GlobalSize reports, length prefix included, so a comparison with the
// result also shows a block that was allocated too large or too small.
Bytes BytesOf(HGLOBAL Block) {
  const auto* P = static_cast<const std::uint8_t*>(Platform::GlobalLock(Block));
  Bytes B(P, P + Platform::GlobalSize(Block));
  Platform::GlobalUnlock(Block);
  return B;
}

// Puts four length bytes in front of the GIF data. The length is a parameter and not taken from
// the data, so that a test can claim more than there is or a negative count.
Bytes WithLength(std::int32_t Length, const Bytes& Gif) {
  Bytes B(4);
  // Low byte first: 261 is stored as 05 01 00 00. The cast to unsigned comes before the shift, so
  // that -1 simply gives FF FF FF FF.
  for (int I = 0; I < 4; ++I) B[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(Length) >> (8 * I));
  B.insert(B.end(), Gif.begin(), Gif.end());
  return B;
}

// Lists the colours row by row from the top, which lets bitmaps of different pixel formats be
// compared. The width is not part of the result.
std::vector<Platform::TColor> Pixels(Platform::TBitmap& Bitmap) {
  std::vector<Platform::TColor> Out;
  for (int Y = 0; Y < Bitmap.Height(); ++Y)
    for (int X = 0; X < Bitmap.Width(); ++X) Out.push_back(Bitmap.GetPixel(X, Y));
  return Out;
}

// The first frame covers the screen and carries a delay of 10. The second is smaller, lies at 1, 1
// and has no control block of its own.
Bytes TwoFrames() {
  GifBuilder B;
  B.Header("89a").Screen(6, 4, ScreenFlags(true, 2)).ColorTable(4).Looping(2);
  B.GraphicControl(ControlFlags(1, false), 10).Image(0, 0, 6, 4).Pixels(2, test::TestIndices(6, 4, 2));
  B.Image(1, 1, 3, 2).Pixels(2, test::TestIndices(3, 2, 2, 1)).Trailer();
  return B.Bytes();
}

// Lets the bitmap choose its own format and handle, and puts these on the clipboard. The palette
// it returns is not passed on.
void PutBitmap(Platform::TBitmap& Bitmap) {
  std::uint16_t Format = 0;
  HGLOBAL Data = 0;
  Platform::HPALETTE Palette;
  Bitmap.SaveToClipboardFormat(Format, Data, Palette);
  Platform::SetClipboardData(Format, Data);
}

TEST_F(GifClipboard, FramesNotYetEncodedOfferOnlyTheBitmap) {
  TGIFImage Image;
  auto First = test::IndexedBitmap(7, 5, 4, test::TestIndices(7, 5, 4), test::TestPalette(16));
  auto Second = test::IndexedBitmap(3, 3, 1, test::TestIndices(3, 3, 1), test::TestPalette(2));
  Image.AddFrame(First.get());
  Image.AddFrame(Second.get());

  Platform::Clipboard().Assign(Image);
  // No frame has encoded data yet, and Assign does not encode them itself, so the GIF format must
  // be missing while the bitmap stands in for the image.
  EXPECT_FALSE(Platform::IsClipboardFormatAvailable(CF_GIF));
  ASSERT_TRUE(Platform::IsClipboardFormatAvailable(CF_BITMAP));
  Platform::TBitmap Offered;
  Offered.LoadFromClipboardFormat(CF_BITMAP, Platform::GetClipboardData(CF_BITMAP), nullptr);
  EXPECT_EQ(Pixels(Offered), Pixels(*First));

  // Once the frames are encoded, the same Assign has to offer both formats.
  Image.EncodeAllFrames();
  Platform::Clipboard().Assign(Image);
  EXPECT_TRUE(Platform::IsClipboardFormatAvailable(CF_BITMAP));
  ASSERT_TRUE(Platform::IsClipboardFormatAvailable(CF_GIF));
  const Bytes Block = BytesOf(Platform::GetClipboardData(CF_GIF));
  const Bytes Gif = test::Saved(Image);
  // The prefix must be exactly the length of the saved file and nothing may follow the data, since
  // the whole block is compared.
  EXPECT_EQ(Block, WithLength(static_cast<std::int32_t>(Gif.size()), Gif));
}

// 77, 1234 and the palette are marks: with no frame to offer, the call must return without writing
// to any of its three reference parameters.
TEST_F(GifClipboard, AnImageWithoutFramesLeavesTheValuesAsTheyWere) {
  TGIFImage Image;
  std::uint16_t Format = 77;
  HGLOBAL Data = 1234;
  auto Palette = std::make_shared<const Platform::TLogPalette>();
  Platform::HPALETTE Given = Palette;
  Image.SaveToClipboardFormat(Format, Data, Given);
  EXPECT_EQ(Format, 77);
  EXPECT_EQ(Data, 1234u);
  EXPECT_EQ(Given, Palette);
}

TEST_F(GifClipboard, TheGifDataComeBackWithTheClipboardBitmapAsFrameZero) {
  const Bytes Gif = TwoFrames();
  for (const bool WithBitmap : {false, true}) {
    SCOPED_TRACE(WithBitmap ? "with a bitmap" : "GIF data only");
    // Drops the data of the round before, so that each round starts from the formats it puts there
    // itself.
    Platform::ClipboardStore().Clear();
    Platform::SetClipboardData(CF_GIF, BlockOf(WithLength(static_cast<std::int32_t>(Gif.size()), Gif)));
    // Every pixel gets a colour of its own, from 0, 0, 7 to 150, 150, 7, so a picture that arrives
    // flipped or shifted cannot pass.
    auto Shown = test::TrueColorBitmap(6, 4, Platform::pf24bit, [](int X, int Y) { return Platform::RGB(30 * X, 50 * Y, 7); });
    if (WithBitmap) PutBitmap(*Shown);

    TGIFImage Image;
    Image.LoadFromClipboardFormat(CF_GIF, Platform::GetClipboardData(CF_GIF), nullptr);
    ASSERT_EQ(Image.GetCount(), 2);
    EXPECT_EQ(Image.GetFrameIndex(), 0);
    EXPECT_TRUE(Image.GetLooping());
    // The file counts delays in hundredths of a second and the frame in milliseconds: 10 becomes
    // 100.
    EXPECT_EQ(Image.GetFrame(0).GetAnimateInterval(), 100);
    EXPECT_EQ(Image.GetFrame(1).GetCachedBitmap(), nullptr); // not decoded
    if (WithBitmap) {
      ASSERT_NE(Image.GetFrame(0).GetCachedBitmap(), nullptr);
      EXPECT_EQ(Pixels(*Image.GetFrame(0).GetCachedBitmap()), Pixels(*Shown));
    } else {
      EXPECT_EQ(Image.GetFrame(0).GetCachedBitmap(), nullptr);
    }
    EXPECT_EQ(test::FrameIndices(Image.GetFrame(1)), test::TestIndices(3, 2, 2, 1));
  }
}

TEST_F(GifClipboard, ABitmapComesBackAsOneFrame) {
  auto Bitmap = test::IndexedBitmap(5, 2, 8, test::TestIndices(5, 2, 8), test::TestPalette(256));
  PutBitmap(*Bitmap);
  TGIFImage Image;
  Image.LoadFromClipboardFormat(CF_BITMAP, Platform::GetClipboardData(CF_BITMAP), nullptr);
  ASSERT_EQ(Image.GetCount(), 1);
  ASSERT_NE(Image.GetFrame(0).GetCachedBitmap(), nullptr);
  EXPECT_EQ(Pixels(*Image.GetFrame(0).GetCachedBitmap()), Pixels(*Bitmap));
}

TEST_F(GifClipboard, CopyAndPasteThroughThePictureHolder) {
  auto Image = test::LoadGif(TwoFrames());
  Platform::Clipboard().Assign(*Image);
  Platform::TPicture Picture;
  Platform::Clipboard().AssignTo(Picture);
  // The cast checks which format was taken: had the holder chosen the bitmap that is also on
  // offer, the graphic would not be a TGIFImage.
  auto* Pasted = dynamic_cast<TGIFImage*>(Picture.Graphic());
  ASSERT_NE(Pasted, nullptr);
  EXPECT_EQ(test::Saved(*Pasted), test::Saved(*Image));
}

TEST_F(GifClipboard, LengthPrefixesTheBlockCannotHoldAreRefused) {
  const Bytes Gif = TwoFrames();
  // With N bytes of GIF data the block holds N + 4, so a prefix of N + 1 is the smallest one that
  // asks for too much. The last block has three bytes and ends inside the prefix itself.
  const struct {
    const char* name;
    Bytes block;
  } Cases[] = {
      {"negative", WithLength(-1, Gif)},
      {"most negative", WithLength(INT32_MIN, Gif)},
      {"one byte more than the block", WithLength(static_cast<std::int32_t>(Gif.size() + 1), Gif)},
      {"largest", WithLength(INT32_MAX, Gif)},
      {"no room for the length", {0x05, 0x00, 0x00}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    const HGLOBAL Block = BlockOf(C.block);
    Platform::SetClipboardData(CF_GIF, Block);
    // The target already has two frames, so a load that cleared the image before checking the
    // length would be seen.
    auto Image = test::LoadGif(Gif);
    EXPECT_THAT([&] { Image->LoadFromClipboardFormat(CF_GIF, Block, nullptr); },
                ThrowsMessage<Platform::EReadError>(testing::StrEq(Platform::SReadError)));
    EXPECT_EQ(Image->GetCount(), 2); // the image keeps what it had
    // The block was unlocked again: one more lock is the only one.
    Platform::GlobalLock(Block);
    // GlobalUnlock returns false when the count reaches zero. A lock left behind by the failed
    // load would make the count go from 2 to 1 here and the call return true.
    EXPECT_FALSE(Platform::GlobalUnlock(Block));
  }
}

} // namespace
