// The optimizer: what it writes composites to the same frames for the same time as what it read,
// on small animations written out here, on the compositor's fixtures from ImageMagick and
// gifsicle, and on random animations; what it saves on the way; the check that compares two
// animations, fed faults on purpose; and the LZW encoder it uses, read back by giflib.

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gif/AnimationSupport.h"
#include "gif/GifCompositor.h"
#include "gif/GifOptimizer.h"
#include "gif/GifTestSupport.h"
#include "gif/GifWritingSupport.h"
#include "gif/internal/LzwChoiceEncoder.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

using namespace GifCodec;
using test::Animation;
using test::ColorOf;
using test::Frame;
using test::Rgb;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks that must hold whatever the level loop over this array, so a level left out of it goes
// untested in those loops.
constexpr TOptimizeLevel Levels[] = {olBasic, olNormal, olThorough};

// Each call makes its own optimizer and an empty stream, which is why GetSize can be compared with
// the whole size of the stream. The comparison is an EXPECT, so the bytes are still returned when
// it fails.
Bytes Optimized(const TGIFImage& Image, TOptimizeLevel Level) {
  TGIFOptimizer Optimizer(Image);
  Optimizer.SetLevel(Level);
  Platform::TMemoryStream Out;
  Optimizer.SaveToStream(Out);
  EXPECT_EQ(Optimizer.GetSize(), Out.GetSize());
  return test::StreamBytes(Out);
}

// What an animation shows, told apart from the code under test: each run of frames with the
// same screen, with its total delay and the time browsers give it (a delay below 2 counts 10).
struct Run {
  Bytes screen;
  // Both sums are in hundredths of a second and both are needed. Frames of delay 0 and 10 with one
  // screen sum to delay 10 and shown 20, while a single frame of delay 10 gives 10 and 10, so a
  // wrong merge of short delays shows up in the second sum alone.
  unsigned delay = 0, shown = 0;
  bool operator==(const Run&) const = default;
};

// Steps the compositor through the frames in order and folds neighbours with equal canvases into
// one run. A frame that fails to composite is reported, but the walk goes on.
std::vector<Run> Runs(const TGIFImage& Image) {
  std::vector<Run> Out;
  TGIFCompositor Compositor(Image);
  for (int K = 0; K < Image.GetCount(); ++K) {
    Compositor.SetFrameIndex(K);
    EXPECT_FALSE(Compositor.GetFailed()) << "frame " << K << ": " << Compositor.GetFailureMessage();
    // The bytes are copied, so a stored run does not depend on the canvas after the compositor
    // moves to the next frame.
    const Bytes Screen(Compositor.GetCanvas().begin(), Compositor.GetCanvas().end());
    const unsigned Delay = FrameDelay(Image.GetFrame(K));
    // Comparing with the last run alone keeps the order: screens A, B, A give three runs. A new
    // run starts with both sums at zero, because the two lines below add the delay of its first
    // frame as well as of later ones.
    if (Out.empty() || Out.back().screen != Screen) Out.push_back({Screen});
    Out.back().delay += Delay;
    Out.back().shown += Delay < 2 ? 10 : Delay;
  }
  return Out;
}

// Every frame that giflib reads holds the indices our decoder reads.
void ExpectGiflibReadsTheFrames(const Bytes& File) {
  const auto Image = test::LoadGif(File, false);
  const std::vector<test::GiflibFrame> Peer = test::GiflibDecode(File);
  // Has to stop the helper when the counts differ, since the loop indexes Peer by our own frame
  // numbers. ASSERT leaves this function alone; the calling test carries on.
  ASSERT_EQ(Peer.size(), static_cast<std::size_t>(Image->GetCount()));
  for (int K = 0; K < Image->GetCount(); ++K) {
    TGIFFrame& F = Image->GetFrame(K);
    EXPECT_EQ(Peer[static_cast<std::size_t>(K)].pixels, test::FrameIndices(F)) << "frame " << K;
    EXPECT_EQ(Peer[static_cast<std::size_t>(K)].left, F.GetTopLeft().x);
    EXPECT_EQ(Peer[static_cast<std::size_t>(K)].top, F.GetTopLeft().y);
  }
}

// Optimizes at every level and checks the result against the source.
void ExpectSameAnimation(const Bytes& Source, bool WithGiflib = true) {
  // The source is loaded and composited once, and each level's output is written to bytes, loaded
  // again and held against that. The result is judged twice, by Runs and by CompareAnimations, so
  // a mistake in the comparison under test cannot hide one in the optimizer.
  const auto Image = test::LoadGif(Source, false);
  const std::vector<Run> Expected = Runs(*Image);
  for (const TOptimizeLevel Level : Levels) {
    SCOPED_TRACE(testing::Message() << "level " << int{Level});
    const Bytes Out = Optimized(*Image, Level);
    const auto Result = test::LoadGif(Out, false);
    EXPECT_EQ(Result->GetLogicalScreenWidth(), Image->GetLogicalScreenWidth());
    EXPECT_EQ(Result->GetLogicalScreenHeight(), Image->GetLogicalScreenHeight());
    EXPECT_EQ(Result->GetLooping(), Image->GetLooping());
    // The repeat count is compared just where the source loops.
    if (Image->GetLooping()) {
      EXPECT_EQ(Result->GetRepeatCount(), Image->GetRepeatCount());
    }
    // A failure here says no more than false; the text CompareAnimations returns on the next line
    // names the frame and what differs, and is empty when nothing does.
    EXPECT_TRUE(Runs(*Result) == Expected);
    EXPECT_EQ(CompareAnimations(*Image, *Result), "");
    // Giflib is given the optimizer's output, not the source, so this checks that another decoder
    // reads the newly written image data the same way.
    if (WithGiflib) ExpectGiflibReadsTheFrames(Out);
  }
}

// ---- Written-out animations ----

struct Case {
  const char* name;
  int width, height;
  // A pixel string holds width times height characters, row by row. Letters stand for colours of
  // the shared palette, digits for entries of a frame's local table.
  std::vector<Frame> frames;
  // With -1 the case checks what is shown but not how many frames are written, which leaves the
  // optimizer free where several answers are right.
  int written = -1; // frames the optimizer writes at every level, when the case says
  bool globalTable = true;
  // Passed on to Animation: 0 loops for ever, 3 loops three times, and -1 is the value for cases
  // that say nothing of looping.
  int loops = -1;
};

