// Where gifcodec reads and writes: every kind of output and input a shell can hand it, frames
// with damaged data, and files that declare far more pixels than they hold.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes SmallGif() { return test::OneFrameGif(5, 4, 2, test::TestIndices(5, 4, 2)); }

mode_t Mode(const fs::path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool IsCharDevice(const fs::path& p) { return fs::is_character_file(fs::symlink_status(p)); }

class InputOutputTest : public test::ScratchTest {
protected:
  // The bytes `copy` makes of SmallGif, written to a plain new file.
  Bytes Reference() {
    const std::string in = Write("ref-in.gif", SmallGif());
    EXPECT_EQ(RunGifcodec("copy " + in + " -o " + Path("ref.gif")).status, 0);
    return Read(Path("ref.gif"));
  }
};

// A character device of the kind of /dev/null (1, 3) or /dev/full (1, 7). As root, one made in
// the case's folder, so that a tool that replaced it would not replace the system's; else the
// system's own, which nobody but root could replace. "" when root may not make one.
std::string Device(const fs::path& dir, const char* name, unsigned minor) {
  if (::geteuid() != 0) return std::string("/dev/") + name;
  const fs::path p = dir / name;
  return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0 ? p.string() : std::string();
}

// Each row makes what -o is to name in a folder of its own, runs the tool, and checks what
// became of it. The command is `copy IN -o OUT` unless the row runs another.
TEST_F(InputOutputTest, OutputGoesWhereTheNameLeads) {
  const Bytes ref = Reference();
  const std::string in = Write("in.gif", SmallGif());
  fs::permissions(in, fs::perms::all); // the read-only row runs the tool as nobody
  ASSERT_EQ(RunGifcodec("gray " + in + " -o " + Path("grey.gif")).status, 0);
  const Bytes grey = Read(Path("grey.gif"));
  const auto copyTo = [&](const std::string& out) { return RunGifcodec("copy " + in + " -o " + out); };
  using Check = std::function<void(const fs::path&, const test::ToolRun&)>;
  const struct {
    const char* name;
    std::function<test::ToolRun(const fs::path&)> run;
    int status;
    Check check;
  } Cases[] = {
      {"a new file", [&](const fs::path& d) { return copyTo((d / "new.gif").string()); }, 0,
       [&](const fs::path& d, const test::ToolRun&) {
         EXPECT_EQ(Read(d / "new.gif"), ref);
         EXPECT_EQ(Mode(d / "new.gif"), 0666 & ~Umask());
       }},
      {"a file of mode 600",
       [&](const fs::path& d) {
         std::ofstream(d / "old.gif") << "old";
         fs::permissions(d / "old.gif", fs::perms::owner_read | fs::perms::owner_write);
         return copyTo((d / "old.gif").string());
       },
       0,
       [&](const fs::path& d, const test::ToolRun&) {
         EXPECT_EQ(Read(d / "old.gif"), ref);
         EXPECT_EQ(Mode(d / "old.gif"), 0600u);
       }},
      {"a symbolic link",
       [&](const fs::path& d) {
         fs::create_directory(d / "real");
         std::ofstream(d / "real" / "target.gif") << "old";
         fs::permissions(d / "real" / "target.gif", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         fs::create_symlink("real/target.gif", d / "link.gif");
         return copyTo((d / "link.gif").string());
       },
       0,
       [&](const fs::path& d, const test::ToolRun&) {
         EXPECT_TRUE(fs::is_symlink(d / "link.gif"));
         std::error_code ec; // no link: no exception, which would end the table here
         EXPECT_EQ(fs::read_symlink(d / "link.gif", ec), "real/target.gif");
         EXPECT_EQ(Read(d / "real" / "target.gif"), ref);
         EXPECT_EQ(Mode(d / "real" / "target.gif"), 0640u);
       }},
      {"a link to nothing yet",
       [&](const fs::path& d) {
         fs::create_symlink("later.gif", d / "link.gif");
         return copyTo((d / "link.gif").string());
       },
       0,
       [&](const fs::path& d, const test::ToolRun&) {
         EXPECT_TRUE(fs::is_symlink(d / "link.gif"));
         EXPECT_EQ(Read(d / "later.gif"), ref);
       }},
      // Opened for reading first, without waiting: the tool's output fits the pipe's buffer, and
      // a tool that replaced the FIFO leaves this end with nothing to read instead of a hang.
      {"a FIFO",
       [&](const fs::path& d) {
         const std::string fifo = (d / "pipe").string();
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         const int end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
         const test::ToolRun r = copyTo(fifo);
         Bytes got(4096);
         const ssize_t n = ::read(end, got.data(), got.size());
         got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
         ::close(end);
         std::ofstream(d / "read-from-pipe", std::ios::binary).write(reinterpret_cast<const char*>(got.data()), got.size());
         return r;
       },
       0,
       [&](const fs::path& d, const test::ToolRun&) {
         EXPECT_TRUE(fs::is_fifo(fs::symlink_status(d / "pipe")));
         EXPECT_EQ(Read(d / "read-from-pipe"), ref);
       }},
      {"/dev/null",
       [&](const fs::path& d) {
         const std::string null = Device(d, "null", 3);
         EXPECT_NE(null, "") << "root without the right to make a device node";
         std::ofstream(d / "device") << null;
         return copyTo(null);
       },
       0, [&](const fs::path& d, const test::ToolRun&) { EXPECT_TRUE(IsCharDevice(Slurp(d / "device"))); }},
      {"/dev/full",
       [&](const fs::path& d) {
         const std::string full = Device(d, "full", 7);
         EXPECT_NE(full, "") << "root without the right to make a device node";
         std::ofstream(d / "device") << full;
         return copyTo(full);
       },
       1,
       [&](const fs::path& d, const test::ToolRun& r) {
         const std::string full = Slurp(d / "device");
         EXPECT_TRUE(IsCharDevice(full));
         EXPECT_EQ(r.err, "gifcodec: " + in + ": cannot write " + full + ": No space left on device\n");
       }},
      {"standard output", [&](const fs::path&) { return copyTo("-"); }, 0,
       [&](const fs::path&, const test::ToolRun& r) { EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), ref); }},
      // As root, whom permissions do not stop, the tool runs as nobody.
      {"a read-only folder",
       [&](const fs::path& d) {
         fs::create_directory(d / "ro");
         fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
         const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
         return Shell(as + "\"$GIFCODEC\" copy " + in + " -o " + (d / "ro" / "out.gif").string());
       },
       1,
       [&](const fs::path& d, const test::ToolRun& r) {
         EXPECT_EQ(r.err, "gifcodec: " + in + ": cannot create a file beside " + (d / "ro" / "out.gif").string() +
                              ": Permission denied\n");
         EXPECT_TRUE(fs::is_empty(d / "ro"));
         fs::permissions(d / "ro", fs::perms::owner_all);
       }},
      {"a folder",
       [&](const fs::path& d) {
         fs::create_directory(d / "folder");
         return copyTo((d / "folder").string());
       },
       1,
       [&](const fs::path& d, const test::ToolRun& r) {
         EXPECT_TRUE(fs::is_directory(d / "folder"));
         EXPECT_EQ(r.err, "gifcodec: " + in + ": cannot write " + (d / "folder").string() + ": Is a directory\n");
       }},
      {"the input file itself, copied",
       [&](const fs::path& d) {
         const std::string self = (d / "self.gif").string();
         fs::copy_file(in, self);
         return RunGifcodec("copy " + self + " -o " + self);
       },
       0, [&](const fs::path& d, const test::ToolRun&) { EXPECT_EQ(Read(d / "self.gif"), ref); }},
      {"the input file itself, greyed",
       [&](const fs::path& d) {
         const std::string self = (d / "self.gif").string();
         fs::copy_file(in, self);
         return RunGifcodec("gray " + self + " -o " + self);
       },
       0, [&](const fs::path& d, const test::ToolRun&) { EXPECT_EQ(Read(d / "self.gif"), grey); }},
  };
  int n = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    const fs::path d = dir_ / ("case" + std::to_string(n++));
    fs::create_directory(d);
    const test::ToolRun r = C.run(d);
    EXPECT_EQ(r.status, C.status) << r.err;
    C.check(d, r);
    // No temporary file is left behind, whatever happened.
    for (const auto& e : fs::recursive_directory_iterator(d))
      EXPECT_EQ(e.path().filename().string().find(".gif."), std::string::npos) << e.path();
  }
}

