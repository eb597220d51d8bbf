// gifcodec as its users meet it: the real binary on real files, plus its JSON escaping.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "FileReport.h"
#include "Json.h"
#include "Messages.h"
#include "gif/GifError.h"
#include "ToolTestSupport.h"
#include "support/GifBuilder.h"

namespace fs = std::filesystem;

namespace {

// Runs the gifcodec binary on small GIFs built in memory and checks its status, its two output
// streams and the files it writes; JSON escaping, message translation and DescribeFile are also
// called directly. GoodGif and GifWithBrokenSecondFrame supply most inputs, and the expected
// values are worked out again from the same test pattern and palette. Across the tests, status 1
// stands for trouble with a file or frame and 2 for a wrong command line. The codec's own Russian
// texts stay in reports and JSON, while stderr and the plain listing are in English.
class GifcodecToolTest : public test::ScratchTest {};

// The file is 4 x 3 pixels at 2 bits; tests call TestIndices with the same arguments to get the
// pixels they expect.
std::vector<std::uint8_t> GoodGif() { return test::OneFrameGif(4, 3, 2, test::TestIndices(4, 3, 2)); }

// Two frames, the second with a code size the decoder refuses: the first must still be listed.
std::vector<std::uint8_t> GifWithBrokenSecondFrame() {
  const std::vector<std::uint8_t> idx = test::TestIndices(2, 2, 1);
  test::GifBuilder b;
  b.Header("89a").Screen(2, 2, test::ScreenFlags(true, 1)).ColorTable(2);
  // Disposal 2, a delay of 7 hundredths of a second and transparent index 1, all for the first
  // image only.
  b.GraphicControl(test::ControlFlags(2, true), 7, 1);
  b.Image(0, 0, 2, 2).Pixels(2, idx);
  // ImageData writes the code size as given, here 12, where Pixels would encode real pixels.
  b.Image(0, 0, 2, 2).ImageData(12, std::vector<std::uint8_t>{0x00});
  b.Comment({"hello"}).Trailer();
  return b.Bytes();
}

TEST(JsonString, EscapesWhatJsonNeedsAndKeepsUtf8) {
  // The row with a NUL gives its length, since the literal alone would end at that byte. Bytes
  // that are not valid UTF-8 are escaped one by one, so a cut-short sequence of two bytes gives
  // two escapes.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"a\nb\r\t", "\"a\\nb\\r\\t\""},
      {std::string("\x00\x1f", 2), "\"\\u0000\\u001f\""},
      {"\xd0\x9d\xd0\xb5\xd1\x82", "\"\xd0\x9d\xd0\xb5\xd1\x82\""}, // Cyrillic stays as it is
      {"\xff", "\"\\u00ff\""},
      {"\xc0\x80", "\"\\u00c0\\u0080\""},         // overlong NUL
      {"\xe2\x82", "\"\\u00e2\\u0082\""},         // cut short
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""}, // surrogate
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(gifcodec_tool::JsonString(c.in), c.out) << c.in;
}

