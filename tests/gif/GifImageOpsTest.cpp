// Image-level operations: the frame list, the current frame, screen size, version promotion,
// colours, looping, comments and the graphic queries.

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "support/GifBuilder.h"

using namespace GifCodec;
using Platform::clNone;
using test::ChangeCounter;
using test::GifBuilder;
using test::ImageFlags;
using test::ScreenFlags;
using testing::ThrowsMessage;

namespace {

// Frames of the given widths (height 2), one after another, on a 2-bit global table.
std::unique_ptr<TGIFImage> Frames(std::vector<std::uint16_t> Widths, bool ForceDecode = true) {
  // The screen stays 20 wide whatever the frame widths are. Offset, height and palette are the
  // same for all frames, so the tests below recognise a frame by its width.
  GifBuilder B;
  B.Header().Screen(20, 2, ScreenFlags(true, 2)).ColorTable(4);
  for (std::uint16_t W : Widths) B.Image(0, 0, W, 2).Pixels(2, test::TestIndices(W, 2, 2));
  B.Trailer();
  return test::LoadGif(B.Bytes(), ForceDecode);
}

// A picture with no GIF data behind it. The caller owns it and keeps it in a local while the raw
// pointer goes to AddFrame or Assign.
std::unique_ptr<Platform::TBitmap> Bitmap(int W, int H, Platform::TPixelFormat Format = Platform::pf24bit) {
  auto B = std::make_unique<Platform::TBitmap>();
  B->SetPixelFormat(Format);
  B->SetSize(W, H);
  return B;
}

TEST(GifImageOps, SetFrameIndexClampsAndNotifiesChanges) {
  auto Image = Frames({1, 2, 3});
  ChangeCounter Changes(*Image);
  // The steps run in order on one image that starts at frame 0, and the change counts add up. 5 is
  // clamped to the last index 2 and counts once, 2 again adds nothing, -7 is clamped to -1 (no
  // current frame), -1 again adds nothing, and 1 makes the third change.
  const struct {
    int value, expected, changes;
  } Steps[] = {{5, 2, 1}, {2, 2, 1}, {-7, -1, 2}, {-1, -1, 2}, {1, 1, 3}};
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.value);
    // Reset before each step, so that the flag found afterwards comes from this step alone.
    Image->PaletteModified = false;
    const int Before = Image->GetFrameIndex();
    Image->SetFrameIndex(S.value);
    EXPECT_EQ(Image->GetFrameIndex(), S.expected);
    EXPECT_EQ(Changes.changes, S.changes);
    // The flag follows real moves, not calls: going from 0 to 2 sets it, while asking for 2 when
    // already at 2 leaves it false.
    EXPECT_EQ(Image->PaletteModified, Before != S.expected);
  }
  // Without frames the highest index is -1, so clamping 3 gives -1 and nothing is thrown.
  TGIFImage Empty;
  Empty.SetFrameIndex(3);
  EXPECT_EQ(Empty.GetFrameIndex(), -1);
}

TEST(GifImageOps, GetFrameChecksTheIndex) {
  auto Image = Frames({1, 2});
  EXPECT_EQ(Image->GetFrame(1).GetItem().imageSize.x, 2);
  // Unlike SetFrameIndex, GetFrame does not clamp. With two frames, 2 is the first index past the
  // end, and the message carries the index asked for.
  EXPECT_THAT([&] { Image->GetFrame(2); }, ThrowsMessage<Platform::EListError>("List index out of bounds (2)"));
  EXPECT_THAT([&] { Image->GetFrame(-1); }, ThrowsMessage<Platform::EListError>("List index out of bounds (-1)"));
}

TEST(GifImageOps, AddFramePromotesTheVersion) {
  TGIFImage Image;
  ChangeCounter Changes(Image);
  auto First = Bitmap(3, 2);
  TGIFFrame* Frame = Image.AddFrame(First.get());
  // The pointer returned is the frame held in the image's own list, so it can be used to go on
  // editing that frame.
  EXPECT_EQ(&Image.GetFrame(0), Frame);
  // The first frame takes the version from unknown to 87a; a second one needs 89a. The current
  // index moves to the frame just added, and the screen grows to hold it: 3 wide, then 5 by 4.
  EXPECT_EQ(Image.GetVersion(), gv87a);
  EXPECT_EQ(Image.GetFrameIndex(), 0);
  EXPECT_EQ(Image.GetScreenWidth(), 3);
  auto Second = Bitmap(5, 4);
  Image.AddFrame(Second.get());
  EXPECT_EQ(Image.GetVersion(), gv89a);
  EXPECT_EQ(Image.GetFrameIndex(), 1);
  EXPECT_EQ(Image.GetScreenWidth(), 5);
  EXPECT_EQ(Image.GetScreenHeight(), 4);
  // Adding frames raises no change notification, whereas deleting, moving and clearing do.
  EXPECT_EQ(Changes.changes, 0);
}

