// gifcodec's writing commands on real files; every GIF they write is read back by giflib.

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/Streams.h"
#include "ToolTestSupport.h"
#include "TableFit.h"
#include "support/GifBuilder.h"
#include "support/Giflib.h"

namespace fs = std::filesystem;

namespace {

// Runs the gifcodec command on pictures written into a scratch directory, then checks its exit
// status, its messages and the files it leaves. The fixture's writers turn arrays of pixels into
// PNG or BMP inputs and return their paths, a test joins those paths into an argument string, and
// the resulting GIF goes through giflib so that the tool's own decoder does not vouch for its
// encoder. Expected colours come from the arrays the inputs were made from, or from giflib's
// reading of an input GIF. The derived fixtures add no members and just name further suites. One
// test skips the command and calls the LZW encoder directly.
struct Rgba {
  // The order and the byte size matter: the PNG writers hand vectors of this struct to libpng as
  // raw PNG_FORMAT_RGBA data, four bytes to a pixel or palette entry.
  std::uint8_t r, g, b, a;
};

// What giflib says of a whole file: frames, their control blocks, the loop count.
struct GiflibView {
  std::vector<test::GiflibFrame> frames;
  std::vector<test::GiflibExtensions::Control> controls; // disposal 0 and transparent -1 when a frame has none
  int loops = -1;                                        // -1: no looping extension
};

// Parses the bytes twice, once for the extension blocks and once for the pixels. The tests pair
// the two results by position, so controls[i] must describe frames[i].
GiflibView ReadWithGiflib(const std::vector<std::uint8_t>& file) {
  test::GiflibExtensions extensions = test::GiflibReadExtensions(file);
  return {test::GiflibDecode(file), std::move(extensions.frames), extensions.loopCount};
}

class EncodeCommandTest : public test::ScratchTest {
protected:
  // Needs w * h pixels in rows from the top, since the row stride of 0 tells libpng that the rows
  // are packed without gaps. A failed write is reported but does not stop the test, and the path
  // is returned all the same.
  std::string WritePng(const std::string& name, int w, int h, const std::vector<Rgba>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    EXPECT_TRUE(png_image_write_to_file(&image, Path(name).c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
    return Path(name);
  }

  // As WritePng, but with one byte per pixel that indexes map, so each value in idx must be below
  // map.size(). The alpha of a map entry travels in the palette, which is how a test gets a
  // transparent entry in an indexed picture.
  std::string WriteIndexedPng(const std::string& name, int w, int h, const std::vector<std::uint8_t>& idx,
                              const std::vector<Rgba>& map) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(map.size());
    EXPECT_TRUE(png_image_write_to_file(&image, Path(name).c_str(), 0, idx.data(), 0, map.data())) << image.message;
    return Path(name);
  }

  // A 24-bit BMP written by our bitmap.
  std::string WriteBmp(const std::string& name, int w, int h, const std::vector<Rgba>& pixels) {
    Platform::TBitmap bmp;
    bmp.SetPixelFormat(Platform::pf24bit);
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The cast comes before the product, so the offset is computed as std::size_t. The alpha
        // is dropped here, so this writer suits opaque pictures.
        const Rgba& p = pixels[static_cast<std::size_t>(y) * w + x];
        bmp.SetPixel(x, y, Platform::RGB(p.r, p.g, p.b));
      }
    bmp.SaveToFile(Path(name));
    return Path(name);
  }