// Every message number the codec has, now and after it grows, has an English sentence, and the
// codec's text put into English holds no byte outside ASCII.
TEST(CodecMessages, EveryNumberHasAnEnglishText) {
  int numbers = 0;
  // Numbers without a text are skipped, so gaps in the range do no harm. The final count must
  // equal the size of CodecMessages, which shows up an entry there that the codec does not have.
  for (int code = 61000; code < 61200; ++code) {
    const std::string codec = GifCodec::LoadStr(code);
    if (codec.empty()) continue;
    SCOPED_TRACE(code);
    ++numbers;
    const char* english = gifcodec_tool::EnglishText(code);
    // Has to stop the test on null, because a string is built from this pointer further down.
    ASSERT_NE(english, nullptr);
    // Stands in for a filled-in message: everything from the first % on is replaced by "2C".
    // MessageCode must still find the number from such a text.
    const std::string text = codec.find('%') == std::string::npos ? codec : codec.substr(0, codec.find('%')) + "2C";
    EXPECT_EQ(gifcodec_tool::MessageCode(text), code);
    // The message sits between other words, as in the tool's own lines, so it has to be found and
    // replaced inside a longer string.
    const std::string inEnglish = gifcodec_tool::InEnglish("frame 3: " + text + "; written");
    // Unsigned matters: where char is signed, a byte such as 0xD0 would be negative and pass the
    // comparison.
    for (unsigned char c : inEnglish) EXPECT_LT(c, 0x80) << inEnglish;
    // Only the first 8 characters are compared, so a value filled in later in the sentence does
    // not matter.
    EXPECT_NE(inEnglish.find(std::string(english).substr(0, 8)), std::string::npos) << inEnglish;
  }
  EXPECT_EQ(numbers, static_cast<int>(gifcodec_tool::CodecMessages().size()));
  // Text that is not one of the codec's messages has no number and comes back unchanged.
  EXPECT_EQ(gifcodec_tool::MessageCode("Stream read error"), std::nullopt);
  EXPECT_EQ(gifcodec_tool::InEnglish("Stream read error"), "Stream read error");
}

TEST_F(GifcodecToolTest, InfoJsonOfAGoodFile) {
  const std::string file = Write("good.gif", GoodGif());
  const test::ToolRun r = RunGifcodec("info --json " + file);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The indices of the test pattern, hashed top row first.
  std::uint64_t hash = gifcodec_tool::FnvOffsetBasis;
  for (std::uint8_t i : test::TestIndices(4, 3, 2)) hash = gifcodec_tool::Fnv1a(hash, i);
  // 16 hexadecimal digits and the closing NUL.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const auto colours = test::TestPalette(4);
  // The screen after the frame: its colours, opaque, as RGBA bytes.
  std::uint64_t screen = gifcodec_tool::FnvOffsetBasis;
  // The frame covers the whole 4 x 3 screen, so the canvas is just its 12 pixels, 48 bytes hashed
  // in the order red, green, blue, alpha.
  for (std::uint8_t i : test::TestIndices(4, 3, 2))
    for (std::uint8_t byte : {colours[i].r, colours[i].g, colours[i].b, std::uint8_t{255}}) screen = gifcodec_tool::Fnv1a(screen, byte);
  char screenHex[17];
  std::snprintf(screenHex, sizeof screenHex, "%016llx", static_cast<unsigned long long>(screen));
  char bg[8];
  std::snprintf(bg, sizeof bg, "#%02x%02x%02x", colours[0].r, colours[0].g, colours[0].b);
  // The whole line is compared, so a new, renamed or moved field has to be changed here too. The
  // path goes in unescaped, which works while it holds nothing that JSON must escape.
  const std::string expected =
      "{\"file\":\"" + file + "\",\"ok\":true,\"error\":null,\"errorCode\":null,\"version\":\"89a\",\"width\":4,\"height\":3," +
      "\"globalColors\":4,\"background\":\"" + bg + "\",\"looping\":false,\"repeatCount\":1,\"comment\":[],\"applications\":[]," +
      "\"frameCount\":1,\"frames\":[{\"index\":0,\"left\":0,\"top\":0,\"width\":4,\"height\":3,\"interlaced\":false,\"localColors\":false," +
      "\"colorCount\":4,\"codeSize\":2,\"transparent\":null,\"transparentIndex\":null,\"delayMs\":0,\"disposal\":0," +
      "\"corrupted\":false,\"disposalName\":\"none\",\"comment\":[]," +
      "\"decodeError\":null,\"errorCode\":null,\"indexHash\":\"" + hex + "\",\"canvasHash\":\"" + screenHex + "\"}]}\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(GifcodecToolTest, OneBrokenFrameDoesNotHideTheOthers) {
  const std::string file = Write("broken.gif", GifWithBrokenSecondFrame());
  const gifcodec_tool::FileReport report = gifcodec_tool::DescribeFile(file);
  // A frame that does not decode leaves the file itself ok; the failure is kept in that frame's
  // decodeError.
  ASSERT_TRUE(report.ok);
  ASSERT_EQ(report.frames.size(), 2u);
  EXPECT_FALSE(report.frames[0].decodeError);
  EXPECT_TRUE(report.frames[0].indexHash);
  // The file counts delays in hundredths of a second: 7 becomes 70 ms.
  EXPECT_EQ(report.frames[0].delayMs, 70);
  EXPECT_EQ(report.frames[0].disposal, 2);
  EXPECT_TRUE(report.frames[0].transparent);
  EXPECT_EQ(report.frames[1].codeSize, 12);
  // The report keeps the codec's wording; the binary's output below has the English sentence for
  // the same failure.
  EXPECT_EQ(report.frames[1].decodeError, "Размер кода GIF не принадлежит диапазону от 2 до 9");
  EXPECT_FALSE(report.frames[1].indexHash);
  // The comment comes after the broken frame, so reading went on past it.
  EXPECT_EQ(report.comment, std::vector<std::string>{"hello"});

  const test::ToolRun r = RunGifcodec("info " + file);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("frame 1:"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "gifcodec: " + file + ": frame 1: the LZW code size is outside 2 to 9\n");
  EXPECT_NE(r.out.find("not decoded: the LZW code size is outside 2 to 9"), std::string::npos) << r.out;
}