TEST(GifImageOps, FrameSettersPromoteTheVersion) {
  // The file loaded for each case has a non-zero interval, a disposal method and a transparent
  // colour, so all six calls really change something. Just the three that set a non-default value
  // need 89a; going back to a default keeps 87a.
  const struct {
    const char* name;
    std::function<void(TGIFFrame&)> change;
    bool promotes;
  } Cases[] = {
      {"interval", [](TGIFFrame& F) { F.SetAnimateInterval(200); }, true},
      {"interval back to 0", [](TGIFFrame& F) { F.SetAnimateInterval(0); }, false},
      {"disposal", [](TGIFFrame& F) { F.SetDisposalMethod(dmLeave); }, true},
      {"undefined disposal", [](TGIFFrame& F) { F.SetDisposalMethod(dmUndefined); }, false},
      {"transparent colour", [](TGIFFrame& F) { F.SetTransparentColor(0x0000FF); }, true},
      {"no transparent colour", [](TGIFFrame& F) { F.SetTransparentColor(clNone); }, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    GifBuilder B;
    // The header says 87a although a graphic control block follows. Reading keeps the version as
    // written, which leaves the setters something to promote.
    B.Header("87a").Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).GraphicControl(test::ControlFlags(2, true), 10, 0);
    B.Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2)).Trailer();
    auto Image = test::LoadGif(B.Bytes());
    ASSERT_EQ(Image->GetVersion(), gv87a);
    ChangeCounter Changes(*Image);
    C.change(Image->GetFrame(0));
    EXPECT_EQ(Image->GetVersion(), C.promotes ? gv89a : gv87a);
    // One notification for each setter call, whether or not the version was promoted along with
    // it.
    EXPECT_EQ(Changes.changes, 1);
  }
  // The same value again is no change.
  auto Image = Frames({4});
  ChangeCounter Changes(*Image);
  // This file has no graphic control block, so the frame starts with these defaults and each call
  // passes the value already held.
  Image->GetFrame(0).SetAnimateInterval(0);
  Image->GetFrame(0).SetDisposalMethod(dmUndefined);
  Image->GetFrame(0).SetTransparentColor(clNone);
  Image->GetFrame(0).SetTopLeft({0, 0});
  EXPECT_EQ(Changes.changes, 0);
}

TEST(GifImageOps, DeleteFrameKeepsTheIndexUnlessItFallsOff) {
  // The index is kept as a number and does not follow its frame. With widths 1, 2, 3 and current
  // 1, deleting frame 0 leaves the index at 1, which now means width 3. With current 2, index 2 no
  // longer exists among two frames and drops to 1. An index of -1 stays -1, and the width then
  // reads 0.
  const struct {
    int current, deleted, expected;
    std::uint16_t expectedWidth; // of the current frame afterwards
  } Cases[] = {{2, 0, 1, 3}, {1, 0, 1, 3}, {0, 2, 0, 1}, {2, 2, 1, 2}, {-1, 1, -1, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "current " << C.current << ", deleted " << C.deleted);
    auto Image = Frames({1, 2, 3});
    Image->SetFrameIndex(C.current);
    ChangeCounter Changes(*Image);
    Image->DeleteFrame(C.deleted);
    EXPECT_EQ(Image->GetCount(), 2);
    EXPECT_EQ(Image->GetFrameIndex(), C.expected);
    EXPECT_EQ(Image->GetWidth(), C.expectedWidth);
    EXPECT_EQ(Changes.changes, 1);
  }

  // Deleting the last frame leaves no current frame and shrinks the screen to nothing, so the
  // image counts as empty again.
  auto Image = Frames({4});
  Image->DeleteFrame(0);
  EXPECT_EQ(Image->GetCount(), 0);
  EXPECT_EQ(Image->GetFrameIndex(), -1);
  EXPECT_EQ(Image->GetScreenWidth(), 0);
  EXPECT_TRUE(Image->GetEmpty());

  // A bad index must be refused before anything is touched: the count stays at 3 and no
  // notification goes out.
  auto Three = Frames({1, 2, 3});
  ChangeCounter Changes(*Three);
  EXPECT_THAT([&] { Three->DeleteFrame(3); }, ThrowsMessage<Platform::EListError>("List index out of bounds (3)"));
  EXPECT_EQ(Three->GetCount(), 3);
  EXPECT_EQ(Changes.changes, 0);
}

