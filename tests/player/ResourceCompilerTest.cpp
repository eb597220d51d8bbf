// The resource compiler on small manifests in a temporary folder: its errors, each with the
// manifest's line, and the table it makes.

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Manifest.h"
#include "ResourceCompiler.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Small manifest texts are compiled against a folder of tiny picture files that the fixture builds
// anew for each test, named after the process and the test. Most tests stay in the process: the
// text goes through ParseManifest and then CompileManifest, and the thrown ManifestError or the
// returned table is compared with literals. EscapeBytes and DepfileText are checked on their own,
// without files. The derived fixture writes the manifest into the same folder, runs the built tool
// through the shell, and judges it by exit status, stderr text and output files.
class ResourceCompiler : public testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("rescomp-test-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again and a killed run skips TearDown, so a folder of this name may
    // still exist. A leftover table.cpp would break the tests that expect no output.
    fs::remove_all(dir);
    fs::create_directories(dir / "slides");
    Write("slides/a.gif", "GIF87a-a");
    Write("slides/b c.gif", "GIF87a-b");
    // The file header is 14 bytes, "BM" plus 12, then come 40 bytes and the 6 of "pixels", 60 in
    // all. The Table test expects just the last 46.
    std::string bmp = "BM" + std::string(12, '\x01');
    bmp += std::string(40, '\x02') + "pixels";
    Write("logo.bmp", bmp);
    // As long as logo.bmp, 60 bytes, so a refusal must come from the content and not from the
    // size.
    Write("not.bmp", std::string(60, 'x'));
  }
  void TearDown() override { fs::remove_all(dir); }

  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // caller goes on. Binary mode keeps line ends as given.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so an empty result alone does not prove
  // that the file exists.
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Errors of both steps leave here as exceptions. File names in the manifest are taken relative
  // to the test's folder.
  rescomp::CompiledTable Compile(const std::string& manifest) const {
    return rescomp::CompileManifest(rescomp::ParseManifest(manifest), dir);
  }

  fs::path dir;
};

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(ResourceCompiler, ErrorsNameTheLine) {
  const std::string info = "header 1 \"Info\"\n";
  // The numeric cases sit just outside their ranges, such as 128 for a header and 256 for seconds.
  // A slide's resource number may be negative because it is stored as a signed 16-bit value, while
  // rcdata and bitmap numbers start at 1. The last two cases put the rcdata line after the slide
  // yet expect the slide's own line, so the error must point at the reference and not at the end
  // of the manifest.
  const struct {
    const char* name;
    std::string manifest;
    int line;
    // Matched as a part of the whole text, so a case may give just the words that matter.
    std::string message;
  } cases[] = {
      {"missing file", info + "slide gif 5 1\n\nrcdata 1 slides/none.gif\n", 4, "cannot read \"" + (dir / "slides/none.gif").string() + "\": No such file or directory"},
      {"a folder", info + "rcdata 1 slides\n", 2, "it is a folder"},
      {"not a BMP file", info + "bitmap 1 not.bmp\n", 2, "\"not.bmp\" is not a BMP file"},
      {"header number not a number", "header one \"A\"\n", 1, "a header number must be 1 to 127, not \"one\""},
      {"header 0", "header 0 \"A\"\n", 1, "a header number must be 1 to 127, not \"0\""},
      {"header 128", "header 128 \"A\"\n", 1, "a header number must be 1 to 127, not \"128\""},
      {"header number with trailing junk", "header 1x \"A\"\n", 1, "not \"1x\""},
      {"seconds above 255", info + "# comment\nslide gif 256 1\n", 3, "seconds must be 0 to 255, not \"256\""},
      {"negative seconds", info + "slide gif -1 1\n", 2, "seconds must be 0 to 255, not \"-1\""},
      {"resource number beyond 16 bits", info + "slide 0 5 32768\n", 2, "a resource number must be -32768 to 32767, not \"32768\""},
      {"rcdata number 0", "rcdata 0 slides/a.gif\n", 1, "a resource number must be 1 to 32767, not \"0\""},
      {"bitmap number too large", "bitmap 40000 logo.bmp\n", 1, "a resource number must be 1 to 32767, not \"40000\""},
      {"unknown kind", info + "slide jpeg 5 1\n", 2, "unknown slide kind \"jpeg\""},
      {"kind above 255", info + "slide 256 5 1\n", 2, "unknown slide kind \"256\""},
      {"slide before any header", "slide gif 5 1\n", 1, "a slide before any header"},
      {"too few fields", info + "slide gif 5\n", 2, "usage: slide KIND SECONDS RESOURCE"},
      {"too many fields", "rcdata 1 slides/a.gif extra\n", 1, "usage: rcdata NUMBER FILE"},
      {"title not quoted", "header 1 Info\n", 1, "the title must be in double quotes"},
      {"missing closing quote", "\n\nheader 1 \"Info\n", 3, "missing closing quote"},
      {"bad escape", "header 1 \"In\\fo\"\n", 1, "may follow a backslash"},
      {"title beyond Latin-1", "header 1 \"Velmora \xD0\x94\xD0\xB5\xD0\xBC\xD0\xBE\"\n", 1,
       "the title does not fit in 8-bit characters: character 9 is beyond Latin-1"},
      {"control character in the title", "header 1 \"A\tB\"\n", 1, "control character at character 2"},
      {"title not UTF-8", "header 1 \"A\xE9\"\n", 1, "not valid UTF-8"},
      {"overlong UTF-8", "header 1 \"\xC1\x81\"\n", 1, "not valid UTF-8"},
      {"unknown directive", info + "picture 1 slides/a.gif\n", 2, "unknown directive \"picture\""},
      {"duplicate header", info + "header 1 \"Again\"\n", 2, "header 1 is already given on line 1"},
      {"duplicate rcdata", "rcdata 1 slides/a.gif\n\nrcdata 1 slides/a.gif\n", 3, "rcdata 1 is already given on line 1"},
      {"gap in the catalogue", info + "header 3 \"Three\"\n", 2, "header 3 would never be listed: there is no header 2"},
      {"no header 1", "header 2 \"Two\"\n", 1, "there is no header 1"},
      {"slide names an unlisted picture", info + "slide gif 5 2\nrcdata 1 slides/a.gif\n", 2,
       "the slide names rcdata 2, which the manifest does not list"},
      {"bitmap slide names a raw-data picture", info + "slide bitmap 5 1\nrcdata 1 slides/a.gif\n", 2,
       "the slide names bitmap 1, which the manifest does not list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Compile(c.manifest);
      // Not fatal, so the remaining cases still run when one manifest is wrongly accepted.
      ADD_FAILURE() << "no error";
    } catch (const rescomp::ManifestError& e) {
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// The slide count is one byte in the header, hence the limit. The size is 4 for "Many", 1 for the
// closing zero, 1 for the count and 4 for each slide: 6 + 1020. Kind 0 with resource 0 needs no
// matching resource line.
TEST_F(ResourceCompiler, AtMost255SlidesPerHeader) {
  std::string manifest = "header 1 \"Many\"\n";
  for (int i = 0; i < 255; ++i) manifest += "slide 0 1 0\n";
  EXPECT_EQ(Compile(manifest).resources[0].bytes.size(), 6u + 255u * 4u);
  manifest += "slide 0 1 0\n";
  try {
    Compile(manifest);
    ADD_FAILURE() << "no error";
  } catch (const rescomp::ManifestError& e) {
    EXPECT_EQ(e.Line(), 257);
    EXPECT_STREQ(e.what(), "header 1 has more than 255 slides");
  }
}

TEST_F(ResourceCompiler, Table) {
  // Covers what the parser must put up with: a byte order mark, CRLF line ends, comments,
  // indentation, a blank line, escapes in a title and a quoted file name with a space. Headers and
  // pictures are given out of order so that the sorting shows.
  const rescomp::CompiledTable table = Compile(
      "\xEF\xBB\xBF# a manifest with every kind of line\r\n"
      "header 2 \"Caf\xC3\xA9 \\\"2\\\" \\\\\"   # Latin-1 becomes one byte each\r\n"
      "  slide bitmap 7 9\r\n"
      "  slide 0 0 -32768\r\n"
      "\r\n"
      "header 1 \"\"\r\n"
      "rcdata 300 \"slides/b c.gif\"\r\n"
      "rcdata 5 slides/a.gif\r\n"
      "bitmap 9 logo.bmp\r\n");
  using rescomp::ResourceType;
  // Fatal, because the loop below indexes the expected rows by the table's size.
  ASSERT_EQ(table.resources.size(), 5u);
  // Sorted by type, then by number. In header 2 the title ends with 0, then comes the count 2,
  // then four bytes a slide: kind, seconds and the resource number, low byte first. So "bitmap 7
  // 9" gives 1, 7, 9, 0, and -32768, which is 0x8000, gives 0x00, 0x80.
  const struct {
    ResourceType type;
    int number;
    std::vector<std::uint8_t> bytes;
  } expected[] = {
      {ResourceType::DemoHeader, 1, {0, 0}},
      {ResourceType::DemoHeader, 2, {'C', 'a', 'f', 0xE9, ' ', '"', '2', '"', ' ', '\\', 0, 2, 1, 7, 9, 0, 0, 0, 0x00, 0x80}},
      {ResourceType::RCData, 5, Bytes("GIF87a-a")},
      {ResourceType::RCData, 300, Bytes("GIF87a-b")},
      {ResourceType::Bitmap, 9, Bytes(std::string(40, '\x02') + "pixels")}, // without the file header
  };
  for (std::size_t i = 0; i < table.resources.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table.resources[i].type, expected[i].type);
    EXPECT_EQ(table.resources[i].number, expected[i].number);
    EXPECT_EQ(table.resources[i].bytes, expected[i].bytes);
  }
  // Unlike the resources, the inputs keep the manifest's order: 300 was given before 5.
  EXPECT_THAT(table.inputs, testing::ElementsAre(dir / "slides/b c.gif", dir / "slides/a.gif", dir / "logo.bmp"));
}

// Reads back what EscapeBytes writes: plain characters and three-digit octal escapes.
std::vector<std::uint8_t> Unescape(const std::string& s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(static_cast<std::uint8_t>(s[i]));
      continue;
    }
    // Needs three octal digits after the backslash: "\101" gives 1 * 64 + 0 * 8 + 1 = 65.
    out.push_back(static_cast<std::uint8_t>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
    // Skips the digits; the loop's own step skips the backslash.
    i += 3;
  }
  return out;
}

TEST_F(ResourceCompiler, EscapedBytesReadBackExactly) {
  std::vector<std::uint8_t> all;
  for (int b = 0; b < 256; ++b) all.insert(all.end(), {static_cast<std::uint8_t>(b), '7', '?', '?', '='});
  const std::string escaped = rescomp::EscapeBytes(all.data(), all.size());
  EXPECT_EQ(Unescape(escaped), all);
  EXPECT_EQ(escaped.find('"'), std::string::npos);
  EXPECT_EQ(escaped.find("??"), std::string::npos);
  EXPECT_EQ(escaped.find('\n'), std::string::npos);
}

TEST_F(ResourceCompiler, DepfileNamesTheManifestAndEveryFile) {
  // Make's own rules apply: a space or # takes a backslash, a dollar sign is doubled, and a
  // backslash at the line's end continues the rule.
  EXPECT_EQ(rescomp::DepfileText("out/t.cpp", {"m/manifest", "m/slides/b c.gif", "m/$#.gif"}),
            "out/t.cpp: \\\n  m/manifest \\\n  m/slides/b\\ c.gif \\\n  m/$$\\#.gif\n");
}

struct ToolRun {
  // Stays apart from the tool's exit codes, which are 0, 1 and 2 in these tests.
  int status = -1;
  std::string err;
};

class ResourceCompilerBinary : public ResourceCompiler {
protected:
  ToolRun Rescomp(const std::string& manifest) const {
    Write("manifest", manifest);
    const std::string command = std::string(RESCOMP_PATH) + " " + (dir / "manifest").string() + " -o " +
                                (dir / "table.cpp").string() + " --depfile " + (dir / "table.d").string() + " 2>" +
                                (dir / "stderr").string();
    // The result is a wait status, not an exit code. It must be unpacked, and the code in it means
    // something only after a normal exit.
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir / "stderr")};
  }
};

