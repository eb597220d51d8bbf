// Assignment between images, frames, bitmaps, other graphics, animated cursors and the
// picture holder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "platform/internal/AnimatedCursor.h"
#include "platform/Picture.h"
#include "support/GifBuilder.h"

using namespace GifCodec;
using Platform::clNone;
using test::ChangeCounter;
using test::ControlFlags;
using test::GifBuilder;
using test::ImageFlags;
using test::ScreenFlags;
using testing::ThrowsMessage;

namespace {

// Two frames on a 30 x 20 screen, which is larger than their bounding box; the second has a
// local table, a position, a transparent colour, a delay, a disposal and a comment.
std::vector<std::uint8_t> TwoFrameGif() {
  // The colour table of 4 matches the size bits 2 in the screen flags, and 49 is the aspect ratio
  // byte that a later test looks for. Looping(7) is what GetRepeatCount reads back.
  GifBuilder B;
  B.Header().Screen(30, 20, ScreenFlags(true, 2), 1, 49).ColorTable(4).Looping(7);
  B.Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2));
  // The control and the comment stand before the second image descriptor, so both belong to frame
  // 1. The delay is in hundredths of a second: 12 reads back as 120 ms. Disposal 3 reads back as
  // dmRestorePrevious.
  B.GraphicControl(ControlFlags(3, true), 12, 5).Comment({"second"});
  // Transparent index 5 exists only in this local table of 8; the global one stops at 3. The frame
  // ends at 2 + 5 = 7 across and 3 + 3 = 6 down, which gives the 7 x 6 box used in the tests
  // below.
  B.Image(2, 3, 5, 3, ImageFlags(true, 3, true)).ColorTable(8).Pixels(3, test::TestIndices(5, 3, 3, 1));
  B.Trailer();
  return B.Bytes();
}

