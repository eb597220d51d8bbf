// Painting a slide without a window: where it lands, the black around it, the opaque draw, and
// the black-out of a slide that fails to draw.

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "gif/GifCodec.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Picture.h"
#include "player/SlideCanvas.h"
#include "support/GifBuilder.h"

using namespace Player;

namespace {

constexpr std::uint32_t White = 0xFFFFFF;

// A canvas over memory that starts white, so that every pixel painted shows.
struct Screen {
  Screen(int W, int H) : pixels(static_cast<std::size_t>(W) * H, White), canvas(pixels.data(), W, H, W), width(W) {}
  std::uint32_t At(int X, int Y) const { return pixels[static_cast<std::size_t>(Y) * width + X]; }
  std::vector<std::uint32_t> pixels;
  Platform::TCanvas canvas;
  int width;
};

std::unique_ptr<Platform::TBitmap> Filled(int W, int H, Platform::TColor Color) {
  auto B = std::make_unique<Platform::TBitmap>();
  B->SetPixelFormat(Platform::pf24bit);
  B->SetSize(W, H);
  B->Canvas().BrushColor = Color;
  B->Canvas().FillRect(Platform::Rect(0, 0, W, H));
  return B;
}

// A 2 x 1 GIF whose index 1 is transparent: white, then see-through.
std::unique_ptr<GifCodec::TGIFImage> TransparentGif() {
  const auto File = test::GifBuilder()
                        .Header("89a")
                        .Screen(2, 1, test::ScreenFlags(true, 1))
                        .ColorTable(std::vector<test::Rgb>{{255, 255, 255}, {0, 255, 0}})
                        .GraphicControl(test::ControlFlags(0, true), 0, 1)
                        .Image(0, 0, 2, 1)
                        .Pixels(2, std::vector<std::uint8_t>{0, 1})
                        .Trailer()
                        .Bytes();
  auto Image = std::make_unique<GifCodec::TGIFImage>();
  Platform::TReadOnlyMemoryStream Stream(File);
  Image->LoadFromStream(Stream);
  return Image;
}

class FailingBitmap : public Platform::TBitmap {
public:
  void Draw(Platform::TCanvas&, const Platform::TRect&) override { throw std::runtime_error("cannot draw"); }
};

TEST(SlidePlacement, CentredUnscaledTruncatingTowardZero) {
  const struct {
    std::int32_t viewW, viewH, picW, picH;
    Platform::TPoint at;
  } Cases[] = {
      {1024, 768, 799, 600, {112, 84}},
      {800, 600, 824, 622, {-12, -11}},
      {800, 600, 823, 623, {-11, -11}},
      {800, 600, 800, 600, {0, 0}},
      {801, 601, 800, 600, {0, 0}},
      {800, 600, 801, 599, {0, 0}},
      {1, 1, 0, 0, {0, 0}},
      {0, 0, 766, 565, {-383, -282}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.picW << " x " << C.picH << " in " << C.viewW << " x " << C.viewH);
    EXPECT_EQ(SlidePlacement(C.viewW, C.viewH, C.picW, C.picH), Platform::Bounds(C.at.x, C.at.y, C.picW, C.picH));
  }
}

TEST(SlidePainter, BlackWithoutAPictureAndAroundAnOpaqueOne) {
  Screen Empty(6, 4);
  TSlidePainter().Paint(Empty.canvas, nullptr);
  EXPECT_EQ(Empty.pixels, std::vector<std::uint32_t>(24, 0));

  // A 2 x 2 red picture in a 6 x 4 screen lands at (2, 1); everything else is black.
  Screen S(6, 4);
  const auto Red = Filled(2, 2, 0x0000FF);
  TSlidePainter().Paint(S.canvas, Red.get());
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 6; ++X) {
      const bool Inside = X >= 2 && X < 4 && Y >= 1 && Y < 3;
      EXPECT_EQ(S.At(X, Y), Inside ? 0xFF0000u : 0u) << X << "," << Y;
    }
}

TEST(SlidePainter, ATransparentPictureIsDrawnOverBlack) {
  // The see-through pixel shows the black beneath.
  const auto Image = TransparentGif();
  ASSERT_TRUE(Image->Transparent());
  Screen S(2, 1);
  TSlidePainter().Paint(S.canvas, Image.get());
  EXPECT_EQ(S.At(0, 0), White);
  EXPECT_EQ(S.At(1, 0), 0u);
}

TEST(SlidePainter, APictureThatFailsToDrawLeavesItsRectangleBlack) {
  Screen S(4, 4);
  FailingBitmap Failing;
  Failing.SetSize(2, 2);
  EXPECT_THROW(TSlidePainter().Paint(S.canvas, &Failing), std::runtime_error);
  EXPECT_EQ(S.pixels, std::vector<std::uint32_t>(16, 0));
}

TEST(SlidePainter, FillsOnlyWhatTheSlideBeforeLeavesUncovered) {
  // Slides of one size: the second paints no band. The canvas is made white between them, so
  // a fill would show.
  Screen S(6, 4);
  TSlidePainter Painter;
  const auto Red = Filled(2, 2, 0x0000FF), Green = Filled(2, 2, 0x00FF00);
  Painter.Paint(S.canvas, Red.get());
  S.pixels[0] = White;
  Painter.Paint(S.canvas, Green.get());
  EXPECT_EQ(S.At(0, 0), White);
  EXPECT_EQ(S.At(2, 1), 0x00FF00u);

  // A smaller slide after a larger one blacks out what the larger one left around it.
  Screen T(6, 4);
  const auto Wide = Filled(4, 2, 0x0000FF), Small = Filled(2, 2, 0x00FF00);
  Painter.Forget();
  Painter.Paint(T.canvas, Wide.get());
  Painter.Paint(T.canvas, Small.get());
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 6; ++X) {
      const bool Inside = X >= 2 && X < 4 && Y >= 1 && Y < 3;
      EXPECT_EQ(T.At(X, Y), Inside ? 0x00FF00u : 0u) << X << "," << Y;
    }

  // Nothing to show after a slide: all black again; a failed slide leaves nothing to fill.
  Painter.Paint(T.canvas, nullptr);
  EXPECT_EQ(T.pixels, std::vector<std::uint32_t>(24, 0));
}

TEST(MarkSlideOpaque, ResetsTheGraphicWithoutTellingTheHoldersListener) {
  Platform::TPicture Picture;
  Picture.Assign(TransparentGif().get());
  ASSERT_TRUE(Picture.Graphic()->Transparent());
  int Changes = 0;
  Picture.OnChange = [&](Platform::TObject*) { ++Changes; };
  MarkSlideOpaque(Picture);
  EXPECT_FALSE(Picture.Graphic()->Transparent());
  EXPECT_EQ(Changes, 0);
  // The listener is back for real changes.
  Picture.Graphic()->SetTransparent(true);
  EXPECT_EQ(Changes, 1);
  MarkSlideOpaque(Picture);
  EXPECT_EQ(Changes, 1);
}

} // namespace
