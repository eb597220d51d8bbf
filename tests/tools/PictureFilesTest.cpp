// The picture inputs and outputs of gifcodec: PNG through libpng, BMP through our bitmap.

#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "ToolTestSupport.h"
#include "platform/Exceptions.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Feeds ReadPicture with PNG and BMP files made on the spot and checks the bitmap, the
// transparency mask and the error messages that come back. WritePng has libpng produce the valid
// PNGs, so the reader is tested against files the tool's own encoder had no part in. The damaged
// and oversized inputs are cut, altered or assembled by hand from bytes. EncodePng is tested the
// other way round, with libpng reading what it wrote.
class PictureFilesTest : public test::ScratchTest {
protected:
  // A PNG written by libpng itself, in the format asked for.
  std::string WritePng(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t format,
                       const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& colormap = {}) {
    // libpng's simplified API wants the structure zeroed and the version set before any call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    // Colormap entries are taken as four bytes each, so a caller's palette must be RGBA; with no
    // palette the count is 0.
    image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 4);
    const fs::path p = dir_ / name;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The stride of 0 lets libpng work out tightly packed rows.
    EXPECT_TRUE(png_image_write_to_file(&image, p.c_str(), 0, pixels.data(), 0, colormap.empty() ? nullptr : colormap.data()))
        << image.message;
    return p.string();
  }

};

TEST_F(PictureFilesTest, IndexedPngKeepsPaletteAndIndices) {
  // Four RGBA entries, the last fully transparent.
  const std::vector<std::uint8_t> colormap = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0};
  const std::vector<std::uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0};
  const gifcodec_tool::Picture p =
      gifcodec_tool::ReadPicture(WritePng("idx.png", 4, 2, PNG_FORMAT_RGBA_COLORMAP, indices, colormap));
  ASSERT_TRUE(p.bitmap);
  EXPECT_EQ(p.bitmap->PixelFormat(), Platform::pf4bit);
  EXPECT_EQ(p.bitmap->ImageWidth(), 4);
  EXPECT_EQ(p.bitmap->ImageHeight(), 2);
  const auto& c = p.bitmap->Colors();
  // Stops before the indexing below could run past a short palette; a longer one is accepted.
  ASSERT_GE(c.size(), 4u);
  // The quad holds blue, green, red, so the PNG's red entry 255, 0, 0 appears as 0, 0, 255.
  EXPECT_EQ(c[0], (Platform::TRGBQuad{0, 0, 255, 0}));
  EXPECT_EQ(c[2], (Platform::TRGBQuad{255, 0, 0, 0}));
  // Two pixels share a byte, the left one in the high half: indices 0, 1 give 0x01 and 2, 3 give
  // 0x23.
  EXPECT_EQ(p.bitmap->ScanLine(0)[0], 0x01);
  EXPECT_EQ(p.bitmap->ScanLine(0)[1], 0x23);
  EXPECT_EQ(p.bitmap->ScanLine(1)[0], 0x32);
  // One byte a pixel, row after row. Index 3, the transparent entry, ends the first row and starts
  // the second, so pixels 3 and 4 are set.
  EXPECT_EQ(p.transparent, (std::vector<std::uint8_t>{0, 0, 0, 1, 1, 0, 0, 0}));
  EXPECT_FALSE(p.partialAlpha);
}

TEST_F(PictureFilesTest, TrueColourPngWithAndWithoutAlpha) {
  const std::vector<std::uint8_t> rgba = {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255, 1, 2, 3, 128};
  const gifcodec_tool::Picture p = gifcodec_tool::ReadPicture(WritePng("rgba.png", 2, 2, PNG_FORMAT_RGBA, rgba));
  EXPECT_EQ(p.bitmap->PixelFormat(), Platform::pf24bit);
  EXPECT_EQ(p.bitmap->GetPixel(0, 0), Platform::RGB(10, 20, 30));
  EXPECT_EQ(p.bitmap->GetPixel(0, 1), Platform::RGB(70, 80, 90));
  EXPECT_EQ(p.transparent, (std::vector<std::uint8_t>{0, 1, 0, 0}));
  // The last pixel's alpha of 128 is neither 0 nor 255: it stays opaque in the mask above, and
  // this flag records that something was lost.
  EXPECT_TRUE(p.partialAlpha);

  const std::vector<std::uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  const gifcodec_tool::Picture q = gifcodec_tool::ReadPicture(WritePng("rgb.png", 2, 1, PNG_FORMAT_RGB, rgb));
  // With no alpha channel the mask is empty, not a row of zeros, so code that indexes it must
  // check first.
  EXPECT_TRUE(q.transparent.empty());
  EXPECT_EQ(q.bitmap->GetPixel(1, 0), Platform::RGB(4, 5, 6));
}