TEST_F(GifcodecToolTest, ParseFailureStillListsTheFramesBefore) {
  std::vector<std::uint8_t> bytes = GoodGif();
  // The trailer is a single byte and would end the file before the bad extension is reached.
  bytes.pop_back(); // the trailer
  // 0x21 opens an extension and 0x2C is its label.
  bytes.insert(bytes.end(), {0x21, 0x2C}); // an extension with a label nobody knows
  const std::string file = Write("bad-ext.gif", bytes);
  const test::ToolRun r = RunGifcodec("info --json " + file);
  EXPECT_EQ(r.status, 1);
  // Scripts get the codec's own text and its number; people get English.
  EXPECT_NE(r.out.find("\"ok\":false,\"error\":\"Неопределенное расширение GIF: 2C\",\"errorCode\":61097,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"frames\":[{\"index\":0,\"left\":0"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "gifcodec: " + file + ": unknown GIF extension 0x2C\n");
}

TEST_F(GifcodecToolTest, InfoOfAFileWithoutFramesGivesItsScreen) {
  test::GifBuilder b;
  b.Header("89a").Screen(30, 20, test::ScreenFlags(true, 1)).ColorTable(2).Trailer();
  const std::string file = Write("empty.gif", b.Bytes());
  const test::ToolRun r = RunGifcodec("info --json " + file);
  EXPECT_NE(r.out.find("\"width\":30,\"height\":20,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"frames\":[]"), std::string::npos) << r.out;
}

TEST_F(GifcodecToolTest, MissingFileAndNotAGif) {
  const std::string junk = Write("junk.gif", {'P', 'K', 3, 4});
  // The missing file comes first, so this also shows that a failure does not keep the next file
  // from being described.
  const test::ToolRun r = RunGifcodec("info --json " + (dir_ / "none.gif").string() + " " + junk);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"error\":\"Неизвестная версия изображения GIF\",\"errorCode\":61092,"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("junk.gif: not a GIF file (unknown GIF version)\n"), std::string::npos) << r.err;
  // One line per file, the missing one included.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  EXPECT_NE(r.err.find("none.gif: "), std::string::npos);
}

TEST_F(GifcodecToolTest, DecodeWritesTheFrameBitmap) {
  const std::string file = Write("good.gif", GoodGif());
  const fs::path out = dir_ / "frame.bmp";
  const test::ToolRun r = RunGifcodec("decode " + file + " -o " + out.string());
  ASSERT_EQ(r.status, 0) << r.err;
  // A row of 4 pixels at 4 bits is 2 bytes, padded to 4, so 3 rows take 12 and the whole file 130.
  // The colour table has 16 entries although the GIF has 4 colours.
  const std::string bmp = Slurp(out);
  // 4 x 3 at 4 bits: 14 + 40 + 16 * 4 header bytes, rows of 4 bytes.
  ASSERT_EQ(bmp.size(), 14u + 40 + 64 + 12);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The bit count lies 14 bytes into the info header, which itself follows the 14-byte file
  // header.
  EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 4); // bit count
}

