// gifcodec optimize as its users run it: the real binary on real files; and its last step, the
// check before writing, handed a broken result in the process.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OptimizeCommand.h"
#include "ToolTestSupport.h"
#include "gif/AnimationSupport.h"
#include "gif/GifCodec.h"
#include "gif/GifOptimizer.h"
#include "platform/Streams.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs gifcodec optimize on small GIFs that are built in memory and saved in a scratch folder, and
// judges it by exit status, error text and the file it leaves. Unoptimized supplies an animation
// with much to save, and Load decodes bytes so that CompareAnimations can weigh what two files
// show; an empty string from it means no difference. The last test skips the command line and
// calls WriteIfSame directly, so that it can hand over a result of its own choosing.
class OptimizeCommandTest : public test::ScratchTest {};

// A screen of flat panels written whole five times, a block moving over it: what optimize is for.
Bytes Unoptimized() {
  const int W = 48, H = 32;
  std::vector<test::Frame> Frames;
  for (int K = 0; K < 5; ++K) {
    std::string Screen(W * H, 'W');
    for (int Y = 4; Y < 28; ++Y)
      for (int X = 4; X < 20; ++X) Screen[static_cast<std::size_t>(Y * W + X)] = 'B';
    // The 4 x 4 block steps 6 pixels a frame, so its left edge runs 8, 14, 20, 26, 32: on the
    // panel for two frames, on the white after that. The step is wider than the block, so
    // neighbouring frames differ in 16 + 16 = 32 of 1536 pixels.
    for (int Y = 10; Y < 14; ++Y)
      for (int X = 0; X < 4; ++X) Screen[static_cast<std::size_t>(Y * W + 8 + 6 * K + X)] = 'R';
    Frames.push_back({0, 0, W, H, Screen, 1});
  }
  return test::Animation(W, H, Frames, true, 0);
}

std::unique_ptr<GifCodec::TGIFImage> Load(const Bytes& B) {
  auto Image = std::make_unique<GifCodec::TGIFImage>();
  Platform::TReadOnlyMemoryStream S(B);
  Image->ReadStream(static_cast<std::int64_t>(B.size()), S, false);
  return Image;
}

TEST_F(OptimizeCommandTest, WritesASmallerFileThatShowsTheSame) {
  const Bytes Source = Unoptimized();
  const std::string In = Write("in.gif", Source);
  for (const std::string Options : {"", "-O1", "-O2", "-O3", "-O3 --no-verify"}) {
    SCOPED_TRACE(Options);
    // The same path serves all five option sets, so from the second run on the command also has to
    // replace an existing file.
    const std::string Out = Path("out.gif");
    const test::ToolRun R = RunGifcodec("optimize " + In + " -o " + Out + " " + Options);
    ASSERT_EQ(R.status, 0) << R.err;
    EXPECT_EQ(R.err, "");
    const Bytes Written = Read(Out);
    // Less than half the input's size, at whatever level; merely smaller would not pass.
    EXPECT_LT(Written.size() * 2, Source.size());
    EXPECT_EQ(GifCodec::CompareAnimations(*Load(Source), *Load(Written)), "");
  }
}

TEST_F(OptimizeCommandTest, AFileItCannotShrinkIsWrittenAsItIs) {
  // One small frame: what optimize writes of it is no smaller.
  test::GifBuilder B;
  B.Header("87a").Screen(2, 1, test::ScreenFlags(true, 1)).ColorTable(2).Image(0, 0, 2, 1).Pixels(2, std::vector<std::uint8_t>{0, 1}).Trailer();
  const std::string In = Write("tiny.gif", B.Bytes());
  const test::ToolRun R = RunGifcodec("optimize " + In + " -o " + Path("out.gif"));
  ASSERT_EQ(R.status, 0) << R.err;
  // Compared byte for byte, since a re-encoded file that shows the same picture would not be the
  // input as it was.
  EXPECT_EQ(Read(Path("out.gif")), B.Bytes());
}

TEST_F(OptimizeCommandTest, WritesOverItsInput) {
  const std::string In = Write("in.gif", Unoptimized());
  const test::ToolRun R = RunGifcodec("optimize " + In + " -o " + In + " -O3");
  ASSERT_EQ(R.status, 0) << R.err;
  // The input file is gone by now, so the comparison builds the animation afresh.
  EXPECT_EQ(GifCodec::CompareAnimations(*Load(Unoptimized()), *Load(Read(In))), "");
  EXPECT_LT(Read(In).size(), Unoptimized().size());
}

