// gifcodec's composited screens as its users meet them, the real binary on real files:
// info's canvasHash, decode --coalesce and explode, against the frames ImageMagick's -coalesce
// made of the compositor's fixtures; and explode's file name patterns.

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FramePattern.h"
#include "FileReport.h"
#include "ToolTestSupport.h"
#include "gif/AnimationSupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds nothing to its base; it gives the tests below their suite name.
class CoalesceCommandTest : public test::ScratchTest {};

// Each .gif here that a test reads has a .pam of the same stem beside it with the expected
// screens, one image a frame.
const fs::path Fixtures = fs::path(VELMORA_TEST_DATA) / "compositor";

// ImageMagick keeps a colour under a transparent pixel; a screen here is 0 0 0 0 there.
Bytes Normalized(Bytes Rgba) {
  // Only alpha 0 counts as transparent: 10 20 30 0 becomes 0 0 0 0, while 10 20 30 128 stays. The
  // size must be a multiple of 4.
  for (std::size_t P = 0; P < Rgba.size(); P += 4)
    if (Rgba[P + 3] == 0) std::fill_n(Rgba.begin() + static_cast<std::ptrdiff_t>(P), 4, std::uint8_t{0});
  return Rgba;
}

// Uses the tool's own FNV-1a step, so a match speaks for the pixels and not for the hash function.
// The 16 digits keep their leading zeros, as the tests compare text; the 17th char is the
// terminator.
std::string Hash(const Bytes& Rgba) {
  std::uint64_t H = gifcodec_tool::FnvOffsetBasis;
  for (const std::uint8_t B : Rgba) H = gifcodec_tool::Fnv1a(H, B);
  char Hex[17];
  std::snprintf(Hex, sizeof Hex, "%016llx", static_cast<unsigned long long>(H));
  return Hex;
}

// Reads a PNG of whatever kind as 8-bit RGBA with no padding between rows. A missing or broken
// file throws, which fails the calling test, and W and H are set only on success.
Bytes ReadPngRgba(const std::string& Path, int& W, int& H) {
  png_image Image{};
  Image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&Image, Path.c_str())) throw std::runtime_error(Image.message);
  // Must be set before PNG_IMAGE_SIZE, which works out the buffer size from the format.
  Image.format = PNG_FORMAT_RGBA;
  Bytes Rgba(PNG_IMAGE_SIZE(Image));
  if (!png_image_finish_read(&Image, nullptr, Rgba.data(), 0, nullptr)) throw std::runtime_error(Image.message);
  W = static_cast<int>(Image.width);
  H = static_cast<int>(Image.height);
  return Rgba;
}

std::vector<fs::path> FixtureFiles() {
  std::vector<fs::path> Files;
  for (const auto& Entry : fs::directory_iterator(Fixtures))
    if (Entry.path().extension() == ".gif") Files.push_back(Entry.path());
  // Directory order is unspecified; sorting keeps the order of the traces the same on every run.
  std::sort(Files.begin(), Files.end());
  return Files;
}

TEST_F(CoalesceCommandTest, CanvasHashesAreThoseOfImageMagicksCoalescedFrames) {
  const std::vector<fs::path> Files = FixtureFiles();
  // Without this floor an empty fixture directory would pass, since the loop would check nothing.
  ASSERT_GE(Files.size(), 6u);
  for (const fs::path& File : Files) {
    SCOPED_TRACE(File.filename().string());
    const test::ToolRun R = RunGifcodec("info --json " + File.string());
    ASSERT_EQ(R.status, 0) << R.err;
    std::vector<std::string> Got;
    // A null hash does not match, so a frame without one makes Got shorter than Expected and the
    // comparison fails. The iterators keep pointers to this regex and to R.out, so both must
    // outlive the loop.
    const std::regex Field("\"canvasHash\":\"([0-9a-f]{16})\"");
    for (auto It = std::sregex_iterator(R.out.begin(), R.out.end(), Field); It != std::sregex_iterator(); ++It) Got.push_back((*It)[1]);
    std::vector<std::string> Expected;
    for (const test::PamImage& Frame : test::ReadPam(fs::path(File).replace_extension(".pam"))) Expected.push_back(Hash(Normalized(Frame.rgba)));
    EXPECT_EQ(Got, Expected);
  }
}

