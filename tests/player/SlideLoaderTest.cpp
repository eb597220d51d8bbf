// Showing slides: what the view's picture holder holds after each kind of slide, the streams,
// and where the view places a picture.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/Picture.h"
#include "player/PlayerTestSupport.h"
#include "player/SlideLoader.h"

using namespace Player;
using GifCodec::TGIFImage;
using Platform::TBitmap;
using testing::ThrowsMessage;

namespace {

// Index must lie in 0 to 15, the range TestIndices gives for 4 bits, because the vector access is
// unchecked. Index 1, for example, gives red 48, green 94 and blue 254.
Platform::TColor PaletteColor(int Index) {
  const test::Rgb C = test::TestPalette(16)[static_cast<std::size_t>(Index)];
  return Platform::RGB(C.r, C.g, C.b);
}

// Every pixel of the view's GIF against the indices the test GIF was made of.
void ExpectGifPixels(TGIFImage& Image, int W, int H, int Seed) {
  TBitmap& Bitmap = Image.GetBitmap();
  // The sizes are asserted before the loop, so a picture of the wrong size is never read pixel by
  // pixel. An ASSERT here returns from this helper only; the calling test carries on.
  ASSERT_EQ(Bitmap.Width(), W);
  ASSERT_EQ(Bitmap.Height(), H);
  const std::vector<std::uint8_t> Indices = test::TestIndices(W, H, 4, Seed);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X)
      ASSERT_EQ(Bitmap.GetPixel(X, Y), PaletteColor(Indices[static_cast<std::size_t>(Y * W + X)])) << X << "," << Y;
}

class SlideLoader : public testing::Test {
protected:
  SlideLoader() {
    // Resource numbers count per type: 1 exists only as a bitmap and 2 to 5 only as raw data. The
    // tests use a number under the wrong type to provoke a lookup failure.
    Store.Add(rtBitmap, 1, test::SolidDib(6, 4, 200, 100, 50));
    Store.Add(rtRCData, 2, test::SlideGif(8, 5, 0));
    Store.Add(rtRCData, 3, test::SlideGif(7, 9, 1));
    // A whole frame, then an extension label that no GIF knows: the reader fails half-way.
    std::vector<std::uint8_t> Damaged = test::SlideGif(7, 9, 1);
    // The last byte comes off so that the appended ones follow as further blocks: 0x21 introduces
    // an extension, 0x55 is its label, 0x00 ends its sub-blocks and 0x3B is the trailer.
    Damaged.pop_back();
    Damaged.insert(Damaged.end(), {0x21, 0x55, 0x00, 0x3B});
    Store.Add(rtRCData, 4, Damaged);
    // Five bytes, one short of the six that signature and version take up.
    Store.Add(rtRCData, 5, {'G', 'I', 'F', '8', '7'});
    Picture.OnChange = [this](Platform::TObject*) { ++Changes; };
  }

  // Null when the holder has nothing or another kind of graphic, so the tests also use these two
  // casts to check which kind is on show.
  TGIFImage* ShownGif() const { return dynamic_cast<TGIFImage*>(Picture.Graphic()); }
  TBitmap* ShownBitmap() const { return dynamic_cast<TBitmap*>(Picture.Graphic()); }

  TMemoryResourceStore Store;
  Platform::TPicture Picture;
  // Loader is initialised from Store and Picture, so both must stay declared above it.
  TSlideLoader Loader{Store, Picture};
  int Changes = 0;
};

TEST_F(SlideLoader, BitmapThenGifThenBitmap) {
  Loader.ShowSlide(skBitmap, 1);
  ASSERT_NE(ShownBitmap(), nullptr);
  EXPECT_EQ(ShownBitmap()->Width(), 6);
  // (5, 3) is the last column and last row of the 6 x 4 bitmap.
  EXPECT_EQ(ShownBitmap()->GetPixel(5, 3), Platform::RGB(200, 100, 50));
  EXPECT_GT(Changes, 0);

  Changes = 0;
  Loader.ShowSlide(skGIF, 2);
  ASSERT_NE(ShownGif(), nullptr) << "the bitmap is replaced by a TGIFImage of the holder's own";
  EXPECT_NE(ShownGif(), &Loader.GIFImage());
  EXPECT_TRUE(ShownGif()->Equals(&Loader.GIFImage())) << "the copy shares the loaded image's records";
  EXPECT_EQ(Picture.Width(), 8);
  EXPECT_EQ(Picture.Height(), 5);
  ExpectGifPixels(*ShownGif(), 8, 5, 0);
  EXPECT_GT(Changes, 0);

  Changes = 0;
  Loader.ShowSlide(skBitmap, 1);
  ASSERT_NE(ShownBitmap(), nullptr);
  EXPECT_EQ(ShownBitmap()->GetPixel(0, 0), Platform::RGB(200, 100, 50));
  EXPECT_GT(Changes, 0);
}

TEST_F(SlideLoader, TheViewsCopySurvivesTheNextLoad) {
  Loader.ShowSlide(skGIF, 2);
  TGIFImage* Shown = ShownGif();
  ASSERT_NE(Shown, nullptr);

  // Reading another picture into the decoder, or failing half-way through one, leaves the
  // picture on show alone.
  EXPECT_THROW(Loader.ShowSlide(skGIF, 4), Platform::EInvalidGraphicOperation);
  // The same pointer means the holder still has the same object, not an equal one put in its
  // place.
  EXPECT_EQ(ShownGif(), Shown);
  ExpectGifPixels(*Shown, 8, 5, 0);
  Loader.GIFImage().Clear();
  ExpectGifPixels(*Shown, 8, 5, 0);

  Loader.ShowSlide(skGIF, 3);
  // The holder's graphic is fetched anew here, since a successful load may have replaced the
  // object that Shown points to.
  ExpectGifPixels(*ShownGif(), 7, 9, 1);
  Platform::TStringList Lines;
  Lines.Add("changed");
  Loader.ShowSlide(skGIF, 2);
  Loader.GIFImage().SetComment(Lines);
  EXPECT_EQ(ShownGif()->GetComment().Count(), 0) << "changing the decoder's image leaves the copy";
  ExpectGifPixels(*ShownGif(), 8, 5, 0);
}