// Fills the large frames of the table, where the length must match the area: "MY" 600 times is
// 1200 characters for a frame of 40 x 30.
std::string Repeat(const std::string& S, int N) {
  std::string Out;
  for (int I = 0; I < N; ++I) Out += S;
  return Out;
}

// Built on the first call and shared by reference afterwards.
// MergedFramesShowForTheirDelaysTogether picks cases by position, 1 and 4, so a new case belongs
// after those or the indices there must change too.
const std::vector<Case>& Cases() {
  // A frame reads left, top, width, height, pixels, disposal, transparent character (0 for none),
  // local table, interlaced, damage, delay. Where a count is given it follows from the delays:
  // 40000 + 30000 would pass 65535, so the second frame starts afresh and takes the third, 30000 +
  // 25535 = 55535, which makes 2 frames.
  static const std::vector<Case> All = {
      {"a still picture", 3, 2, {{0, 0, 3, 2, "RGBYWC"}}, 1},
      {"identical frames merge into one", 4, 2,
       {{0, 0, 4, 2, "RRGGBBYY", 1, 0, {}, false, test::Damage::none, 5},
        {0, 0, 4, 2, "RRGGBBYY", 1, 0, {}, false, test::Damage::none, 7},
        {1, 0, 1, 1, "G", 1, 0, {}, false, test::Damage::none, 3}},
       2},
      {"a frame that draws what was there merges too", 3, 1,
       {{0, 0, 3, 1, "RGB", 1}, {1, 0, 1, 1, "G", 1}, {0, 0, 1, 1, "Y", 1}},
       2},
      {"frames shown for less than 2/100 s do not merge", 2, 1,
       {{0, 0, 2, 1, "RG", 1, 0, {}, false, test::Damage::none, 0},
        {0, 0, 2, 1, "RG", 1, 0, {}, false, test::Damage::none, 0},
        {0, 0, 2, 1, "RG", 1, 0, {}, false, test::Damage::none, 1},
        {0, 0, 2, 1, "RG", 1, 0, {}, false, test::Damage::none, 5}},
       4},
      {"delays that would pass 65535 do not merge", 2, 1,
       {{0, 0, 2, 1, "RG", 1, 0, {}, false, test::Damage::none, 40000},
        {0, 0, 2, 1, "RG", 1, 0, {}, false, test::Damage::none, 30000},
        {0, 0, 2, 1, "RG", 1, 0, {}, false, test::Damage::none, 25535}},
       2},
      {"a first frame smaller than the screen leaves the rest transparent", 4, 3,
       {{1, 1, 2, 1, "RG", 1}, {0, 0, 1, 1, "B", 1}},
       2},
      {"transparent pixels over earlier frames", 4, 2,
       {{0, 0, 4, 2, "RGBYYBGR", 1}, {0, 0, 4, 2, "MMKMWMMM", 1, 'M'}, {1, 1, 3, 1, "CMC", 1, 'M'}}},
      {"disposal 2 clears to transparent, and the next frame shows it", 4, 2,
       {{0, 0, 4, 2, "YYYYYYYY", 1}, {1, 0, 2, 2, "RRRR", 2}, {0, 0, 1, 1, "G"}}},
      {"disposal 2 of everything, then frames over a transparent screen", 3, 2,
       {{0, 0, 3, 2, "RGBRGB", 2}, {2, 1, 1, 1, "Y", 2}, {0, 0, 1, 1, "W", 1}}},
      {"disposal 3 puts back what an overlay hid", 4, 2,
       {{0, 0, 4, 2, "YYYYYYYY", 1}, {1, 0, 2, 2, "RRRR", 3}, {3, 1, 1, 1, "G", 3}, {0, 0, 2, 1, "BB", 1}}},
      {"disposal 3 of the first frame brings back the transparent screen", 2, 1,
       {{0, 0, 2, 1, "RR", 3}, {0, 0, 1, 1, "G"}}},
      {"disposal 3 after disposal 2", 4, 2,
       {{0, 0, 4, 2, "YYYYYYYY", 1}, {0, 0, 2, 2, "RRRR", 2}, {1, 0, 2, 1, "BB", 3}, {3, 0, 1, 1, "G"}}},
      {"frames partly off the screen and larger than it", 3, 2,
       {{0, 0, 4, 3, "RGBYWCKRGBYW", 1}, {2, 1, 3, 2, "RGBCWK", 2}, {1, 0, 5, 1, "MMMMM", 3}, {0, 0, 1, 1, "G"}}},
      {"a frame wholly off the screen shows what was there", 2, 1,
       {{0, 0, 2, 1, "RR", 1}, {5, 3, 1, 1, "G", 2}, {0, 0, 1, 1, "B"}}},
      {"interlaced frames", 2, 5, {{0, 0, 2, 5, "RRGGBBYYWW", 1, 0, {}, true}, {0, 2, 2, 3, "KKKKKK", 1, 0, {}, true}}},
      {"local tables", 3, 1,
       {{0, 0, 3, 1, "012", 1, 0, {ColorOf('R'), ColorOf('G'), ColorOf('B')}},
        {0, 0, 3, 1, "210", 1, '0', {ColorOf('C'), ColorOf('M'), ColorOf('Y'), ColorOf('W')}}}},
      {"no global table", 3, 1,
       {{0, 0, 3, 1, "012", 1, 0, {ColorOf('R'), ColorOf('G'), ColorOf('B')}}, {2, 0, 1, 1, "1", 1, 0, {ColorOf('K'), ColorOf('W')}}},
       -1, false},
      {"a frame without any colour table shows black", 3, 1, {{0, 0, 3, 1, "012", 1}}, 1, false},
      {"looping for ever", 2, 1, {{0, 0, 2, 1, "RG", 1}, {0, 0, 1, 1, "B", 1}}, 2, true, 0},
      {"looping three times", 2, 1, {{0, 0, 2, 1, "RG", 1}, {0, 0, 1, 1, "B", 1}}, 2, true, 3},
      {"every pixel transparent", 2, 2, {{0, 0, 2, 2, "MMMM", 1, 'M'}, {0, 0, 2, 2, "MMMM", 2, 'M'}}, 1},
      {"a long run of flat frames", 40, 30,
       {{0, 0, 40, 30, Repeat("Y", 1200), 1}, {5, 5, 10, 10, Repeat("R", 100), 1}, {5, 5, 10, 10, Repeat("Y", 100), 1},
        {20, 10, 10, 10, Repeat("RGBYWCKMRG", 10), 2}, {0, 0, 40, 30, Repeat("MY", 600), 1, 'M'}}},
      {"eight disposals in turn", 3, 2,
       {{0, 0, 3, 2, "RGBYWC", 0}, {0, 0, 2, 1, "KM", 1}, {1, 1, 2, 1, "RR", 2}, {0, 0, 3, 1, "BBB", 3},
        {2, 0, 1, 2, "GG", 4}, {0, 1, 1, 1, "W", 5}, {1, 0, 1, 1, "C", 6}, {0, 0, 1, 2, "YY", 7}, {1, 1, 1, 1, "K", 1}}},
  };
  return All;
}

