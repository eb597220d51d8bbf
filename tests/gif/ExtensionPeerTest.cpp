// Every kind of extension the writer makes, with no data, one line and many lines, read back by
// giflib: an extension whose first data sub-block is the terminator (21 FE 00) is one giflib
// cannot read, so none may be written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gif/GifCodec.h"
#include "gif/GifTestSupport.h"
#include "gif/GifWritingSupport.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

namespace {

using namespace GifCodec;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

const std::string Long(300, 'L'); // more than one sub-block holds

// The lines as sub-blocks: empty lines have none, long ones several.
Lines SubBlocks(const Lines& Text) {
  Lines Out;
  for (const std::string& Line : Text)
    for (std::size_t At = 0; At < Line.size(); At += 255) Out.push_back(Line.substr(At, 255));
  return Out;
}

Platform::TStringList List(const Lines& Text) {
  Platform::TStringList L;
  for (const std::string& Line : Text) L.Add(Line);
  return L;
}

// Two 3 x 2 frames built from bitmaps.
std::unique_ptr<TGIFImage> TwoFrames() {
  auto Image = std::make_unique<TGIFImage>();
  const std::vector<test::Rgb> Colors = test::TestPalette(4);
  for (int Seed = 0; Seed < 2; ++Seed) {
    const auto Bitmap = test::IndexedBitmap(3, 2, 4, test::TestIndices(3, 2, 2, Seed), Colors);
    Image->AddFrame(Bitmap.get());
  }
  return Image;
}

const struct {
  const char* name;
  Lines text;
} Texts[] = {
    {"no lines", {}},
    {"one empty line", {""}},
    {"empty lines only", {"", "", ""}},
    {"one line", {"one line"}},
    {"many lines", {"first", "", "third", Long}},
};

TEST(ExtensionPeer, CommentsOfTheImageAndOfAFrame) {
  for (const bool OfFrame : {false, true}) {
    for (const auto& T : Texts) {
      SCOPED_TRACE(std::string(OfFrame ? "frame comment, " : "image comment, ") + T.name);
      auto Image = TwoFrames();
      if (OfFrame)
        Image->GetFrame(1).SetComment(List(T.text));
      else
        Image->SetComment(List(T.text));
      const Bytes File = test::Saved(*Image);
      test::GiflibExtensions Ext;
      ASSERT_NO_THROW(Ext = test::GiflibReadExtensions(File));
      EXPECT_EQ(Ext.comments, SubBlocks(T.text));
    }
  }
}

TEST(ExtensionPeer, GraphicControlsAndLooping) {
  const struct {
    const char* name;
    std::uint16_t interval;
    TDisposalMethod disposal;
    bool transparent;
    bool looping;
    std::uint16_t repeat;
  } Cases[] = {
      {"nothing set", 0, dmUndefined, false, false, 1},
      {"a delay", 120, dmUndefined, false, false, 1},
      {"everything", 250, dmRestorePrevious, true, true, 0},
      {"looping seven times", 0, dmLeave, false, true, 7},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    auto Image = TwoFrames();
    TGIFFrame& Frame = Image->GetFrame(0);
    Frame.SetAnimateInterval(C.interval);
    Frame.SetDisposalMethod(C.disposal);
    const test::Rgb Key = test::TestPalette(4)[2];
    if (C.transparent) Frame.SetTransparentColor(Platform::RGB(Key.r, Key.g, Key.b));
    Image->SetLooping(C.looping);
    Image->SetRepeatCount(C.repeat);
    const Bytes File = test::Saved(*Image);
    test::GiflibExtensions Ext;
    ASSERT_NO_THROW(Ext = test::GiflibReadExtensions(File));
    ASSERT_EQ(Ext.frames.size(), 2u);
    const bool Control = C.interval > 0 || C.disposal != dmUndefined || C.transparent;
    EXPECT_EQ(Ext.frames[0].present, Control);
    EXPECT_EQ(Ext.frames[0].delay, C.interval / 10);
    EXPECT_EQ(Ext.frames[0].disposal, C.disposal);
    EXPECT_EQ(Ext.frames[0].transparent, C.transparent ? 2 : -1);
    EXPECT_FALSE(Ext.frames[1].present);
    EXPECT_EQ(Ext.loopCount, C.looping ? C.repeat : -1);
  }
}

// Read as they stand, written back as the format has them: a graphic control extension whose
// size byte says 0 and whose terminator is not 0, which giflib refuses in the file read.
TEST(ExtensionPeer, ARepairedGraphicControlIsReadBackByGiflib) {
  test::GifBuilder B;
  B.Header("89a").Screen(3, 2, test::ScreenFlags(true, 2)).ColorTable(4);
  B.Raw({0x21, 0xF9, 0x00, 0x09, 0x0C, 0x00, 0x01, 0x05}); // dmRestoreBackground, 120 ms, index 1
  B.Image(0, 0, 3, 2).Pixels(2, test::TestIndices(3, 2, 2)).Comment({"after"}).Trailer();
  EXPECT_ANY_THROW(test::GiflibReadExtensions(B.Bytes()));
  auto Image = test::LoadGif(B.Bytes());
  ASSERT_EQ(Image->GetCount(), 1);
  const Bytes File = test::Saved(*Image);
  test::GiflibExtensions Ext;
  ASSERT_NO_THROW(Ext = test::GiflibReadExtensions(File));
  ASSERT_EQ(Ext.frames.size(), 1u);
  EXPECT_TRUE(Ext.frames[0].present);
  EXPECT_EQ(Ext.frames[0].delay, 12);
  EXPECT_EQ(Ext.frames[0].disposal, dmRestoreBackground);
  EXPECT_EQ(Ext.frames[0].transparent, 1);
  EXPECT_EQ(Ext.comments, Lines{"after"});
}

} // namespace
