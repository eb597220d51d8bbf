// The one BMP reader and its rules: what a bitmap takes from a file, and what the codec takes
// back in the frame form it writes. Each row is one strictness, seen under both rules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "BmpFixtures.h"
#include "platform/internal/BmpLayout.h"
#include "platform/Exceptions.h"

using namespace Platform;
using namespace test;

namespace {

enum class Outcome { Taken, Invalid, TooLarge };

// Turns the parser's result into a value the table can compare. Any other exception type escapes
// and fails the test.
Outcome Read(const Bytes& B, const TBmpRules& Rules) {
  try {
    ParseDib(B, static_cast<std::int64_t>(B.size()), Rules);
    return Outcome::Taken;
  } catch (const EImageTooLarge&) {
    // Handlers are tried in order, so this one stands ahead of EInvalidGraphic to keep the two
    // outcomes apart.
    return Outcome::TooLarge;
  } catch (const EInvalidGraphic& E) {
    // A refusal must also carry the common message, so a different error of the same type does not
    // pass unnoticed.
    EXPECT_STREQ(E.what(), SInvalidBitmap);
    return Outcome::Invalid;
  }
}

// 5 x 3 at 4 bits with its full table: the frame form, which a bitmap takes too.
Recipe Frame5x3() {
  Recipe R;
  R.Width = 5;
  R.Height = 3;
  R.Bits = 4;
  R.Colors.assign(16, {1, 2, 3});
  // Five pixels of 4 bits are 20 bits, padded to 4 bytes, so the three rows take 12 bytes. The
  // whole image is 14 + 40 + 64 + 12 = 130 bytes.
  R.Rows.assign(static_cast<std::size_t>(RowStride(5, 4) * 3), 0);
  return R;
}

// Changes the recipe before building, so sizes and offsets in the headers follow the change. Use
// Patched when a header field has to contradict the rest.
Bytes With(std::function<void(Recipe&)> Change) {
  Recipe R = Frame5x3();
  Change(R);
  return Build(R);
}

// Overwrites four bytes of a finished image. Offset 34 is the image size in the info header, where
// 16 replaces the true 12; offset 10 is the start of the rows, where 54 points at the colour table
// instead of 118.
Bytes Patched(std::size_t At, std::uint32_t Value) {
  Bytes B = Build(Frame5x3());
  PutLE32(B.data() + At, Value);
  return B;
}

} // namespace

TEST(BmpLayout, EachRuleTakesWhatItsReaderTook) {
  // The rows of the 65535 x 65535 case would need 65536 * 65535 = 4294901760 bytes. The bitmap
  // rules report the absent bytes as invalid, while the frame rules report the size itself.
  constexpr Outcome T = Outcome::Taken, I = Outcome::Invalid, L = Outcome::TooLarge;
  const struct {
    const char* name;
    Bytes image;
    Outcome bitmap, frame;
  } Cases[] = {
      {"the frame form", Build(Frame5x3()), T, T},
      {"core header", With([](Recipe& R) { R.HeaderSize = 12; }), T, I},
      {"108-byte header", With([](Recipe& R) { R.HeaderSize = 108; }), T, I},
      {"24 bits", With([](Recipe& R) { R.Bits = 24; R.Colors.clear(); R.Rows.assign(3 * 16, 0); }), T, I},
      {"16 bits in bit fields",
       With([](Recipe& R) { R.Bits = 16; R.Compression = BI_BITFIELDS; R.Masks = {0xF800, 0x07E0, 0x001F};
                            // The masks describe 5-6-5 words and add 12 bytes after the 40-byte
                            // header. Five pixels of 16 bits are 10 bytes, padded to 12.
                            R.Colors.clear(); R.Rows.assign(3 * 12, 0); }), T, I},
      {"top-down rows", With([](Recipe& R) { R.Height = -3; }), T, I},
      {"width 0 and no rows", With([](Recipe& R) { R.Width = 0; R.Rows.clear(); }), I, T},
      {"height 0 and no rows", With([](Recipe& R) { R.Height = 0; R.Rows.clear(); }), I, T},
      {"width 65536", With([](Recipe& R) { R.Width = 65536; R.Height = 1; R.Bits = 1; R.Colors.resize(2);
                                           // 65536 pixels at 1 bit fill 8192 bytes exactly. The
                                           // width is one more than 16 bits can hold, which the
                                           // frame rules refuse.
                                           R.Rows.assign(8192, 0); }), T, I},
      {"a table of 3 colours", With([](Recipe& R) { R.ClrUsed = 3; R.Colors.resize(3); }), T, I},
      {"an image size that is not the rows'", Patched(34, 16), T, I},
      {"rows of 4 GiB with no bytes behind them",
       With([](Recipe& R) { R.Width = 65535; R.Height = 65535; R.Bits = 8; R.Colors.resize(256); R.Rows.clear(); }), I, L},
      {"not BM", [] { Bytes B = Build(Frame5x3()); B[1] = 'A'; return B; }(), I, I},
      {"two planes", With([](Recipe& R) { R.Planes = 2; }), I, I},
      {"run-length compressed", With([](Recipe& R) { R.Compression = 2; }), I, I},
      {"negative width", With([](Recipe& R) { R.Width = -5; }), I, I},
      {"rows cut short", [] { Bytes B = Build(Frame5x3()); B.pop_back(); return B; }(), I, I},
      {"rows inside the table", Patched(10, 54), I, I},
      {"shorter than its headers", [] { Bytes B = Build(Frame5x3()); B.resize(50); return B; }(), I, I},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.name);
    // The same bytes go through both rules, so a change to one reader's strictness shows in its
    // own column.
    EXPECT_EQ(Read(C.image, BitmapFileRules), C.bitmap);
    EXPECT_EQ(Read(C.image, FrameFileRules), C.frame);
  }
}