std::unique_ptr<TGIFImage> Load(const Case& C) {
  return test::LoadGif(Animation(C.width, C.height, C.frames, C.globalTable, C.loops), false);
}

// Runs the full comparison for each case, then optimizes again where a frame count is given, since
// ExpectSameAnimation does not hand its optimizers back.
TEST(GifOptimizer, WrittenOutAnimationsShowTheSameFramesAfterwards) {
  for (const Case& C : Cases()) {
    SCOPED_TRACE(C.name);
    ExpectSameAnimation(Animation(C.width, C.height, C.frames, C.globalTable, C.loops));
    if (C.written < 0) continue;
    const auto Image = Load(C);
    for (const TOptimizeLevel Level : Levels) {
      TGIFOptimizer Optimizer(*Image);
      Optimizer.SetLevel(Level);
      Platform::TMemoryStream Out;
      Optimizer.SaveToStream(Out);
      // Read after SaveToStream, the call that produces the frames being counted.
      EXPECT_EQ(Optimizer.GetFrameCount(), C.written) << "level " << int{Level};
    }
  }
}

// The written-out cases check the screens and counts; this one pins which delays end up in which
// frame.
TEST(GifOptimizer, MergedFramesShowForTheirDelaysTogether) {
  const auto Image = Load(Cases()[1]);
  const auto Result = test::LoadGif(Optimized(*Image, olNormal));
  ASSERT_EQ(Result->GetCount(), 2);
  // The first two frames draw the same picture for 5 and 7. The third turns a red pixel green, so
  // its 3 stays apart.
  EXPECT_EQ(FrameDelay(Result->GetFrame(0)), 12);
  EXPECT_EQ(FrameDelay(Result->GetFrame(1)), 3);

  // The image made by Load is a temporary that lives until the end of this full expression, long
  // enough for Optimized, which returns bytes of its own.
  const auto Long = test::LoadGif(Optimized(*Load(Cases()[4]), olNormal));
  ASSERT_EQ(Long->GetCount(), 2);
  EXPECT_EQ(FrameDelay(Long->GetFrame(0)), 40000);
  EXPECT_EQ(FrameDelay(Long->GetFrame(1)), 55535);
}

// ---- What it saves ----

// A screen of flat panels, and frames that change a small part of it.
Bytes FlatScreenAnimation() {
  // The panel covers rows 8 to 39 and columns 4 to 29. With the first frame and six cursor
  // positions the animation has 7 frames, a number the cropping test and the changed-pixel test
  // both build on.
  const int W = 64, H = 48;
  std::vector<Frame> Frames;
  std::string Screen(W * H, 'W');
  for (int Y = 8; Y < 40; ++Y)
    for (int X = 4; X < 30; ++X) Screen[static_cast<std::size_t>(Y * W + X)] = 'B';
  Frames.push_back({0, 0, W, H, Screen, 1});
  for (int K = 0; K < 6; ++K) {
    // A cursor moving over the panel: the whole screen each time, as a naive encoder writes it.
    std::string Next = Screen;
    // The cursor is 3 x 3 on rows 20 to 22, with its left edge at column 10 + 4 * K, so it runs
    // from columns 10 to 12 up to 30 to 32. Next starts from the clean Screen each time, so the
    // cursor of the frame before is gone again.
    for (int Y = 0; Y < 3; ++Y)
      for (int X = 0; X < 3; ++X) Next[static_cast<std::size_t>((20 + Y) * W + 10 + 4 * K + X)] = 'R';
    Frames.push_back({0, 0, W, H, Next, 1});
  }
  return Animation(W, H, Frames);
}

TEST(GifOptimizer, FramesAreCroppedToWhatChanged) {
  const Bytes Source = FlatScreenAnimation();
  const auto Image = test::LoadGif(Source, false);
  for (const TOptimizeLevel Level : Levels) {
    SCOPED_TRACE(testing::Message() << "level " << int{Level});
    const Bytes Out = Optimized(*Image, Level);
    // The source stores 64 x 48 pixels seven times; the output has to be under a third of its
    // size.
    EXPECT_LT(Out.size() * 3, Source.size());
    const auto Result = test::LoadGif(Out, false);
    // No two neighbouring screens are equal, so nothing may merge, and the loop below relies on
    // there being 7 frames.
    ASSERT_EQ(Result->GetCount(), 7);
    EXPECT_EQ(Result->GetFrame(0).GetItem().imageSize.x, 64);
    for (int K = 1; K < 7; ++K) {
      // The old cursor and the new one, side by side.
      const Platform::TPoint Size = Result->GetFrame(K).GetItem().imageSize;
      // An upper bound, because the width may vary. Frame 1 has just a new cursor, 3 columns; a
      // later one erases columns 10 to 12 and draws 14 to 16, which spans 10 to 16, or 7 columns.
      // Both cursors lie on the same three rows, so height and top are exact.
      EXPECT_LE(Size.x, 7) << "frame " << K;
      EXPECT_EQ(Size.y, 3) << "frame " << K;
      EXPECT_EQ(Result->GetFrame(K).GetTopLeft().y, 20);
    }
  }
}