  // Gives the exit status alone; the tests that compare the messages of the same run call
  // RunGifcodec themselves.
  int Tool(const std::string& args) { return RunGifcodec(args).status; }
  // Reads the messages from a file in the scratch directory, so it belongs after the run it is to
  // explain. Streamed after an ASSERT it is read just when the assertion fails, by which time the
  // run is over.
  std::string Stderr() { return Slurp(Path("stderr")); }
};

// A picture of few colours, so every reduction keeps them exactly (except the fixed palettes).
std::vector<Rgba> FewColours(int w, int h) {
  // The colours form diagonal steps of blocks 3 wide and 2 high: at x = 7, y = 4 the index is (2 +
  // 2) % 5 = 4, the dark grey. Small pictures do not reach all five; 5 x 4 has indices 0 to 2 and
  // 3 x 3 has 0 and 1.
  static const Rgba colours[] = {{255, 0, 0, 255}, {0, 128, 0, 255}, {0, 0, 255, 255}, {250, 250, 250, 255}, {16, 16, 16, 255}};
  std::vector<Rgba> p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.push_back(colours[(x / 3 + y / 2) % 5]);
  return p;
}

TEST_F(EncodeCommandTest, TrueColourPicturesKeepTheirColours) {
  const int w = 17, h = 9;
  const std::vector<Rgba> pixels = FewColours(w, h);
  // Both inputs are written before the loop body first runs. The second run writes over the first
  // one's out.gif, so the checks must stay inside the loop.
  for (const std::string& input : {WriteBmp("in.bmp", w, h, pixels), WritePng("in.png", w, h, pixels)}) {
    SCOPED_TRACE(input);
    ASSERT_EQ(Tool("encode " + input + " -o " + Path("out.gif")), 0) << Stderr();
    const GiflibView gif = ReadWithGiflib(Read(Path("out.gif")));
    ASSERT_EQ(gif.frames.size(), 1u);
    const test::GiflibFrame& f = gif.frames[0];
    ASSERT_EQ(f.width, w);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // Goes through the colour table rather than comparing indices, because the tool may put the
      // colours in an order of its own.
      const test::Rgb c = f.colors[f.pixels[i]];
      ASSERT_EQ(c, (test::Rgb{pixels[i].r, pixels[i].g, pixels[i].b})) << i;
    }
    EXPECT_EQ(gif.controls[0].transparent, -1);
  }
}

TEST_F(EncodeCommandTest, EveryMethodWritesAFileGiflibReads) {
  const int w = 40, h = 30;
  std::vector<Rgba> pixels;
  // Red differs in every column and green in every row, so the 1200 pixels have 1200 different
  // colours and no table of 256 can hold them all. Blue wraps: 39 * 29 = 1131 becomes 107.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels.push_back({static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8), static_cast<std::uint8_t>(x * y), 255});
  const std::string input = WritePng("grad.png", w, h, pixels);
  for (const std::string method : {"histogram", "quantize", "trunc784", "trunc666", "tripel", "grayscale"}) {
    SCOPED_TRACE(method);
    ASSERT_EQ(Tool("encode " + input + " -o " + Path("out.gif") + " --method " + method), 0) << Stderr();
    const GiflibView gif = ReadWithGiflib(Read(Path("out.gif")));
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.frames[0].pixels.size(), static_cast<std::size_t>(w * h));
    // The whole table is checked, including entries no pixel uses. The std::string is needed for a
    // comparison of text, as method would otherwise be compared only if it were one itself.
    if (method == std::string("grayscale")) {
      for (const test::Rgb& c : gif.frames[0].colors) EXPECT_TRUE(c.r == c.g && c.g == c.b);
    }
  }
}