TEST_F(GifcodecToolTest, DecodeToPngCarriesTransparencyAsAlpha) {
  const std::string file = Write("broken.gif", GifWithBrokenSecondFrame());
  const fs::path out = dir_ / "frame.png";
  // Without --frame the first frame is written, and the status is 0 even though the second would
  // not decode.
  const test::ToolRun r = RunGifcodec("decode " + file + " -o " + out.string());
  ASSERT_EQ(r.status, 0) << r.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, out.c_str())) << image.message;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  ASSERT_EQ(image.width, 2u);
  // Index 1 is the transparent one; every pixel keeps its table colour.
  const std::vector<std::uint8_t> idx = test::TestIndices(2, 2, 1);
  const auto colours = test::TestPalette(2);
  for (std::size_t i = 0; i < idx.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rgba[i * 4], colours[idx[i]].r);
    // Transparency shows in alpha alone: index 1 gets 0 and index 0 gets 255.
    EXPECT_EQ(rgba[i * 4 + 3], idx[i] == 1 ? 0 : 255);
  }
}

TEST_F(GifcodecToolTest, DecodeFailuresLeaveNoFile) {
  const std::string broken = Write("broken.gif", GifWithBrokenSecondFrame());
  const fs::path out = dir_ / "out.bmp";
  // Rows with status 1 have a valid command line but an input or frame that fails; rows with 2 are
  // refused for the command line, such as an output name ending in .txt or no input at all.
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"decode " + broken + " -o " + out.string() + " --frame 1", 1}, // the frame does not decode
      {"decode " + broken + " -o " + out.string() + " --frame 2", 1}, // no such frame
      {"decode " + (dir_ / "none.gif").string() + " -o " + out.string(), 1},
      {"decode " + broken + " -o " + out.string() + " --frame x", 2},
      {"decode " + broken, 2},
      {"decode " + broken + " -o " + (dir_ / "out.txt").string(), 2},
      {"decode -o " + out.string(), 2},
      {"frobnicate", 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    const test::ToolRun r = RunGifcodec(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    // All rows share this one target, so a file left by any of them would show here.
    EXPECT_FALSE(fs::exists(out)) << c.args;
    EXPECT_NE(r.err, "") << c.args;
  }
  // Nothing half-written is left beside the target either.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find("out.bmp."), std::string::npos);
}

TEST_F(GifcodecToolTest, VersionAndFileNamesAfterDoubleDash) {
  const test::ToolRun v = RunGifcodec("--version");
  EXPECT_EQ(v.status, 0);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(v.out.rfind("gifcodec 3.01", 0), 0u) << v.out;

  // A relative name that looks like an option, from inside the scratch folder.
  Write("-odd.gif", GoodGif());
  const std::filesystem::path before = std::filesystem::current_path();
  // The name must reach the tool with its leading dash, which a full path would hide. The working
  // directory belongs to the whole process, so it is put back before the checks.
  std::filesystem::current_path(dir_);
  const test::ToolRun refused = RunGifcodec("decode -o odd.bmp -odd.gif");
  // After -- a name is taken as a file even if it starts with a dash; without it the same name is
  // refused with status 2.
  const test::ToolRun d = RunGifcodec("decode -o odd.bmp -- -odd.gif");
  std::filesystem::current_path(before);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(std::filesystem::exists(Path("odd.bmp")));
}

TEST_F(GifcodecToolTest, HelpOnEveryCommand) {
  for (const std::string cmd : {"--help", "info --help", "decode --help", "explode --help", "optimize --help"}) {
    const test::ToolRun r = RunGifcodec(cmd);
    EXPECT_EQ(r.status, 0) << cmd;
    // Help that was asked for goes to standard output with status 0.
    EXPECT_NE(r.out.find("usage: gifcodec"), std::string::npos) << cmd;
  }
}

} // namespace