TEST(BmpLayout, TheFrameFormIsLaidOutForTheEncoder) {
  const Bytes B = Build(Frame5x3());
  const TDibLayout L = ParseDib(B, static_cast<std::int64_t>(B.size()), FrameFileRules);
  EXPECT_EQ(L.Width, 5);
  EXPECT_EQ(L.Height, 3);
  EXPECT_EQ(L.Bits, 4);
  EXPECT_EQ(L.ColorsOffset, FileHeaderSize + InfoHeaderSize);
  EXPECT_EQ(L.ColorCount, 16);
  // Sixteen colours of 4 bytes follow the 54 bytes of headers, so the rows start at 118.
  EXPECT_EQ(L.PixelOffset, FileHeaderSize + InfoHeaderSize + 64);
  EXPECT_EQ(L.SrcStride, 4);
  EXPECT_EQ(L.Extent, static_cast<std::int64_t>(B.size()));
}

TEST(BmpLayout, AHeaderlessDibIsReadOnlyWhenTheRulesSaySo) {
  // Without the file header the bytes begin with the info header. Each rule refuses the other's
  // form, so the caller has to know which one it holds.
  const Bytes Dib = Build(Frame5x3(), false);
  EXPECT_EQ(Read(Dib, BitmapDibRules), Outcome::Taken);
  EXPECT_EQ(Read(Dib, BitmapFileRules), Outcome::Invalid);
  EXPECT_EQ(Read(Build(Frame5x3()), BitmapDibRules), Outcome::Invalid);
}

TEST(BmpLayout, TheInfoHeaderReadsBackAsWritten) {
  TBitmapInfoHeader H;
  H.biWidth = -7;
  H.biHeight = 65535;
  H.biBitCount = 24;
  H.biCompression = BI_BITFIELDS;
  // The top bit is set here, while the width and one resolution are negative, so a field read back
  // with the wrong sign or width would differ.
  H.biSizeImage = 0xFFFFFFFEu;
  H.biXPelsPerMeter = 2835;
  H.biYPelsPerMeter = -1;
  H.biClrUsed = 256;
  H.biClrImportant = 3;
  std::uint8_t Block[InfoHeaderSize] = {};
  WriteInfoHeader(Block, H);
  EXPECT_EQ(ReadInfoHeader(Block), H);
  EXPECT_EQ(GetLE32(Block + 4), 0xFFFFFFF9u); // little-endian, two's complement
  // The bit count is a 16-bit field at offset 14, low byte first.
  EXPECT_EQ(Block[14], 24);
  EXPECT_EQ(Block[15], 0);
}

TEST(BmpLayout, RowsArePaddedToFourBytes) {
  EXPECT_EQ(RowStride(0, 8), 0);
  EXPECT_EQ(RowStride(1, 1), 4);
  // 33 bits need a second 32-bit word, so the row grows from 4 to 8 bytes.
  EXPECT_EQ(RowStride(33, 1), 8);
  EXPECT_EQ(RowStride(5, 4), 4);
  EXPECT_EQ(RowStride(9, 4), 8);
  EXPECT_EQ(RowStride(3, 24), 12);
  EXPECT_EQ(RowStride(2147483647, 24), 6442450944LL); // 64 bits: no overflow at the largest width
}