TEST_F(EncodeCommandTest, TransparencyBecomesTheFramesTransparentIndex) {
  const int w = 12, h = 6;
  std::vector<Rgba> pixels = FewColours(w, h);
  // Only the alpha changes, so a hidden pixel keeps the red, green and blue of its opaque
  // neighbours. Telling them apart by colour alone would hide or show the wrong ones.
  for (int i = 0; i < w * h; i += 5) pixels[static_cast<std::size_t>(i)].a = 0;
  // Also with a full 256-colour palette, where an entry must give way.
  std::vector<std::uint8_t> idx(256 * 2);
  // The entries differ in red, so no two can be merged. The picture is two rows that each run
  // through indices 0 to 255, which puts entry 9 at pixels 9 and 265 and leaves 255 opaque colours
  // in use beside it.
  std::vector<Rgba> map(256);
  for (int i = 0; i < 256; ++i) {
    map[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7, 255};
    idx[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    idx[static_cast<std::size_t>(256 + i)] = static_cast<std::uint8_t>(i);
  }
  map[9].a = 0; // one palette entry is transparent
  // And a four-colour palette with every entry used by opaque pixels plus a fifth, transparent one.
  const std::vector<Rgba> small = {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 0}};
  // Entries 0 to 2 are opaque and entry 3 is transparent, so the hidden pixels are the fourth and
  // fifth.
  const std::vector<std::uint8_t> smallIdx = {0, 1, 2, 3, 3, 2, 1, 0};

  struct Case {
    std::string input;
    int w;
    // One flag for each pixel, in row order, true where the input is transparent.
    std::vector<bool> hidden;
  };
  std::vector<Case> cases;
  {
    std::vector<bool> hidden;
    for (const Rgba& p : pixels) hidden.push_back(p.a == 0);
    cases.push_back({WritePng("rgba.png", w, h, pixels), w, hidden});
  }
  {
    std::vector<bool> hidden;
    for (std::uint8_t i : idx) hidden.push_back(i == 9);
    cases.push_back({WriteIndexedPng("full.png", 256, 2, idx, map), 256, hidden});
  }
  {
    std::vector<bool> hidden;
    for (std::uint8_t i : smallIdx) hidden.push_back(i == 3);
    cases.push_back({WriteIndexedPng("small.png", 4, 2, smallIdx, small), 4, hidden});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_EQ(Tool("encode " + c.input + " -o " + Path("out.gif")), 0) << Stderr();
    const GiflibView gif = ReadWithGiflib(Read(Path("out.gif")));
    ASSERT_EQ(gif.frames.size(), 1u);
    const int t = gif.controls[0].transparent;
    ASSERT_NE(t, -1);
    const test::GiflibFrame& f = gif.frames[0];
    // Comparing the two truth values checks both directions: a hidden pixel must have the
    // transparent index, and an opaque pixel must not, even if it has the same colour in the
    // input.
    for (std::size_t i = 0; i < c.hidden.size(); ++i) ASSERT_EQ(f.pixels[i] == t, c.hidden[i]) << i;
    // No other entry shares the transparent colour.
    for (std::size_t i = 0; i < f.colors.size(); ++i) {
      if (static_cast<int>(i) == t) continue;
      EXPECT_NE(f.colors[i], f.colors[static_cast<std::size_t>(t)]) << i;
    }
  }
}

TEST_F(EncodeCommandTest, FramesDelayAndLooping) {
  // Both frames show the same picture, so the count of 2 below also requires that equal frames are
  // not merged.
  const std::vector<Rgba> a = FewColours(5, 4), b = FewColours(5, 4);
  const std::string in1 = WritePng("a.png", 5, 4, a), in2 = WriteBmp("b.bmp", 5, 4, b);
  ASSERT_EQ(Tool("encode " + in1 + " " + in2 + " -o " + Path("anim.gif") + " --delay 120 --loop 3"), 0) << Stderr();
  const GiflibView gif = ReadWithGiflib(Read(Path("anim.gif")));
  ASSERT_EQ(gif.frames.size(), 2u);
  // The option is in milliseconds and the control block in hundredths of a second: 120 / 10 = 12.
  EXPECT_EQ(gif.controls[0].delay, 12);
  EXPECT_EQ(gif.controls[1].delay, 12);
  EXPECT_EQ(gif.loops, 3);

  ASSERT_EQ(Tool("encode " + in1 + " " + in2 + " -o " + Path("forever.gif") + " --loop"), 0) << Stderr();
  // In the looping extension a count of 0 means without end, which is what --loop without a number
  // asks for. It differs from the -1 that stands for no extension at all.
  EXPECT_EQ(ReadWithGiflib(Read(Path("forever.gif"))).loops, 0);
  // A file named by digits after --loop is a file, not the count.
  const std::string digits = WritePng("7.png", 5, 4, a);
  ASSERT_EQ(Tool("encode " + in1 + " --loop " + digits + " -o " + Path("digits.gif")), 0) << Stderr();
  const GiflibView two = ReadWithGiflib(Read(Path("digits.gif")));
  EXPECT_EQ(two.frames.size(), 2u);
  EXPECT_EQ(two.loops, 0);
  // A single picture does not animate, so it carries no looping block.
  ASSERT_EQ(Tool("encode " + in1 + " -o " + Path("single.gif") + " --loop"), 0) << Stderr();
  EXPECT_EQ(ReadWithGiflib(Read(Path("single.gif"))).loops, -1);
}