TEST_F(SlideLoader, FailuresLeaveThePictureOnShow) {
  Loader.ShowSlide(skGIF, 2);
  TGIFImage* Shown = ShownGif();
  // Cleared after the good load, so the count checked below covers the failed ones alone.
  Changes = 0;
  EXPECT_THAT([&] { Loader.ShowSlide(skGIF, 99); }, ThrowsMessage<Platform::EResNotFound>("Resource 99 not found"));
  // The message must keep the sign; a number taken as unsigned 16 bits would be reported as 32768.
  EXPECT_THAT([&] { Loader.ShowSlide(skGIF, -32768); }, ThrowsMessage<Platform::EResNotFound>("Resource -32768 not found"));
  EXPECT_THROW(Loader.ShowSlide(skGIF, 4), Platform::EInvalidGraphicOperation) << "a bad extension";
  EXPECT_THROW(Loader.ShowSlide(skGIF, 5), Platform::EInvalidGraphicOperation) << "no GIF";
  EXPECT_THROW(Loader.ShowSlide(skGIF, 1), Platform::EResNotFound) << "a bitmap's number under the raw-data type";
  EXPECT_EQ(ShownGif(), Shown);
  EXPECT_EQ(Changes, 0);
  ExpectGifPixels(*Shown, 8, 5, 0);
  EXPECT_EQ(Store.StreamsOpen(), 0);
}

TEST_F(SlideLoader, AMissingBitmapAfterAGifLeavesAnEmptyBitmap) {
  Loader.ShowSlide(skGIF, 2);
  // Number 2 exists only as raw data, so the bitmap lookup fails. By then the GIF has already
  // given way to a bitmap, which stays empty, whereas the later failure with number 7 finds a
  // filled bitmap and leaves it alone.
  EXPECT_THROW(Loader.ShowSlide(skBitmap, 2), Platform::EResNotFound);
  ASSERT_NE(ShownBitmap(), nullptr);
  EXPECT_TRUE(ShownBitmap()->Empty()) << "the window shows black until a slide succeeds";
  Loader.ShowSlide(skBitmap, 1);
  EXPECT_THROW(Loader.ShowSlide(skBitmap, 7), Platform::EResNotFound);
  EXPECT_EQ(ShownBitmap()->Width(), 6) << "a bitmap already held keeps its picture";
}

TEST_F(SlideLoader, OtherKindsShowNothing) {
  Loader.ShowSlide(skGIF, 2);
  TGIFImage* Shown = ShownGif();
  Changes = 0;
  // Each kind is tried with a number that exists and one that does not: neither may throw, and the
  // stream count of 1 below, from the first GIF, shows that the store is not even asked for a
  // stream.
  for (const std::int32_t Kind : {0, 3, 255}) {
    SCOPED_TRACE(Kind);
    Loader.ShowSlide(Kind, 2);
    Loader.ShowSlide(Kind, 99);
  }
  EXPECT_EQ(ShownGif(), Shown);
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(Store.StreamsOpened(), 1);
}

TEST_F(SlideLoader, EveryStreamIsReleased) {
  int Attempts = 0;
  for (int Round = 0; Round < 40; ++Round) {
    // Numbers 2 and 3 load and 4 and 5 throw, so both ways out of ShowSlide are taken in each
    // round. All four exist, hence one opened stream per attempt, 160 in all.
    for (const std::int32_t Number : {2, 3, 4, 5}) {
      ++Attempts;
      try {
        Loader.ShowSlide(skGIF, Number);
      } catch (const Platform::Exception&) {
      }
      ASSERT_EQ(Store.StreamsOpen(), 0) << "after resource " << Number;
    }
  }
  EXPECT_EQ(Store.StreamsOpened(), Attempts);
}

TEST_F(SlideLoader, AnimatedGifShowsItsFirstFrame) {
  test::GifBuilder B;
  B.Header("89a").Screen(6, 5, test::ScreenFlags(true, 4)).ColorTable(16);
  B.Image(0, 0, 4, 3).Pixels(4, test::TestIndices(4, 3, 4));
  // A control block applies to the image after it, so only the second frame has the delay. The
  // frames differ in size on purpose: the 4 x 3 expected below is the first frame's, not the 6 x 5
  // of the screen and the second frame.
  B.GraphicControl(test::ControlFlags(1, false), 10);
  B.Image(0, 0, 6, 5).Pixels(4, test::TestIndices(6, 5, 4, 3));
  B.Trailer();
  Store.Add(rtRCData, 10, B.Bytes());
  Loader.ShowSlide(skGIF, 10);
  ASSERT_NE(ShownGif(), nullptr);
  EXPECT_EQ(ShownGif()->GetCount(), 2);
  EXPECT_EQ(ShownGif()->GetFrameIndex(), 0);
  EXPECT_EQ(Picture.Width(), 4);
  EXPECT_EQ(Picture.Height(), 3);
}

} // namespace