TEST(GifOptimizer, TablesAndCodeSizesAreNoLargerThanTheFramesNeed) {
  // Three colours in all: one global table of 4 entries, and no local ones.
  const auto Image = test::LoadGif(Animation(4, 1, {{0, 0, 4, 1, "RGBR", 1}, {0, 0, 1, 1, "G", 1}}), false);
  const Bytes Out = Optimized(*Image, olNormal);
  const auto Result = test::LoadGif(Out, false);
  // GIF table sizes are powers of two, so three colours take 4 entries.
  EXPECT_EQ(Result->GetGlobalColorCount(), 4);
  for (int K = 0; K < Result->GetCount(); ++K) {
    EXPECT_FALSE(Result->GetFrame(K).GetLocalColors());
    // The first byte of the image data is the LZW minimum code size. GIF allows no less than 2,
    // which is also what indices into 4 entries need, so the one-pixel frame has 2 as well.
    EXPECT_EQ(Result->GetFrame(K).GetItem().lzwData->Memory()[0], 2) << "frame " << K;
  }

  // Two frames of 200 colours each, 100 of them shared: one frame takes the global table, the
  // other a local one; a small frame of the shared colours takes a small code size.
  std::vector<Rgb> First, Second;
  for (int I = 0; I < 200; ++I) First.push_back({static_cast<std::uint8_t>(I), 10, 20});
  for (int I = 100; I < 300; ++I) Second.push_back({static_cast<std::uint8_t>(I % 256), static_cast<std::uint8_t>(I < 256 ? 10 : 30), 20});
  test::GifBuilder B;
  B.Header().Screen(20, 20);
  std::vector<std::uint8_t> Indices(400);
  // The 400 pixels go through entries 0 to 199 twice, so each colour of the list is really used
  // and none can be dropped from the table.
  for (int I = 0; I < 400; ++I) Indices[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(I % 200);
  std::vector<Rgb> Padded = First;
  // A table flagged with 8 bits must have 256 entries in the file. The 56 added here are not
  // referred to by any pixel.
  Padded.resize(256);
  B.GraphicControl(test::ControlFlags(1, false), 10).Image(0, 0, 20, 20, test::ImageFlags(true, 8)).ColorTable(Padded).Pixels(8, Indices);
  Padded = Second;
  Padded.resize(256);
  B.GraphicControl(test::ControlFlags(1, false), 10).Image(0, 0, 20, 20, test::ImageFlags(true, 8)).ColorTable(Padded).Pixels(8, Indices);
  // Entries 1 and 0 of Second are reds 101 and 100, both shared with First. They swap the two
  // colours the frame before left at these pixels, so both pixels change and the frame cannot be
  // merged away.
  B.GraphicControl(test::ControlFlags(1, false), 10).Image(0, 0, 2, 1, test::ImageFlags(true, 8)).ColorTable(Padded).Pixels(8, std::vector<std::uint8_t>{1, 0});
  B.Trailer();
  ExpectSameAnimation(B.Bytes());
  const auto Mixed = test::LoadGif(Optimized(*test::LoadGif(B.Bytes(), false), olNormal), false);
  ASSERT_EQ(Mixed->GetCount(), 3);
  EXPECT_EQ(Mixed->GetGlobalColorCount(), 256);
  // The flags add up as 0 or 1 each, so exactly one of the two large frames has a local table;
  // which one is left to the optimizer.
  EXPECT_EQ(Mixed->GetFrame(0).GetLocalColors() + Mixed->GetFrame(1).GetLocalColors(), 1);
  const TGIFFrame& Small = Mixed->GetFrame(2);
  // With a table of its own, two colours and perhaps a transparent entry make 3, rounded up to 4.
  // Without one the frame counts the global table's entries.
  EXPECT_LE(Small.GetItem().colorTable.colorCount, Small.GetLocalColors() ? 4 : 256);
}

TEST(GifOptimizer, KeepsTheCommentsAndTheBackground) {
  test::GifBuilder B;
  B.Header().Screen(2, 1, test::ScreenFlags(true, 2), 2).ColorTable(4);
  B.Comment({"frame zero"}).GraphicControl(test::ControlFlags(1, false), 10).Image(0, 0, 2, 1).Pixels(2, std::vector<std::uint8_t>{0, 1});
  // These pixels equal the ones before, so the two frames merge, and the test can see which
  // comment the merged frame answers with.
  B.Comment({"a second", "line"}).GraphicControl(test::ControlFlags(1, false), 10).Image(0, 0, 2, 1).Pixels(2, std::vector<std::uint8_t>{0, 1});
  B.GraphicControl(test::ControlFlags(1, false), 10).Image(1, 0, 1, 1).Pixels(2, std::vector<std::uint8_t>{3});
  // A comment after the last image belongs to the animation, not to a frame, so it is looked up
  // through GetComment further down.
  B.Comment({"the image's"}).Trailer();
  const auto Image = test::LoadGif(B.Bytes(), false);
  const auto Result = test::LoadGif(Optimized(*Image, olThorough), false);
  ASSERT_EQ(Result->GetCount(), 2);
  const Platform::TStringList* Zero = Result->GetFrame(0).FindComment(false);
  ASSERT_NE(Zero, nullptr);
  // The merged frame gives the comment of the second source frame, with its two lines still
  // separate.
  EXPECT_EQ(Zero->Items(), (std::vector<std::string>{"a second", "line"}));
  ASSERT_EQ(Result->GetComment().Count(), 1);
  EXPECT_EQ(Result->GetComment()[0], "the image's");
  EXPECT_EQ(Result->GetBackgroundColor(), Image->GetBackgroundColor());
}

// ---- What cannot be optimized ----

TEST(GifOptimizer, AFrameThatFailsToDecodeStopsItAndNamesTheFrame) {
  // Frame 0 is sound and frame 1 carries a bad code size, so the number in the message shows that
  // frames are counted from 0.
  const Bytes Source = Animation(3, 1, {{0, 0, 3, 1, "YYY", 1}, {0, 0, 2, 1, "RR", 1, 0, {}, false, test::Damage::badCodeSize}});
  const auto Image = test::LoadGif(Source, false);
  TGIFOptimizer Optimizer(*Image);
  Platform::TMemoryStream Out;
  // Bytes already in the stream let the size checks below tell whether a failed save added
  // anything.
  Out.WriteBuffer("keep", 4);
  try {
    Optimizer.SaveToStream(Out);
    // Reached when nothing is thrown, which would otherwise let the test pass without checking the
    // message.
    ADD_FAILURE() << "no failure";
  } catch (const Platform::EInvalidGraphicOperation& E) {
    EXPECT_EQ(std::string(E.what()), "Frame 1 cannot be optimized: " + std::string(LoadStr(SGIFCodeSize)));
  }
  EXPECT_EQ(Out.GetSize(), 4);

  // A screen whose seven copies pass the raster limit, refused before anything is allocated;
  // and a screen without pixels, whose frames lie beside it.
  test::GifBuilder Large;
  // The screen is 400,000,000 pixels but the one image is 1 x 1, so the file itself stays tiny and
  // loads.
  Large.Header().Screen(20000, 20000, test::ScreenFlags(true, 1)).ColorTable(2).Image(0, 0, 1, 1).Pixels(2, std::vector<std::uint8_t>{1}).Trailer();
  const auto Huge = test::LoadGif(Large.Bytes(), false);
  TGIFOptimizer TooLarge(*Huge);
  EXPECT_THROW(TooLarge.SaveToStream(Out), Platform::EImageTooLarge);
  EXPECT_EQ(Out.GetSize(), 4);
  test::GifBuilder Flat;
  Flat.Header().Screen(0, 0, test::ScreenFlags(true, 1)).ColorTable(2);
  // K doubles as the disposal, so the empty screen is met with disposals 0, 1 and 2.
  for (int K = 0; K < 3; ++K) Flat.GraphicControl(test::ControlFlags(K, false), 10).Image(0, 0, 1, 1).Pixels(2, std::vector<std::uint8_t>{1});
  Flat.Trailer();
  ExpectSameAnimation(Flat.Bytes());

  // An image without frames loads nothing and has nothing to write; saving it throws instead of
  // producing a file.
  TGIFImage Empty;
  TGIFOptimizer None(Empty);
  EXPECT_THROW(None.SaveToStream(Out), Platform::EInvalidGraphicOperation);
  // The value 4 names none of the levels, and SetLevel refuses it at once, without waiting for a
  // save.
  EXPECT_THROW(Optimizer.SetLevel(static_cast<TOptimizeLevel>(4)), Platform::EInvalidGraphicOperation);
}

TEST(GifOptimizer, AFrameThatWouldNeedMoreThan256ColoursAtOnceStopsIt) {
  // 256 colours on the left and 256 others on the right, each put back after it shows; a
  // screen of one colour, put back too; then the left half with one pixel of a new colour on
  // the right, over transparency. Every disposal of the one-colour frame leaves that last
  // screen either opaque where it is transparent or 257 colours to draw.
  std::vector<Rgb> Left, Right;
  std::vector<std::uint8_t> All(256);
  // Blue is 0 on the left and 255 on the right, so the halves share no colour. All uses each index
  // once, which fills a 16 x 16 image with 256 different colours.
  for (int I = 0; I < 256; ++I) {
    Left.push_back({static_cast<std::uint8_t>(I), 0, 0});
    Right.push_back({static_cast<std::uint8_t>(I), 0, 255});
    All[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(I);
  }
  test::GifBuilder B;
  B.Header().Screen(32, 16);
  B.GraphicControl(test::ControlFlags(1, false), 10).Image(0, 0, 16, 16, test::ImageFlags(true, 8)).ColorTable(Left).Pixels(8, All);
  B.GraphicControl(test::ControlFlags(3, false), 10).Image(16, 0, 16, 16, test::ImageFlags(true, 8)).ColorTable(Right).Pixels(8, All);
  // A colour table has at least 2 entries, so the single colour is given twice. The 512 zeros
  // cover the 32 x 16 screen.
  B.GraphicControl(test::ControlFlags(3, false), 10).Image(0, 0, 32, 16, test::ImageFlags(true, 1)).ColorTable(std::vector<Rgb>{{0, 255, 0}, {0, 255, 0}}).Pixels(2, std::vector<std::uint8_t>(512, 0));
  // Frames 1 and 2 are put back, so the last screen is the left half's 256 colours, this pixel in
  // (1, 2, 3), and transparency elsewhere. Redrawn from a cleared screen it needs 256 + 1 = 257
  // colours, before any transparent entry.
  B.GraphicControl(test::ControlFlags(1, false), 10).Image(20, 4, 1, 1, test::ImageFlags(true, 1)).ColorTable(std::vector<Rgb>{{1, 2, 3}, {1, 2, 3}}).Pixels(2, std::vector<std::uint8_t>{0});
  B.Trailer();
  const auto Image = test::LoadGif(B.Bytes(), false);
  for (const TOptimizeLevel Level : Levels) {
    TGIFOptimizer Optimizer(*Image);
    Optimizer.SetLevel(Level);
    Platform::TMemoryStream Out;
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception and checks its type.
    EXPECT_THROW(
        {
          try {
            Optimizer.SaveToStream(Out);
          } catch (const Platform::EInvalidGraphicOperation& E) {
            EXPECT_EQ(std::string(E.what()), "Frame 3 cannot be optimized: it changes more than 256 colours");
            throw;
          }
        },
        Platform::EInvalidGraphicOperation);
    // Frames 0 to 2 can be written, yet none of them may reach the stream when frame 3 fails.
    EXPECT_EQ(Out.GetSize(), 0);
  }
}

// ---- The compositor's fixtures from ImageMagick and gifsicle ----

TEST(GifOptimizerPeer, TheCompositorFixturesShowTheSameFramesAfterwards) {
  const std::filesystem::path Folder = std::filesystem::path(VELMORA_TEST_DATA) / "compositor";
  int Count = 0;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) {
    if (Entry.path().extension() != ".gif") continue;
    SCOPED_TRACE(Entry.path().filename().string());
    ExpectSameAnimation(test::ReadFile(Entry.path()));
    ++Count;
  }
  // Without a lower bound a folder with no GIFs in it would pass without testing anything.
  EXPECT_GE(Count, 6);
}

// ---- Random animations ----

// Animations of flat rectangles and noisy patches over each other: every disposal, transparent
// frames, local tables, frames off and larger than the screen, repeated frames and short
// delays, so that merges, crops, disposals and tables all get their turn.
Bytes RandomAnimation(std::mt19937& Random, int MaxSide) {
  // Both bounds are included. All draws come from the one generator, so adding, removing or
  // reordering a draw changes everything generated after it, later animations too.
  auto Uniform = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(Random); };
  const int W = Uniform(1, MaxSide), H = Uniform(1, MaxSide);
  const int Count = Uniform(1, 8);
  std::vector<Frame> Frames;
  for (int I = 0; I < Count; ++I) {
    // From the second frame on, one in five repeats the frame before with a new delay, the usual
    // way to get a merge. A quarter of these delays are 0 or 1, which browsers stretch.
    if (I > 0 && Uniform(0, 4) == 0) {
      Frame Again = Frames.back();
      Again.delay = Uniform(0, 3) == 0 ? Uniform(0, 1) : Uniform(2, 30);
      Frames.push_back(Again);
      continue;
    }
    Frame F;
    // A quarter of the frames start at the corner and cover the screen or pass it by up to 2. The
    // others may start at W or H, wholly outside, or run over the right or bottom edge.
    if (Uniform(0, 3) == 0) {
      F.width = W + Uniform(0, 2);
      F.height = H + Uniform(0, 2);
    } else {
      F.left = Uniform(0, W);
      F.top = Uniform(0, H);
      F.width = Uniform(1, W);
      F.height = Uniform(1, H);
    }
    // A quarter of the frames get the disposal values 4 to 7, beyond the four that GIF defines.
    F.disposal = Uniform(0, 3) == 0 ? Uniform(4, 7) : Uniform(0, 3);
    F.delay = Uniform(0, 4) == 0 ? Uniform(0, 1) : Uniform(2, 50);
    std::vector<Rgb> Table = test::GlobalColors();
    if (Uniform(0, 2) == 0) {
      const int Size = Uniform(2, 8);
      // Red and green take 0, 85, 170 or 255 and blue 0 or 255, just 32 colours in all, so tables
      // often share colours with each other or repeat one within themselves.
      for (int C = 0; C < Size; ++C) F.local.push_back({static_cast<std::uint8_t>(Uniform(0, 3) * 85), static_cast<std::uint8_t>(Uniform(0, 3) * 85), static_cast<std::uint8_t>(Uniform(0, 1) * 255)});
      Table = F.local;
    }
    // Counts the table this frame draws with, so each character from '0' on that is drawn below
    // stands for an entry that table has.
    const int Entries = static_cast<int>(Table.size());
    if (Uniform(0, 1) == 0) F.transparent = static_cast<char>('0' + Uniform(0, Entries - 1));
    // A background index with patches of others, some of them noise.
    std::string Pixels(static_cast<std::size_t>(F.width * F.height), static_cast<char>('0' + Uniform(0, Entries - 1)));
    for (int P = Uniform(0, 3); P > 0; --P) {
      const int X0 = Uniform(0, F.width - 1), Y0 = Uniform(0, F.height - 1);
      // The far corner is drawn from the near one on, so a patch holds at least one pixel and
      // stays inside the frame.
      const int X1 = Uniform(X0, F.width - 1), Y1 = Uniform(Y0, F.height - 1);
      const bool Noise = Uniform(0, 2) == 0;
      const char Flat = static_cast<char>('0' + Uniform(0, Entries - 1));
      for (int Y = Y0; Y <= Y1; ++Y)
        for (int X = X0; X <= X1; ++X)
          Pixels[static_cast<std::size_t>(Y * F.width + X)] = Noise ? static_cast<char>('0' + Uniform(0, Entries - 1)) : Flat;
    }
    F.pixels = Pixels;
    F.interlaced = Uniform(0, 5) == 0;
    Frames.push_back(F);
  }
  // One animation in six has no global table, which leaves frames without a local one with no
  // colours at all. One in three gets a loop count from 0 to 3.
  return Animation(W, H, Frames, Uniform(0, 5) != 0, Uniform(0, 2) == 0 ? Uniform(0, 3) : -1);
}