TEST_F(EncodeCommandTest, CopyKeepsFramesAndGrayMakesThemGrey) {
  test::IndexedPicture pic;
  pic.width = 30;
  pic.height = 20;
  pic.colorBits = 4;
  pic.pixels = test::TestIndices(30, 20, 4);
  // The input is made by giflib too, so a mistake shared by the tool's reader and writer cannot
  // cancel out.
  const std::vector<std::uint8_t> file = test::GiflibEncode(pic);
  {
    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file before the tool opens it.
    std::ofstream(Path("in.gif"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  }
  ASSERT_EQ(Tool("copy " + Path("in.gif") + " -o " + Path("copy.gif")), 0) << Stderr();
  const auto original = test::GiflibDecode(file);
  const auto copied = test::GiflibDecode(Read(Path("copy.gif")));
  ASSERT_EQ(copied.size(), 1u);
  // copy is held to more than the look of the picture: indices and table must both come through
  // unchanged, with no renumbering.
  EXPECT_EQ(copied[0].pixels, original[0].pixels);
  EXPECT_EQ(copied[0].colors, original[0].colors);

  ASSERT_EQ(Tool("gray " + Path("in.gif") + " -o " + Path("gray.gif")), 0) << Stderr();
  const auto grey = test::GiflibDecode(Read(Path("gray.gif")));
  ASSERT_EQ(grey.size(), 1u);
  for (std::size_t i = 0; i < grey[0].pixels.size(); ++i) {
    const test::Rgb g = grey[0].colors[grey[0].pixels[i]];
    const test::Rgb o = original[0].colors[original[0].pixels[i]];
    ASSERT_TRUE(g.r == g.g && g.g == g.b) << i;
    // The weights add up to 256, so the shift by 8 keeps white at 255. Pure red gives 77 * 255 =
    // 19635, and 19635 >> 8 = 76; the fraction is cut off, not rounded.
    EXPECT_EQ(g.r, (77 * o.r + 150 * o.g + 29 * o.b) >> 8) << i;
  }
}

TEST_F(EncodeCommandTest, BadInputFailsAndLeavesNoOutput) {
  const std::string good = WritePng("good.png", 3, 3, FewColours(3, 3));
  std::vector<std::uint8_t> png = Read(good);
  // Half of a valid PNG keeps its signature, so the file is recognised as a PNG and fails later,
  // while it is read.
  png.resize(png.size() / 2);
  std::ofstream(Path("cut.png"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  std::ofstream(Path("text.gif")) << "not a gif";
  const std::string out = Path("out.gif");
  // Status 1 is for files that cannot be read or written, 2 for a command line that is refused,
  // such as a value out of range, options that do not go together, or the wrong number of inputs.
  // A new case must fail without writing out, since the cases share that path and a file left by
  // one would fail the check in those after it.
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"encode " + Path("cut.png") + " -o " + out, 1},
      {"encode " + Path("missing.png") + " -o " + out, 1},
      {"encode " + good + " " + Path("cut.png") + " -o " + out, 1}, // one bad input spoils the file
      {"encode " + good + " -o " + out + " --method nosuch", 2},
      {"encode " + good + " -o " + out + " --colors 1", 2},
      {"encode " + good + " -o " + out + " --colors 257", 2},
      {"encode " + good + " -o " + out + " --colors 16 --method trunc666", 2},
      {"encode " + good + " -o " + out + " --dither ordered", 2},
      {"encode " + good + " -o " + out + " --dither floyd-steinberg --method tripel", 2},
      {"encode " + good + " -o " + out + " --delay 70000", 2},
      {"encode " + good + " -o " + out + " --loop 40000", 2},
      {"encode " + good, 2},
      {"encode -o " + out, 2},
      {"copy " + Path("text.gif") + " -o " + out, 1},
      {"copy " + good + " -o " + out, 1},
      {"gray " + Path("missing.gif") + " -o " + out, 1},
      {"copy " + good + " " + good + " -o " + out, 2},
      {"encode " + good + " -o " + Path("no/such/dir/out.gif"), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tool(c.args), c.status) << c.args << "\n" << Stderr();
    EXPECT_FALSE(fs::exists(out)) << c.args;
    EXPECT_NE(Stderr(), "") << c.args;
  }
  // Looks for leftovers named after the output with something added, such as a partly written
  // file. rfind with position 0 can match at the start of the name alone, so npos means that the
  // name does not begin with out.gif.
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().rfind("out.gif.", 0), std::string::npos) << entry.path();
}

TEST_F(EncodeCommandTest, NoProgressBarWhenStderrIsNotATerminal) {
  // The colour depends on i modulo 256 alone, so the 90000 pixels have 256 colours.
  const int w = 300, h = 300;
  std::vector<Rgba> pixels;
  for (int i = 0; i < w * h; ++i)
    pixels.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(i), 255});
  ASSERT_EQ(Tool("encode " + WritePng("big.png", w, h, pixels) + " -o " + Path("big.gif")), 0);
  EXPECT_EQ(Stderr(), "");
}

} // namespace