TEST(GifImageOps, MoveFrame) {
  auto Image = Frames({1, 2, 3});
  ChangeCounter Changes(*Image);
  Image->MoveFrame(0, 2);
  // The frame is taken out and put back at its new place, so the others close up: widths 1, 2, 3
  // become 2, 3, 1. The current index ends on the moved frame.
  EXPECT_EQ(Image->GetFrame(0).GetItem().imageSize.x, 2);
  EXPECT_EQ(Image->GetFrame(1).GetItem().imageSize.x, 3);
  EXPECT_EQ(Image->GetFrame(2).GetItem().imageSize.x, 1);
  EXPECT_EQ(Image->GetFrameIndex(), 2);
  EXPECT_EQ(Changes.changes, 1);

  // The first two pairs have one bad index each, so both arguments must be checked. The equal
  // pairs show that the check also comes before any shortcut for a move to the same place. After
  // each failure the order, the index and the change count are as before.
  for (auto [Cur, New] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, -1}, std::pair{3, 3}}) {
    SCOPED_TRACE(testing::Message() << Cur << " to " << New);
    EXPECT_THROW(Image->MoveFrame(Cur, New), Platform::EListError);
    EXPECT_EQ(Image->GetFrameIndex(), 2);
    EXPECT_EQ(Image->GetFrame(0).GetItem().imageSize.x, 2);
  }
  EXPECT_EQ(Changes.changes, 1);
}

TEST(GifImageOps, ClearEmptiesAndNotifies) {
  auto Image = Frames({1, 2});
  ChangeCounter Changes(*Image);
  Image->Clear();
  EXPECT_EQ(Image->GetCount(), 0);
  EXPECT_EQ(Image->GetFrameIndex(), -1);
  // The version goes back to unknown as in a new image, so the next AddFrame starts again from
  // there.
  EXPECT_EQ(Image->GetVersion(), gvUnknown);
  // One notification for the whole operation, not one per frame.
  EXPECT_EQ(Changes.changes, 1);
}

TEST(GifImageOps, DecodeAllFrames) {
  auto Image = Frames({1, 2, 3}, false);
  // GetCachedBitmap just reports what is there; asking for it does not start decoding, or these
  // would not be null.
  for (int I = 0; I < 3; ++I) EXPECT_EQ(Image->GetFrame(I).GetCachedBitmap(), nullptr);
  Image->DecodeAllFrames();
  for (int I = 0; I < 3; ++I) {
    // Must stop the test here on failure, as the next line dereferences the pointer.
    ASSERT_NE(Image->GetFrame(I).GetCachedBitmap(), nullptr);
    EXPECT_EQ(Image->GetFrame(I).GetCachedBitmap()->Width(), I + 1);
  }
}

TEST(GifImageOps, SetTopLeftGrowsTheScreen) {
  GifBuilder B;
  B.Header().Screen(100, 50, ScreenFlags(true, 1)).ColorTable(2).Image(0, 0, 100, 50).Pixels(2, test::TestIndices(100, 50, 1)).Trailer();
  auto Image = test::LoadGif(B.Bytes());
  ChangeCounter Changes(*Image);
  // The screen must reach the frame's far corner: 10 + 100 = 110 across and 20 + 50 = 70 down.
  Image->GetFrame(0).SetTopLeft({10, 20});
  EXPECT_EQ(Image->GetFrame(0).GetTopLeft(), (Platform::TPoint{10, 20}));
  EXPECT_EQ(Image->GetScreenWidth(), 110);
  EXPECT_EQ(Image->GetScreenHeight(), 70);
  // Moving a frame back does not shrink the screen, since SetTopLeft can only enlarge it.
  // UpdateScreenSize below works the size out afresh from the frames and returns to 100 by 50.
  Image->GetFrame(0).SetTopLeft({0, 0});
  EXPECT_EQ(Image->GetScreenWidth(), 110);
  EXPECT_EQ(Image->GetScreenHeight(), 70);
  EXPECT_EQ(Changes.changes, 2);
  Image->UpdateScreenSize();
  EXPECT_EQ(Image->GetScreenWidth(), 100);
  EXPECT_EQ(Image->GetScreenHeight(), 50);

  // Far off the screen's range: kept at the largest size instead of wrapping round.
  Image->GetFrame(0).SetTopLeft({65500, 0});
  EXPECT_EQ(Image->GetScreenWidth(), 65535);
  Image->UpdateScreenSize();
  EXPECT_EQ(Image->GetScreenWidth(), 65535);
}

