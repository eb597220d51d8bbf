// --threads: what info, decode, explode and optimize write, say and return is the same, byte for
// byte, whether one thread decodes the frames or eight; and the option's bad values.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileReport.h"
#include "Json.h"
#include "ToolTestSupport.h"
#include "gif/AnimationSupport.h"
#include "gif/GifCodec.h"
#include "support/Giflib.h"

namespace {

class ThreadsOptionTest : public test::ScratchTest {
protected:
  // Every file of a folder by name, with its bytes.
  std::map<std::string, std::vector<std::uint8_t>> Folder(const std::string& name) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / name))
      files[entry.path().filename().string()] = Read(entry.path());
    return files;
  }
};

// 24 frames of 160 x 90 over local and global tables, with every disposal, transparency,
// interlacing, and frames cut short or of a bad code size among them.
std::vector<std::uint8_t> Animation(bool damaged = true) {
  std::vector<test::Frame> frames;
  for (int i = 0; i < 24; ++i) {
    test::Frame f;
    f.left = (i * 7) % 40;
    f.top = (i * 3) % 20;
    f.width = 160 - f.left - i % 5;
    f.height = 90 - f.top;
    f.disposal = i % 4;
    if (i % 3 == 1) f.local = {test::ColorOf('R'), test::ColorOf('G'), test::ColorOf('B'), test::ColorOf('W')};
    const int colours = f.local.empty() ? 8 : 4;
    for (int p = 0; p < f.width * f.height; ++p) f.pixels += static_cast<char>('0' + (p / (3 + i) + p % f.width / 9 + i) % colours);
    if (i % 4 == 2) f.transparent = '1';
    f.interlaced = i % 6 == 5;
    if (damaged && i == 7) f.damage = test::Damage::cutShort;
    if (damaged && i == 15) f.damage = test::Damage::badCodeSize;
    if (damaged && i == 20) f.damage = test::Damage::earlyEnd;
    frames.push_back(f);
  }
  return test::Animation(160, 90, frames, true, 0);
}

TEST_F(ThreadsOptionTest, EightThreadsWriteAndSayWhatOneDoes) {
  const std::string file = Write("anim.gif", Animation());
  const std::string clean = Write("clean.gif", Animation(false));
  // Each command with {N} for the thread count and {D} for a folder of its own.
  const std::vector<std::string> commands = {
      "info {N} " + file,
      "info --json {N} " + file,
      "info --frames 20-,3,0-2 {N} " + file,
      "info {N} --max-memory 40K " + file,       // some frames refused together, the others decoded
      "info {N} --max-pixels 9000 " + file,      // frames above the limit for one
      "info --json {N} --max-memory 150K " + file, // room for the screens of few frames at once
      "decode " + file + " {N} --frames 0- -o {D}/f%03d.png",
      "decode " + file + " {N} --frames 5,2,9- -o {D}/f%03d.bmp",
      "decode " + file + " {N} --frame 7 -o {D}/seven.bmp", // the frame that fails
      "decode " + file + " {N} --frame 8 -o {D}/eight.png",
      "decode " + file + " {N} --coalesce --frames 0- -o {D}/s%03d.png",
      "explode " + file + " {N} -o {D}/e%02d.bmp",
      "explode --coalesce " + file + " {N} -o {D}/c%02d.png",
      "optimize " + file + " {N} -o {D}/small.gif", // refused: a frame fails
      "optimize " + clean + " {N} -o {D}/small.gif",
      "optimize -O3 " + clean + " {N} -o {D}/smaller.gif",
  };
  for (std::size_t c = 0; c < commands.size(); ++c) {
    SCOPED_TRACE(commands[c]);
    std::vector<test::ToolRun> runs;
    std::vector<std::map<std::string, std::vector<std::uint8_t>>> outputs;
    for (const std::string threads : {"1", "8"}) {
      const std::string folder = "out-" + std::to_string(c) + "-" + threads;
      std::filesystem::create_directory(dir_ / folder);
      std::string command = commands[c];
      command.replace(command.find("{N}"), 3, "--threads " + threads);
      if (const std::size_t at = command.find("{D}"); at != std::string::npos) command.replace(at, 3, Path(folder));
      runs.push_back(RunGifcodec(command));
      outputs.push_back(Folder(folder));
    }
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_TRUE(outputs[1] == outputs[0]);
    // Each run shows something: what it prints, files, or a failure.
    EXPECT_TRUE(!runs[0].out.empty() || !outputs[0].empty() || !runs[0].err.empty());
  }
  // The default, as many threads as cores, says the same as one.
  const test::ToolRun one = RunGifcodec("info --json --threads 1 " + file);
  const test::ToolRun cores = RunGifcodec("info --json " + file);
  EXPECT_EQ(cores.out, one.out);
  EXPECT_EQ(cores.err, one.err);
  EXPECT_NE(one.err.find("frame 7: "), std::string::npos) << one.err;
  EXPECT_NE(one.err.find("frame 15: "), std::string::npos) << one.err;
}