namespace {

class TableSizeTest : public EncodeCommandTest {};

// Every written table has the fewest entries that hold the colours used, and the code size to
// match; the pixels stay as they were.
TEST_F(TableSizeTest, TablesHoldTheColoursUsedAndNoMore) {
  // bits is the smallest number with 2 to that power at least colours: 3 needs 2 bits, and 17
  // needs 5 and so a table of 32. The count of 17 lies just past a power of two, where a size one
  // too small would show.
  const struct {
    int colours;
    bool indexed; // an indexed PNG, else true colour
    int bits;
  } cases[] = {{2, true, 1}, {3, true, 2}, {3, false, 2}, {17, true, 5}, {17, false, 5}, {256, true, 8}};
  const int w = 32, h = 16;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + (c.indexed ? " indexed" : " true colour"));
    std::vector<Rgba> map;
    for (int i = 0; i < c.colours; ++i) map.push_back(Rgba{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7), 255});
    std::vector<std::uint8_t> idx(static_cast<std::size_t>(w) * h);
    // The pattern must use enough of the colours to need the expected bits. With 17 colours the
    // last one, index 16, first appears at i = 23: 115 + 3 = 118, and 118 % 17 = 16.
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>((i * 5 + i / 7) % static_cast<std::size_t>(c.colours));
    std::vector<Rgba> pixels;
    for (std::uint8_t i : idx) pixels.push_back(map[i]);
    const std::string in = c.indexed ? WriteIndexedPng("in.png", w, h, idx, map) : WritePng("in.png", w, h, pixels);
    ASSERT_EQ(Tool("encode " + in + " -o " + Path("out.gif")), 0) << Stderr();
    const std::vector<std::uint8_t> file = Read(Path("out.gif"));
    const test::ImageBlock block = test::FindImageBlock(file);
    EXPECT_EQ(block.colorBits, c.bits);
    ASSERT_FALSE(block.data.empty());
    // The first byte of the image data is the LZW minimum code size. GIF does not allow it below
    // 2, so a two-colour picture has a 1-bit table but a code size of 2.
    EXPECT_EQ(block.data[0], std::max(2, c.bits));
    const GiflibView gif = ReadWithGiflib(file);
    ASSERT_EQ(gif.frames.size(), 1u);
    EXPECT_EQ(gif.frames[0].colors.size(), std::size_t{1} << c.bits);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      ASSERT_EQ(gif.frames[0].colors[gif.frames[0].pixels[i]], (test::Rgb{pixels[i].r, pixels[i].g, pixels[i].b})) << i;
  }
}

TEST_F(TableSizeTest, ATwoColourIconIsSmall) {
  std::vector<Rgba> icon;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) icon.push_back((x + y) % 3 == 0 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255});
  ASSERT_EQ(Tool("encode " + WritePng("icon.png", 16, 16, icon) + " -o " + Path("icon.gif")), 0) << Stderr();
  // A table of 256 colours takes 768 bytes by itself, against 6 for two colours, so this limit
  // cannot be met without a fitted table.
  EXPECT_LT(Read(Path("icon.gif")).size(), 100u);
  // gray writes fitted tables too: the icon's two greys.
  ASSERT_EQ(Tool("gray " + Path("icon.gif") + " -o " + Path("grey.gif")), 0) << Stderr();
  // Black and white stay two different greys, 0 and 255, so one bit is enough.
  EXPECT_EQ(test::FindImageBlock(Read(Path("grey.gif"))).colorBits, 1);
}