TEST(GifImageOps, SetTopLeftOfAFrameNotYetEncodedGrowsTheScreenByItsBitmap) {
  TGIFImage Image;
  const auto Picture = Bitmap(7, 9);
  TGIFFrame* Frame = Image.AddFrame(Picture.get());
  // With no compressed data yet, the frame's size has to come from its bitmap: 40 + 7 = 47 across
  // and 1 + 9 = 10 down. Those are checked as lower bounds.
  ASSERT_EQ(Frame->GetItem().lzwData, nullptr);
  Frame->SetTopLeft({40, 1});
  EXPECT_GE(Image.GetScreenWidth(), 47);
  EXPECT_GE(Image.GetScreenHeight(), 10);
}

TEST(GifImageOps, UpdateScreenSizeDoesNotDecode) {
  GifBuilder B;
  B.Header().Screen(1, 1, ScreenFlags(true, 2)).ColorTable(4);
  B.Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2));
  B.Image(3, 5, 6, 1).Raw({2, 1, 0x04, 0}); // broken: would fail to decode
  B.Trailer();
  auto Image = test::LoadGif(B.Bytes());
  // Loading trusts the screen size in the file even where the frames do not fit in it.
  EXPECT_EQ(Image->GetScreenWidth(), 1); // as read
  // Position and size of the frames are enough here: the second one reaches 3 + 6 = 9 across and 5
  // + 1 = 6 down, beyond the 4 by 2 of the first.
  Image->UpdateScreenSize();
  EXPECT_EQ(Image->GetScreenWidth(), 9);
  EXPECT_EQ(Image->GetScreenHeight(), 6);
  // Still no bitmap, so the size was found without trying to decode the broken data.
  EXPECT_EQ(Image->GetFrame(1).GetCachedBitmap(), nullptr);
}

TEST(GifImageOps, SizeQueries) {
  auto Image = Frames({3, 5});
  // The size of the graphic is that of the current frame, not that of the screen, which is 20 wide
  // here.
  EXPECT_EQ(Image->GetWidth(), 3);
  EXPECT_EQ(Image->GetHeight(), 2);
  Image->SetFrameIndex(1);
  EXPECT_EQ(Image->GetWidth(), 5); // decoded on demand
  // The message is compared as a whole, so its wording is part of what is checked. A refused
  // resize leaves the width as it was.
  EXPECT_THAT([&] { Image->SetWidth(10); },
              ThrowsMessage<Platform::EInvalidGraphicOperation>("Невозможно изменить размер изображения GIF"));
  EXPECT_THAT([&] { Image->SetHeight(10); },
              ThrowsMessage<Platform::EInvalidGraphicOperation>("Невозможно изменить размер изображения GIF"));
  EXPECT_EQ(Image->GetWidth(), 5);

  // A frame with no owning image and no data reports a size of 0 and does not fail.
  TGIFFrame Lone(nullptr);
  EXPECT_EQ(Lone.GetWidth(), 0);
  EXPECT_EQ(Lone.GetHeight(), 0);
}

TEST(GifImageOps, GetEmpty) {
  EXPECT_TRUE(TGIFImage().GetEmpty());
  EXPECT_FALSE(Frames({2}, false)->GetEmpty()); // data, not yet decoded
  TGIFImage FromBitmap;
  auto B = Bitmap(2, 2);
  FromBitmap.Assign(B.get());
  EXPECT_FALSE(FromBitmap.GetEmpty()); // a bitmap, no data
  TGIFImage FromEmpty;
  Platform::TBitmap Nothing;
  // An empty bitmap still adds a frame, so a count above 0 does not mean that there is anything to
  // draw.
  FromEmpty.AddFrame(&Nothing);
  EXPECT_EQ(FromEmpty.GetCount(), 1);
  EXPECT_TRUE(FromEmpty.GetEmpty()); // neither bitmap nor data
}