TEST_F(InputOutputTest, InputsThatAreNotFiles) {
  const Bytes ref = Reference();
  const std::string in = Write("in.gif", SmallGif());
  const std::string out = Path("out.gif");
  const struct {
    const char* name;
    std::string script;
  } Cases[] = {
      {"- from a pipe", "cat " + in + " | \"$GIFCODEC\" copy - -o " + out},
      {"/dev/stdin from a pipe", "cat " + in + " | \"$GIFCODEC\" copy /dev/stdin -o " + out},
      {"- from a file", "\"$GIFCODEC\" copy - -o " + out + " <" + in},
      {"a pipe to a pipe", "cat " + in + " | \"$GIFCODEC\" copy - -o - | cat >" + out},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    fs::remove(out);
    const test::ToolRun r = Shell(C.script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(out), ref);
  }
  const test::ToolRun info = Shell("cat " + in + " | \"$GIFCODEC\" info --json -");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out.rfind("{\"file\":\"-\",\"ok\":true", 0), 0u) << info.out;
  const test::ToolRun decoded = Shell("cat " + in + " | \"$GIFCODEC\" decode - -o - --format bmp");
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.out.substr(0, 2), "BM");
}

TEST_F(InputOutputTest, AFolderAsInputIsOneLine) {
  const fs::path folder = dir_ / "folder";
  fs::create_directory(folder);
  const std::string f = folder.string();
  const std::string out = Path("out");
  for (const std::string& args : {"info " + f, "decode " + f + " -o " + out + ".bmp", "copy " + f + " -o " + out + ".gif",
                                  "gray " + f + " -o " + out + ".gif", "encode " + f + " -o " + out + ".gif"}) {
    SCOPED_TRACE(args);
    const test::ToolRun r = RunGifcodec(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "gifcodec: " + f + ": is a directory\n");
  }
  EXPECT_FALSE(fs::exists(out + ".bmp"));
  EXPECT_FALSE(fs::exists(out + ".gif"));
}