TEST_F(CoalesceCommandTest, AFrameThatFailsHasNoCanvasHashAndTheOthersGoOn) {
  // Three frames on a 3 x 1 screen: yellow over all of it, a red one with a damaged code size, and
  // a green one on the last column alone. If the red frame left anything behind, it would show in
  // the first two pixels.
  const std::string File = Write("broken.gif", test::Animation(3, 1, {{0, 0, 3, 1, "YYY", 1}, {0, 0, 2, 1, "RR", 1, 0, {}, false, test::Damage::badCodeSize}, {2, 0, 1, 1, "G", 1}}));
  const gifcodec_tool::FileReport Report = gifcodec_tool::DescribeFile(File);
  ASSERT_EQ(Report.frames.size(), 3u);
  EXPECT_TRUE(Report.frames[0].canvasHash);
  EXPECT_FALSE(Report.frames[1].canvasHash);
  // Yellow, yellow and green: the failing frame left the screen as it was.
  const Bytes Yyg = {255, 255, 0, 255, 255, 255, 0, 255, 0, 255, 0, 255};
  ASSERT_TRUE(Report.frames[2].canvasHash);
  char Hex[17];
  std::snprintf(Hex, sizeof Hex, "%016llx", static_cast<unsigned long long>(*Report.frames[2].canvasHash));
  EXPECT_EQ(Hex, Hash(Yyg));
  const test::ToolRun R = RunGifcodec("info --json " + File);
  // One failing frame is enough for status 1, even though the other frames are described.
  EXPECT_EQ(R.status, 1);
  EXPECT_NE(R.out.find("\"indexHash\":null,\"canvasHash\":null}"), std::string::npos) << R.out;
}

TEST_F(CoalesceCommandTest, DecodeWritesTheScreenAfterTheFrame) {
  const fs::path File = Fixtures / "im-previous.gif";
  const std::vector<test::PamImage> Frames = test::ReadPam(fs::path(File).replace_extension(".pam"));
  // The fixture must have at least six frames, as Frames is indexed without a check. Each round
  // writes the same file name, so decode also has to replace an existing output.
  for (const int K : {0, 2, 5}) {
    SCOPED_TRACE(K);
    const std::string Out = Path("screen.png");
    const test::ToolRun R = RunGifcodec("decode " + File.string() + " -o " + Out + " --frame " + std::to_string(K) + " --coalesce");
    ASSERT_EQ(R.status, 0) << R.err;
    int W = 0, H = 0;
    const Bytes Rgba = ReadPngRgba(Out, W, H);
    EXPECT_EQ(W, Frames[static_cast<std::size_t>(K)].width);
    EXPECT_EQ(H, Frames[static_cast<std::size_t>(K)].height);
    // Both sides are normalised, so colours kept under transparent pixels cannot make them differ.
    // EXPECT_TRUE on the comparison keeps a failure from printing whole pixel arrays.
    EXPECT_TRUE(Normalized(Rgba) == Normalized(Frames[static_cast<std::size_t>(K)].rgba));
  }
}

