// Frame lists for decode and info, output names with the frame number, and the PNG form that
// decode writes.

#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FrameList.h"
#include "PictureFiles.h"
#include "ToolTestSupport.h"
#include "support/GifBuilder.h"

namespace fs = std::filesystem;

namespace {

// Checks how a list of frame numbers is parsed, matched against a file's frame count and obeyed by
// the decode and info commands. FourFrames builds one small GIF in memory; the fixture's tests
// write it to their scratch folder, run the tool on it and compare status, messages and results.
// PNG results go through ReadPngFacts, which takes the header facts from the raw bytes and the
// pixels from libpng. The list parser and the PNG encoder are also called directly.
class FramesTest : public test::ScratchTest {};

// Frames come out in the order written, and a repeat is dropped: "7,0-1,1" gives 7, 0, 1. When a
// range runs past the last frame, only its end is reported: "1-5" of 3 frames selects 1 and 2 and
// reports 5, not 3 or 4.
TEST(FrameList, ParsesNumbersAndRanges) {
  const struct {
    std::string text;
    int count;
    std::vector<int> frames, missing;
  } cases[] = {
      {"0-3,7", 10, {0, 1, 2, 3, 7}, {}},
      {"5-", 8, {5, 6, 7}, {}},
      {"7,0-1,1", 8, {7, 0, 1}, {}},
      {"2", 3, {2}, {}},
      {"3", 3, {}, {3}},
      {"1-5", 3, {1, 2}, {5}},
      {"4-", 3, {}, {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto list = gifcodec_tool::FrameList::Parse(c.text, error);
    ASSERT_TRUE(list) << error;
    std::vector<int> missing;
    EXPECT_EQ(list->Select(c.count, missing), c.frames);
    EXPECT_EQ(missing, c.missing);
  }
  for (const std::string bad : {"", ",", "1,", "a", "-3", "3-1", "1--2", "1 ,2", "12345678"}) {
    std::string error;
    EXPECT_FALSE(gifcodec_tool::FrameList::Parse(bad, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

// Four frames of 2 x 2, the third with index 1 transparent.
std::vector<std::uint8_t> FourFrames() {
  test::GifBuilder b;
  b.Header("89a").Screen(2, 2, test::ScreenFlags(true, 2)).ColorTable(4);
  for (int i = 0; i < 4; ++i) {
    // A graphic control block applies to the image that follows it, so frame 2 alone gets a
    // transparent index.
    if (i == 2) b.GraphicControl(test::ControlFlags(0, true), 0, 1);
    b.Image(0, 0, 2, 2).Pixels(2, std::vector<std::uint8_t>{static_cast<std::uint8_t>(i), 1, 2, 3});
  }
  return b.Trailer().Bytes();
}

// A file too short for a PNG header leaves all the defaults; one that libpng refuses keeps the
// first two facts but has no pixels.
struct PngFacts {
  int colourType = -1;
  bool trns = false;
  std::vector<std::uint8_t> rgba;
};

PngFacts ReadPngFacts(const std::vector<std::uint8_t>& file) {
  PngFacts f;
  // The signature takes 8 bytes and the IHDR chunk 25, 33 in all. The colour type is at 8 + 4 + 4
  // + 4 + 4 + 1 = 25, after the chunk's length and type, the width, the height and the bit depth.
  if (file.size() < 33) return f;
  f.colourType = file[25];
  f.trns = std::string(file.begin(), file.end()).find("tRNS") != std::string::npos;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return f;
  // PNG_IMAGE_SIZE depends on the format, so this comes first: 2 x 2 pixels of RGBA take 16 bytes.
  image.format = PNG_FORMAT_RGBA;
  f.rgba.resize(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, f.rgba.data(), 0, nullptr);
  return f;
}

TEST_F(FramesTest, DecodeWritesTheListedFrames) {
  const std::string in = Write("four.gif", FourFrames());
  // Status 1 means the file lacks a listed frame, 2 that the command line is wrong. With "1-7" of
  // 4 frames nothing is written, not even frames 1 to 3.
  const struct {
    std::string args;
    int status;
    std::vector<std::string> written;
    std::string err; // found in stderr
  } cases[] = {
      {"--frames 0-1,3 -o f-%02d.png", 0, {"f-00.png", "f-01.png", "f-03.png"}, ""},
      {"--frames 2- -o f%d.bmp", 0, {"f2.bmp", "f3.bmp"}, ""},
      {"--frames 3 -o one.png", 0, {"one.png"}, ""},
      {"--frames 3 -o one-%d.png", 0, {"one-3.png"}, ""},
      {"--frames 1-7 -o f%d.png", 1, {}, "no frame 7 (the file has 4 frames)"},
      {"--frames 0-1 -o both.png", 2, {}, "needs %d or %03d in the output name"},
      {"--frames 0,1 -o - --format png", 2, {}, "needs %d"},
      {"--frames 1 --frame 1 -o x.png", 2, {}, "--frame and --frames together"},
      {"--frames 2-1 -o x%d.png", 2, {}, "bad frame range 2-1"},
      {"--frames 0 -o x%d%d.png", 2, {}, "bad pattern"},
      // The names explode takes and no others (FramePattern's table has the rule).
      {"--frames 0 -o x%0d.png", 2, {}, "bad pattern"},
      {"--frames 0-1 -o f%010d.png", 2, {}, "bad pattern"},
      {"--frames 0-1 -o f%09d.png", 0, {"f000000000.png", "f000000001.png"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // What an earlier row wrote must go, or it would count as this row's output.
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "four.gif") fs::remove(e.path());
    std::string args = c.args;
    // Puts the scratch folder before the output name, so "-o one.png" becomes "-o DIR/one.png";
    // "-o -" stays standard output. The step ends the loop after one insertion.
    for (std::size_t at = args.find("-o "); at != std::string::npos && args.compare(at + 3, 1, "-") != 0; at = std::string::npos)
      args.insert(at + 3, dir_.string() + "/");
    const test::ToolRun r = RunGifcodec("decode " + in + " " + args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Searching for an empty string would succeed on any message, so a row without one needs its
    // own check.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "four.gif" && name != "stdout" && name != "stderr") found.push_back(name);
    }
    // A directory is listed in no fixed order, while the rows name their files sorted.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.written);
  }
}

// PNG output is 8-bit palette form, with alpha in the palette only for a transparent frame, and
// every pixel keeps its colour.
TEST_F(FramesTest, DecodedPngsArePaletteImages) {
  const std::string in = Write("four.gif", FourFrames());
  const test::ToolRun r = RunGifcodec("decode " + in + " --frames 1-2 -o " + Path("f%d.png"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto colours = test::TestPalette(4);
  for (int frame : {1, 2}) {
    SCOPED_TRACE(frame);
    const PngFacts f = ReadPngFacts(Read(Path("f" + std::to_string(frame) + ".png")));
    EXPECT_EQ(f.colourType, 3); // palette
    EXPECT_EQ(f.trns, frame == 2);
    ASSERT_EQ(f.rgba.size(), 16u);
    // The same four pixels that FourFrames gives this frame.
    const int indices[4] = {frame, 1, 2, 3};
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(f.rgba[p * 4], colours[indices[p]].r);
      EXPECT_EQ(f.rgba[p * 4 + 2], colours[indices[p]].b);
      EXPECT_EQ(f.rgba[p * 4 + 3], frame == 2 && indices[p] == 1 ? 0 : 255);
    }
  }
  // Pictures of more colours than a palette holds are RGBA; with fewer, palette form again.
  std::vector<std::uint8_t> many(300 * 4, 255);
  // Red holds the low byte of i and green the high one, so all 300 pixels differ: pixel 299 has
  // red 43 and green 1.
  for (int i = 0; i < 300; ++i) many[i * 4] = static_cast<std::uint8_t>(i), many[i * 4 + 1] = static_cast<std::uint8_t>(i >> 8);
  EXPECT_EQ(ReadPngFacts(gifcodec_tool::EncodePng(300, 1, many)).colourType, 6);
  // 1024 bytes are the first 256 pixels, exactly as many colours as a palette can hold.
  const PngFacts few = ReadPngFacts(gifcodec_tool::EncodePng(256, 1, std::vector<std::uint8_t>(many.begin(), many.begin() + 1024)));
  EXPECT_EQ(few.colourType, 3);
  EXPECT_FALSE(few.trns);
  EXPECT_EQ(few.rgba, std::vector<std::uint8_t>(many.begin(), many.begin() + 1024));
}

TEST_F(FramesTest, InfoListsTheListedFrames) {
  const std::string in = Write("four.gif", FourFrames());
  // Frame 3 must follow the heading directly: the text keeps the order of the list, not that of
  // the file.
  const test::ToolRun text = RunGifcodec("info --frames 3,1 " + in);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("4 frames (2 listed)\n  frame 3: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\n  frame 1: "), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("frame 0:"), std::string::npos) << text.out;

  // frameCount still gives the whole file's 4, and each index is the frame's number in the file,
  // not its place in the list.
  const test::ToolRun json = RunGifcodec("info --json --frames 2- " + in);
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"frameCount\":4,\"frames\":[{\"index\":2,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("},{\"index\":3,"), std::string::npos) << json.out;

  const test::ToolRun missing = RunGifcodec("info --frames 9 " + in);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "gifcodec: " + in + ": no frame 9 (the file has 4 frames)\n");
  EXPECT_EQ(RunGifcodec("info --frames x " + in).status, 2);
}

} // namespace