TEST(GifOptimizer, RandomAnimationsShowTheSameFramesAfterwards) {
  // A fixed seed makes a failing round come back on the next run with the same standard library;
  // the distributions may give other numbers under another.
  std::mt19937 Random(1723);
  for (int Round = 0; Round < 250; ++Round) {
    SCOPED_TRACE(testing::Message() << "round " << Round);
    // Rounds 0 to 199 stay within 12 x 12, where edges and overlaps are frequent, and the last 50
    // go up to 90 x 90. Giflib joins in every fifth round.
    ExpectSameAnimation(RandomAnimation(Random, Round < 200 ? 12 : 90), Round % 5 == 0);
    // Stops at the first round that fails, so its trace is not buried under those of later rounds.
    if (HasFailure()) break;
  }
}

// ---- The comparison, fed faults on purpose ----

TEST(CompareAnimations, TellsWhatDiffersFirst) {
  // Row by row, RGBYWC puts W at pixel 1,1 and C at 2,1. The second frame turns 1,1 black. The
  // positions and colours in the expected messages come from here.
  const std::vector<Frame> Base = {{0, 0, 3, 2, "RGBYWC", 1, 0, {}, false, test::Damage::none, 10},
                                   {1, 1, 1, 1, "K", 1, 0, {}, false, test::Damage::none, 20}};
  const auto Image = test::LoadGif(Animation(3, 2, Base), false);
  // Each entry changes one thing against Base. Delays of 4 and 6 on one screen still equal 10, so
  // splitting a frame is no difference; delays of 0 and 10 also sum to 0.10 s, but a browser shows
  // them for 10 + 10, or 0.20 s, and that is one.
  const struct {
    const char* name;
    Bytes other;
    std::string expected;
  } Faults[] = {
      {"the same", Animation(3, 2, Base), ""},
      {"the same screens in other frames",
       Animation(3, 2, {{0, 0, 3, 2, "RGBYWC", 1, 0, {}, false, test::Damage::none, 4},
                        {0, 0, 3, 2, "RGBYWC", 1, 0, {}, false, test::Damage::none, 6},
                        {0, 0, 3, 2, "RGBYKC", 1, 0, {}, false, test::Damage::none, 20}}),
       ""},
      {"a pixel", Animation(3, 2, {Base[0], {1, 1, 1, 1, "R", 1, 0, {}, false, test::Damage::none, 20}}),
       "frame 1 differs from the other's frame 1 at pixel 1,1: #000000 there, #ff0000 in the other"},
      {"a transparent pixel", Animation(3, 2, {{0, 0, 3, 2, "RGBYWM", 1, 'M', {}, false, test::Damage::none, 10}, Base[1]}),
       "frame 0 differs from the other's frame 0 at pixel 2,1: #00ffff there, transparent in the other"},
      {"a delay", Animation(3, 2, {Base[0], {1, 1, 1, 1, "K", 1, 0, {}, false, test::Damage::none, 25}}),
       "frame 1 shows for 0.20 s (0.20 s in a browser), the other's frame 1 for 0.25 s (0.25 s in a browser)"},
      {"short delays merged",
       Animation(3, 2, {{0, 0, 3, 2, "RGBYWC", 1, 0, {}, false, test::Damage::none, 0},
                        {0, 0, 3, 2, "RGBYWC", 1, 0, {}, false, test::Damage::none, 10},
                        Base[1]}),
       "frame 0 shows for 0.10 s (0.10 s in a browser), the other's frame 0 for 0.10 s (0.20 s in a browser)"},
      {"a frame more", Animation(3, 2, {Base[0], Base[1], {0, 0, 1, 1, "W"}}),
       "the other shows more: its frame 2 comes after the last frame"},
      {"a frame less", Animation(3, 2, {Base[0]}), "frame 1 does not show in the other, which has ended"},
      {"the screen", Animation(3, 3, Base), "the screen is 3 x 2, the other's 3 x 3"},
      {"looping", Animation(3, 2, Base, true, 0), "the other animation loops, this one does not"},
      {"a frame that fails", Animation(3, 2, {Base[0], {1, 1, 1, 1, "K", 1, 0, {}, false, test::Damage::badCodeSize, 20}}),
       "frame 1 of the other fails to decode: " + std::string(LoadStr(SGIFCodeSize))},
  };
  for (const auto& Fault : Faults) {
    SCOPED_TRACE(Fault.name);
    // The order of the arguments matters: the messages speak of the first animation directly and
    // call the second "the other".
    EXPECT_EQ(CompareAnimations(*Image, *test::LoadGif(Fault.other, false)), Fault.expected);
  }
  // Base does not loop, so differing repeat counts need a pair in which both animations do.
  const auto Loops = test::LoadGif(Animation(3, 2, Base, true, 2), false);
  EXPECT_EQ(CompareAnimations(*Loops, *test::LoadGif(Animation(3, 2, Base, true, 3), false)),
            "the animation loops 2 times, the other 3 times (0: for ever)");
}