// The encoder's own LZW data at every code size, through the widths up to 12 bits and the clear
// codes after them, as giflib decodes them.
TEST(EncodeLzw, GiflibDecodesEveryCodeSize) {
  for (int codeSize = 2; codeSize <= 8; ++codeSize) {
    SCOPED_TRACE(codeSize);
    const int w = 300, h = 200;
    std::vector<std::uint8_t> idx(static_cast<std::size_t>(w) * h);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < idx.size(); ++i) {
      // The multiplication wraps modulo 2 to the 32nd, which is well defined for an unsigned type.
      // The fixed seed makes the same data on every run, and the shift by 16 below avoids the low
      // bits, which repeat quickly in a generator of this kind.
      seed = seed * 1103515245 + 12345;
      // Runs and noise both, so that strings grow long and the table fills.
      idx[i] = static_cast<std::uint8_t>((i % 997 < 400 ? (i / 50) : (seed >> 16)) % (1u << codeSize));
    }
    // The file is put together by hand so that nothing but the LZW data comes from the tool. The
    // width 300 is 0x012C, stored low byte first as 0x2C, 0x01; the height 200 fits in one byte.
    // The flags announce a global table of 2 to the power codeSize entries: size 4 gives 0x83 and
    // 16 colours.
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                     static_cast<std::uint8_t>(h), 0, static_cast<std::uint8_t>(0x80 | (codeSize - 1)), 0, 0};
    for (int i = 0; i < (1 << codeSize); ++i) gif.insert(gif.end(), {static_cast<std::uint8_t>(i), 0, 0});
    // The image descriptor: the frame covers the whole screen from 0, 0, and its last byte, 0,
    // means no local table and no interlacing, so the pixels are in plain row order as in idx.
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(h), 0, 0});
    // The result already has the code size byte in front and its sub-blocks with their terminator,
    // so it goes between descriptor and trailer as it is. Without pixels and at size 2 it is 2, 1,
    // 0x2C, 0: the clear code 4 and the end code 5, three bits each and low bits first, make 4 + 5
    // * 8 = 44.
    const std::vector<std::uint8_t> lzw = gifcodec_tool::EncodeLzw(idx, codeSize);
    gif.insert(gif.end(), lzw.begin(), lzw.end());
    gif.push_back(0x3B);
    std::vector<test::GiflibFrame> frames;
    // The vector is declared outside because the macro puts its statement in a block of its own. A
    // decoding error becomes a failure under the trace of this code size.
    ASSERT_NO_THROW(frames = test::GiflibDecode(gif));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].pixels, idx);
  }
  // No pixels: a clear code and the end code.
  EXPECT_EQ(gifcodec_tool::EncodeLzw({}, 2), (std::vector<std::uint8_t>{2, 1, 0x2C, 0}));
}

} // namespace