// A BMP screen: 24-bit where it is opaque, 32-bit with an alpha mask where it is not.
TEST_F(CoalesceCommandTest, DecodeWritesBmpScreensWithAlphaOnlyWhereNeeded) {
  const std::string Opaque = Write("opaque.gif", test::Animation(2, 1, {{0, 0, 2, 1, "RG", 1}}));
  const std::string Holes = Write("holes.gif", test::Animation(2, 1, {{0, 0, 2, 1, "RM", 1, 'M'}}));
  const struct {
    std::string file;
    int bits;
    Bytes pixels; // the bottom row as stored
  } Cases[] = {
      {Opaque, 24, {0, 0, 255, 0, 255, 0, 0, 0}},
      {Holes, 32, {0, 0, 255, 255, 0, 0, 0, 0}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.file);
    const std::string Out = Path("screen.bmp");
    const test::ToolRun R = RunGifcodec("decode " + C.file + " -o " + Out + " --coalesce");
    ASSERT_EQ(R.status, 0) << R.err;
    const Bytes Bmp = Read(Out);
    // The file header has 14 bytes and the smallest info header used here 40, so the fixed offsets
    // read next exist.
    ASSERT_GE(Bmp.size(), 54u);
    EXPECT_EQ(Bmp[0], 'B');
    EXPECT_EQ(Bmp[28], C.bits);
    // The low 16 bits of the pixel offset are enough for headers this small.
    const std::uint32_t Offset = Bmp[10] | (Bmp[11] << 8);
    // Has to be an ASSERT: it also proves that Offset lies inside the file before the next line
    // cuts there.
    ASSERT_EQ(Bmp.size(), Offset + C.pixels.size());
    EXPECT_EQ(Bytes(Bmp.begin() + Offset, Bmp.end()), C.pixels);
    if (C.bits == 32) {
      // The four channel masks follow the first 40 bytes of the info header, at 54, 58, 62 and 66.
      // The alpha mask is little-endian, so its top byte, at 69, is the one set.
      EXPECT_EQ(Bmp[66 + 3], 0xFF) << "the alpha mask";
    }
  }
}

TEST_F(CoalesceCommandTest, DecodeWritesTheScreenAlsoPastAFrameThatFails) {
  const std::string File = Write("broken.gif", test::Animation(3, 1, {{0, 0, 3, 1, "YYY", 1}, {0, 0, 2, 1, "RR", 1, 0, {}, false, test::Damage::badCodeSize}, {2, 0, 1, 1, "G", 1}}));
  const std::string Out = Path("screen.png");
  // Frames count from 0, so this asks for the third one, and the failure reported is that of the
  // second.
  const test::ToolRun R = RunGifcodec("decode " + File + " -o " + Out + " --frame 2 --coalesce");
  EXPECT_EQ(R.status, 1);
  // rfind with position 0 tests only for a prefix, so the wording of the reason after it is left
  // open.
  EXPECT_EQ(R.err.rfind("gifcodec: " + File + ": frame 1: ", 0), 0u) << R.err;
  int W = 0, H = 0;
  // Every pixel is opaque here, so the picture is compared without normalising.
  EXPECT_EQ(ReadPngRgba(Out, W, H), (Bytes{255, 255, 0, 255, 255, 255, 0, 255, 0, 255, 0, 255}));
}

// Runs explode both ways on one fixture and checks names, sizes and count. The plain run has only
// its widths checked against the screen; the composited run is compared pixel by pixel.
TEST_F(CoalesceCommandTest, ExplodeWritesAPictureAFrameOrAScreenAFrame) {
  const fs::path File = Fixtures / "gs-mixed.gif";
  const std::vector<test::PamImage> Frames = test::ReadPam(fs::path(File).replace_extension(".pam"));
  // Frames at their own sizes.
  const test::ToolRun Own = RunGifcodec("explode " + File.string() + " -o " + Path("f%03d.png"));
  ASSERT_EQ(Own.status, 0) << Own.err;
  // Screens, one per frame, as ImageMagick coalesces them.
  const test::ToolRun Screens = RunGifcodec("explode --coalesce " + File.string() + " -o " + Path("s-%d-100%%.png"));
  ASSERT_EQ(Screens.status, 0) << Screens.err;
  for (std::size_t K = 0; K < Frames.size(); ++K) {
    SCOPED_TRACE(K);
    int W = 0, H = 0;
    // The pixels are ignored, but the read throws if the file is missing or is no PNG. The name is
    // built with a fixed f00, so the fixture must have fewer than ten frames.
    ReadPngRgba(Path("f00" + std::to_string(K) + ".png"), W, H);
    EXPECT_LE(W, Frames[K].width);
    // The doubled percent sign of the pattern comes out as one, so frame 0 is s-0-100%.png.
    const Bytes Rgba = ReadPngRgba(Path("s-" + std::to_string(K) + "-100%.png"), W, H);
    EXPECT_EQ(W, Frames[K].width);
    EXPECT_TRUE(Normalized(Rgba) == Normalized(Frames[K].rgba));
  }
  // The number after the last frame must not exist, which shows that no extra file was written.
  EXPECT_FALSE(fs::exists(Path("f00" + std::to_string(Frames.size()) + ".png")));
  EXPECT_FALSE(fs::exists(Path("s-" + std::to_string(Frames.size()) + "-100%.png")));

  // BMP by the name's end: the first frame keeps its colour table.
  ASSERT_EQ(RunGifcodec("explode " + File.string() + " -o " + Path("b%d.BMP")).status, 0);
  // An upper-case ending must select the format too; the first byte of a BMP is B.
  EXPECT_EQ(Read(Path("b0.BMP"))[0], 'B');
}

