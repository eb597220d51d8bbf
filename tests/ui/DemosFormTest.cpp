// The presentation chooser: its list, its keys, its results, alone and from the main window.

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "player/MemoryResourceStore.h"
#include "player/ResourceStore.h"
#include "player/ui/DemosForm.h"
#include "player/ui/MainForm.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace PlayerUi;

// Drives the presentation chooser with keys and mouse clicks and checks its layout, its list, its
// modal result and the number it reports. RunChooser opens the form on a given store, lets a
// callback work it from inside the modal loop, and returns the result with the selected number.
// Most tests use the shipped resources, held in one static store, while others build small stores
// in memory to get an empty or broken catalogue. The last test goes through the main window and
// checks what the playback controller does after the chooser closes.
const Player::TEmbeddedResourceStore& Shipped() {
  static const Player::TEmbeddedResourceStore Store(Player::EmbeddedResources());
  return Store;
}

// The starting value -1 is none of the results or numbers the tests expect, so an outcome that was
// not filled in cannot pass.
struct Outcome {
  int Result = -1;
  std::int32_t SelectedNumber = -1;
};

// Runs a chooser modally and lets Act work it from inside its loop.
Outcome RunChooser(const Player::TResourceStore& Store, std::function<void(TDemosForm*)> Act) {
  TDemosForm Demos(Store, nullptr);
  // The callback has to be registered before exec, which does not return until the form closes.
  // Act must therefore end by closing the form in some way, or the test hangs.
  test::OnModal<TDemosForm>(std::move(Act));
  const int Result = Demos.exec();
  // The number is read after the loop has ended but while the form still exists, so it includes
  // whatever closing did to it.
  return {Result, Demos.SelectedNumber()};
}

QStringList Titles(const QListWidget* List) {
  QStringList Result;
  for (int I = 0; I < List->count(); ++I) {
    Result << List->item(I)->text();
  }
  return Result;
}

TEST(DemosForm, ShowsTheCatalogueAtItsDesignPlace) {
  RunChooser(Shipped(), [](TDemosForm* D) {
    EXPECT_EQ(D->windowTitle(), "Choose presentation");
    EXPECT_EQ(D->size(), QSize(266, 221));
    EXPECT_EQ(D->pos(), D->screen()->geometry().topLeft() + QPoint(267, 164));
    EXPECT_EQ(D->Label1->text(), "Presentations:");
    EXPECT_EQ(D->List->geometry(), QRect(0, 16, 265, 169));
    EXPECT_EQ(D->btnOk->geometry(), QRect(24, 192, 75, 25));
    EXPECT_EQ(D->btnCancel->geometry(), QRect(168, 192, 75, 25));
    EXPECT_EQ(D->btnOk->text(), "Select");
    EXPECT_TRUE(D->btnOk->isDefault());
    EXPECT_EQ(D->btnCancel->text(), "Cancel");
    EXPECT_EQ(Titles(D->List), (QStringList{"Velmora 3.01 Info", "Velmora 3.01 Demo"}));
    EXPECT_EQ(D->List->currentRow(), 0);
    EXPECT_TRUE(D->List->item(0)->isSelected());
    EXPECT_EQ(D->List->visualItemRect(D->List->item(1)).height(), 13);
    EXPECT_EQ(D->focusWidget(), D->List);
    // Ends the modal loop; without it exec in RunChooser would not return.
    D->close();
  });
}

