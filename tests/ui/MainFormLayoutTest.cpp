// The main window's look: where the corner controls go, the glyphs, the counter box.

#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "player/ResourceStore.h"
#include "player/ui/Bevel.h"
#include "player/ui/Glyphs.h"
#include "player/ui/ImageView.h"
#include "player/ui/Look.h"
#include "player/ui/SpeedButton.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace PlayerUi;
using test::ColorOf;

// Checks the placing and painting of the main window by exact rectangles and by single pixels of
// grabbed images. Tests that need a window each build their own form over one shared store of
// embedded resources; the others look straight at the images MakeGlyph returns. Several points and
// rectangles are plain numbers for a window of 1024 x 768, so they hold only at that size. The
// corner controls are measured from the right and bottom edges.
const Player::TEmbeddedResourceStore& Shipped() {
  static const Player::TEmbeddedResourceStore Store(Player::EmbeddedResources());
  return Store;
}

TEST(MainFormLayout, CornerControlsFollowEverySize) {
  struct Case {
    int W, H;
    // From left to right stand btnLeft, btnPause, btnRight and the bevel, 40 pixels apart: 32 for
    // the control and 8 for the gap.
    QPoint BevelAt;
    int RightX, PauseX, LeftX;
  };
  // Every place is counted from the far corner. For 333 x 251 the bevel is at (333 - 40, 251 - 40)
  // = (293, 211), and the buttons are at 333 - 80 = 253, 333 - 120 = 213 and 333 - 160 = 173.
  const Case Cases[] = {
      {1024, 768, {984, 728}, 944, 904, 864},
      {400, 300, {360, 260}, 320, 280, 240},
      {333, 251, {293, 211}, 253, 213, 173},
  };
  // One form takes all the sizes in turn, so a layout worked out only once would fail in the
  // second round.
  test::ShownForm Shown(Shipped());
  TMainForm& F = Shown.Form;
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.W << " x " << C.H);
    F.resize(C.W, C.H);
    // Runs pending events, so that the resize has taken effect before the rectangles are read.
    QTest::qWait(0);
    ASSERT_EQ(F.size(), QSize(C.W, C.H));
    EXPECT_EQ(F.Bevel->geometry(), QRect(C.BevelAt, QSize(32, 32)));
    // The label lies one pixel inside the bevel on every side, 32 - 2 = 30, which leaves the edge
    // visible.
    EXPECT_EQ(F.lblCount->geometry(), QRect(C.BevelAt + QPoint(1, 1), QSize(30, 30)));
    EXPECT_EQ(F.btnRight->geometry(), QRect(C.RightX, C.BevelAt.y(), 32, 32));
    EXPECT_EQ(F.btnPause->geometry(), QRect(C.PauseX, C.BevelAt.y(), 32, 32));
    EXPECT_EQ(F.btnLeft->geometry(), QRect(C.LeftX, C.BevelAt.y(), 32, 32));
    EXPECT_EQ(F.Image->geometry(), F.rect());
  }
}

TEST(MainFormLayout, OpensBorderlessOverTheWholeScreen) {
  TMainForm F(Shipped());
  // The first tick with nothing loaded opens the modal chooser, and that must not happen while the
  // test waits for the window.
  F.Timer->stop();
  F.ShowMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&F));
  EXPECT_TRUE(F.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(F.geometry(), F.screen()->geometry());
  // Fixes the size of the test screen, which the bevel's position below depends on.
  EXPECT_EQ(F.size(), QSize(1024, 768));
  EXPECT_EQ(F.windowTitle(), "Demo");
  EXPECT_EQ(F.Bevel->pos(), QPoint(984, 728));
}

TEST(MainFormLayout, BeforeAnyChoiceTheScreenIsBlackButTheCorner) {
  test::ShownForm Shown(Shipped());
  const QImage Screen = Shown.Form.grab().toImage();
  // The last two points lie just outside the controls: btnLeft begins at x = 864, and the bevel
  // ends at (984 + 31, 728 + 31) = (1015, 759).
  for (const QPoint P : {QPoint(0, 0), QPoint(512, 384), QPoint(1023, 767), QPoint(863, 740), QPoint(1016, 760)}) {
    EXPECT_EQ(Screen.pixelColor(P), QColor(Qt::black)) << P.x() << "," << P.y();
  }
  EXPECT_TRUE(Shown.Form.lblCount->text().isEmpty());
  // The middle of the bevel: (984 + 16, 728 + 16).
  EXPECT_EQ(Screen.pixelColor(1000, 744), ColorOf(Platform::clBtnFace)); // the empty counter box
}

