// What the image view puts on the screen: the slide centred and unscaled, black around it.

#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "gif/GifCodec.h"
#include "platform/Bitmap.h"
#include "player/MemoryResourceStore.h"
#include "player/ResourceStore.h"
#include "player/ui/DemosForm.h"
#include "player/ui/ImageView.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace PlayerUi;

// Renders the main window's image view into an image and compares single pixels with the picture
// that should be there. The first test takes a shipped slide and decodes it a second time on its
// own as the reference. The others use generated pattern pictures, whose colour at any point can
// be computed, in a 400 x 300 window. Slides are reached through the chooser or the playback
// controller, so a test has to select a presentation before it grabs the view.
TEST(Drawing, FirstSlideOfTheChosenPresentationIsShownCentred) {
  const Player::TEmbeddedResourceStore Shipped(Player::EmbeddedResources());
  test::ShownForm Shown(Shipped);
  TMainForm& F = Shown.Form;
  test::OnModal<TDemosForm>([](TDemosForm* D) { QTest::keyClick(D->List, Qt::Key_Return); });
  F.TimerTimer(); // the first tick opens the chooser
  ASSERT_EQ(F.Controller().SlideCount(), 3);

  // Slide 1 decoded on its own, for comparison.
  GifCodec::TGIFImage Slide;
  const auto Stream = Shipped.OpenRawData(1);
  Slide.LoadFromStream(*Stream);
  // A reference into Slide, which must stay alive as long as the comparison below uses it.
  Platform::TBitmap& Expected = Slide.GetBitmap();
  const int W = Expected.ImageWidth();
  const int H = Expected.ImageHeight();
  const QPoint Origin((1024 - W) / 2, (768 - H) / 2);
  EXPECT_EQ(F.Image->DestRect(), QRect(Origin, QSize(W, H)));

  const QImage View = F.Image->grab().toImage();
  // Compares a 7 x 7 patch around the middle of the slide, pixel for pixel. A shifted or scaled
  // picture would differ here wherever the slide has detail.
  for (int Y = H / 2 - 3; Y <= H / 2 + 3; ++Y) {
    for (int X = W / 2 - 3; X <= W / 2 + 3; ++X) {
      const Platform::TColor C = Expected.GetPixel(X, Y);
      ASSERT_EQ(View.pixelColor(Origin + QPoint(X, Y)),
                QColor(Platform::GetRValue(C), Platform::GetGValue(C), Platform::GetBValue(C)))
          << "slide pixel " << X << "," << Y;
    }
  }
  // The top left pixel ties the picture to its computed origin, which the patch in the middle
  // cannot do if that area is one flat colour.
  const Platform::TColor Corner = Expected.GetPixel(0, 0);
  EXPECT_EQ(View.pixelColor(Origin), QColor(Platform::GetRValue(Corner), Platform::GetGValue(Corner),
                                            Platform::GetBValue(Corner)));
}

class DrawingMadeUpSlides : public testing::Test {
protected:
  // Presentation 1: a picture smaller than the 400 x 300 window, then a larger one.
  DrawingMadeUpSlides() {
    Store.Add(Player::rtDemoHeader, 1, test::HeaderBytes("Sizes", {{2, 10, 1}, {2, 10, 2}, {2, 10, 3}}));
    Store.Add(Player::rtRCData, 1, test::PatternGif(101, 61));
    Store.Add(Player::rtRCData, 2, test::PatternGif(411, 305));
    // Same size as the first picture, but transparent, so it lands at the same origin and only the
    // transparency differs.
    Store.Add(Player::rtRCData, 3, test::PatternGif(101, 61, true));
  }
  // Belongs to the fixture, so it outlives the window that each test creates on top of it.
  Player::TMemoryResourceStore Store;
};

TEST_F(DrawingMadeUpSlides, SmallerPictureHasBlackMargins) {
  test::ShownForm Shown(Store, 400, 300);
  Shown.Form.Controller().SelectPresentation(1);
  const QImage View = Shown.Form.Image->grab().toImage();
  const QPoint At(149, 119); // ((400 - 101) / 2, (300 - 61) / 2)
  // The picture's first, last and middle pixels. The last is at offset 100, 60 because it is 101 x
  // 61, so any scaling would move at least one of them.
  EXPECT_EQ(View.pixelColor(At), test::PatternColor(0, 0));
  EXPECT_EQ(View.pixelColor(At + QPoint(100, 60)), test::PatternColor(100, 60));
  EXPECT_EQ(View.pixelColor(At + QPoint(50, 30)), test::PatternColor(50, 30));
  for (const QPoint Margin : {At - QPoint(1, 0), At - QPoint(0, 1), At + QPoint(101, 60), At + QPoint(100, 61),
                              QPoint(0, 0), QPoint(399, 299)}) {
    // The first four points lie one pixel outside the left, top, right and bottom edges, where an
    // error of one in position or size would show. The other two are opposite corners of the
    // window.
    EXPECT_EQ(View.pixelColor(Margin), QColor(Qt::black)) << Margin.x() << "," << Margin.y();
  }
}