namespace {

class EncodeInputsTest : public EncodeCommandTest {};

// Each --delay serves the inputs after it; a delay rounds to hundredths, with a warning when
// that changes it; one after the last input serves the inputs no earlier one serves.
TEST_F(EncodeInputsTest, DelaysPerFrameAndTheirRounding) {
  const std::string a = WritePng("a.png", 5, 4, FewColours(5, 4)), b = WriteBmp("b.bmp", 5, 4, FewColours(5, 4));
  // A and B stand for the two input files. Halves round up, so 15 gives 2 and 5 gives 1, while 4
  // gives 0; 65535 goes down to 6553, as 6554 would mean 65540 ms. In the second case the first A
  // has no --delay before it and none after the last input, so it gets 0.
  const struct {
    std::string args;
    std::vector<int> centiseconds;
    std::string warnings; // stderr, in full
  } cases[] = {
      {"--delay 100 A B --delay 250 A", {10, 10, 25}, ""},
      {"A --delay 15 B --delay 5 A", {0, 2, 1},
       "gifcodec: encode: warning: --delay 15 becomes 20 ms; GIF delays are in hundredths of a second\n"
       "gifcodec: encode: warning: --delay 5 becomes 10 ms; GIF delays are in hundredths of a second\n"},
      {"--delay 4 A", {0}, "gifcodec: encode: warning: --delay 4 becomes 0 ms; GIF delays are in hundredths of a second\n"},
      {"A B --delay 120", {12, 12}, ""},
      {"A --delay 30 B --delay 120", {12, 3}, ""},
      {"--delay 30 A B --delay 120", {3, 3}, "gifcodec: encode: warning: --delay after the last input serves no frame\n"},
      {"--delay 65535 A", {6553}, "gifcodec: encode: warning: --delay 65535 becomes 65530 ms; GIF delays are in hundredths of a second\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string args;
    // Replaces single characters, so the options in a case must not contain a capital A or B.
    for (std::size_t i = 0; i < c.args.size(); ++i)
      args += c.args[i] == 'A' ? a : c.args[i] == 'B' ? b : std::string(1, c.args[i]);
    const test::ToolRun r = RunGifcodec("encode " + args + " -o " + Path("out.gif"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares the whole of stderr, so a warning too many fails as well as a missing one.
    EXPECT_EQ(r.err, c.warnings);
    const GiflibView gif = ReadWithGiflib(Read(Path("out.gif")));
    ASSERT_EQ(gif.controls.size(), c.centiseconds.size());
    for (std::size_t i = 0; i < c.centiseconds.size(); ++i) EXPECT_EQ(gif.controls[i].delay, c.centiseconds[i]) << i;
  }
}

// A GIF input gives its frames, with their places, delays, disposals and transparency, unless a
// --delay before it says otherwise.
TEST_F(EncodeInputsTest, GifInputsFrameByFrame) {
  test::GifBuilder g;
  // A screen of 6 x 4 with a global table of four colours. The first frame fills it, with index 3
  // transparent; the second is 3 x 2 at 2, 1 and has no transparency. The two differ in delay and
  // disposal as well, so values swapped between frames would show.
  g.Header("89a").Screen(6, 4, test::ScreenFlags(true, 2)).ColorTable(4);
  g.GraphicControl(test::ControlFlags(2, true), 30, 3);
  g.Image(0, 0, 6, 4).Pixels(2, test::TestIndices(6, 4, 2));
  g.GraphicControl(test::ControlFlags(1, false), 50);
  g.Image(2, 1, 3, 2).Pixels(2, std::vector<std::uint8_t>{0, 1, 2, 2, 1, 0});
  const std::string in = Write("in.gif", g.Trailer().Bytes());
  const std::string png = WritePng("p.png", 6, 4, FewColours(6, 4));
  const auto original = test::GiflibDecode(Read(in));

  ASSERT_EQ(Tool("encode " + png + " " + in + " -o " + Path("out.gif")), 0) << Stderr();
  GiflibView gif = ReadWithGiflib(Read(Path("out.gif")));
  ASSERT_EQ(gif.frames.size(), 3u);
  EXPECT_EQ(gif.controls[1].delay, 30);
  EXPECT_EQ(gif.controls[1].disposal, 2);
  EXPECT_EQ(gif.controls[2].delay, 50);
  EXPECT_EQ(gif.controls[2].disposal, 1);
  EXPECT_EQ(gif.frames[2].left, 2);
  EXPECT_EQ(gif.frames[2].top, 1);
  EXPECT_EQ(gif.frames[2].width, 3);
  // The colours of every pixel stay, and the transparent pixels stay transparent.
  for (std::size_t f = 1; f < 3; ++f) {
    // The PNG comes first in the output, so output frame f matches frame f - 1 of the input GIF.
    const test::GiflibFrame& o = original[f - 1];
    const test::GiflibFrame& w = gif.frames[f];
    ASSERT_EQ(w.pixels.size(), o.pixels.size());
    for (std::size_t i = 0; i < o.pixels.size(); ++i) {
      // Index 3 is hidden in the first GIF frame alone. For the second, transparent should be -1,
      // which no pixel equals, so the same comparison requires that nothing became hidden there.
      const bool hidden = f == 1 && o.pixels[i] == 3;
      EXPECT_EQ(w.pixels[i] == gif.controls[f].transparent, hidden) << f << " " << i;
      if (!hidden) {
        EXPECT_EQ(w.colors[w.pixels[i]], o.colors[o.pixels[i]]) << f << " " << i;
      }
    }
  }
  ASSERT_EQ(Tool("encode --delay 200 " + in + " -o " + Path("slow.gif")), 0) << Stderr();
  gif = ReadWithGiflib(Read(Path("slow.gif")));
  ASSERT_EQ(gif.controls.size(), 2u);
  // One --delay before a GIF replaces the delays of all its frames: 200 ms becomes 20 for both, in
  // place of 30 and 50.
  EXPECT_EQ(gif.controls[0].delay, 20);
  EXPECT_EQ(gif.controls[1].delay, 20);

  // A GIF that fails to read spoils the output as any bad input does.
  std::vector<std::uint8_t> cut = Read(in);
  // The header and screen descriptor take 13 bytes and the table 12 more, so 20 bytes end inside
  // the colour table, before any frame.
  cut.resize(20);
  const test::ToolRun r = RunGifcodec("encode " + Write("cut.gif", cut) + " -o " + Path("bad.gif"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(Path("bad.gif")));
  EXPECT_NE(r.err, "");
}

} // namespace

namespace {

class ReductionTest : public EncodeCommandTest {};

// A grey gradient reduced to 4 colours: error diffusion brings the averages over small blocks
// measurably closer to the original than plain mapping does, and every index is within the
// table. best and --colors write what giflib reads, within the count.
TEST_F(ReductionTest, DitheringAGradient) {
  const int w = 256, h = 32;
  std::vector<Rgba> gradient;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) gradient.push_back(Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x), 255});
  const std::string in = WritePng("gradient.png", w, h, gradient);
  // The mean over 8 x 8 blocks of the difference between the block averages of the grey levels.
  const auto blockError = [&](const test::GiflibFrame& f) {
    double total = 0;
    int blocks = 0;
    for (int by = 0; by < h; by += 8)
      for (int bx = 0; bx < w; bx += 8, ++blocks) {
        double sum = 0, want = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) {
            sum += f.colors[f.pixels[static_cast<std::size_t>(y) * w + x]].g;
            want += x;
          }
        total += std::abs(sum - want) / 64;
      }
    return total / blocks;
  };
  // Indexed by dither: 0 for plain mapping, 1 for Floyd-Steinberg.
  double errors[2] = {0, 0};
  for (int dither = 0; dither < 2; ++dither) {
    SCOPED_TRACE(dither);
    ASSERT_EQ(Tool("encode " + in + " -o " + Path("out.gif") + " --method quantize --colors 4 --dither " + (dither ? "floyd-steinberg" : "none")), 0)
        << Stderr();
    const GiflibView gif = ReadWithGiflib(Read(Path("out.gif")));
    ASSERT_EQ(gif.frames.size(), 1u);
    const test::GiflibFrame& f = gif.frames[0];
    EXPECT_EQ(f.colors.size(), 4u);
    for (std::uint8_t p : f.pixels) ASSERT_LT(p, f.colors.size());
    errors[dither] = blockError(f);
  }
  // Asks for less than half the plain error, so a slight gain is not enough to pass.
  EXPECT_LT(errors[1] * 2, errors[0]) << "plain " << errors[0] << ", diffused " << errors[1];

  for (const std::string args : {"--method best", "--method best --colors 17", "--method quantize --colors 8 --dither floyd-steinberg"}) {
    SCOPED_TRACE(args);
    ASSERT_EQ(Tool("encode " + in + " -o " + Path("out.gif") + " " + args), 0) << Stderr();
    const GiflibView gif = ReadWithGiflib(Read(Path("out.gif")));
    ASSERT_EQ(gif.frames.size(), 1u);
    for (std::uint8_t p : gif.frames[0].pixels) ASSERT_LT(p, gif.frames[0].colors.size());
  }
  // The count is the table's, a transparent entry included.
  std::vector<Rgba> holey = gradient;
  // Hides 52 pixels, all in the top row. With --colors 4 this leaves three entries for the greys
  // and one for transparency.
  for (int x = 0; x < w; x += 5) holey[static_cast<std::size_t>(x)].a = 0;
  ASSERT_EQ(Tool("encode " + WritePng("holey.png", w, h, holey) + " -o " + Path("holey.gif") + " --colors 4"), 0) << Stderr();
  const GiflibView gif = ReadWithGiflib(Read(Path("holey.gif")));
  EXPECT_EQ(gif.frames[0].colors.size(), 4u);
  EXPECT_NE(gif.controls[0].transparent, -1);
}

} // namespace
