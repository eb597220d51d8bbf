// The compositor: frames as they show after the frames before them and their disposal, on
// small animations written out here and on animations that ImageMagick and gifsicle made,
// compared with ImageMagick's -coalesce.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gif/AnimationSupport.h"
#include "gif/GifCompositor.h"
#include "gif/GifTestSupport.h"
#include "gif/GifWritingSupport.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "support/GifBuilder.h"

using namespace GifCodec;
using Platform::TColor;
using test::Animation;
using test::ColorOf;
using test::Damage;
using test::Frame;
using test::GifBuilder;
using test::GlobalColors;
using test::IndexOf;
using test::Named;
using test::PamImage;
using test::ReadFile;
using test::ReadPam;
using test::Rgb;

namespace {

using Picture = std::vector<std::string>;

// '.' is a transparent pixel (0 0 0 0); '?' a colour without a name; '!' a pixel that is
// neither opaque nor 0 0 0 0.
char LetterOf(const std::uint8_t* P) {
  // A transparent pixel must have its colour bytes cleared as well. One that merely has alpha 0
  // reads as '!', which matches no expected picture.
  if (P[3] == 0) return P[0] == 0 && P[1] == 0 && P[2] == 0 ? '.' : '!';
  if (P[3] != 255) return '!';
  for (const auto& [Letter, Color] : Named)
    if (Color == Rgb{P[0], P[1], P[2]}) return Letter;
  return '?';
}

// Turns the canvas into one string per row, top row first, the form in which the cases are
// written. A pixel takes four bytes, hence the step of 4 * X.
Picture Shown(const TGIFCompositor& C) {
  Picture Rows;
  for (int Y = 0; Y < C.GetHeight(); ++Y) {
    std::string Row;
    for (int X = 0; X < C.GetWidth(); ++X) Row += LetterOf(C.ScanLine(Y) + 4 * X);
    Rows.push_back(Row);
  }
  return Rows;
}

// One animation and what must be seen of it. The frames and the pictures run in parallel, so both
// lists need the same length.
struct Case {
  const char* name;
  int width, height;
  // Left, top, width, height and the pixels, then optionally the disposal, the transparent pixel,
  // a local table, the interlace flag and the damage. Pixels are colour letters or, where the
  // index itself matters, digits.
  std::vector<Frame> frames;
  std::vector<Picture> shown; // after each frame, before its disposal
  // Indices of the frames that must report a failure. The picture listed for such a frame is the
  // canvas as it stood without it.
  std::set<int> failing = {};
  // False writes the file without a global table; together with empty local tables, the frames
  // then have no colours at all.
  bool globalTable = true;
};

// The table is built once and shared by the tests. Some of them pick a case by its name and one
// takes the first entry by position, so renaming or reordering entries touches those tests too.
const std::vector<Case>& Cases() {
  // To read an entry, apply the disposal of the frame before and then draw. In the disposal 2
  // case, red covers columns 1 and 2 of a yellow canvas; before the third frame these columns are
  // cleared, giving Y..Y in both rows, and the green pixel at 0, 0 makes the first row G..Y.
  static const std::vector<Case> All = {
      {"disposal 0 leaves the canvas",
       4, 2,
       {{0, 0, 4, 2, "YYYYYYYY"}, {1, 0, 2, 1, "RR"}, {0, 1, 1, 1, "G"}},
       {{"YYYY", "YYYY"}, {"YRRY", "YYYY"}, {"YRRY", "GYYY"}}},
      {"disposal 1 leaves the canvas",
       4, 2,
       {{0, 0, 4, 2, "YYYYYYYY", 1}, {1, 0, 2, 1, "RR", 1}, {0, 1, 1, 1, "G", 1}},
       {{"YYYY", "YYYY"}, {"YRRY", "YYYY"}, {"YRRY", "GYYY"}}},
      {"disposal 2 clears the frame's rectangle to transparent",
       4, 2,
       {{0, 0, 4, 2, "YYYYYYYY", 1}, {1, 0, 2, 2, "RRRR", 2}, {0, 0, 1, 1, "G"}},
       {{"YYYY", "YYYY"}, {"YRRY", "YRRY"}, {"G..Y", "Y..Y"}}},
      {"disposal 2 clears the frame's transparent pixels too",
       3, 1,
       {{0, 0, 3, 1, "YYY", 1}, {0, 0, 3, 1, "MRM", 2, 'M'}, {2, 0, 1, 1, "G"}},
       {{"YYY"}, {"YRY"}, {"..G"}}},
      {"disposal 2 of the first frame clears only its rectangle",
       3, 1,
       {{1, 0, 1, 1, "R", 2}, {2, 0, 1, 1, "G"}},
       {{".R."}, {"..G"}}},
      {"disposal 3 puts back what the rectangle held",
       4, 2,
       {{0, 0, 4, 2, "YYYYYYYY", 1}, {1, 0, 2, 2, "RRRR", 3}, {3, 1, 1, 1, "G"}},
       {{"YYYY", "YYYY"}, {"YRRY", "YRRY"}, {"YYYY", "YYYG"}}},
      {"disposal 3 frames one after another",
       4, 2,
       {{0, 0, 4, 2, "YYYYYYYY", 1}, {0, 0, 2, 1, "RR", 3}, {2, 0, 2, 1, "BB", 3}, {0, 1, 1, 1, "G", 1}},
       {{"YYYY", "YYYY"}, {"RRYY", "YYYY"}, {"YYBB", "YYYY"}, {"YYYY", "GYYY"}}},
      {"disposal 3 after disposal 2 brings back the cleared rectangle",
       4, 2,
       {{0, 0, 4, 2, "YYYYYYYY", 1}, {0, 0, 2, 2, "RRRR", 2}, {1, 0, 2, 1, "BB", 3}, {3, 0, 1, 1, "G"}},
       {{"YYYY", "YYYY"}, {"RRYY", "RRYY"}, {".BBY", "..YY"}, {"..YG", "..YY"}}},
      // ImageMagick brings back the first frame here; browsers the canvas before it.
      {"disposal 3 of the first frame brings back the transparent canvas",
       2, 1,
       {{0, 0, 2, 1, "RR", 3}, {0, 0, 1, 1, "G"}},
       {{"RR"}, {"G."}}},
      {"disposal 4 is read as 3, as browsers do",
       4, 1,
       {{0, 0, 4, 1, "YYYY", 1}, {0, 0, 2, 1, "RR", 4}, {3, 0, 1, 1, "G"}},
       {{"YYYY"}, {"RRYY"}, {"YYYG"}}},
      {"disposal 5 leaves the canvas",
       4, 1,
       {{0, 0, 4, 1, "YYYY", 1}, {0, 0, 2, 1, "RR", 5}, {3, 0, 1, 1, "G"}},
       {{"YYYY"}, {"RRYY"}, {"RRYG"}}},
      {"disposal 6 leaves the canvas",
       4, 1,
       {{0, 0, 4, 1, "YYYY", 1}, {0, 0, 2, 1, "RR", 6}, {3, 0, 1, 1, "G"}},
       {{"YYYY"}, {"RRYY"}, {"RRYG"}}},
      {"disposal 7 leaves the canvas",
       4, 1,
       {{0, 0, 4, 1, "YYYY", 1}, {0, 0, 2, 1, "RR", 7}, {3, 0, 1, 1, "G"}},
       {{"YYYY"}, {"RRYY"}, {"RRYG"}}},
      {"transparent pixels show the frames before",
       4, 2,
       {{0, 0, 4, 2, "RGBYYBGR", 1}, {0, 0, 4, 2, "MMKMWMMM", 1, 'M'}, {1, 1, 3, 1, "CMC", 1, 'M'}},
       {{"RGBY", "YBGR"}, {"RGKY", "WBGR"}, {"RGKY", "WCGC"}}},
      {"transparent pixels of the first frame stay transparent",
       3, 1,
       {{0, 0, 3, 1, "RMG", 1, 'M'}},
       {{"R.G"}}},
      {"transparency goes by the index, not by its colour",
       3, 1,
       {{0, 0, 3, 1, "YYY", 1}, {0, 0, 3, 1, "012", 1, '2', {ColorOf('R'), ColorOf('G'), ColorOf('R'), ColorOf('B')}}},
       {{"YYY"}, {"RGY"}}},
      {"a frame partly off the screen is clipped, and so is its disposal",
       3, 2,
       {{0, 0, 3, 2, "YYYYYY", 1}, {2, 1, 3, 2, "RGBCWK", 2}, {0, 0, 1, 1, "G"}},
       {{"YYY", "YYY"}, {"YYY", "YYR"}, {"GYY", "YY."}}},
      {"a frame larger than the screen is clipped, and so is what disposal 3 keeps",
       2, 2,
       {{0, 0, 3, 3, "RGBYWCKRG", 1}, {0, 0, 4, 4, "BBBBBBBBBBBBBBBB", 3}, {1, 1, 1, 1, "G"}},
       {{"RG", "YW"}, {"BB", "BB"}, {"RG", "YG"}}},
      {"a frame wholly off the screen changes nothing",
       2, 1,
       {{0, 0, 2, 1, "RR", 1}, {5, 3, 1, 1, "G", 2}, {0, 0, 1, 1, "B"}},
       {{"RR"}, {"RR"}, {"BR"}}},
      {"an interlaced frame is drawn in the rows it belongs to",
       2, 5,
       {{0, 0, 2, 5, "RRGGBBYYWW", 1, 0, {}, true}},
       {{"RR", "GG", "BB", "YY", "WW"}}},
      {"a frame that fails to decode leaves the canvas, and its disposal does nothing",
       3, 1,
       {{0, 0, 3, 1, "YYY", 1}, {0, 0, 2, 1, "RR", 2, 0, {}, false, Damage::badCodeSize}, {2, 0, 1, 1, "G"}},
       {{"YYY"}, {"YYY"}, {"YYG"}},
       {1}},
      {"a frame whose data run out before its last pixel fails",
       3, 1,
       {{0, 0, 3, 1, "YYY", 1}, {0, 0, 3, 1, "RRR", 3, 0, {}, false, Damage::cutShort}, {2, 0, 1, 1, "G"}},
       {{"YYY"}, {"YYY"}, {"YYG"}},
       {1}},
      // The decoder ends the frame there and gives the pixels after it index 0.
      {"a frame whose end code comes before its last pixel shows index 0 for the rest",
       3, 1,
       {{0, 0, 3, 1, "YYY", 1}, {0, 0, 3, 1, "RRR", 1, 0, {}, false, Damage::earlyEnd}},
       {{"YYY"}, {"RRK"}}},
      {"a first frame that fails leaves the canvas transparent",
       2, 1,
       {{0, 0, 2, 1, "RR", 1, 0, {}, false, Damage::badCodeSize}, {1, 0, 1, 1, "G"}},
       {{".."}, {".G"}},
       {0}},
      {"a frame of no size draws nothing",
       2, 1,
       {{0, 0, 2, 1, "RY", 1}, {1, 0, 0, 0, "", 2}, {0, 0, 1, 1, "G"}},
       {{"RY"}, {"RY"}, {"GY"}}},
      {"frames of no width or no height draw nothing, through any disposal",
       2, 2,
       {{3, 0, 0, 2, "", 3}, {0, 1, 2, 0, "", 2}, {0, 0, 1, 1, "W", 3}, {1, 0, 0, 2, "", 2}},
       {{"..", ".."}, {"..", ".."}, {"W.", ".."}, {"..", ".."}}},
      // The decoder reads a literal beyond the table as index 0.
      {"a literal beyond a small table shows its first entry",
       4, 1,
       {{0, 0, 4, 1, "0123", 1, 0, {ColorOf('R'), ColorOf('G')}}},
       {{"RGRR"}}},
      // As browsers with their implicit palette and ImageMagick show it.
      {"a frame without any colour table shows black",
       3, 1,
       {{0, 0, 3, 1, "012", 1}},
       {{"KKK"}},
       {},
       false},
  };
  return All;
}

// An unknown name throws, so a case that was renamed stops the tests that ask for it instead of
// quietly leaving them without a subject.
const Case& CaseNamed(const std::string& Name) {
  for (const Case& C : Cases())
    if (Name == C.name) return C;
  throw std::invalid_argument("no case " + Name);
}

std::unique_ptr<TGIFImage> Load(const Case& C) {
  // Without decoding the first frame, so that a failing one loads.
  return test::LoadGif(Animation(C.width, C.height, C.frames, C.globalTable), false);
}

TEST(GifCompositor, ShowsEachFrameOfTheWrittenOutAnimations) {
  for (const Case& C : Cases()) {
    SCOPED_TRACE(C.name);
    const auto Image = Load(C);
    ASSERT_EQ(Image->GetCount(), static_cast<int>(C.shown.size()));
    TGIFCompositor Compositor(*Image);
    // -1 stands for a compositor that has drawn nothing yet; the canvas nevertheless has its full
    // size from the start.
    EXPECT_EQ(Compositor.GetFrameIndex(), -1);
    ASSERT_EQ(Compositor.GetWidth(), C.width);
    ASSERT_EQ(Compositor.GetHeight(), C.height);
    // Four bytes per pixel without padding between rows, so a canvas of 3 x 1 has 12 bytes.
    EXPECT_EQ(Compositor.GetCanvas().size(), static_cast<std::size_t>(C.width * C.height * 4));
    // Goes forward one frame at a time. The jumps are left to the tests further down.
    for (int K = 0; K < Image->GetCount(); ++K) {
      SCOPED_TRACE(testing::Message() << "frame " << K);
      Compositor.SetFrameIndex(K);
      EXPECT_EQ(Compositor.GetFrameIndex(), K);
      EXPECT_EQ(Shown(Compositor), C.shown[static_cast<std::size_t>(K)]);
      // The flag belongs to the current frame: it must be set on a failing frame and cleared again
      // on the next one that decodes.
      EXPECT_EQ(Compositor.GetFailed(), C.failing.count(K) == 1);
      // A message accompanies a failure and must be gone when the frame did not fail.
      EXPECT_EQ(Compositor.GetFailureMessage().empty(), C.failing.count(K) == 0);
    }
  }
}

TEST(GifCompositor, PixelsAreRgbaBytes) {
  const auto Image = test::LoadGif(Animation(3, 1, {{0, 0, 2, 1, "YM", 1, 'M'}}));
  TGIFCompositor Compositor(*Image);
  Compositor.SetFrameIndex(0);
  const std::vector<std::uint8_t> Bytes(Compositor.GetCanvas().begin(), Compositor.GetCanvas().end());
  // Opaque yellow comes first. The second pixel is the transparent index and the third lies
  // outside the frame of width 2; both stay at four zero bytes.
  EXPECT_EQ(Bytes, (std::vector<std::uint8_t>{255, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Going to a frame directly must give the same canvas as passing through the frames before it, so
// the pictures of the forward test serve here unchanged.
TEST(GifCompositor, FramesInAnyOrderShowWhatTheyShowInOrder) {
  std::mt19937 Random(17);
  for (const Case& C : Cases()) {
    SCOPED_TRACE(C.name);
    const auto Image = Load(C);
    const int N = Image->GetCount();
    std::vector<int> Order;
    // First from the last frame back to the first, so that each step goes backwards and cannot
    // simply continue from the canvas at hand.
    for (int K = N - 1; K >= 0; --K) Order.push_back(K);
    // Then 3 * N random picks, which mix short and long jumps and may ask for the same frame twice
    // in a row.
    for (int I = 0; I < 3 * N; ++I) Order.push_back(std::uniform_int_distribution<int>(0, N - 1)(Random));
    TGIFCompositor Compositor(*Image);
    for (const int K : Order) {
      SCOPED_TRACE(testing::Message() << "frame " << K);
      Compositor.SetFrameIndex(K);
      EXPECT_EQ(Shown(Compositor), C.shown[static_cast<std::size_t>(K)]);
      EXPECT_EQ(Compositor.GetFailed(), C.failing.count(K) == 1);
    }
  }
}

// Random animations: frames partly off the screen, every disposal, transparency, local tables,
// frames that cover the screen (the points a jump may start from) and damaged frames.
std::vector<std::uint8_t> RandomAnimation(std::mt19937& Random, int& FrameCount) {
  auto Uniform = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
  // The screen is kept tiny so that frames often overlap, reach over its edge or miss it
  // altogether.
  const int W = Uniform(1, 9), H = Uniform(1, 7);
  std::vector<Frame> Frames;
  FrameCount = Uniform(2, 9);
  for (int I = 0; I < FrameCount; ++I) {
    Frame F;
    // One frame in four starts at 0, 0 and covers the whole screen, exactly or with one pixel to
    // spare in either direction.
    if (Uniform(0, 3) == 0) {
      F.width = W + Uniform(0, 1);
      F.height = H + Uniform(0, 1);
    } else {
      // The upper bounds are inclusive: a left of W puts the frame wholly outside, and a width or
      // height of 0 leaves it without pixels.
      F.left = Uniform(0, W);
      F.top = Uniform(0, H);
      F.width = Uniform(0, W);
      F.height = Uniform(0, H);
    }
    // Takes in all eight values of the three-bit disposal field, including those without a defined
    // meaning.
    F.disposal = Uniform(0, 7);
    // Table follows whichever table the frame will use, because the pixel digits and the
    // transparent digit below are drawn from its size.
    std::vector<Rgb> Table = GlobalColors();
    // One frame in three brings its own table of three colours, the last of them always 'M'.
    if (Uniform(0, 2) == 0) {
      F.local = {ColorOf("KRGBYWCM"[Uniform(0, 7)]), ColorOf("KRGBYWCM"[Uniform(0, 7)]), ColorOf('M')};
      Table = F.local;
    }
    const bool Transparent = Uniform(0, 1) == 0;
    // A digit names an index, not a colour. This matters with the local tables, where two entries
    // can have the same colour but only one of them is transparent.
    if (Transparent) F.transparent = static_cast<char>('0' + Uniform(0, static_cast<int>(Table.size()) - 1));
    // Indices stay below the table's size, so a literal beyond the table does not occur here; the
    // written-out cases have one.
    for (int P = 0; P < F.width * F.height; ++P) F.pixels += static_cast<char>('0' + Uniform(0, static_cast<int>(Table.size()) - 1));
    F.interlaced = Uniform(0, 4) == 0;
    // About one frame in thirteen is damaged, half of these by a bad code size and half by data
    // that run out.
    if (Uniform(0, 12) == 0) F.damage = Uniform(0, 1) == 0 ? Damage::badCodeSize : Damage::cutShort;
    Frames.push_back(F);
  }
  return Animation(W, H, Frames);
}

// Compares the compositor with itself: the forward pass is the reference for the jumps. An error
// common to both would not show here, which is what the written-out pictures are for.
TEST(GifCompositor, RandomAnimationsShowTheSameFramesInAnyOrder) {
  std::mt19937 Random(1717);
  for (int Round = 0; Round < 300; ++Round) {
    SCOPED_TRACE(testing::Message() << "round " << Round);
    int N = 0;
    const std::vector<std::uint8_t> File = RandomAnimation(Random, N);
    // The first frame may be one of the damaged ones, so it is not decoded while loading.
    const auto Image = test::LoadGif(File, false);
    ASSERT_EQ(Image->GetCount(), N);
    std::vector<std::vector<std::uint8_t>> InOrder;
    std::vector<bool> Failed;
    {
      // The reference is made by a compositor of its own, so that the one that jumps starts with
      // nothing drawn.
      TGIFCompositor Compositor(*Image);
      for (int K = 0; K < N; ++K) {
        Compositor.SetFrameIndex(K);
        // Copies the bytes, since the canvas is drawn over by the next frame.
        InOrder.emplace_back(Compositor.GetCanvas().begin(), Compositor.GetCanvas().end());
        Failed.push_back(Compositor.GetFailed());
      }
    }
    TGIFCompositor Compositor(*Image);
    for (int Step = 0; Step < 4 * N; ++Step) {
      const int K = std::uniform_int_distribution<int>(0, N - 1)(Random);
      Compositor.SetFrameIndex(K);
      // Asserts rather than expects: after the first difference the remaining steps and rounds
      // would mostly repeat the same failure.
      ASSERT_TRUE(std::ranges::equal(Compositor.GetCanvas(), InOrder[static_cast<std::size_t>(K)])) << "frame " << K;
      ASSERT_EQ(Compositor.GetFailed(), Failed[static_cast<std::size_t>(K)]) << "frame " << K;
    }
  }
}

TEST(GifCompositor, RaisesFailuresWhenAskedAndStaysOnTheFailingFrame) {
  // Frame 1 of this case is the damaged one; frames 0 and 2 decode.
  const Case& C = CaseNamed("a frame that fails to decode leaves the canvas, and its disposal does nothing");
  const auto Image = Load(C);
  TGIFCompositor Compositor(*Image);
  Compositor.SetRaiseFailures(true);
  // On the way to frame 2, frame 0 is drawn and frame 1 raises. The compositor then stands at 1
  // and not at the frame asked for.
  EXPECT_THROW(Compositor.SetFrameIndex(2), Platform::EInvalidGraphicOperation);
  EXPECT_EQ(Compositor.GetFrameIndex(), 1);
  EXPECT_TRUE(Compositor.GetFailed());
  EXPECT_EQ(Shown(Compositor), C.shown[1]);
  // The second call goes on from the failed frame and does not raise for it again, so a caller can
  // carry on past a damaged frame.
  Compositor.SetFrameIndex(2);
  EXPECT_EQ(Shown(Compositor), C.shown[2]);
  EXPECT_FALSE(Compositor.GetFailed());

  // Without being asked, the same failure is only reported.
  TGIFCompositor Quiet(*Image);
  EXPECT_NO_THROW(Quiet.SetFrameIndex(2));
  EXPECT_EQ(Shown(Quiet), C.shown[2]);
}

TEST(GifCompositor, AnIndexOutsideTheFramesFailsAndChangesNothing) {
  const auto Image = Load(Cases()[0]);
  TGIFCompositor Compositor(*Image);
  Compositor.SetFrameIndex(1);
  // The case has three frames, so 3 is the first index past the end.
  EXPECT_THROW(Compositor.SetFrameIndex(3), Platform::EListError);
  EXPECT_THROW(Compositor.SetFrameIndex(-1), Platform::EListError);
  // The index is checked before anything is drawn or stored: frame 1 is still current and its
  // picture untouched.
  EXPECT_EQ(Compositor.GetFrameIndex(), 1);
  EXPECT_EQ(Shown(Compositor), Cases()[0].shown[1]);
  // Rows are checked in the same way; with a height of 2 the last row is 1.
  EXPECT_THROW(Compositor.ScanLine(2), Platform::EListError);

  // An image without frames gives a compositor with an empty canvas, for which even index 0 is out
  // of range.
  TGIFImage Empty;
  TGIFCompositor None(Empty);
  EXPECT_EQ(None.GetCanvas().size(), 0u);
  EXPECT_THROW(None.SetFrameIndex(0), Platform::EListError);
}

TEST(GifCompositor, ACanvasBeyondTheRasterLimitIsRefusedBeforeItIsAllocated) {
  GifBuilder B;
  // At four bytes per pixel this screen would need 65535 * 65535 * 4 = 17179344900 bytes.
  B.Header().Screen(65535, 65535, test::ScreenFlags(true, 1)).ColorTable(2);
  // The frame itself is a single pixel, so the size of the screen is the sole reason for a
  // refusal.
  B.Image(0, 0, 1, 1).Pixels(2, std::vector<std::uint8_t>{1}).Trailer();
  const auto Image = test::LoadGif(B.Bytes());
  // Loading the file succeeds. The constructor is what throws, because it is there that the canvas
  // is needed.
  EXPECT_THROW(TGIFCompositor{*Image}, Platform::EInvalidGraphicOperation);
}

TEST(GifCompositor, AFrameAboveTheImagesPixelLimitFailsBeforeItIsDecoded) {
  const auto Image = test::LoadGif(Animation(3, 1, {{0, 0, 2, 1, "YM", 1, 'M'}}), false);
  // The frame has 2 pixels and the limit is 1. What counts is the frame's own size, not that of
  // the 3 x 1 screen.
  Image->SetFramePixelLimit(1);
  TGIFCompositor Compositor(*Image);
  Compositor.SetFrameIndex(0);
  // Reported and not raised, as with a damaged frame, since SetRaiseFailures was not called.
  EXPECT_TRUE(Compositor.GetFailed());
  EXPECT_NE(Compositor.GetFailureMessage().find("2 x 1 pixels, above the limit of 1 pixels"), std::string::npos)
      << Compositor.GetFailureMessage();
}

TEST(GifCompositor, StartsOverWhenTheImageChanges) {
  const Case& C = CaseNamed("disposal 3 puts back what the rectangle held");
  const auto Image = Load(C);
  TGIFCompositor Compositor(*Image);
  Compositor.SetFrameIndex(2);
  // A frame fewer is seen by itself.
  Image->DeleteFrame(1);
  Compositor.SetFrameIndex(1);
  // With the red frame gone, the old frame 2 has become frame 1: a yellow canvas with green at 3,
  // 1.
  EXPECT_EQ(Shown(Compositor), (Picture{"YYYY", "YYYG"}));
  // Another disposal is not: Reset forgets what was drawn.
  Image->GetFrame(0).SetDisposalMethod(dmRestoreBackground);
  // Needed because neither the number of frames nor the index changes here: without it the
  // compositor would have no sign that its canvas is out of date.
  Compositor.Reset();
  Compositor.SetFrameIndex(1);
  // Frame 0 covers the whole 4 x 2 canvas, so clearing its rectangle leaves nothing but the green
  // pixel.
  EXPECT_EQ(Shown(Compositor), (Picture{"....", "...G"}));
}

// ---- Frames built in memory ----

std::unique_ptr<Platform::TBitmap> Bitmap8(int W, int H, const std::string& Letters) {
  std::vector<std::uint8_t> Indices;
  for (const char L : Letters) Indices.push_back(static_cast<std::uint8_t>(IndexOf(L, GlobalColors())));
  std::vector<Rgb> Colors = GlobalColors();
  // An 8-bit bitmap takes a table of 256 colours. The letters use the entries at the front and the
  // rest is filling.
  Colors.resize(256);
  return test::IndexedBitmap(W, H, 8, Indices, Colors);
}

TColor ToColor(char Letter) {
  const Rgb C = ColorOf(Letter);
  return Platform::RGB(C.r, C.g, C.b);
}

// Joins the canvases of all frames into one run of bytes, so that two images can be compared as
// whole animations. A frame that fails is reported here, as its canvas would otherwise pass for a
// picture.
std::vector<std::uint8_t> AllFrames(TGIFImage& Image) {
  std::vector<std::uint8_t> Frames;
  TGIFCompositor Compositor(Image);
  for (int K = 0; K < Image.GetCount(); ++K) {
    Compositor.SetFrameIndex(K);
    EXPECT_FALSE(Compositor.GetFailed()) << Compositor.GetFailureMessage();
    Frames.insert(Frames.end(), Compositor.GetCanvas().begin(), Compositor.GetCanvas().end());
  }
  return Frames;
}

TEST(GifCompositor, FramesNotYetEncodedShowAsTheirFileWill) {
  TGIFImage Image;
  Image.AddFrame(Bitmap8(4, 2, "YYYYYYYY").get());
  TGIFFrame* Second = Image.AddFrame(Bitmap8(2, 2, "RMMR").get());
  Second->SetTopLeft({1, 0});
  // For a bitmap frame the transparent pixel is given by colour; the index is found from it.
  Second->SetTransparentColor(ToColor('M'));
  Second->SetDisposalMethod(dmRestorePrevious);
  TGIFFrame* Third = Image.AddFrame(Bitmap8(2, 1, "GB").get());
  Third->SetTopLeft({2, 1});
  Third->SetDisposalMethod(dmRestoreBackground);
  Image.AddFrame(Bitmap8(1, 1, "C").get());
  // The second frame sets the height of 2 and the first and third the width: 0 + 4 and 2 + 2 both
  // reach column 4.
  ASSERT_EQ(Image.GetLogicalScreenWidth(), 4);
  ASSERT_EQ(Image.GetLogicalScreenHeight(), 2);

  TGIFCompositor Compositor(Image);
  // RM over MR at 1, 0 puts red at 1, 0 and 2, 1. Disposal takes it away again, GB is drawn at 2,
  // 1 and then cleared, which leaves the two dots under the last frame.
  const std::vector<Picture> Expected = {{"YYYY", "YYYY"}, {"YRYY", "YYRY"}, {"YYYY", "YYGB"}, {"CYYY", "YY.."}};
  for (int K = 0; K < 4; ++K) {
    Compositor.SetFrameIndex(K);
    EXPECT_EQ(Shown(Compositor), Expected[static_cast<std::size_t>(K)]) << "frame " << K;
  }
  // Must come before the image is saved, because saving encodes the frames and there would be no
  // unencoded ones left to look at.
  const std::vector<std::uint8_t> InMemory = AllFrames(Image);
  const auto Reloaded = test::LoadGif(test::Saved(Image));
  EXPECT_EQ(AllFrames(*Reloaded), InMemory);
}

TEST(GifCompositor, ATrueColourFrameShowsItsColoursAndIsTransparentByColour) {
  TGIFImage Image;
  Image.AddFrame(Bitmap8(3, 1, "YYY").get());
  // None of these colours is in the yellow frame's table, so the result shows that a true colour
  // frame is not forced into the colours of another.
  const TColor Colors[] = {Platform::RGB(10, 20, 30), Platform::RGB(1, 2, 3), Platform::RGB(200, 100, 50)};
  auto Bitmap = test::TrueColorBitmap(3, 1, Platform::pf24bit, [&](int X, int) { return Colors[X]; });
  Image.AddFrame(Bitmap.get())->SetTransparentColor(Colors[1]);
  TGIFCompositor Compositor(Image);
  Compositor.SetFrameIndex(1);
  const std::vector<std::uint8_t> Bytes(Compositor.GetCanvas().begin(), Compositor.GetCanvas().end());
  // The outer pixels keep their exact components. The middle one is transparent, so the yellow of
  // frame 0 shows there: 255, 255, 0.
  EXPECT_EQ(Bytes, (std::vector<std::uint8_t>{10, 20, 30, 255, 255, 255, 0, 255, 200, 100, 50, 255}));
}

TEST(GifCompositor, ALoadedFrameFollowsItsTransparentColourAsChanged) {
  const auto Image = test::LoadGif(Animation(3, 1, {{0, 0, 3, 1, "YYY", 1}, {0, 0, 3, 1, "RMG", 1, 'M'}}));
  TGIFFrame& Second = Image->GetFrame(1);
  TGIFCompositor Compositor(*Image);
  Compositor.SetFrameIndex(1);
  EXPECT_EQ(Shown(Compositor), (Picture{"RYG"}));
  // The file marked the entry for M as transparent. Taking the mark away must make that pixel
  // visible, although the frame's data stay as they were read.
  Second.SetTransparentColor(Platform::clNone);
  Compositor.Reset();
  Compositor.SetFrameIndex(1);
  EXPECT_EQ(Shown(Compositor), (Picture{"RMG"}));
  // Now another entry of the same frame becomes transparent: M stays drawn and yellow shows where
  // G was.
  Second.SetTransparentColor(ToColor('G'));
  Compositor.Reset();
  Compositor.SetFrameIndex(1);
  EXPECT_EQ(Shown(Compositor), (Picture{"RMY"}));
}

// ---- Animations that ImageMagick and gifsicle made, against ImageMagick's -coalesce ----

TEST(GifCompositorPeer, FramesMatchImageMagickCoalesce) {
  const std::filesystem::path Folder = std::filesystem::path(VELMORA_TEST_DATA) / "compositor";
  std::vector<std::filesystem::path> Animations;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder))
    if (Entry.path().extension() == ".gif") Animations.push_back(Entry.path());
  // The directory gives its entries in no fixed order; sorting makes failures appear in the same
  // order on each run.
  std::sort(Animations.begin(), Animations.end());
  // Without this check an empty or incomplete folder would let the test pass without comparing
  // anything.
  ASSERT_GE(Animations.size(), 6u) << "fixtures missing in " << Folder;

  for (const auto& Path : Animations) {
    SCOPED_TRACE(Path.filename().string());
    const auto Image = test::LoadGif(ReadFile(Path));
    // The expected frames lie beside the animation under the same name, all of them in one .pam
    // file.
    const std::vector<PamImage> Expected = ReadPam(std::filesystem::path(Path).replace_extension(".pam"));
    ASSERT_EQ(static_cast<std::size_t>(Image->GetCount()), Expected.size());
    TGIFCompositor Compositor(*Image);
    for (int K = 0; K < Image->GetCount(); ++K) {
      SCOPED_TRACE(testing::Message() << "frame " << K);
      const PamImage& Frame = Expected[static_cast<std::size_t>(K)];
      // Checked before the bytes are compared, since the loop below runs over the expected picture
      // and reads our canvas at the same offsets.
      ASSERT_EQ(Frame.width, Compositor.GetWidth());
      ASSERT_EQ(Frame.height, Compositor.GetHeight());
      Compositor.SetFrameIndex(K);
      ASSERT_FALSE(Compositor.GetFailed()) << Compositor.GetFailureMessage();
      const std::span<const std::uint8_t> Ours = Compositor.GetCanvas();
      int Different = 0;
      for (std::size_t P = 0; P < Frame.rgba.size(); P += 4) {
        // ImageMagick keeps a colour under a transparent pixel; we give 0 0 0 0.
        const bool Same = Frame.rgba[P + 3] == 0
                              ? Ours[P] == 0 && Ours[P + 1] == 0 && Ours[P + 2] == 0 && Ours[P + 3] == 0
                              : std::equal(Ours.begin() + static_cast<std::ptrdiff_t>(P), Ours.begin() + static_cast<std::ptrdiff_t>(P + 4),
                                           Frame.rgba.begin() + static_cast<std::ptrdiff_t>(P));
        // Counts all differing pixels but describes just the first three, so that a frame that is
        // wholly wrong does not flood the output.
        if (!Same && Different++ < 3)
          ADD_FAILURE() << "pixel " << P / 4 % Frame.width << ", " << P / 4 / Frame.width << " differs";
      }
      EXPECT_EQ(Different, 0);
    }
  }
}

} // namespace
