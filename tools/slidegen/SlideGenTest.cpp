// The generator's own checks: the layout checker against damaged slides, the encoding path
// against our reader, and the text layout's refusal to overflow.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>

#include "SlideEncoding.h"
#include "SlideLayout.h"
#include "SlidePainter.h"
#include "gif/GifCodec.h"
#include "platform/Bitmap.h"
#include "platform/Streams.h"

namespace {

using slidegen::CheckSlideLayout;

// Flat stripes of 40 colours: few enough that the reduction keeps every one of them.
QImage Stripes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Bands run diagonally in blocks of 20 x 15 pixels. Pixel 45,30 gives 2 + 2 = band 4, which
      // is the colour 24,235,148. With bands 0 to 39 each component stays within 0 to 255.
      const int band = (x / 20 + y / 15) % 40;
      image.setPixel(x, y, qRgb(band * 6, 255 - band * 5, (band * 37) % 256));
    }
  return image;
}

// Encoded once and shared by the tests, which take a copy before damaging it. The size is the
// smallest the layout check accepts.
const std::vector<std::uint8_t>& GoodSlide() {
  static const std::vector<std::uint8_t> file = slidegen::EncodeSlide(Stripes(766, 565));
  return file;
}

// Looks for a fragment in any of the messages, since one damaged byte can raise several problems:
// a changed screen width also makes the image fail to cover the screen.
bool Mentions(const std::vector<std::string>& problems, const std::string& text) {
  for (const std::string& p : problems)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

TEST(SlideLayout, WrittenSlideHasTheShippedForm) {
  const slidegen::SlideLayout layout = CheckSlideLayout(GoodSlide());
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(layout.problems.empty()) << layout.problems.front();
  EXPECT_EQ(layout.width, 766);
  EXPECT_EQ(layout.height, 565);
  EXPECT_GT(layout.dataBytes, 0u);
  EXPECT_EQ(GoodSlide()[slidegen::SlideDescriptorFlagsOffset], 0x07);
}

TEST(SlideLayout, EachDamageIsNamed) {
  const std::size_t id = slidegen::ImageSeparatorOffset;
  // Each case overwrites one byte of a good file and names a fragment of the message it must
  // cause. Sizes are stored low byte first: 766 is 02FEh, so FDh at offset 6 makes the screen 765
  // wide.
  const struct {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    const char* problem;
  } cases[] = {
      {"version 89a", 4, '9', "signature is not GIF87a"},
      {"screen too narrow", 6, 0xFD, "is outside"}, // 765
      {"screen flags", 10, 0xF6, "screen flags F6h"},
      {"background", 11, 1, "background index 1"},
      {"aspect", 12, 49, "aspect byte 49"},
      {"extension before the image", id, 0x21, "not the image separator"},
      {"image left", id + 1, 1, "image at 1,0"},
      {"image top", id + 3, 2, "image at 0,2"},
      {"image narrower than the screen", id + 5, 0xFD, "does not cover the screen"},
      {"descriptor flags", id + 9, 0x00, "descriptor flags 00h"},
      {"interlaced", id + 9, 0x47, "descriptor flags 47h"},
      {"code size", id + 10, 7, "minimum code size 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that damages do not add up.
    std::vector<std::uint8_t> file = GoodSlide();
    file[c.at] = c.value;
    EXPECT_TRUE(Mentions(CheckSlideLayout(file).problems, c.problem));
  }
}

// One byte too many is reported with its count, and a last byte other than 3Bh counts as a missing
// trailer even though the file length is right.
TEST(SlideLayout, TheFileEndsAtTheTrailer) {
  std::vector<std::uint8_t> longer = GoodSlide();
  longer.push_back(0x00);
  EXPECT_TRUE(Mentions(CheckSlideLayout(longer).problems, "1 bytes after the trailer"));

  std::vector<std::uint8_t> noTrailer = GoodSlide();
  noTrailer.back() = 0x21;
  EXPECT_TRUE(Mentions(CheckSlideLayout(noTrailer).problems, "no trailer"));
}

// Every cut of the file is reported, and none is read past its end (the sanitizers watch).
TEST(SlideLayout, CutFilesAreReportedWithoutOverrun) {
  const std::vector<std::uint8_t>& file = GoodSlide();
  // Below 900 bytes every length is tried, which takes in the header, the colour table, the image
  // descriptor and the start of the data; beyond that, steps of 997 keep the number of runs small.
  // The complete file is never among the cuts.
  for (std::size_t size = 0; size < file.size(); size += (size < 900 ? 1 : 997)) {
    // The cut is a vector of its own, so a read past its end leaves the allocation instead of
    // landing in the rest of the good file.
    const std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(CheckSlideLayout(cut).problems.empty()) << size << " bytes";
  }
}

// A picture of at most 256 colours goes through the histogram unchanged, so our reader must
// give back exactly what was drawn.
TEST(SlideEncoding, FewColoursComeBackExactly) {
  const QImage drawn = Stripes(800, 600);
  const std::vector<std::uint8_t> file = slidegen::EncodeSlide(drawn);
  Platform::TReadOnlyMemoryStream stream(file);
  GifCodec::TGIFImage image;
  image.LoadFromStream(stream);
  ASSERT_EQ(image.GetCount(), 1);
  Platform::TBitmap& bitmap = image.GetBitmap();
  ASSERT_EQ(bitmap.ImageWidth(), 800);
  ASSERT_EQ(bitmap.ImageHeight(), 600);
  // The steps are smaller than the 20 x 15 blocks of the stripes, so each block is sampled at
  // least once.
  for (int y = 0; y < 600; y += 7)
    for (int x = 0; x < 800; x += 3) {
      const QRgb want = drawn.pixel(x, y);
      const Platform::TColor got = bitmap.GetPixel(x, y);
      // TColor keeps red in the low byte while QRgb keeps blue there, so the components are packed
      // anew before comparing.
      ASSERT_EQ(got, static_cast<Platform::TColor>(qRed(want) | qGreen(want) << 8 | qBlue(want) << 16))
          << x << "," << y;
    }
  // MeasureReduction visits every pixel, including those the loop above steps over, so a mean of
  // exactly zero covers the whole picture.
  const slidegen::ReductionError error = slidegen::MeasureReduction(drawn, file);
  EXPECT_EQ(error.mean, 0.0);
}

// Members are built in the order written: the painter draws on the image, so the image has to come
// first, and the metrics need the style. The slide number 7 is what the refusal messages are
// tested for.
class SlideText : public testing::Test {
protected:
  QImage image{800, 600, QImage::Format_RGB32};
  slidegen::SlidePainter slide{image, {7, QStringLiteral("Test deck"), 1, 1}};
  const slidegen::TextStyle style{};
  const QFontMetricsF metrics{slidegen::SlideFont(style.size)};
  // The expected height of n lines: a pitch between each pair of baselines, plus the ascent above
  // the first and the descent below the last. Three lines are two pitches and one line height.
  double Lines(int n) const { return (n - 1) * metrics.height() * style.spacing + metrics.ascent() + metrics.descent(); }
};

TEST_F(SlideText, LinesAreCountedAsTheyWrap) {
  EXPECT_DOUBLE_EQ(slide.TextHeight(600, QStringLiteral("Plan the season")), Lines(1));
  EXPECT_DOUBLE_EQ(slide.TextHeight(600, QStringLiteral("Plan\nSteer\nCheck")), Lines(3));
  // With one pixel more than "Plan the" needs, the text breaks into "Plan the", "season" and "plan
  // the".
  const double one = metrics.horizontalAdvance(QStringLiteral("Plan the"));
  EXPECT_DOUBLE_EQ(slide.TextHeight(one + 1, QStringLiteral("Plan the season plan the")), Lines(3));
}

TEST_F(SlideText, BoldRunsJoinTheWordsAroundThem) {
  // "CO**2**" is one word, so it cannot break between its runs.
  const double joined = slide.Advance(QStringLiteral("CO"), style.size) + slide.Advance(QStringLiteral("2"), style.size, true);
  EXPECT_DOUBLE_EQ(slide.TextHeight(joined + 0.5, QStringLiteral("CO**2**")), Lines(1));
  // Two pixels short, the joined runs fit on no line. They are refused rather than split at the
  // bold switch.
  EXPECT_THROW(slide.TextHeight(joined - 2, QStringLiteral("CO**2**")), slidegen::LayoutError);
  // Runs set apart by spaces stay apart, on either side of a switch.
  EXPECT_DOUBLE_EQ(slide.TextHeight(joined + 0.5, QStringLiteral("CO **2**")), Lines(2));
  const double bold = slide.Advance(QStringLiteral("CO"), style.size, true) + slide.Advance(QStringLiteral("2"), style.size);
  EXPECT_DOUBLE_EQ(slide.TextHeight(bold + 0.5, QStringLiteral("**CO** 2")), Lines(2));
}

TEST_F(SlideText, WhatDoesNotFitIsRefusedWithTheSlideNumber) {
  const struct {
    const char* name;
    QRectF box;
    const char* text;
  } cases[] = {
      {"too tall", QRectF(0, 0, 300, 30), "one two three four five six seven eight nine ten eleven twelve"},
      {"word too wide", QRectF(0, 0, 40, 300), "greenhouse"},
      {"unbalanced bold", QRectF(0, 0, 300, 300), "**Velmora"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Caught by hand rather than with EXPECT_THROW because the message matters too: rfind from
    // position 0 yields 0 only if the text begins with the slide number.
    try {
      slide.Text(c.box, QString::fromUtf8(c.text));
      ADD_FAILURE() << "no LayoutError";
    } catch (const slidegen::LayoutError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("slide 7: ", 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(slide.Line(0, 20, 30, QStringLiteral("Velmora 3.01")), slidegen::LayoutError);
  // The box would end at x = 900 on a page 800 wide. The one below ends at 740 and 500, inside the
  // page and above the footer line at 566.
  EXPECT_THROW(slide.RequireInside(QRectF(700, 500, 200, 50), "box"), slidegen::LayoutError);
  EXPECT_NO_THROW(slide.RequireInside(QRectF(40, 100, 700, 400), "box"));
}

} // namespace

// A main of its own, because Qt's fonts need a QGuiApplication before any test runs. The platform
// is chosen while that object is constructed, so the variable is set earlier, and only if the
// caller left it empty.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