// A frame whose data are damaged is said on stderr, the status is 1, and what is written holds
// the part that decoded, encoded again: giflib reads it without error.
TEST_F(InputOutputTest, DamagedFramesAreWrittenAsFarAsTheyDecode) {
  // Frame 1 of 4 x 2 at 2 bits (codes of 3 bits, clear 4): whole, cut short after three
  // pixels, with a code size out of range, or with a cycle in its table.
  const std::vector<std::uint8_t> whole = {1, 2, 3, 1, 2, 3, 1, 2};
  const struct {
    const char* name;
    std::uint8_t codeSize;
    Bytes data;
    std::string damage; // "" for a frame that is whole
    std::vector<std::uint8_t> pixels; // of frame 1 as written; empty: not compared
  } Cases[] = {
      {"whole", 2, test::PlainLzw(whole, 2), "", whole},
      {"cut short", 2, test::PackCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}}), "Stream read error", {1, 2, 3, 0, 0, 0, 0, 0}},
      {"code size 12", 12, {0x00}, "the LZW code size is outside 2 to 9", std::vector<std::uint8_t>(8, 0)},
      {"a cycle", 2, test::PackCodes({{4, 3}, {1, 3}, {7, 3}, {7, 3}, {7, 4}}), "the LZW data are corrupted", {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    test::GifBuilder B;
    B.Header().Screen(4, 2, test::ScreenFlags(true, 2)).ColorTable(4);
    B.Image(0, 0, 4, 2).Pixels(2, whole);
    B.Image(0, 0, 4, 2).ImageData(C.codeSize, C.data).Trailer();
    const std::string in = Write("damaged.gif", B.Bytes());
    for (const char* command : {"copy", "gray"}) {
      SCOPED_TRACE(command);
      const std::string out = Path(std::string(command) + ".gif");
      fs::remove(out);
      const test::ToolRun r = RunGifcodec(std::string(command) + " " + in + " -o " + out);
      EXPECT_EQ(r.status, C.damage.empty() ? 0 : 1);
      EXPECT_EQ(r.err, C.damage.empty() ? "" : "gifcodec: " + in + ": frame 1: " + C.damage + "; written as far as it decoded\n");
      std::vector<test::GiflibFrame> frames;
      ASSERT_NO_THROW(frames = test::GiflibDecode(Read(out)));
      ASSERT_EQ(frames.size(), 2u);
      if (std::string(command) == "copy") {
        EXPECT_EQ(frames[0].pixels, whole);
        if (!C.pixels.empty()) {
          EXPECT_EQ(frames[1].pixels, C.pixels);
        }
      }
    }
  }
}

// Frames of W x H whose data say one pixel: a few bytes each, however large the frame.
Bytes Bomb(int frames, int side, int bits) {
  test::GifBuilder B;
  B.Header().Screen(static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side), test::ScreenFlags(true, bits))
      .ColorTable(1 << bits);
  const int m = bits < 2 ? 2 : bits, clear = 1 << m, width = m + 1;
  for (int i = 0; i < frames; ++i)
    B.Image(0, 0, static_cast<std::uint16_t>(side), static_cast<std::uint16_t>(side))
        .ImageData(static_cast<std::uint8_t>(m), test::PackCodes({{clear, width}, {1, width}, {clear + 1, width}}));
  return B.Trailer().Bytes();
}