TEST_F(PictureFilesTest, OversizedPicturesAreRefusedFromTheHeader) {
  // One pixel wider than the limit of 65535.
  const std::string wide = WritePng("wide.png", 65536, 1, PNG_FORMAT_GRAY, std::vector<std::uint8_t>(65536));
  EXPECT_THAT([&] { gifcodec_tool::ReadPicture(wide); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("at most 65535 x 65535")));

  // A BMP header claiming 70000 x 2 at 24 bits, with no pixels behind it.
  std::vector<std::uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                                   0x70, 0x11, 0x01, 0, 2, 0, 0, 0, 1, 0, 24, 0};
  // The width bytes 0x70, 0x11, 0x01, 0 read little-endian as 0x11170, which is 70000. The resize
  // fills the rest of the 14 + 40 header bytes with zeros.
  bmp.resize(54);
  EXPECT_THAT([&] { gifcodec_tool::ReadPicture(Write("wide.bmp", bmp)); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("70000 x 2")));

  // The limits of the command line, from the header too: 64 x 64 is 4096 pixels, 16384 bytes
  // as RGBA, in a file of about a hundred bytes.
  const std::string small = WritePng("small.png", 64, 64, PNG_FORMAT_GRAY, std::vector<std::uint8_t>(4096));
  gifcodec_tool::Limits limits;
  limits.maxPixels = 4095;
  EXPECT_THAT([&] { gifcodec_tool::ReadPicture(small, limits); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("4096 pixels, more than 4095 (see --max-pixels)")));
  // Exactly the picture's pixel count, so the pixel limit now lets it through and the memory limit
  // is the one that reports. Both limits are inclusive, as the last call shows with 16384.
  limits.maxPixels = 4096;
  limits.maxMemory = 16383;
  EXPECT_THAT([&] { gifcodec_tool::ReadPicture(small, limits); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("needs 16384 bytes, more than 16383 (see --max-memory)")));
  limits.maxMemory = 16384;
  EXPECT_NO_THROW(gifcodec_tool::ReadPicture(small, limits));
}

TEST_F(PictureFilesTest, DamagedInputsFailCleanly) {
  const std::string good = WritePng("good.png", 8, 8, PNG_FORMAT_RGB, std::vector<std::uint8_t>(8 * 8 * 3, 7));
  std::ifstream in(good, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // Cut at several points, and with one byte of the header's checksum changed: the message is
  // one of ours, never libpng's own text.
  std::vector<std::vector<std::uint8_t>> damaged;
  // A PNG has 8 signature bytes, and its header chunk ends at 33: these cuts leave the signature
  // alone, half a header, a whole header with nothing after it, and a little more.
  for (std::size_t cut : {8u, 20u, 33u, 50u}) damaged.emplace_back(bytes.begin(), bytes.begin() + cut);
  damaged.push_back(bytes);
  // The header's checksum fills bytes 29 to 32; XOR with a nonzero value is sure to change the
  // byte.
  damaged.back()[29] ^= 0x55;
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.size());
    const std::string path = Write("damaged.png", d);
    try {
      gifcodec_tool::ReadPicture(path);
      // Reached when no exception came, so a damaged file that reads without complaint fails the
      // test.
      ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
      const std::string m = e.what();
      EXPECT_TRUE(m.rfind("not a PNG picture that can be read", 0) == 0 || m.rfind("the PNG data are damaged", 0) == 0) << m;
      for (const char* raw : {"IHDR", "IDAT", "CRC", "png_", "libpng"}) EXPECT_EQ(m.find(raw), std::string::npos) << m;
    }
  }
  EXPECT_THAT([&] { gifcodec_tool::ReadPicture(Write("text.txt", {'h', 'e', 'l', 'l', 'o'})); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("not a BMP, PNG or GIF")));
  EXPECT_THAT([&] { gifcodec_tool::ReadPicture((dir_ / "missing.png").string()); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("No such file or directory")));
  // The first two letters are enough to have it taken for a BMP, so the error is the bitmap's own
  // and not the unknown-format one above.
  EXPECT_THROW(gifcodec_tool::ReadPicture(Write("bm.bmp", {'B', 'M', 1, 2})), Platform::EInvalidGraphic);
}

TEST(EncodePng, RoundTripsThroughLibpng) {
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 0};
  const std::vector<std::uint8_t> file = gifcodec_tool::EncodePng(2, 1, rgba);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  // Set between the two calls: the first fills in the file's own format, the second converts to
  // the one found here. RGBA for 2 x 1 pixels needs the 8 bytes of the buffer.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> back(8);
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
  // The second pixel has alpha 0, yet its colour 4, 5, 6 must survive as well.
  EXPECT_EQ(back, rgba);
}

} // namespace