// Without --coalesce the failing frame gets no file and its number is left out, so f0 and f2 exist
// and f1 does not. With it every frame has a screen and none is missing.
TEST_F(CoalesceCommandTest, ExplodeGoesOnPastAFrameThatFails) {
  const std::string File = Write("broken.gif", test::Animation(3, 1, {{0, 0, 3, 1, "YYY", 1}, {0, 0, 2, 1, "RR", 1, 0, {}, false, test::Damage::badCodeSize}, {2, 0, 1, 1, "G", 1}}));
  const test::ToolRun R = RunGifcodec("explode " + File + " -o " + Path("f%d.png"));
  EXPECT_EQ(R.status, 1);
  EXPECT_EQ(R.err.rfind("gifcodec: " + File + ": frame 1: ", 0), 0u) << R.err;
  EXPECT_TRUE(fs::exists(Path("f0.png")));
  EXPECT_FALSE(fs::exists(Path("f1.png")));
  EXPECT_TRUE(fs::exists(Path("f2.png")));

  // Composited, the failing frame's screen is the one before it, and is written.
  const test::ToolRun C = RunGifcodec("explode --coalesce " + File + " -o " + Path("s%d.png"));
  EXPECT_EQ(C.status, 1);
  int W = 0, H = 0;
  EXPECT_EQ(ReadPngRgba(Path("s1.png"), W, H), ReadPngRgba(Path("s0.png"), W, H));
  EXPECT_TRUE(fs::exists(Path("s2.png")));
  EXPECT_NE(C.err.find(" (its screen shows the frames before it)\n"), std::string::npos) << C.err;
  // decode writes the same screens and says it in the same words.
  const test::ToolRun D = RunGifcodec("decode " + File + " --coalesce --frames 0- -o " + Path("d%d.png"));
  EXPECT_EQ(D.status, 1);
  // Comparing the whole error text and then the bytes of every file ties the two commands
  // together, so a change to the output of one has to be made in the other.
  EXPECT_EQ(D.err, C.err);
  for (const char* K : {"0", "1", "2"}) EXPECT_EQ(Read(Path(std::string("d") + K + ".png")), Read(Path(std::string("s") + K + ".png"))) << K;
}

// Status 2 stands for a wrong command line and 1 for a file that cannot be read or created. The
// expected texts are prefixes, so what follows "cannot create " may differ between systems.
TEST_F(CoalesceCommandTest, ExplodeRefusesPatternsWithoutOneFrameNumber) {
  const std::string File = Write("a.gif", test::Animation(2, 1, {{0, 0, 2, 1, "RG", 1}}));
  const struct {
    std::string args;
    int status;
    std::string err;
  } Cases[] = {
      {"explode " + File + " -o " + Path("frame.png"), 2, "gifcodec: explode: the pattern needs one %d or %0Nd"},
      {"explode " + File + " -o " + Path("f%d-%d.png"), 2, "gifcodec: explode: the pattern needs one %d or %0Nd"},
      {"explode " + File + " -o " + Path("f%s.png"), 2, "gifcodec: explode: the pattern needs one %d or %0Nd"},
      {"explode " + File + " -o " + Path("f%5d.png"), 2, "gifcodec: explode: the pattern needs one %d or %0Nd"},
      {"explode " + File + " -o " + Path("f%n.png"), 2, "gifcodec: explode: the pattern needs one %d or %0Nd"},
      {"explode " + File + " -o " + Path("f%d.gif"), 2, "gifcodec: explode: the pattern must end in .png or .bmp"},
      {"explode " + File + " -o " + Path("f%d"), 2, "gifcodec: explode: the pattern must end in .png or .bmp"},
      {"explode " + File, 2, "gifcodec: explode: no output file (-o PATTERN)"},
      {"explode -o " + Path("f%d.png"), 2, "gifcodec: explode: no input file"},
      {"explode " + File + " -o " + Path("f%d.png") + " --frames 1", 2, "gifcodec: explode: unknown option --frames"},
      {"explode " + Path("none.gif") + " -o " + Path("f%d.png"), 1, "gifcodec: " + Path("none.gif") + ": "},
      {"explode " + File + " -o " + Path("missing/f%d.png"), 1, "gifcodec: " + File + ": cannot create "},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.args);
    const test::ToolRun R = RunGifcodec(C.args);
    EXPECT_EQ(R.status, C.status);
    EXPECT_EQ(R.err.rfind(C.err, 0), 0u) << R.err;
  }
  // No case may leave a picture behind: apart from a.gif, an entry with an extension fails here.
  // Entries without one are let through.
  for (const auto& Entry : fs::directory_iterator(dir_)) EXPECT_EQ(Entry.path().extension(), Entry.path().filename() == "a.gif" ? ".gif" : "") << Entry.path();
}