TEST(CompareAnimations, CatchesAPixelChangedInAnOptimizedFile) {
  // The optimizer's own output with one pixel of its last frame in another colour: the
  // frame's data encoded again and put in place of the old in the file.
  const auto Image = test::LoadGif(FlatScreenAnimation(), false);
  Bytes Out = Optimized(*Image, olThorough);
  const auto Result = test::LoadGif(Out, false);
  // The output has to match before it is altered, or the difference found at the end would not
  // prove that the altered pixel was noticed.
  ASSERT_EQ(CompareAnimations(*Image, *Result), "");
  const int Last = Result->GetCount() - 1;
  TGIFFrame& Frame = Result->GetFrame(Last);
  const TExtension* Control = LastExtensionOfKind(Frame.GetExtensionList(), ekGraphicControl);
  // In a graphic control block, bit 0 of the packed byte says whether the transparent index in the
  // last byte counts. -1 equals no pixel index, so without that flag each pixel is taken as
  // visible.
  const int Transparent = Control && (Control->fixedBlock[1] & 1) ? Control->fixedBlock[4] : -1;
  std::vector<std::uint8_t> Indices = test::FrameIndices(Frame);
  // A transparent pixel is passed over, so the change replaces one drawn colour with another.
  const auto Pixel = static_cast<std::size_t>(std::find_if(Indices.begin(), Indices.end(), [&](std::uint8_t I) { return I != Transparent; }) - Indices.begin());
  ASSERT_LT(Pixel, Indices.size());
  const TGIFColorTable& Table = Frame.GetItem().colorTable;
  // The search needs an entry that is not the transparent one and differs from the pixel in
  // colour, not just in index, since a table may hold a colour twice.
  int Other = 0;
  while (Other == Transparent || Table.colors[Other] == Table.colors[Indices[Pixel]]) ++Other;
  Indices[Pixel] = static_cast<std::uint8_t>(Other);
  const test::ImageBlock Block = test::FindImageBlock(Out, static_cast<std::size_t>(Last));
  TLzwChoiceEncoder Encoder;
  // The new index may need more bits than the old data used, so the code size is the larger of the
  // old one, kept in the first data byte, and what Other requires.
  const Bytes Data = Encoder.Encode(Indices, {}, std::max<int>(Block.data[0], test::BitsFor(static_cast<std::size_t>(Other) + 1)), lcWhenFull);
  // The frames before may hold the same data; the last block that does is the frame's.
  const auto At = std::find_end(Out.begin(), Out.end(), Block.data.begin(), Block.data.end());
  ASSERT_NE(At, Out.end());
  // The new data may be longer or shorter than the old. Nothing else needs adjusting, because GIF
  // blocks follow one another and hold no offsets or total length.
  Out.insert(Out.erase(At, At + static_cast<std::ptrdiff_t>(Block.data.size())), Data.begin(), Data.end());
  const std::string Difference = CompareAnimations(*Image, *test::LoadGif(Out, false));
  // Searching backwards from position 0 tests how the text begins, so the pixel and its colours
  // stay open. The source's last frame is always 6; the output's is taken from its own count.
  EXPECT_EQ(Difference.rfind("frame 6 differs from the other's frame " + std::to_string(Last) + " at pixel ", 0), 0u) << Difference;
}

