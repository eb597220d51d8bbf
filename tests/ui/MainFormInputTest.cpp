// What the user's hands do to the main window: the buttons, the pop-up menu, the keys.

#include <QContextMenuEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "player/ResourceStore.h"
#include "player/ui/Bevel.h"
#include "player/ui/DemosForm.h"
#include "player/ui/ImageView.h"
#include "player/ui/SpeedButton.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace PlayerUi;

// Drives a shown main window with synthetic clicks, key presses, context-menu events and triggered
// actions, and checks the playback controller, the counter label and the pop-up menu afterwards.
// Each test gets a form of its own from the fixture, while the store of embedded resources is
// built on first use and shared. Most input goes to the window handle, and countdown ticks are
// given by calling TimerTimer, except where the real timer is under test. What to do in the
// chooser must be registered before the key that opens it, because that key click returns only
// after the modal chooser has closed.
const Player::TEmbeddedResourceStore& Shipped() {
  static const Player::TEmbeddedResourceStore Store(Player::EmbeddedResources());
  return Store;
}

class MainFormInput : public testing::Test {
protected:
  // Must stay the first member: F and C below are references into it, and members are initialised
  // in the order they are declared.
  test::ShownForm Shown{Shipped()};
  TMainForm& F = Shown.Form;
  Player::TPlaybackController& C = F.Controller();

  // Through the window, as the platform delivers it: the child under the point is found.
  void Click(Qt::MouseButton Button, QPoint At) { QTest::mouseClick(F.windowHandle(), Button, {}, At); }
  // geometry() is relative to the parent, so the result is a point in the window only for direct
  // children of the form.
  static QPoint CentreOf(QWidget* W) { return W->geometry().center(); }
  // Qt keeps a menu a frame's width inside the screen, and the window's corner is the screen's.
  void ExpectAtTopLeft() {
    // A pop-up is a window of its own and its pos() is a screen position, so the form's corner is
    // mapped to the screen before the two are compared.
    const QPoint Off = F.MainPopupMenu->pos() - F.mapToGlobal(QPoint(0, 0));
    // manhattanLength() is |x| + |y|: an offset of (2, 2) passes, (3, 2) does not.
    EXPECT_TRUE(Off.x() >= 0 && Off.y() >= 0 && Off.manhattanLength() <= 4) << Off.x() << "," << Off.y();
  }
};

TEST_F(MainFormInput, ButtonsStepThroughTheSlides) {
  C.SelectPresentation(2); // 31 slides: 15, 25, 30, ... 15 seconds
  // Asserted, because the steps below are counted from slide 0 and its 15 seconds.
  ASSERT_EQ(C.SlideIndex(), 0);
  ASSERT_EQ(F.lblCount->text(), "15");

  Click(Qt::LeftButton, CentreOf(F.btnRight));
  EXPECT_EQ(C.SlideIndex(), 1);
  EXPECT_EQ(F.lblCount->text(), "25");

  Click(Qt::LeftButton, CentreOf(F.btnLeft));
  EXPECT_EQ(C.SlideIndex(), 0);
  Click(Qt::LeftButton, CentreOf(F.btnLeft));
  EXPECT_EQ(C.SlideIndex(), 30) << "back from the first slide is the last";
  EXPECT_EQ(F.lblCount->text(), "15");
}

TEST_F(MainFormInput, PauseButtonTogglesAndStaysDown) {
  C.SelectPresentation(1);
  Click(Qt::LeftButton, CentreOf(F.btnPause));
  EXPECT_TRUE(C.Paused());
  EXPECT_TRUE(F.btnPause->Down());
  EXPECT_EQ(F.mnuPause->text(), "Start!");
  // A tick by hand, so nothing waits a second: while paused it leaves the 20, and the same call
  // after the resume gives 19.
  F.TimerTimer();
  EXPECT_EQ(F.lblCount->text(), "20") << "the countdown stops";

  Click(Qt::LeftButton, CentreOf(F.btnPause));
  EXPECT_FALSE(C.Paused());
  EXPECT_FALSE(F.btnPause->Down());
  EXPECT_EQ(F.mnuPause->text(), "Stop!");
  F.TimerTimer();
  EXPECT_EQ(F.lblCount->text(), "19");
}