TEST(MainFormLayout, CounterBoxHasARaisedEdgeAndNavyDigitsOnTheFace) {
  test::ShownForm Shown(Shipped());
  TMainForm& F = Shown.Form;
  F.lblCount->setText("8");
  // Only the bevel's rectangle is grabbed, so coordinates run from 0 to 31: the edge is at 0 and
  // 31, and the label covers 1 to 30.
  const QImage Box = F.grab(F.Bevel->geometry()).toImage();
  const QColor Light = ColorOf(clBtnHighlight);
  const QColor Dark = ColorOf(clBtnShadow);
  EXPECT_EQ(Box.pixelColor(0, 0), Light);
  EXPECT_EQ(Box.pixelColor(0, 16), Light);
  EXPECT_EQ(Box.pixelColor(16, 0), Light);
  EXPECT_EQ(Box.pixelColor(31, 16), Dark);
  EXPECT_EQ(Box.pixelColor(16, 31), Dark);
  EXPECT_EQ(Box.pixelColor(31, 31), Dark);
  EXPECT_EQ(Box.pixelColor(1, 1), ColorOf(Platform::clBtnFace));
  EXPECT_EQ(Box.pixelColor(30, 30), ColorOf(Platform::clBtnFace));
  int Navy = 0;
  for (int Y = 1; Y < 31; ++Y) {
    for (int X = 1; X < 31; ++X) {
      // Only the exact colour counts, so blended pixels at the digit's rim are left out; the low
      // floor of 20 among 900 pixels leaves room for different fonts.
      Navy += Box.pixelColor(X, Y) == ColorOf(clNavy) ? 1 : 0;
    }
  }
  EXPECT_GT(Navy, 20) << "the digit is drawn in navy";

  const QFont Font = F.lblCount->font();
  EXPECT_TRUE(Font.bold());
  EXPECT_EQ(Font.pixelSize(), 24);
  EXPECT_EQ(F.lblCount->alignment(), Qt::AlignCenter);
  // Without this font Qt substitutes another and QFontInfo reports that one, so the family is
  // checked only where it is installed.
  if (QFontDatabase::families().contains("Liberation Sans")) {
    EXPECT_EQ(QFontInfo(Font).family(), "Liberation Sans");
  }
}

TEST(Glyphs, ShapesInTheStandardColours) {
  const QColor Blue(0, 0, 255), Teal(0, 128, 128), Navy(0, 0, 128), Grey(128, 128, 128), Silver(192, 192, 192);
  struct Probe {
    TGlyphKind Kind;
    int X, Y;
    QColor Expected;
  };
  // Many points sit on either side of an edge: in row 10 the first pause bar ends in navy at x =
  // 8, grey follows at 9 and 10, and 12 is background again.
  const Probe Probes[] = {
      // Left: the tip at the left, the upright side at x = 20.
      {gkLeft, 3, 11, Blue},     {gkLeft, 4, 11, Teal},    {gkLeft, 20, 11, Navy}, {gkLeft, 2, 11, Silver},
      {gkLeft, 19, 3, Blue},     {gkLeft, 20, 3, Navy},    {gkLeft, 3, 12, Navy},  {gkLeft, 22, 12, Grey},
      {gkLeft, 21, 21, Grey},    {gkLeft, 0, 0, Silver},   {gkLeft, 10, 4, Silver},
      // Pause: bars at x 3..8 and 14..19, y 3..20.
      {gkPause, 3, 10, Teal},    {gkPause, 4, 10, Blue},   {gkPause, 8, 10, Navy}, {gkPause, 5, 20, Navy},
      {gkPause, 9, 10, Grey},    {gkPause, 10, 10, Grey},  {gkPause, 12, 10, Silver}, {gkPause, 14, 10, Blue},
      {gkPause, 19, 10, Navy},   {gkPause, 21, 22, Grey},
      // Right: the upright side at x = 3, the tip at the right.
      {gkRight, 3, 5, Blue},     {gkRight, 8, 5, Navy},    {gkRight, 9, 5, Silver}, {gkRight, 20, 11, Navy},
      {gkRight, 3, 20, Navy},    {gkRight, 22, 13, Grey},  {gkRight, 2, 11, Silver},
  };
  for (const Probe& P : Probes) {
    const QImage Glyph = MakeGlyph(P.Kind);
    ASSERT_EQ(Glyph.size(), QSize(26, 26));
    EXPECT_EQ(Glyph.pixelColor(P.X, P.Y), P.Expected) << "glyph " << P.Kind << " at " << P.X << "," << P.Y;
  }
}