TEST_F(ResourceCompilerBinary, FailsWithTheManifestsLine) {
  const ToolRun run = Rescomp("header 1 \"Info\"\n  slide gif 20 1\nrcdata 1 slides/gone.gif\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, (dir / "manifest").string() + ":3: error: cannot read \"" + (dir / "slides/gone.gif").string() +
                         "\": No such file or directory\n");
  // SetUp emptied the folder, so either file could come from this run alone.
  EXPECT_FALSE(fs::exists(dir / "table.cpp")) << "no output from a failed run";
  EXPECT_FALSE(fs::exists(dir / "table.d"));
}

TEST_F(ResourceCompilerBinary, WritesTheTableAndTheDepfile) {
  const ToolRun run = Rescomp("header 1 \"Info\"\n  slide gif 20 5\nrcdata 5 slides/a.gif\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string table = Slurp(dir / "table.cpp");
  // The bytes are "Info", 0, one slide, kind 2, 20 seconds (octal 024), then resource 5 as 5, 0.
  // That makes 4 + 1 + 1 + 4 = 10, the size in the header's entry below.
  EXPECT_THAT(table, HasSubstr("\"Info\\000\\001\\002\\024\\005\\000\""));
  EXPECT_THAT(table, HasSubstr("\"GIF87a-a\""));
  EXPECT_THAT(table, HasSubstr("{Player::rtDemoHeader, 1, Resource0, 10},"));
  EXPECT_THAT(table, HasSubstr("{Player::rtRCData, 5, Resource1, 8},"));
  EXPECT_EQ(Slurp(dir / "table.d"), (dir / "table.cpp").string() + ": \\\n  " + (dir / "manifest").string() + " \\\n  " +
                                        (dir / "slides/a.gif").string() + "\n");
}

TEST_F(ResourceCompilerBinary, UsageErrors) {
  const std::string err = (dir / "stderr").string();
  // No arguments at all, an output without a manifest, two manifests, and an unknown option. They
  // end with 2, where a faulty manifest ends with 1.
  for (const std::string args : {"", " -o x.cpp", " a b -o x.cpp", " --bogus"}) {
    SCOPED_TRACE(args);
    const int raw = std::system((std::string(RESCOMP_PATH) + args + " 2>" + err).c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
    EXPECT_THAT(Slurp(err), HasSubstr("usage: rescomp"));
  }
  EXPECT_EQ(Rescomp("").status, 0) << "an empty manifest makes an empty table";
}

} // namespace