// The one rule of decode's and explode's output names.
TEST(FramePattern, NumbersTheFramesAsPrintfWould) {
  using gifcodec_tool::PatternFault;
  // The width is a minimum, so 1234 under %03d keeps its four digits. The parser does not look at
  // the name's ending: a bare %d is valid here, though explode refuses a pattern without .png or
  // .bmp.
  const struct {
    const char* pattern;
    int frame;
    const char* name;
  } Cases[] = {
      {"f%d.png", 7, "f7.png"},        {"f%03d.png", 7, "f007.png"},  {"f%03d.png", 1234, "f1234.png"},
      {"%d", 0, "0"},                  {"%%%d%%.png", 5, "%5%.png"},  {"a%09db.bmp", 12, "a000000012b.bmp"},
      {"dir%%/x%02d.png", 3, "dir%/x03.png"}, {"out-%03d.png", 7, "out-007.png"}, {"100%%-%d.png", 7, "100%-7.png"},
  };
  for (const auto& C : Cases) {
    const auto P = gifcodec_tool::ParseFramePattern(C.pattern);
    ASSERT_TRUE(P) << C.pattern;
    EXPECT_EQ(gifcodec_tool::FrameFileName(*P, C.frame), C.name);
  }
  // A width needs a leading zero and then one digit from 1 to 9, so %5d, %00d and %010d are all
  // bad fields. The count is of good fields before the fault: %s%d stops at 0 and %d%s at 1, while
  // %d%d parses to its end and reports 2.
  const struct {
    const char* pattern;
    PatternFault fault;
    int fields;
  } Bad[] = {
      {"", PatternFault::noField, 0},       {"f.png", PatternFault::noField, 0},  {"100%%.png", PatternFault::noField, 0},
      {"%", PatternFault::badField, 0},     {"f%", PatternFault::badField, 0},    {"%0d", PatternFault::badField, 0},
      {"%00d", PatternFault::badField, 0},  {"%10d", PatternFault::badField, 0},  {"%010d", PatternFault::badField, 0},
      {"%x", PatternFault::badField, 0},    {"%s%d", PatternFault::badField, 0},  {"%d%s", PatternFault::badField, 1},
      {"%-3d", PatternFault::badField, 0},  {"%ld", PatternFault::badField, 0},   {"a%3d.png", PatternFault::badField, 0},
      {"x%.png", PatternFault::badField, 0}, {"%d%d", PatternFault::fields, 2},    {"%d-%02d-%d.png", PatternFault::fields, 3},
  };
  for (const auto& C : Bad) {
    PatternFault fault = PatternFault::noField;
    // No case expects -1, so the parser has to set the count itself, even when it is 0.
    int fields = -1;
    EXPECT_FALSE(gifcodec_tool::ParseFramePattern(C.pattern, &fault, &fields)) << C.pattern;
    EXPECT_EQ(fault, C.fault) << C.pattern;
    EXPECT_EQ(fields, C.fields) << C.pattern;
  }
}

} // namespace