// Colours have red in the low byte, so 0x0000FF is red and 0xFF0000 is blue.
std::unique_ptr<Platform::TBitmap> SolidBitmap(int W, int H, Platform::TColor Color) {
  auto B = std::make_unique<Platform::TBitmap>();
  B->SetPixelFormat(Platform::pf24bit);
  B->SetSize(W, H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B->SetPixel(X, Y, Color);
  return B;
}

// The surface starts in a colour that serves as background, so pixels left undrawn, such as
// transparent ones, take part in the comparison too.
std::vector<std::uint32_t> Drawn(Platform::TGraphic& Graphic, int W, int H) {
  test::Surface Screen(W, H, 0xABCDEF);
  Graphic.Draw(Screen.canvas, Platform::Rect(0, 0, W, H));
  return Screen.pixels;
}

// A copy shares the reference-counted records of its source instead of duplicating them, yet owns
// its frames and the settings around them.
TEST(GifAssign, ImageCopySharesRecordsAndKeepsTheSourcesScreen) {
  auto Source = test::LoadGif(TwoFrameGif());
  // Frame 1 is made current so that a copied index can be told from the 0 a fresh load would give.
  Source->SetFrameIndex(1);
  TGIFImage Copy;
  ChangeCounter Changes(Copy);
  Copy.Assign(Source.get());

  // Many properties change, but listeners hear of the assignment once, after it is put together as
  // a whole.
  EXPECT_EQ(Changes.changes, 1);
  EXPECT_TRUE(Copy.Equals(Source.get()));
  // One reference is held by the source and one by the copy.
  EXPECT_EQ(Source->GetGlobalData().RefCount(), 2);
  EXPECT_EQ(Copy.GetVersion(), gv89a);
  EXPECT_TRUE(Copy.GetLooping());
  EXPECT_EQ(Copy.GetRepeatCount(), 7);
  EXPECT_EQ(Copy.GetBackgroundColor(), Source->GetBackgroundColor());
  // The frames alone would make the screen 7 x 6.
  EXPECT_EQ(Copy.GetScreenWidth(), 30);
  EXPECT_EQ(Copy.GetScreenHeight(), 20);
  EXPECT_EQ(Copy.GetFrameIndex(), 1);
  ASSERT_EQ(Copy.GetCount(), 2);
  for (int I = 0; I < 2; ++I) {
    SCOPED_TRACE(I);
    const TGIFFrame& From = Source->GetFrame(I);
    const TGIFFrame& To = Copy.GetFrame(I);
    EXPECT_EQ(&To.GetItem(), &From.GetItem()); // no LZW byte copied
    EXPECT_EQ(From.GetItem().RefCount(), 2);
    // The item is shared but the frame object is not: it must point to the image that now holds
    // it.
    EXPECT_EQ(To.GetOwnerImage(), &Copy);
    EXPECT_EQ(To.GetLocalColors(), From.GetLocalColors());
    EXPECT_EQ(To.GetTopLeft(), From.GetTopLeft());
    EXPECT_EQ(To.GetInterlaced(), From.GetInterlaced());
    EXPECT_EQ(To.GetTransparentColor(), From.GetTransparentColor());
    EXPECT_EQ(To.GetAnimateInterval(), From.GetAnimateInterval());
    EXPECT_EQ(To.GetDisposalMethod(), From.GetDisposalMethod());
  }
  ASSERT_NE(Copy.GetFrame(0).GetCachedBitmap(), nullptr); // decoded at the load, copied along
  // Copying must not force a decode. This has to be checked before the drawing below, which needs
  // the pixels of frame 1, the current frame.
  EXPECT_EQ(Copy.GetFrame(1).GetCachedBitmap(), nullptr);
  ASSERT_NE(Copy.GetFrame(1).FindComment(false), nullptr);
  EXPECT_EQ(Copy.GetFrame(1).FindComment(false)->Items(), (std::vector<std::string>{"second"}));
  EXPECT_EQ(Drawn(Copy, 5, 3), Drawn(*Source, 5, 3));

  // Loading the source again leaves the copy as it was.
  const auto Other = test::OneFrameGif(2, 2, 1, test::TestIndices(2, 2, 1));
  Platform::TReadOnlyMemoryStream Stream(Other);
  // The picture is recorded before the reload, since afterwards the source can no longer supply
  // it.
  const auto Before = Drawn(Copy, 5, 3);
  Source->LoadFromStream(Stream);
  // The source let go of the shared item and took a new one. Had it overwritten the item in place,
  // the copy's pixels would have changed with it.
  EXPECT_EQ(Copy.GetFrame(0).GetItem().RefCount(), 1);
  EXPECT_EQ(Drawn(Copy, 5, 3), Before);
}

// Assigning an image to itself must leave it alone and stay silent, as clearing the receiver first
// would destroy the source. Assigning null is a real change: it empties the image and notifies
// once.
TEST(GifAssign, ImageToItselfAndToNothing) {
  auto Image = test::LoadGif(TwoFrameGif());
  ChangeCounter Changes(*Image);
  Image->Assign(Image.get());
  EXPECT_EQ(Image->GetCount(), 2);
  EXPECT_EQ(Changes.changes, 0);
  Image->Assign(nullptr);
  EXPECT_EQ(Image->GetCount(), 0);
  EXPECT_EQ(Image->GetVersion(), gvUnknown);
  EXPECT_EQ(Changes.changes, 1);
}

TEST(GifAssign, FrameFromFrame) {
  auto Source = test::LoadGif(TwoFrameGif());
  TGIFImage Other;
  // The frame knows its owner but was not added through AddFrame, so the owner's frame list and
  // screen size stay untouched.
  TGIFFrame Frame(&Other);
  Frame.Assign(&Source->GetFrame(1));
  EXPECT_EQ(&Frame.GetItem(), &Source->GetFrame(1).GetItem());
  EXPECT_TRUE(Frame.GetLocalColors());
  EXPECT_EQ(Frame.GetTopLeft(), (Platform::TPoint{2, 3}));
  EXPECT_TRUE(Frame.GetInterlaced());
  EXPECT_EQ(Frame.GetAnimateInterval(), 120);
  EXPECT_EQ(Frame.GetDisposalMethod(), dmRestorePrevious);
  EXPECT_EQ(Frame.GetTransparentColor(), Source->GetFrame(1).GetTransparentColor());
  EXPECT_EQ(Frame.FindComment(false)->Items(), (std::vector<std::string>{"second"}));
  EXPECT_EQ(Other.GetScreenWidth(), 0); // the frame is not in the image's list

  // A frame of the same image keeps the source's own flag: frame 0 has no local table.
  TGIFFrame Same(Source.get());
  // Frame 0 relies on the global table of its image. A receiver in the same image can go on doing
  // so, but one in another image has a different global table, so there the colours count as
  // local.
  Same.Assign(&Source->GetFrame(0));
  EXPECT_FALSE(Same.GetLocalColors());
  TGIFFrame Foreign(&Other);
  Foreign.Assign(&Source->GetFrame(0));
  EXPECT_TRUE(Foreign.GetLocalColors());

  // Assigning a frame to itself changes nothing.
  Frame.Assign(&Frame);
  // The item must survive self-assignment, which would not hold if the receiver released its own
  // item before taking the source's.
  EXPECT_EQ(&Frame.GetItem(), &Source->GetFrame(1).GetItem());
}

// Frame 1 has an item but no decoded bitmap. A receiver that kept its old red bitmap would go on
// showing the wrong picture, because a cached bitmap is used before the item is decoded.
TEST(GifAssign, FrameWithoutBitmapDropsTheReceiversBitmap) {
  auto Source = test::LoadGif(TwoFrameGif()); // frame 1 not decoded
  TGIFImage Holder;
  auto Red = SolidBitmap(3, 3, 0x0000FF);
  TGIFFrame* Frame = Holder.AddFrame(Red.get());
  ASSERT_NE(Frame->GetCachedBitmap(), nullptr);
  Frame->Assign(&Source->GetFrame(1));
  EXPECT_EQ(Frame->GetCachedBitmap(), nullptr);
  EXPECT_EQ(Frame->GetWidth(), 5); // the picture of the item it now shares
  EXPECT_EQ(test::FrameIndices(*Frame), test::FrameIndices(Source->GetFrame(1)));
  // The holder's screen was 3 x 3 for the red bitmap and grows to the new frame's right edge, 2 +
  // 5 = 7.
  EXPECT_EQ(Holder.GetScreenWidth(), 7);
}

// With no current frame (index -1) the source falls back to frame 0, and an image without frames
// leaves the receiver with neither data nor bitmap.
TEST(GifAssign, FrameFromImageTakesTheCurrentFrame) {
  auto Source = test::LoadGif(TwoFrameGif());
  TGIFFrame Frame(nullptr);
  Source->SetFrameIndex(1);
  Frame.Assign(Source.get());
  EXPECT_EQ(&Frame.GetItem(), &Source->GetFrame(1).GetItem());
  Source->SetFrameIndex(-1);
  Frame.Assign(Source.get());
  EXPECT_EQ(&Frame.GetItem(), &Source->GetFrame(0).GetItem());
  TGIFImage Empty;
  Frame.Assign(&Empty);
  EXPECT_EQ(Frame.GetItem().lzwData, nullptr);
  EXPECT_EQ(Frame.GetCachedBitmap(), nullptr);
}

TEST(GifAssign, FrameFromBitmap) {
  TGIFImage Image;
  auto Red = SolidBitmap(3, 2, 0x0000FF);
  TGIFFrame* Frame = Image.AddFrame(Red.get());
  // A frame made from a bitmap has no LZW data; its pixels are in the cached bitmap only.
  EXPECT_EQ(Frame->GetItem().lzwData, nullptr);
  EXPECT_EQ(Frame->GetTransparentColor(), clNone);
  EXPECT_EQ(Frame->GetCachedBitmap()->GetPixel(2, 1), 0x0000FF);
  EXPECT_EQ(Image.GetScreenWidth(), 3);
  EXPECT_EQ(Image.GetScreenHeight(), 2);

  auto Keyed = SolidBitmap(2, 2, 0x00FF00);
  Keyed->SetTransparentColor(0x00FF00);
  Keyed->SetTransparent(true);
  TGIFFrame* Second = Image.AddFrame(Keyed.get());
  // The transparent colour is taken over only from a bitmap marked transparent; the plain red one
  // above gave clNone.
  EXPECT_EQ(Second->GetTransparentColor(), 0x00FF00);

  auto Mono = std::make_unique<Platform::TBitmap>();
  Mono->SetSize(8, 1);
  Mono->SetMonochrome(true);
  TGIFFrame* Third = Image.AddFrame(Mono.get());
  EXPECT_TRUE(Third->GetCachedBitmap()->Monochrome());
}

// A graphic that is not a bitmap, frame or image has to be drawn to get its pixels. The fuchsia
// below shows through where it draws nothing, and so becomes the transparent colour.
TEST(GifAssign, FrameFromAnotherGraphicIsDrawnOverFuchsia) {
  Platform::TAnimatedCursorImage Cursor;
  Cursor.AddIcon(SolidBitmap(3, 2, 0x00FF00), 6);
  Cursor.SetTransparent(true);
  TGIFFrame Frame(nullptr);
  Frame.Assign(&Cursor);
  ASSERT_NE(Frame.GetCachedBitmap(), nullptr);
  EXPECT_EQ(Frame.GetCachedBitmap()->Width(), 3);
  EXPECT_EQ(Frame.GetCachedBitmap()->GetPixel(1, 1), 0x00FF00);
  EXPECT_EQ(Frame.GetTransparentColor(), Platform::clFuchsia); // the brush it was drawn over

  Platform::TAnimatedCursorImage Empty;
  // An empty graphic has nothing to draw, and the bitmap from the previous assignment must not
  // linger.
  Frame.Assign(&Empty);
  EXPECT_EQ(Frame.GetCachedBitmap(), nullptr);
}

TEST(GifAssign, UnrelatedClassesCannotBeAssigned) {
  TExtension Extension;
  TGIFFrame Frame(nullptr);
  EXPECT_THAT([&] { Frame.Assign(&Extension); },
              ThrowsMessage<Platform::EConvertError>("Cannot assign a TExtension to a TGIFFrame"));
  TGIFImage Image;
  EXPECT_THAT([&] { Image.Assign(&Extension); },
              ThrowsMessage<Platform::EConvertError>("Cannot assign a TExtension to a TGIFImage"));
  // The request goes from source to receiver here, so the message names the image first and the
  // extension second.
  EXPECT_THAT([&] { Image.AssignTo(&Extension); },
              ThrowsMessage<Platform::EConvertError>("Cannot assign a TGIFImage to a TExtension"));
}

TEST(GifAssign, FrameToBitmapCarriesTheTransparentColour) {
  auto Source = test::LoadGif(TwoFrameGif());
  Platform::TBitmap Bitmap;
  Source->GetFrame(1).AssignTo(&Bitmap);
  EXPECT_EQ(Bitmap.Width(), 5);
  EXPECT_EQ(Bitmap.TransparentColor(), Source->GetFrame(1).GetTransparentColor());
  // With a transparent colour the mode is fixed to that colour; frame 0 has none, so its bitmap
  // below stays in automatic mode.
  EXPECT_EQ(Bitmap.TransparentMode(), Platform::tmFixed);
  EXPECT_TRUE(Bitmap.Transparent());

  Platform::TBitmap Plain;
  Source->GetFrame(0).AssignTo(&Plain);
  EXPECT_EQ(Plain.Width(), 4);
  EXPECT_EQ(Plain.TransparentMode(), Platform::tmAuto);

  TGIFImage Image;
  Source->GetFrame(1).AssignTo(&Image);
  EXPECT_EQ(Image.GetCount(), 1);
}

TEST(GifAssign, ImageFromFrameStartsAFreshImage) {
  auto Source = test::LoadGif(TwoFrameGif());
  // Gives the source a comment of its own, without which the zero count below would prove nothing.
  Source->GetComment().Add("not copied");
  TGIFImage Image;
  ChangeCounter Changes(Image);
  Image.Assign(&Source->GetFrame(1));
  EXPECT_EQ(Changes.changes, 1);
  EXPECT_FALSE(Image.Equals(Source.get()));
  // A new image is built around the frame: it takes the global table, aspect ratio and colour
  // bits, but not the source's version, comments or 30 x 20 screen.
  EXPECT_EQ(Image.GetVersion(), gv87a);
  EXPECT_EQ(Image.GetCount(), 1);
  EXPECT_EQ(Image.GetFrameIndex(), 0);
  EXPECT_EQ(Image.GetGlobalData().colorTable, Source->GetGlobalData().colorTable);
  EXPECT_EQ(Image.GetGlobalData().aspectRatio, 49);
  EXPECT_EQ(Image.GetGlobalData().colorBits, Source->GetGlobalData().colorBits);
  EXPECT_EQ(Image.GetComment().Count(), 0);
  EXPECT_EQ(&Image.GetFrame(0).GetItem(), &Source->GetFrame(1).GetItem());
  EXPECT_EQ(Image.GetScreenWidth(), 7);
  EXPECT_EQ(Image.GetScreenHeight(), 6);
}

TEST(GifAssign, ImageFromOneOfItsOwnFrames) {
  auto Image = test::LoadGif(TwoFrameGif());
  // Both values are copied out beforehand, because the assignment removes the very frame it reads
  // from.
  const auto Expected = test::FrameIndices(Image->GetFrame(1));
  const TGIFColorTable Global = Image->GetGlobalData().colorTable;
  Image->Assign(&Image->GetFrame(1));
  ASSERT_EQ(Image->GetCount(), 1);
  EXPECT_EQ(Image->GetFrame(0).GetTopLeft(), (Platform::TPoint{2, 3}));
  EXPECT_TRUE(Image->GetFrame(0).GetLocalColors());
  EXPECT_EQ(Image->GetGlobalData().colorTable, Global);
  EXPECT_EQ(test::FrameIndices(Image->GetFrame(0)), Expected);
  // The old frame list is gone and no temporary holder remains, so the surviving frame has the
  // only reference.
  EXPECT_EQ(Image->GetFrame(0).GetItem().RefCount(), 1);
}

TEST(GifAssign, ImageFromBitmap) {
  TGIFImage Image;
  ChangeCounter Changes(Image);
  auto Red = SolidBitmap(3, 2, 0x0000FF);
  Image.Assign(Red.get());
  EXPECT_EQ(Changes.changes, 1);
  EXPECT_EQ(Image.GetCount(), 1);
  EXPECT_EQ(Image.GetVersion(), gv87a);
  EXPECT_EQ(Image.GetWidth(), 3);
  EXPECT_EQ(Drawn(Image, 3, 2), std::vector<std::uint32_t>(6, test::SurfaceColor(255, 0, 0)));
}

// Cursor rates count sixtieths of a second and frames use milliseconds: 6 * 1000 / 60 = 100, and
// 10 * 1000 / 60 = 166.67 is cut to 166. The last rate would give over 16 million, so it stops at
// 65535.
TEST(GifAssign, ImageFromAnimatedCursor) {
  Platform::TAnimatedCursorImage Cursor;
  Cursor.AddIcon(SolidBitmap(2, 2, 0x0000FF), 6);
  Cursor.AddIcon(SolidBitmap(2, 2, 0x00FF00), 10);
  Cursor.AddIcon(SolidBitmap(2, 2, 0xFF0000), 1000000);
  TGIFImage Image;
  Image.Assign(&Cursor);
  ASSERT_EQ(Image.GetCount(), 3);
  EXPECT_EQ(Image.GetBackgroundColor(), Platform::clWindow);
  // Frame delays need the graphic control extension, which GIF has only since 89a.
  EXPECT_EQ(Image.GetVersion(), gv89a);
  EXPECT_EQ(Image.GetFrame(0).GetAnimateInterval(), 100);
  EXPECT_EQ(Image.GetFrame(1).GetAnimateInterval(), 166);
  EXPECT_EQ(Image.GetFrame(2).GetAnimateInterval(), 65535); // kept to the field's range
  EXPECT_EQ(Image.GetFrame(1).GetCachedBitmap()->GetPixel(0, 0), 0x00FF00);
}

TEST(GifAssign, ImageToBitmap) {
  auto Source = test::LoadGif(TwoFrameGif());
  Platform::TBitmap Bitmap;
  Bitmap.Assign(Source.get()); // the bitmap asks the image to assign itself
  EXPECT_EQ(Bitmap.Width(), 4);
  EXPECT_EQ(Bitmap.GetPixel(0, 0), Source->GetFrame(0).GetBitmap().GetPixel(0, 0));

  Source->SetFrameIndex(1);
  Source->AssignTo(&Bitmap);
  EXPECT_EQ(Bitmap.Width(), 5);
  EXPECT_TRUE(Bitmap.Transparent());

  TGIFImage Empty;
  // An image without frames must clear a bitmap that still holds the previous picture.
  Empty.AssignTo(&Bitmap);
  EXPECT_TRUE(Bitmap.Empty());

  TGIFImage Target;
  Source->AssignTo(&Target);
  EXPECT_TRUE(Target.Equals(Source.get()));
}

// The holder clones what it is given, keeping the class, so the caller remains owner of the loaded
// image and may reuse it.
TEST(GifAssign, PictureHolderTakesItsOwnCopy) {
  auto Loaded = test::LoadGif(TwoFrameGif());
  Platform::TPicture Picture;
  Picture.SetGraphic(Loaded.get());
  auto* Shown = dynamic_cast<TGIFImage*>(Picture.Graphic());
  ASSERT_NE(Shown, nullptr);
  EXPECT_NE(Shown, Loaded.get());
  EXPECT_TRUE(Shown->Equals(Loaded.get()));
  EXPECT_EQ(Picture.Width(), 4);
  EXPECT_EQ(Picture.Height(), 2);

  // Recorded before the reload below. The 8 x 4 area stretches the 4 x 2 frame to twice its size.
  const auto Expected = Drawn(*Loaded, 8, 4);
  EXPECT_EQ(Drawn(*Shown, 8, 4), Expected);

  // The next slide goes into the loaded image; the picture on show stays.
  const auto Next = test::OneFrameGif(6, 6, 1, test::TestIndices(6, 6, 1));
  Platform::TReadOnlyMemoryStream Stream(Next);
  Loaded->LoadFromStream(Stream);
  EXPECT_FALSE(Shown->Equals(Loaded.get()));
  EXPECT_EQ(Drawn(*Shown, 8, 4), Expected);
  // The new slide is 6 wide; a holder that shared the loaded image would report 6 here.
  EXPECT_EQ(Picture.Width(), 4);
}

} // namespace