// ---- The LZW encoder ----

// Random indices below 2^CodeSize in runs, some of them free to take another value, under each
// rule for the full table, with and without looking ahead.
TEST(LzwChoiceEncoder, GiflibAndOurDecoderReadWhatItWrites) {
  std::mt19937 Random(99);
  TLzwChoiceEncoder Encoder;
  for (int Round = 0; Round < 60; ++Round) {
    // Code sizes run from 2 to 8 in a cycle of 7, rules and tactics in a cycle of 8. The cycles
    // share no factor, so 56 of the 60 rounds already pair each size with each rule and tactic.
    const int CodeSize = 2 + Round % 7;
    // The first 40 rounds stay within 40 x 30; the last 20 go up to 700 x 400, enough to fill the
    // code table and bring the clear rules into play.
    const int W = 1 + static_cast<int>(Random() % (Round < 40 ? 40 : 700)), H = 1 + static_cast<int>(Random() % (Round < 40 ? 30 : 400));
    const TLzwClearRule Rule = static_cast<TLzwClearRule>(Round % 4);
    // Tied to the rule: rule 0 runs without alternatives, rules 1 to 3 with them.
    const bool Choices = Round % 4 != 0;
    const TLzwTactics Tactics{Round % 8 >= 4};
    SCOPED_TRACE(testing::Message() << "round " << Round << ", " << W << " x " << H << ", code size " << CodeSize);
    std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(W) * H), Alternatives(Pixels.size());
    const unsigned Values = 1u << CodeSize;
    const auto Left = static_cast<std::uint8_t>(Random() % Values);
    std::uint8_t Value = 0;
    for (std::size_t I = 0; I < Pixels.size(); ++I) {
      // Value changes for about one pixel in six, which makes the runs. The next line puts in
      // single odd pixels without touching Value, so the run goes on behind them.
      if (Random() % 6 == 0) Value = static_cast<std::uint8_t>(Random() % Values);
      Pixels[I] = Random() % 9 == 0 ? static_cast<std::uint8_t>(Random() % Values) : Value;
      // About a third of the pixels may become Left, one value for the whole image, much as a
      // transparent index would be. The others name their own value, which leaves no choice.
      Alternatives[I] = Random() % 3 == 0 ? Left : Pixels[I];
    }
    const Bytes Data = Encoder.Encode(Pixels, Choices ? std::span<const std::uint8_t>(Alternatives) : std::span<const std::uint8_t>(), CodeSize, Rule,
                                     Tactics);
    ASSERT_EQ(Data.front(), CodeSize);
    // A one-frame file around the data, with a table of 2^CodeSize entries.
    test::GifBuilder B;
    B.Header().Screen(static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H), test::ScreenFlags(true, CodeSize)).ColorTable(1 << CodeSize);
    // The data goes in straight after the image descriptor with just the trailer behind it, so
    // Encode must return complete image data: the code size byte, the sub-blocks and their
    // terminator.
    B.Image(0, 0, static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H)).Raw(Data).Trailer();
    const std::vector<test::GiflibFrame> Peer = test::GiflibDecode(B.Bytes());
    ASSERT_EQ(Peer.size(), 1u);
    const auto Image = test::LoadGif(B.Bytes());
    const std::vector<std::uint8_t> Ours = test::FrameIndices(Image->GetFrame(0));
    EXPECT_EQ(Peer[0].pixels, Ours);
    ASSERT_EQ(Ours.size(), Pixels.size());
    for (std::size_t I = 0; I < Pixels.size(); ++I) {
      // The alternative is accepted only in rounds that passed one to the encoder; in the others
      // each pixel must come back exactly.
      if (Ours[I] != Pixels[I] && !(Choices && Ours[I] == Alternatives[I])) {
        ADD_FAILURE() << "pixel " << I << " reads " << int{Ours[I]} << ", was " << int{Pixels[I]} << " or " << int{Alternatives[I]};
        break;
      }
    }
  }
}