TEST_F(OptimizeCommandTest, FailuresWriteNothingAndSayWhy) {
  // Frames count from zero: frame 0 is sound and the second one carries the damage, hence "Frame
  // 1" in the message expected below.
  const std::string Broken = Write("broken.gif", test::Animation(3, 1, {{0, 0, 3, 1, "YYY", 1}, {0, 0, 2, 1, "RR", 1, 0, {}, false, test::Damage::badCodeSize}}));
  const std::string Good = Write("good.gif", Unoptimized());
  const std::string Out = Path("out.gif");
  // Status 1 stands for an input that cannot be read or optimized, 2 for a command line that is
  // wrong.
  const struct {
    std::string args;
    int status;
    std::string err; // how stderr starts
  } Cases[] = {
      {"optimize " + Broken + " -o " + Out, 1, "gifcodec: " + Broken + ": Frame 1 cannot be optimized: "},
      {"optimize " + Path("none.gif") + " -o " + Out, 1, "gifcodec: " + Path("none.gif") + ": "},
      {"optimize " + dir_.string() + " -o " + Out, 1, "gifcodec: " + dir_.string() + ": "},
      {"optimize " + Good, 2, "gifcodec: optimize: no output file (-o OUT.gif)\nusage: gifcodec optimize"},
      {"optimize -o " + Out, 2, "gifcodec: optimize: no input file\n"},
      {"optimize " + Good + " " + Good + " -o " + Out, 2, "gifcodec: optimize: only one input file\n"},
      {"optimize " + Good + " -o " + Out + " -O4", 2, "gifcodec: optimize: unknown option -O4\n"},
      {"optimize " + Good + " -o", 2, "gifcodec: optimize: -o needs a file\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.args);
    const test::ToolRun R = RunGifcodec(C.args);
    EXPECT_EQ(R.status, C.status);
    // rfind with position 0 can match at the start alone, so this is a starts-with test; what
    // follows the prefix is left open.
    EXPECT_EQ(R.err.rfind(C.err, 0), 0u) << R.err;
    // The cases share one output path, so a file written by an earlier case would fail the later
    // ones too.
    EXPECT_FALSE(fs::exists(Out));
  }
  // The trailing dot looks for names built on the output's, such as out.gif.x, that a failed run
  // may have left beside it.
  for (const auto& Entry : fs::directory_iterator(dir_)) EXPECT_EQ(Entry.path().filename().string().find("out.gif."), std::string::npos);

  const test::ToolRun Help = RunGifcodec("optimize --help");
  EXPECT_EQ(Help.status, 0);
  EXPECT_EQ(Help.out.rfind("usage: gifcodec optimize IN.gif -o OUT.gif [-O1|-O2|-O3] [--no-verify] [--threads N]\n", 0), 0u) << Help.out;
}

// The check itself, fed a result that shows something else: nothing is written, the file that
// was there stays, and the line says what differs.
TEST_F(OptimizeCommandTest, TheCheckRefusesAResultThatShowsSomethingElse) {
  const Bytes Source = Unoptimized();
  const auto Original = Load(Source);
  // Known old content, so that a refused write can be told from one that replaced or emptied the
  // file.
  const std::string Out = Write("out.gif", {'o', 'l', 'd'});

  // The first frame's delay written wrong; then a result that is no GIF at all.
  Bytes Wrong = Source;
  const std::uint8_t GraphicControl[] = {0x21, 0xF9, 0x04};
  const auto Control = std::search(Wrong.begin(), Wrong.end(), std::begin(GraphicControl), std::end(GraphicControl));
  // Has to stop the test here: with nothing found, the write below would go past the end of the
  // vector.
  ASSERT_NE(Control, Wrong.end());
  // After the three matched bytes come the flags at 3 and the delay's low byte at 4, in hundredths
  // of a second. The source's 0.10 s thus becomes 0.11 s, and nothing else changes.
  Control[4] = 11;
  const struct {
    Bytes result;
    std::string says;
  } Faults[] = {
      {Wrong, "frame 0 shows for 0.10 s (0.10 s in a browser), the other's frame 0 for 0.11 s (0.11 s in a browser)"},
      {Bytes{'G', 'I', 'F'}, "it cannot be read back: "},
  };
  // The refused results go first, while the file still holds "old"; the good one after the loop
  // overwrites it.
  for (const auto& F : Faults) {
    const std::string Says = gifcodec_tool::WriteIfSame(*Original, F.result, Out);
    EXPECT_EQ(Says.rfind("the optimized animation does not show what the input shows (" + F.says, 0), 0u) << Says;
    EXPECT_NE(Says.find("; " + Out + " is not written"), std::string::npos) << Says;
    EXPECT_EQ(Slurp(Out), "old");
  }
  // The source checked against itself must pass, which shows that the refusals above come from the
  // results and not from the check refusing everything.
  EXPECT_EQ(gifcodec_tool::WriteIfSame(*Original, Source, Out), "");
  EXPECT_EQ(Read(Out), Source);
}

} // namespace
