// gifcodec info as people read it beside the other GIF tools: names of disposals, transparent
// indices, application extensions, comments; and what a file too short to be a GIF gets.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "support/GifBuilder.h"

namespace {

class InfoCommandTest : public test::ScratchTest {};

// Two frames between an ICC profile and XMP data: leave with index 1 transparent and a comment,
// then previous.
std::vector<std::uint8_t> RichGif() {
  const std::vector<std::uint8_t> idx = test::TestIndices(2, 2, 1);
  test::GifBuilder b;
  b.Header("89a").Screen(2, 2, test::ScreenFlags(true, 1)).ColorTable(2);
  b.Looping(0);
  b.Application("ICCRGBG1012", {std::string(200, 'i'), std::string(50, 'j')});
  b.Comment({"first frame"});
  b.GraphicControl(test::ControlFlags(1, true), 10, 1);
  b.Image(0, 0, 2, 2).Pixels(2, idx);
  b.GraphicControl(test::ControlFlags(3, false), 20);
  b.Image(0, 0, 2, 2).Pixels(2, idx);
  b.Application("XMP DataXMP", {std::string(7, 'x')});
  b.Trailer();
  return b.Bytes();
}

TEST_F(InfoCommandTest, SaysWhatTheFileHolds) {
  const std::string file = Write("rich.gif", RichGif());
  const test::ToolRun text = RunGifcodec("info " + file);
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  for (const char* line : {
           ": GIF89a, screen 2 x 2, 2 global colours",
           "  application \"NETSCAPE2.0\" (looping), 3 bytes, before frame 0\n",
           "  application \"ICCRGBG1012\" (ICC profile), 250 bytes, before frame 0\n",
           "  application \"XMP DataXMP\" (XMP), 7 bytes, after the frames\n",
           ", transparent index 1 #",
           ", delay 100 ms, disposal leave,",
           "    comment: \"first frame\"\n",
           ", delay 200 ms, disposal previous,",
       })
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

  const test::ToolRun json = RunGifcodec("info --json " + file);
  EXPECT_EQ(json.status, 0) << json.err;
  for (const char* field : {
           "\"applications\":[{\"identifier\":\"NETSCAPE2.0\",\"name\":\"looping\",\"bytes\":3,\"beforeFrame\":0},"
           "{\"identifier\":\"ICCRGBG1012\",\"name\":\"ICC profile\",\"bytes\":250,\"beforeFrame\":0},"
           "{\"identifier\":\"XMP DataXMP\",\"name\":\"XMP\",\"bytes\":7,\"beforeFrame\":null}]",
           "\"transparentIndex\":1,\"delayMs\":100,\"disposal\":1,\"corrupted\":false,\"disposalName\":\"leave\","
           "\"comment\":[\"first frame\"]",
           "\"transparent\":null,\"transparentIndex\":null,\"delayMs\":200,\"disposal\":3,\"corrupted\":false,"
           "\"disposalName\":\"previous\",\"comment\":[]",
       })
    EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
}

// Files too short to hold a header and screen descriptor: an error for people and the status,
// while the JSON keeps what the codec read.
TEST_F(InfoCommandTest, TooShortFilesAreErrors) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string out; // found in the JSON line
    std::string err;
  } cases[] = {
      {"empty", {}, "\"ok\":true,\"error\":null", "too short for a GIF: 0 bytes, and the header and screen descriptor take 13\n"},
      {"header only", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, "\"ok\":true,\"error\":null,\"errorCode\":null,\"version\":\"89a\"",
       "too short for a GIF: 8 bytes, and the header and screen descriptor take 13\n"},
      {"not a GIF", {'P', 'K'}, "\"ok\":false,\"error\":\"Неизвестная версия изображения GIF\",\"errorCode\":61092",
       "not a GIF file (unknown GIF version)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("short.gif", c.bytes);
    for (const std::string args : {"info ", "info --json "}) {
      const test::ToolRun r = RunGifcodec(args + file);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "gifcodec: " + file + ": " + c.err);
      if (args == "info --json ") {
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"frames\":[]"), std::string::npos) << r.out;
      }
    }
  }
  // The 13 bytes of a header and a screen descriptor make a GIF of no frames, as the codec says.
  test::GifBuilder b;
  b.Header("89a").Screen(3, 3);
  const test::ToolRun r = RunGifcodec("info " + Write("bare.gif", b.Bytes()));
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(InfoCommandTest, HelpSaysOneObjectPerLine) {
  const test::ToolRun r = RunGifcodec("info --help");
  EXPECT_NE(r.out.find("each on a line of its own"), std::string::npos) << r.out;
}

} // namespace