TEST(Glyphs, UseOnlyTheirFiveColoursAndLeaveTheBackgroundUndrawn) {
  for (const TGlyphKind Kind : {gkLeft, gkPause, gkRight}) {
    SCOPED_TRACE(Kind);
    const QImage Glyph = MakeGlyph(Kind);
    // The size of the palette, not the number of colours in use; the pixels below use five of the
    // 16.
    EXPECT_EQ(Glyph.colorCount(), 16);
    QSet<QRgb> Used;
    for (int Y = 0; Y < 26; ++Y) {
      for (int X = 0; X < 26; ++X) {
        Used.insert(Glyph.pixel(X, Y));
      }
    }
    // Equality of the sets fails both for a sixth colour and for one of the five missing.
    EXPECT_EQ(Used, (QSet<QRgb>{qRgb(0, 0, 255), qRgb(0, 128, 128), qRgb(0, 0, 128), qRgb(128, 128, 128),
                                qRgb(192, 192, 192)}));
    const QImage Drawn = TransparentGlyph(Glyph);
    // One pixel that is background and, below, one that is drawn in all three glyphs.
    EXPECT_EQ(qAlpha(Drawn.pixel(0, 25)), 0);
    EXPECT_EQ(qAlpha(Drawn.pixel(5, 12)), 255);
  }
}

TEST(Glyphs, SitCentredOnTheButtons) {
  test::ShownForm Shown(Shipped());
  const QImage Button = Shown.Form.btnLeft->grab().toImage();
  // A glyph of 26 pixels on a button of 32 starts at (32 - 26) / 2 = 3, so 3 is added to each
  // glyph coordinate.
  EXPECT_EQ(Button.pixelColor(3 + 3, 3 + 11), QColor(0, 0, 255)); // glyph (3, 11)
  EXPECT_EQ(Button.pixelColor(3 + 20, 3 + 11), QColor(0, 0, 128));
  EXPECT_EQ(Button.pixelColor(3 + 1, 3 + 1), ColorOf(Platform::clBtnFace)); // silver is not drawn
  EXPECT_EQ(Button.pixelColor(0, 0), ColorOf(clBtnHighlight));
}

TEST(MainFormLayout, PopupMenuItems) {
  test::ShownForm Shown(Shipped());
  TMainForm& F = Shown.Form;
  const QList<QAction*> Items = F.MainPopupMenu->actions();
  // Asserted, because the three items are then reached by index.
  ASSERT_EQ(Items.size(), 3);
  EXPECT_EQ(Items[0], F.mnuSelPres);
  EXPECT_EQ(Items[1], F.mnuPause);
  EXPECT_EQ(Items[2], F.mnuClose);
  EXPECT_EQ(F.mnuSelPres->text(), "Presentations...");
  EXPECT_TRUE(F.mnuSelPres->font().bold());
  EXPECT_EQ(F.MainPopupMenu->defaultAction(), F.mnuSelPres);
  EXPECT_EQ(F.mnuSelPres->shortcut(), QKeySequence("Ctrl+P"));
  // The caption names what a choice would do, so a form that is not paused offers to stop.
  EXPECT_EQ(F.mnuPause->text(), "Stop!");
  EXPECT_EQ(F.mnuClose->text(), "Close");
  // One tick a second, since each tick takes one off the seconds on the counter.
  EXPECT_EQ(F.Timer->interval(), 1000);
}

} // namespace