TEST_F(DrawingMadeUpSlides, SmallerPictureAfterALargerOneLeavesNothingOfItInTheMargins) {
  test::ShownForm Shown(Store, 400, 300);
  Player::TPlaybackController& C = Shown.Form.Controller();
  C.SelectPresentation(1);
  C.NextSlide();
  // Makes sure the larger picture really painted the corner. If it were black already, finding it
  // black later would prove nothing.
  ASSERT_NE(Shown.Form.Image->grab().toImage().pixelColor(0, 0), QColor(Qt::black));
  C.PrevSlide();
  ASSERT_EQ(C.SlideIndex(), 0);
  const QImage View = Shown.Form.Image->grab().toImage();
  // The picture covers columns 149 to 249 and rows 119 to 179. The points below at row 118, row
  // 180, column 148 and column 250 are therefore the first ones outside it.
  const QPoint At(149, 119);
  EXPECT_EQ(View.pixelColor(At), test::PatternColor(0, 0));
  // Every band around the picture: above, below, left and right of it.
  for (const QPoint Margin : {QPoint(0, 0), QPoint(200, 118), QPoint(399, 299), QPoint(200, 180), QPoint(148, 150),
                              QPoint(0, 150), QPoint(250, 150), QPoint(399, 150)}) {
    EXPECT_EQ(View.pixelColor(Margin), QColor(Qt::black)) << Margin.x() << "," << Margin.y();
  }
}

TEST_F(DrawingMadeUpSlides, LargerPictureIsCutEvenly) {
  test::ShownForm Shown(Store, 400, 300);
  Player::TPlaybackController& C = Shown.Form.Controller();
  C.SelectPresentation(1);
  C.NextSlide();
  ASSERT_EQ(C.SlideIndex(), 1);
  const QImage View = Shown.Form.Image->grab().toImage();
  // (400 - 411) / 2 = -5 and (300 - 305) / 2 = -2: 5 columns cut on the left, 6 on the right,
  // 2 rows at the top, 3 at the bottom.
  EXPECT_EQ(Shown.Form.Image->DestRect(), QRect(-5, -2, 411, 305));
  // Window pixel x, y shows picture pixel x + 5, y + 2, so the far corner 399, 299 shows 404, 301.
  // Integer division drops the fraction towards zero, so -11 / 2 is -5; rounding down instead
  // would give -6 and move every expected pixel by one column.
  EXPECT_EQ(View.pixelColor(0, 0), test::PatternColor(5, 2));
  EXPECT_EQ(View.pixelColor(399, 0), test::PatternColor(404, 2));
  EXPECT_EQ(View.pixelColor(0, 299), test::PatternColor(5, 301));
  EXPECT_EQ(View.pixelColor(399, 299), test::PatternColor(404, 301));
  EXPECT_EQ(View.pixelColor(200, 150), test::PatternColor(205, 152));
}

TEST_F(DrawingMadeUpSlides, TransparentPictureIsDrawnOpaque) {
  test::ShownForm Shown(Store, 400, 300);
  Player::TPlaybackController& C = Shown.Form.Controller();
  C.SelectPresentation(1);
  // Going back from the first slide wraps round to the last one, index 2.
  C.PrevSlide(); // the third
  ASSERT_EQ(C.SlideIndex(), 2);
  ASSERT_TRUE(Shown.Form.GIFImage().Transparent()) << "the decoder's own image keeps its transparency";
  Platform::TGraphic* OnShow = Shown.Form.Image->Picture().Graphic();
  // The view must own a separate graphic, since making it opaque would otherwise change the
  // decoder's image as well.
  ASSERT_NE(OnShow, &Shown.Form.GIFImage()) << "the view holds a copy";
  EXPECT_FALSE(OnShow->Transparent());
  const QImage View = Shown.Form.Image->grab().toImage();
  // 149, 119 is the picture's own top left pixel, as in the margin tests. Had transparency been
  // honoured, the black background would show through here.
  EXPECT_EQ(View.pixelColor(149, 119), test::PatternColor(0, 0)) << "index 0 is drawn, not left black";
}

} // namespace