TEST(LzwChoiceEncoder, PixelsThatMayTakeAnotherValueMakeLongerStrings) {
  // Stripes, every other one free to take the value of the others: one run.
  std::vector<std::uint8_t> Pixels(4096), Alternatives(4096);
  for (std::size_t I = 0; I < Pixels.size(); ++I) {
    // Stripes of 7 pixels: indices 0 to 6 are 0, 7 to 13 are 1, and so on.
    Pixels[I] = I / 7 % 2 == 1 ? 1 : 0;
    Alternatives[I] = 0;
  }
  TLzwChoiceEncoder Encoder;
  const Bytes Fixed = Encoder.Encode(Pixels, {}, 2, lcWhenFull);
  const Bytes Chosen = Encoder.Encode(Pixels, Alternatives, 2, lcWhenFull);
  // LZW strings over a single run can grow by one pixel per code, and 1 + 2 + ... + 90 = 4095, so
  // about 91 codes cover the 4096 pixels. The fixed stripes have to be spelled out and take over
  // four times the bytes.
  EXPECT_LT(Chosen.size() * 4, Fixed.size());
  // At code size 2 the values end at 3, so 4 is refused, both as a pixel and, on the next line, as
  // an alternative. Code size 9 fails as well, since GIF indices have at most 8 bits.
  EXPECT_THROW(Encoder.Encode(std::vector<std::uint8_t>{4}, {}, 2, lcWhenFull), Platform::EInvalidGraphicOperation);
  EXPECT_THROW(Encoder.Encode(std::vector<std::uint8_t>{1}, std::vector<std::uint8_t>{4}, 2, lcWhenFull), Platform::EInvalidGraphicOperation);
  EXPECT_THROW(Encoder.Encode(Pixels, {}, 9, lcWhenFull), Platform::EInvalidGraphicOperation);
}

} // namespace