// The two files of the report, 40 frames of 16384 x 16384 in about 600 bytes and 200 of
// 65535 x 65535 in 3 KB: refused by the defaults with one line, and nothing written.
TEST_F(InputOutputTest, DecompressionBombsAreRefusedWithOneLine) {
  const struct {
    const char* name;
    Bytes file;
    int side;
    int more;
  } Bombs[] = {{"16384", Bomb(40, 16384, 1), 16384, 39}, {"65535", Bomb(200, 65535, 4), 65535, 199}};
  for (const auto& B : Bombs) {
    SCOPED_TRACE(B.name);
    const std::string in = Write("bomb.gif", B.file);
    const std::string refusal = "gifcodec: " + in + ": Frame 0 is " + std::to_string(B.side) + " x " + std::to_string(B.side) +
                                " pixels, above the limit of 134217728 pixels for one frame (see --max-pixels)";
    const std::string out = Path("out");
    const struct {
      std::string args;
      std::string err;
    } Commands[] = {
        {"info " + in, refusal + "; " + std::to_string(B.more) + " more frames are refused too\n"},
        {"decode " + in + " -o " + out + ".png", refusal + "\n"},
        {"copy " + in + " -o " + out + ".gif", refusal + "\n"},
        {"gray " + in + " -o " + out + ".gif", refusal + "\n"},
    };
    for (const auto& C : Commands) {
      SCOPED_TRACE(C.args);
      const test::ToolRun r = RunGifcodec(C.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, C.err);
      EXPECT_FALSE(fs::exists(out + ".png"));
      EXPECT_FALSE(fs::exists(out + ".gif"));
    }
  }
}

// Many frames, each within the limit for one: the file's frames together may hold 16 times it,
// and copy and gray refuse such a file before they decode a frame; info lists them all.
TEST_F(InputOutputTest, ManyFramesBelowTheLimitForOne) {
  const std::string in = Write("many.gif", Bomb(200, 100, 1)); // 200 frames of 10000 pixels
  const std::string limit = " --max-pixels 10000";
  const std::string refusal =
      "gifcodec: " + in + ": Frame 16 (100 x 100) would take this file's frames to 170000 pixels, above the limit of "
      "160000 for one file (16 times --max-pixels)";
  const struct {
    std::string args;
    std::string err;
  } Cases[] = {
      {"info" + limit + " " + in, refusal + "; 183 more frames are refused too\n"},
      {"copy" + limit + " " + in + " -o " + Path("out.gif"), refusal + "\n"},
      {"gray" + limit + " " + in + " -o " + Path("out.gif"), refusal + "\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.args);
    const test::ToolRun r = RunGifcodec(C.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, C.err);
    EXPECT_FALSE(fs::exists(Path("out.gif")));
  }
  const test::ToolRun listed = RunGifcodec("info --json" + limit + " " + in);
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '{'), 201) << "a line of 200 frames";
  EXPECT_EQ(RunGifcodec("copy --max-pixels 125000 " + in + " -o " + Path("out.gif")).status, 0); // 16 x 125000: 2000000
}

TEST_F(InputOutputTest, LimitsAreRaisedAndLoweredOnTheCommandLine) {
  const std::string in = Write("in.gif", test::OneFrameGif(40, 30, 8, test::TestIndices(40, 30, 8)));
  const std::string big = Write("big.gif", Bomb(1, 11600, 1)); // just above the default of 128 Mi pixels
  const std::string small = Write("small.gif", Bomb(1, 100, 1)); // 1600 bytes of pixels in a few bytes
  const struct {
    std::string args;
    int status;
    std::string err;
  } Cases[] = {
      {"decode " + in + " -o " + Path("a.bmp") + " --max-pixels 1199", 1,
       "gifcodec: " + in + ": Frame 0 is 40 x 30 pixels, above the limit of 1199 pixels for one frame (see --max-pixels)\n"},
      {"decode " + in + " -o " + Path("b.bmp") + " --max-pixels 1200", 0, ""},
      {"copy --max-memory 1K " + small + " -o " + Path("c.gif"), 1,
       "gifcodec: " + small + ": Frame 0 (100 x 100) needs 1600 bytes of pixels; with the 0 bytes the other frames' "
       "bitmaps hold, that is above the image's memory budget of 1024 bytes (see --max-memory)\n"},
      {"copy --max-memory 100 " + in + " -o " + Path("d.gif"), 1,
       "gifcodec: " + in + ": larger than 100 bytes (see --max-memory)\n"},
      {"info --max-pixels 300M " + big, 0, ""},
      {"info --max-pixels " + in, 2, ""},
      {"copy " + in + " -o " + Path("e.gif") + " --max-memory 12X", 2, ""},
      {"gray " + in + " -o " + Path("f.gif") + " --max-pixels", 2, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.args);
    const test::ToolRun r = RunGifcodec(C.args);
    EXPECT_EQ(r.status, C.status) << r.err;
    if (C.status == 2) {
      EXPECT_NE(r.err.find("needs a number"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, C.err);
    }
  }
}

} // namespace