TEST_F(ThreadsOptionTest, BadCountsAreUsageErrors) {
  const std::string file = Write("anim.gif", Animation());
  for (const std::string command : {"info", "decode", "explode", "optimize"}) {
    for (const std::string value : {"", "257", "-1", "two", "1000"}) {
      SCOPED_TRACE(command + " --threads '" + value + "'");
      const test::ToolRun r = RunGifcodec(command + " --threads '" + value + "' " + file + " -o " + Path("x.gif"));
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("gifcodec: " + command + ": --threads needs a number from 1 to 256, or 0 for one a core\n"),
                std::string::npos)
          << r.err;
    }
  }
}

// info hashes a frame's indices from the decoding that draws its screen: each hash is that of
// the indices giflib reads, on one thread and on eight. A frame the screen draws but the frame's
// bitmap refuses (no colour table) says why and keeps its screen; frames the memory budget
// refuses once decoded cost every frame its screen, as those refused by the pixel count do.
TEST_F(ThreadsOptionTest, InfoHashesTheIndicesTheScreensWereDrawnFrom) {
  std::vector<test::Frame> frames;
  for (int i = 0; i < 12; ++i) {
    test::Frame f;
    f.left = i == 3 ? 0 : i % 4 * 5;
    f.top = i == 3 ? 0 : i % 3 * 4;
    f.width = i == 3 ? 64 : 30 + i;
    f.height = i == 3 ? 48 : 20;
    f.disposal = i % 4;
    f.interlaced = i % 5 == 4;
    if (i % 3 != 2) f.local = {test::ColorOf('R'), test::ColorOf('G'), test::ColorOf('B'), test::ColorOf('W')};
    for (int p = 0; p < f.width * f.height; ++p)
      f.pixels += static_cast<char>('0' + (p / 3 + i + p % f.width / 4) % (f.local.empty() ? 3 : 4));
    if (i % 4 == 1) f.transparent = '2';
    frames.push_back(f);
  }
  // giflib reads no frame after one cut short: the file without it gives the indices.
  const std::vector<test::GiflibFrame> peer = test::GiflibDecode(test::Animation(64, 48, frames, false));
  frames[7].damage = test::Damage::cutShort;
  const std::string file = Write("anim.gif", test::Animation(64, 48, frames, false));
  ASSERT_EQ(peer.size(), frames.size());
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    GifCodec::SetDecodeThreads(threads);
    const gifcodec_tool::FileReport r = gifcodec_tool::DescribeFile(file);
    ASSERT_EQ(r.frames.size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
      SCOPED_TRACE(k);
      const gifcodec_tool::FrameReport& f = r.frames[k];
      EXPECT_FALSE(f.corrupted);
      if (k == 7) { // its data end early: neither it nor its screen is drawn
        EXPECT_TRUE(f.decodeError);
        EXPECT_FALSE(f.indexHash);
        EXPECT_FALSE(f.canvasHash);
        continue;
      }
      EXPECT_TRUE(f.canvasHash);
      if (frames[k].local.empty()) {
        EXPECT_TRUE(f.decodeError);
        EXPECT_FALSE(f.indexHash);
        continue;
      }
      std::uint64_t hash = gifcodec_tool::FnvOffsetBasis;
      for (const std::uint8_t i : peer[k].pixels) hash = gifcodec_tool::Fnv1a(hash, i);
      EXPECT_FALSE(f.decodeError) << *f.decodeError;
      EXPECT_EQ(f.indexHash, hash);
    }
    // Whole frames that giflib packs small, each above the budget once decoded.
    test::IndexedAnimation flat{400, 300, {}, std::vector<test::Rgb>(256, test::Rgb{1, 2, 3})};
    for (int i = 0; i < 3; ++i) flat.frames.emplace_back(400 * 300, static_cast<std::uint8_t>(i));
    gifcodec_tool::Limits limits;
    limits.maxMemory = 100000;
    const gifcodec_tool::FileReport refused = gifcodec_tool::DescribeFile(Write("flat.gif", test::GiflibEncode(flat)), limits);
    ASSERT_EQ(refused.frames.size(), 3u) << refused.error.value_or("");
    EXPECT_FALSE(refused.canvasError);
    for (const gifcodec_tool::FrameReport& f : refused.frames) {
      EXPECT_TRUE(f.refused);
      EXPECT_FALSE(f.canvasHash);
    }
  }
  GifCodec::SetDecodeThreads(0);
}

} // namespace