TEST(DemosForm, ResultsAndSelectedNumber) {
  struct Case {
    const char* Name;
    std::function<void(TDemosForm*)> Act;
    int Result;
    std::int32_t Number;
  };
  // Result 1 means a title was chosen and 2 that the form was left without choosing. Numbers count
  // from 1, so row 1 gives 2. Esc and Cancel reset the number to 0, but the close box leaves it at
  // the current row, so a caller must look at the result before trusting the number.
  const Case Cases[] = {
      {"Enter on the first title", [](TDemosForm* D) { QTest::keyClick(D->List, Qt::Key_Return); }, 1, 1},
      {"Select after choosing the second",
       [](TDemosForm* D) {
         D->List->setCurrentRow(1);
         QTest::mouseClick(D->btnOk, Qt::LeftButton);
       },
       1, 2},
      {"Esc with the first title", [](TDemosForm* D) { QTest::keyClick(D->List, Qt::Key_Escape); }, 2, 0},
      {"Cancel clicked", [](TDemosForm* D) { QTest::mouseClick(D->btnCancel, Qt::LeftButton); }, 2, 0},
      {"the close box with the second title",
       [](TDemosForm* D) {
         QTest::keyClick(D->List, Qt::Key_Down);
         D->close();
       },
       2, 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const Outcome O = RunChooser(Shipped(), C.Act);
    EXPECT_EQ(O.Result, C.Result);
    EXPECT_EQ(O.SelectedNumber, C.Number);
  }
}

TEST(DemosForm, DoubleClickOnlySelects) {
  const Outcome O = RunChooser(Shipped(), [](TDemosForm* D) {
    const QPoint Second = D->List->visualItemRect(D->List->item(1)).center();
    // Through the window: the widget form sends the second press alone and leaves the button
    // held for the tests that follow.
    QWindow* Dialog = D->windowHandle();
    // The centre of the row is in viewport coordinates, while the event goes to the dialog's
    // window, so the point is mapped to the screen and back into the window.
    QTest::mouseDClick(Dialog, Qt::LeftButton, {}, Dialog->mapFromGlobal(D->List->viewport()->mapToGlobal(Second)));
    // Gives a close that was only queued the time to happen, so that the visibility check means
    // something.
    QTest::qWait(20);
    EXPECT_TRUE(D->isVisible()) << "a double click does not close the chooser";
    EXPECT_EQ(D->List->currentRow(), 1);
    QTest::keyClick(D->List, Qt::Key_Return);
  });
  EXPECT_EQ(O.Result, 1);
  EXPECT_EQ(O.SelectedNumber, 2);
}

TEST(DemosForm, EmptyCatalogueLeavesOnlyCancel) {
  const Player::TMemoryResourceStore Empty;
  const Outcome O = RunChooser(Empty, [](TDemosForm* D) {
    EXPECT_EQ(D->List->count(), 0);
    // With no title to choose, Select is disabled and Enter has no button to press. Esc is then
    // what ends the loop, with result 2 and number 0.
    EXPECT_FALSE(D->btnOk->isEnabled());
    QTest::keyClick(D->List, Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_TRUE(D->isVisible()) << "Enter does nothing";
    QTest::keyClick(D->List, Qt::Key_Escape);
  });
  EXPECT_EQ(O.Result, 2);
  EXPECT_EQ(O.SelectedNumber, 0);
}

TEST(DemosForm, ListsTheCatalogueAfreshEachTime) {
  Player::TMemoryResourceStore Store;
  Store.Add(Player::rtDemoHeader, 1, test::HeaderBytes("One", {}));
  // Number 2 is left out on purpose: header 3 exists but cannot be reached until the gap is filled
  // below.
  Store.Add(Player::rtDemoHeader, 3, test::HeaderBytes("Three", {}));
  RunChooser(Store, [](TDemosForm* D) {
    EXPECT_EQ(Titles(D->List), QStringList{"One"}) << "the list stops at the first missing number";
    D->close();
  });
  // The title holds é as the single byte E9, not as UTF-8, and the list must show it as the proper
  // character.
  Store.Add(Player::rtDemoHeader, 2, test::HeaderBytes("Caf\xE9", {}));
  RunChooser(Store, [](TDemosForm* D) {
    EXPECT_EQ(Titles(D->List), (QStringList{"One", QString::fromUtf8("Caf\u00E9"), "Three"}));
    D->close();
  });
}

// Through the main window: what the controller makes of each way of leaving the chooser.
TEST(DemosFormFromMainForm, CloseBoxLoadsNothingAndEnterAtTheFirstTickStartsTheShow) {
  test::ShownForm Shown(Shipped());
  TMainForm& F = Shown.Form;
  Player::TPlaybackController& C = F.Controller();

  // Down moves to the second title, so the form closes with number 2 and result 2. Nothing may be
  // loaded even though the number is not 0.
  test::OnModal<TDemosForm>([](TDemosForm* D) {
    QTest::keyClick(D->List, Qt::Key_Down);
    D->close();
  });
  // The trigger returns only after the chooser has closed, so the checks below see the final
  // state.
  F.mnuSelPres->trigger();
  EXPECT_EQ(C.SlideCount(), 0) << "a closed chooser loads nothing";
  EXPECT_TRUE(C.FirstTick()) << "a choice from the menu leaves the first tick to open it again";

  test::OnModal<TDemosForm>([](TDemosForm* D) { QTest::keyClick(D->List, Qt::Key_Return); });
  // Calls the tick handler directly, so the test does not wait for the timer. FirstTick is still
  // true, so this call opens the chooser.
  F.TimerTimer();
  EXPECT_EQ(C.SlideCount(), 3);
  EXPECT_EQ(F.lblCount->text(), "19") << "the tick that opened the chooser counts the first slide down";
  // A hold left behind by either visit to the chooser would show here as a count above 0.
  EXPECT_EQ(C.HoldCount(), 0);
}

} // namespace