TEST_F(MainFormInput, StopFromTheMenuPutsThePauseButtonDown) {
  F.MainPopupMenu->popup(F.mapToGlobal(QPoint(100, 100)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(F.MainPopupMenu));
  // The click goes to the menu itself, whose own coordinates actionGeometry() uses, and not to the
  // form's window.
  QTest::mouseClick(F.MainPopupMenu, Qt::LeftButton, {}, F.MainPopupMenu->actionGeometry(F.mnuPause).center());
  EXPECT_TRUE(C.Paused());
  EXPECT_TRUE(F.btnPause->Down()) << "although it was not clicked";
  EXPECT_EQ(F.mnuPause->text(), "Start!");
  EXPECT_FALSE(F.MainPopupMenu->isVisible());

  // Runs the action with the menu closed. The pause took one hold, and the resume must give it
  // back, hence the count of 0 below.
  F.mnuPause->trigger(); // "Start!"
  EXPECT_FALSE(C.Paused());
  EXPECT_FALSE(F.btnPause->Down());
  EXPECT_EQ(C.HoldCount(), 0);
}

TEST_F(MainFormInput, RightClickAnywhereOpensTheMenuAtTheMouse) {
  struct Case {
    const char* Over;
    QPoint At;
  };
  const Case Cases[] = {
      {"the picture", QPoint(300, 200)},
      {"the counter box", CentreOf(F.lblCount)},
      {"the bevel's edge", F.Bevel->geometry().topLeft()},
      {"a button", CentreOf(F.btnPause)},
  };
  for (const Case& Case : Cases) {
    SCOPED_TRACE(Case.Over);
    // Relies on the hide() that ends the round before; with a menu left open, the check after the
    // click would prove nothing.
    ASSERT_FALSE(F.MainPopupMenu->isVisible());
    Click(Qt::RightButton, Case.At);
    EXPECT_TRUE(F.MainPopupMenu->isVisible());
    // Near the corner the menu is moved to fit on the screen; elsewhere it opens at the mouse.
    if (Case.At == QPoint(300, 200)) {
      EXPECT_EQ(F.MainPopupMenu->pos(), F.mapToGlobal(Case.At));
    }
    F.MainPopupMenu->hide();
  }
  EXPECT_FALSE(C.Paused()) << "a right click on the pause button does not press it";
}

TEST_F(MainFormInput, MenuKeyWithoutModifiersOpensTheMenuAtTheTopLeftCorner) {
  // The refused key comes first: after the plain one the menu would be open already.
  QTest::keyClick(F.windowHandle(), Qt::Key_Menu, Qt::ShiftModifier);
  EXPECT_FALSE(F.MainPopupMenu->isVisible());
  QTest::keyClick(F.windowHandle(), Qt::Key_Menu);
  ASSERT_TRUE(F.MainPopupMenu->isVisible());
  ExpectAtTopLeft();
  F.MainPopupMenu->hide();

  // Platforms that send the key as a keyboard menu request.
  QContextMenuEvent WithCtrl(QContextMenuEvent::Keyboard, QPoint(512, 384), F.mapToGlobal(QPoint(512, 384)),
                             Qt::ControlModifier);
  QApplication::sendEvent(&F, &WithCtrl);
  EXPECT_FALSE(F.MainPopupMenu->isVisible());
  // The request carries the middle of the window as its position, so a menu at the corner shows
  // that this position is not used.
  QContextMenuEvent Plain(QContextMenuEvent::Keyboard, QPoint(512, 384), F.mapToGlobal(QPoint(512, 384)));
  QApplication::sendEvent(&F, &Plain);
  ASSERT_TRUE(F.MainPopupMenu->isVisible());
  ExpectAtTopLeft();
}

TEST_F(MainFormInput, CtrlPOpensTheChooserAndIsIgnoredWhileItIsOpen) {
  int Choosers = 0;
  test::OnModal<TDemosForm>([&](TDemosForm* Demos) {
    ++Choosers;
    // A second Ctrl+P while the chooser is open would open another chooser within this one.
    QTest::keyClick(F.windowHandle(), Qt::Key_P, Qt::ControlModifier);
    // Gives a second chooser time to appear if one was queued.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeModalWidget(), Demos);
    // One Down from the first row reaches row 1, which is presentation 2 with its 31 slides.
    QTest::keyClick(Demos->List, Qt::Key_Down);
    QTest::keyClick(Demos->List, Qt::Key_Return);
  });
  QTest::keyClick(F.windowHandle(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(Choosers, 1);
  EXPECT_EQ(C.SlideCount(), 31) << "the second title was chosen";
  EXPECT_EQ(F.findChildren<TDemosForm*>().size(), 0) << "the chooser is destroyed after the choice";
  EXPECT_EQ(C.HoldCount(), 0);
}

TEST_F(MainFormInput, LeftClickOnThePictureDoesNothing) {
  C.SelectPresentation(1);
  Click(Qt::LeftButton, QPoint(512, 384));
  Click(Qt::LeftButton, QPoint(20, 20));
  // Lets queued events run, so that a late reaction to the clicks would still be seen.
  QTest::qWait(20);
  EXPECT_FALSE(F.MainPopupMenu->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(C.SlideIndex(), 0);
  EXPECT_EQ(F.lblCount->text(), "20");
  EXPECT_FALSE(C.Paused());
}

TEST_F(MainFormInput, CloseFromTheMenuClosesTheWindow) {
  const bool Quits = QApplication::quitOnLastWindowClosed();
  QApplication::setQuitOnLastWindowClosed(false); // the suite's application goes on
  C.SelectPresentation(1);
  F.mnuClose->trigger();
  EXPECT_FALSE(F.isVisible());
  QApplication::setQuitOnLastWindowClosed(Quits);
}

TEST_F(MainFormInput, TicksAreHeldWhileTheChooserIsOpen) {
  C.SelectPresentation(1);
  int Ticks = 0;
  // Counts on the same signal as the form, which tells a stopped timer from one whose ticks are
  // ignored.
  QObject::connect(F.Timer, &QTimer::timeout, [&] { ++Ticks; });
  F.Timer->start(5);
  test::OnModal<TDemosForm>([&](TDemosForm* Demos) {
    const QString Before = F.lblCount->text();
    const int TicksBefore = Ticks;
    QTest::qWait(100);
    EXPECT_GT(Ticks, TicksBefore) << "the timer runs on";
    EXPECT_EQ(F.lblCount->text(), Before) << "but its ticks are held";
    EXPECT_EQ(C.HoldCount(), 1);
    QTest::keyClick(Demos, Qt::Key_Escape);
  });
  QTest::keyClick(F.windowHandle(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(C.HoldCount(), 0);
  // From 20 it takes 11 counted ticks to fall below 10 (20 - 11 = 9), so ticks must count again
  // once the chooser has gone.
  QTRY_VERIFY_WITH_TIMEOUT(F.lblCount->text().toInt() < 10, 2000);
  // The connected lambda refers to the local Ticks, so the timer must not fire after this function
  // has returned.
  F.Timer->stop();
}

} // namespace