TEST(GifImageOps, PixelFormat) {
  // With no frames there is no depth to report, and the device format stands for that.
  EXPECT_EQ(TGIFImage().GetPixelFormat(), Platform::pfDevice);
  EXPECT_EQ(test::LoadGif(test::OneFrameGif(4, 2, 8, test::TestIndices(4, 2, 8)))->GetPixelFormat(), Platform::pf8bit);

  GifBuilder B;
  B.Header().Screen(4, 2, ScreenFlags(true, 1)).ColorTable(2).Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 1));
  B.Image(0, 0, 4, 2, ImageFlags(true, 4)).ColorTable(16).Pixels(4, test::TestIndices(4, 2, 4)).Trailer();
  auto Mixed = test::LoadGif(B.Bytes());
  // The deepest frame decides: a 2-colour global table and a 16-colour local one give 4 bits, and
  // the 24-bit bitmap added next raises the result again.
  EXPECT_EQ(Mixed->GetPixelFormat(), Platform::pf4bit);
  auto TrueColour = Bitmap(2, 2, Platform::pf24bit);
  Mixed->AddFrame(TrueColour.get());
  EXPECT_EQ(Mixed->GetPixelFormat(), Platform::pf24bit);

  EXPECT_EQ(test::LoadGif(test::OneFrameGif(4, 2, 1, test::TestIndices(4, 2, 1)))->GetPixelFormat(), Platform::pf1bit);
}

TEST(GifImageOps, TransparencyQueries) {
  GifBuilder B;
  B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2));
  B.GraphicControl(test::ControlFlags(0, true), 0, 2).Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2)).Trailer();
  auto Image = test::LoadGif(B.Bytes());
  // The question is put to the whole image: frame 1 has a transparent colour, so the answer is
  // true while frame 0 is current. GetTransparentColor looks at the current frame alone.
  EXPECT_TRUE(Image->GetTransparent());
  EXPECT_EQ(Image->GetTransparentColor(), clNone); // frame 0 has none
  Image->SetFrameIndex(1);
  // The graphic control block names index 2, and the colour returned is that entry of the table.
  const test::Rgb C = test::TestPalette(4)[2];
  EXPECT_EQ(Image->GetTransparentColor(), Platform::RGB(C.r, C.g, C.b));
  // The image's own switch overrules the frames: frame 1 still has its transparent colour, yet the
  // image is no longer transparent.
  Image->SetTransparent(false);
  EXPECT_FALSE(Image->GetTransparent());
  Image->SetFrameIndex(-1);
  EXPECT_EQ(Image->GetTransparentColor(), clNone);
}

TEST(GifImageOps, PaletteOfTheCurrentBitmap) {
  EXPECT_EQ(TGIFImage().GetPalette(), nullptr);
  auto Image = test::LoadGif(test::OneFrameGif(4, 2, 2, test::TestIndices(4, 2, 2)));
  Platform::HPALETTE Palette = Image->GetPalette();
  ASSERT_NE(Palette, nullptr);
  // Four colours need a 4-bit bitmap, whose palette has 16 entries. The frame's colour count still
  // comes from the table and stays 4.
  EXPECT_EQ(Palette->Entries.size(), 16u);
  EXPECT_EQ(Image->GetFrame(0).GetColorCount(), 4);
}

TEST(GifImageOps, FrameColourCount) {
  TGIFImage Image;
  auto Eight = Bitmap(2, 2, Platform::pf8bit);
  Image.AddFrame(Eight.get());
  EXPECT_EQ(Image.GetFrame(0).GetColorCount(), 256); // from the bitmap's palette
  auto True = Bitmap(2, 2, Platform::pf24bit);
  Image.AddFrame(True.get());
  // A 24-bit bitmap has no palette to count, and the frame has no colour table either.
  EXPECT_EQ(Image.GetFrame(1).GetColorCount(), 0);
}

