// One table of gifcodec runs, command by command: the exit status, the files written and not
// written, and what is said; everything said for people is English.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "ToolTestSupport.h"
#include "support/GifBuilder.h"

namespace fs = std::filesystem;

namespace {

// Builds one set of good, damaged, cut, empty and non-picture inputs in the scratch folder, then
// runs the gifcodec command line once per table row against them. Each row gives the arguments,
// the expected exit status, the files the run should leave, and text to find in stderr and stdout.
// The rows share the folder and the output name out.gif, so the loop deletes the previous row's
// outputs before each run. In the rows, status 1 goes with input that cannot be read or decoded,
// or a frame that is not there, and status 2 with a bad command line.
class ToolRunsTest : public test::ScratchTest {};

TEST_F(ToolRunsTest, EveryCommand) {
  const std::string good = Write("good.gif", test::OneFrameGif(4, 3, 2, test::TestIndices(4, 3, 2)));
  test::GifBuilder b;
  b.Header().Screen(2, 2, test::ScreenFlags(true, 1)).ColorTable(2);
  b.Image(0, 0, 2, 2).Pixels(2, test::TestIndices(2, 2, 1));
  // The code size byte 12 is the only thing wrong here. Frame 0 before it is sound, so decode can
  // still write f0.bmp and copy can still write out.gif before they report frame 1.
  b.Image(0, 0, 2, 2).ImageData(12, std::vector<std::uint8_t>{0x00}).Trailer();
  const std::string damaged = Write("damaged.gif", b.Bytes());
  const std::string png = Write("pic.png", gifcodec_tool::EncodePng(2, 2, {9, 9, 9, 255, 200, 9, 9, 255, 9, 200, 9, 255, 9, 9, 200, 255}));
  std::vector<std::uint8_t> cutPng = Read(png);
  // Forty bytes keep the 8-byte PNG signature, the 25-byte IHDR chunk and 7 bytes of the next
  // chunk. The file is therefore still recognised as a PNG and fails for ending early, not for
  // being an unknown format.
  cutPng.resize(40);
  const std::string cut = Write("cut.png", cutPng);
  const std::string text = Write("notes.txt", {'h', 'i', '\n'});
  const std::string empty = Write("empty.gif", {});
  const std::string out = Path("out.gif");

  const struct {
    std::string args;
    int status;
    std::vector<std::string> written; // in the scratch folder
    std::string err;                  // found in stderr ("" for none at all)
    std::string said = "";            // found in stdout
  } runs[] = {
      {"info " + good, 0, {}, "", ": GIF89a, screen 4 x 3"},
      {"info " + empty, 1, {}, "empty.gif: too short for a GIF: 0 bytes"},
      {"info " + text, 1, {}, "notes.txt: not a GIF file (unknown GIF version)", "read failed: not a GIF file"},
      {"info " + damaged, 1, {}, "damaged.gif: frame 1: the LZW code size is outside 2 to 9", "not decoded: the LZW code size"},
      {"info --frames 5 " + good, 1, {}, "no frame 5 (the file has 1 frame)"},
      {"info --frames 1-0 " + good, 2, {}, "info: bad frame range 1-0"},
      {"info", 2, {}, "info: no file given"},
      {"decode " + good + " -o " + Path("f.png"), 0, {"f.png"}, ""},
      {"decode " + damaged + " --frames 0- -o " + Path("f%d.bmp"), 1, {"f0.bmp"}, "frame 1: the LZW code size is outside 2 to 9"},
      {"decode " + text + " -o " + Path("f.bmp"), 1, {}, "notes.txt: not a GIF file (unknown GIF version)"},
      {"decode " + good + " -o " + Path("f.txt"), 2, {}, "decode: the output must be a .bmp or .png file"},
      {"encode " + png + " " + good + " -o " + out, 0, {"out.gif"}, ""},
      {"encode --delay 15 " + png + " -o " + out, 0, {"out.gif"}, "--delay 15 becomes 20 ms"},
      {"encode " + text + " -o " + out, 1, {}, "notes.txt: not a BMP, PNG or GIF picture"},
      {"encode " + cut + " -o " + out, 1, {}, "cut.png: not a PNG picture that can be read: the file ends too early"},
      {"encode " + png + " " + damaged + " -o " + out, 1, {}, "damaged.gif: the LZW code size is outside 2 to 9"},
      {"encode " + png + " -o " + out + " --colors 300", 2, {}, "encode: --colors needs a count of 2 to 256"},
      {"copy " + good + " -o " + out, 0, {"out.gif"}, ""},
      {"copy " + text + " -o " + out, 1, {}, "notes.txt: not a GIF file (unknown GIF version)"},
      {"copy " + damaged + " -o " + out, 1, {"out.gif"}, "frame 1: the LZW code size is outside 2 to 9; written as far as it decoded"},
      {"gray " + good + " -o " + out, 0, {"out.gif"}, ""},
      {"gray " + empty + " -o " + out, 1, {}, "empty.gif: "},
      {"frobnicate", 2, {}, "unknown command frobnicate"},
  };
  // Files that are not a run's output. The stdout and stderr captures live in the same folder, so
  // they are listed too. An input added above must be named here as well, or the first pass
  // deletes it.
  const std::vector<std::string> inputs = {"good.gif", "damaged.gif", "pic.png", "cut.png", "notes.txt", "empty.gif", "stdout", "stderr", "script.sh"};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args);
    for (const auto& e : fs::directory_iterator(dir_))
      if (std::find(inputs.begin(), inputs.end(), e.path().filename().string()) == inputs.end()) fs::remove(e.path());
    const test::ToolRun r = RunGifcodec(run.args);
    EXPECT_EQ(r.status, run.status) << r.err;
    // Searching for an empty string succeeds at position 0 in anything, so a row that expects
    // silence needs an exact comparison.
    if (run.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(run.err), std::string::npos) << r.err;
    }
    EXPECT_NE(r.out.find(run.said), std::string::npos) << r.out;
    // The loop variable is unsigned because a signed char would hold bytes from 0x80 up as
    // negative numbers, and they would pass this check.
    for (unsigned char c : r.err) ASSERT_LT(c, 0x80) << r.err;
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir_))
      if (std::find(inputs.begin(), inputs.end(), e.path().filename().string()) == inputs.end())
        written.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted; a row with several files
    // must list them in sorted order too.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, run.written);
  }
}

} // namespace