TEST(GifImageOps, BackgroundLoopingRepeatCount) {
  TGIFImage Image;
  ChangeCounter Changes(Image);
  Image.SetBackgroundColor(0x123456);
  Image.SetBackgroundColor(0x123456);
  EXPECT_EQ(Image.GetBackgroundColor(), 0x123456);
  Image.SetLooping(true);
  Image.SetLooping(true);
  EXPECT_TRUE(Image.GetLooping());
  // Four calls but two changes, because setting the value already held is ignored.
  EXPECT_EQ(Changes.changes, 2);

  // The count is capped at 30000 before it is compared with the old one. So 40000 becomes 30000,
  // equals what is stored and raises no change.
  Image.SetRepeatCount(65535);
  EXPECT_EQ(Image.GetRepeatCount(), 30000);
  EXPECT_EQ(Changes.changes, 3);
  Image.SetRepeatCount(40000);
  EXPECT_EQ(Changes.changes, 3);
  Image.SetRepeatCount(7);
  EXPECT_EQ(Image.GetRepeatCount(), 7);
  EXPECT_EQ(Changes.changes, 4);
}

TEST(GifImageOps, CommentsAndSharing) {
  auto Image = Frames({2});
  TGIFImage Copy;
  Copy.Assign(Image.get());
  EXPECT_TRUE(Copy.Equals(Image.get()));
  EXPECT_TRUE(Image->Equals(&Copy));
  Platform::TBitmap NotGif;
  // A graphic of another class and a null pointer are both simply unequal, with no exception.
  EXPECT_FALSE(Image->Equals(&NotGif));
  EXPECT_FALSE(Image->Equals(nullptr));

  // The comment list handed out is the shared one.
  Image->GetComment().Add("shared");
  EXPECT_EQ(Copy.GetComment().Items(), (std::vector<std::string>{"shared"}));

  // Setting a comment makes the record private, even with the same lines.
  ChangeCounter Changes(Copy);
  Platform::TStringList Same;
  Same.Add("shared");
  Copy.SetComment(Same);
  // Equality goes by the shared records, not by content, so splitting them ends it although both
  // comments read the same.
  EXPECT_FALSE(Copy.Equals(Image.get()));
  EXPECT_EQ(Copy.GetComment(), Same);
  EXPECT_EQ(Changes.changes, 0);
  // The lists are separate now: this line must not appear in the original, which keeps its single
  // one.
  Copy.GetComment().Add("mine");
  EXPECT_EQ(Image->GetComment().Count(), 1);
  // The private record starts as a copy, so the colour table survives the split.
  EXPECT_EQ(Copy.GetGlobalData().colorTable, Image->GetGlobalData().colorTable);
}

TEST(GifImageOps, FrameComments) {
  auto Image = Frames({2});
  TGIFFrame& Frame = Image->GetFrame(0);
  // With false, FindComment just looks; the extension list is not even created.
  EXPECT_EQ(Frame.FindComment(false), nullptr);
  EXPECT_EQ(Frame.GetExtensionList(), nullptr);
  Platform::TStringList& Lines = Frame.GetComment(); // asking creates an empty comment
  EXPECT_EQ(Lines.Count(), 0);
  ASSERT_NE(Frame.GetExtensionList(), nullptr);
  ASSERT_EQ(Frame.GetExtensionList()->size(), 1u);
  EXPECT_EQ((*Frame.GetExtensionList())[0]->extensionKind, ekComment);
  EXPECT_EQ(&Frame.GetComment(), &Lines); // the same one again

  Platform::TStringList Text;
  Text.Add("one");
  Text.Add("two");
  Frame.SetComment(Text);
  EXPECT_EQ(*Frame.FindComment(false), Text);
  // The existing comment extension is refilled, so the list does not grow by a second one.
  EXPECT_EQ(Frame.GetExtensionList()->size(), 1u);
}

TEST(GifImageOps, FrameCommentIsTheLastCommentExtension) {
  GifBuilder B;
  // Extensions standing before an image belong to the frame that follows, so both comments land in
  // the list of frame 0.
  B.Header().Screen(4, 2, ScreenFlags(true, 2)).ColorTable(4).Comment({"old"}).Comment({"new"});
  B.Image(0, 0, 4, 2).Pixels(2, test::TestIndices(4, 2, 2)).Trailer();
  auto Image = test::LoadGif(B.Bytes());
  ASSERT_NE(Image->GetFrame(0).FindComment(false), nullptr);
  EXPECT_EQ(Image->GetFrame(0).FindComment(false)->Items(), (std::vector<std::string>{"new"}));
}

} // namespace
