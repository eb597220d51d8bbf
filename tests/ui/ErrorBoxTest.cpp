// The application's error box: what it says, when it shows, and that the program goes on.

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "app/Application.h"
#include "platform/Exceptions.h"
#include "platform/internal/ErrorBox.h"
#include "player/ResourceStore.h"
#include "player/MemoryResourceStore.h"
#include "player/ui/DemosForm.h"
#include "player/ui/HandlerGuard.h"
#include "player/ui/ImageView.h"
#include "player/ui/SpeedButton.h"
#include "ui/UiTestSupport.h"

namespace {

using namespace PlayerUi;
using PlayerUi::Guarded; // wired as the window wires its own handlers

const Player::TEmbeddedResourceStore& Shipped() {
  static const Player::TEmbeddedResourceStore Store(Player::EmbeddedResources());
  return Store;
}

App::TApplication& Application() { return *static_cast<App::TApplication*>(qApp); }

TEST(ErrorText, FullStopAfterALetterOrDigitOnly) {
  struct Case {
    std::string Message;
    const char* Shown;
  };
  const Case Cases[] = {
      {"Stream read error", "Stream read error."},
      {"Resource 35 not found", "Resource 35 not found."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"Ends in a comma,", "Ends in a comma,"}, // ',' comes before '.'
      {"Ends in a slash/", "Ends in a slash/."},
      {"", ""},
      {"Функция не реализована", "Функция не реализована."},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(App::ErrorText(C.Message), QString::fromUtf8(C.Shown)) << C.Message;
  }
}

TEST(ErrorText, TitleIsTheExecutableNameCutAtTheFirstDot) {
  EXPECT_EQ(App::ApplicationTitle("/usr/bin/velmora-demo"), "velmora-demo");
  EXPECT_EQ(App::ApplicationTitle("C:/Programs/DEMO.EXE"), "Demo");
  EXPECT_EQ(App::ApplicationTitle("/opt/Demo.V2.bin"), "Demo");
  EXPECT_EQ(App::ApplicationTitle("/opt/.hidden"), "");
  EXPECT_EQ(Application().Title(), "ui_tests") << "the first character keeps its case";
}

class ErrorBox : public testing::Test {
protected:
  test::ShownForm Shown{Shipped()};
  TMainForm& F = Shown.Form;

  void ExpectOneBox(const test::BoxRecorder& Boxes, const QString& Text) {
    ASSERT_EQ(Boxes.Boxes().size(), 1u);
    const test::ShownBox& Box = Boxes.Boxes()[0];
    EXPECT_EQ(Box.Text, Text);
    EXPECT_EQ(Box.Title, "ui_tests");
    EXPECT_EQ(Box.Icon, QMessageBox::Critical);
    EXPECT_EQ(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(Box.Modality, Qt::ApplicationModal);
    EXPECT_EQ(Box.OpenBoxes, 1);
  }
};

TEST_F(ErrorBox, ExceptionFromAClick) {
  int Clicks = 0;
  QObject::connect(F.btnLeft, &TSpeedButton::clicked, Guarded([&] {
    ++Clicks;
    throw Platform::EInvalidGraphic(Platform::SInvalidBitmap);
  }));
  test::BoxRecorder Boxes;
  QTest::mouseClick(F.windowHandle(), Qt::LeftButton, {}, F.btnLeft->geometry().center());
  ASSERT_TRUE(Boxes.WaitFor(1));
  ExpectOneBox(Boxes, "Bitmap image is not valid.");

  // The program goes on, and the button was not left pressed.
  QTest::mouseClick(F.windowHandle(), Qt::LeftButton, {}, F.btnLeft->geometry().center());
  EXPECT_EQ(Clicks, 2);
  EXPECT_FALSE(F.btnLeft->isDown());
  ASSERT_TRUE(Boxes.WaitFor(2));
}

// A store that starts failing once armed, so that a real handler meets the failure.
class FailingStore : public Player::TMemoryResourceStore {
public:
  bool Armed = false;
  std::optional<std::span<const std::uint8_t>> FindHeader(std::int32_t Number) const override {
    if (Armed) {
      throw Platform::EReadError(Platform::SReadError);
    }
    return TMemoryResourceStore::FindHeader(Number);
  }
};

TEST(ErrorBoxFromARealHandler, ShortcutWhoseChoiceFailsToLoad) {
  FailingStore Store;
  Store.Add(Player::rtDemoHeader, 1, test::HeaderBytes("One", {{2, 5, 1}}));
  test::ShownForm Shown(Store);
  test::OnModal<TDemosForm>([&](TDemosForm* D) {
    Store.Armed = true; // the header is read after the chooser closes
    QTest::keyClick(D->List, Qt::Key_Return);
  });
  test::BoxRecorder Boxes;
  QTest::keyClick(Shown.Form.windowHandle(), Qt::Key_P, Qt::ControlModifier);
  ASSERT_TRUE(Boxes.WaitFor(1));
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_EQ(Boxes.Boxes()[0].Text, "Stream read error.");
  EXPECT_EQ(Boxes.Boxes()[0].Title, "ui_tests");
  EXPECT_EQ(Shown.Form.Controller().HoldCount(), 0) << "the chooser's hold is released on the way out";
  Store.Armed = false;
  Shown.Form.Controller().SelectPresentation(1);
  EXPECT_EQ(Shown.Form.Controller().SlideCount(), 1) << "the program goes on";
}

// Straight on the timer, past the window's own handlers: the dispatch catches it. (Only the
// timer's road is tried this way; an exception unwinding through the widget library's frames
// leaks what they hold, which is why the handlers catch at their edge.)
TEST_F(ErrorBox, AFailingTickShowsOneBoxAndTheTicksGoOn) {
  F.Controller().SelectPresentation(2);
  int TicksWhileOpen = 0;
  QString CounterWhenOpened;
  QObject::connect(F.Timer, &QTimer::timeout, [&] {
    if (Application().ErrorBoxOpen()) {
      ++TicksWhileOpen;
    } else {
      CounterWhenOpened = F.lblCount->text();
    }
    throw Platform::EReadError(Platform::SReadError);
  });
  test::BoxRecorder Boxes(150); // each box stays open for 150 ms
  F.Timer->start(5);
  const bool Seen = Boxes.WaitFor(1);
  F.Timer->stop();
  ASSERT_TRUE(Seen);
  // Every tick while the box was open failed with the text on show, and was dropped.
  ExpectOneBox(Boxes, "Stream read error.");
  EXPECT_GT(TicksWhileOpen, 2) << "the timer is not stopped by the box its own tick raised";
  EXPECT_NE(F.lblCount->text(), CounterWhenOpened) << "the countdown went on behind the box";
  EXPECT_FALSE(Application().ErrorBoxOpen());
}

TEST_F(ErrorBox, AbortIsShownByNobody) {
  QObject::connect(F.btnRight, &TSpeedButton::clicked, Guarded([] { Platform::Abort(); }));
  test::BoxRecorder Boxes;
  QTest::mouseClick(F.windowHandle(), Qt::LeftButton, {}, F.btnRight->geometry().center());
  QTest::qWait(50);
  EXPECT_TRUE(Boxes.Boxes().empty());
}

TEST_F(ErrorBox, ADifferentExceptionWhileABoxIsOpenIsShownAfterIt) {
  int Round = 0;
  QObject::connect(F.btnLeft, &TSpeedButton::clicked,
                   Guarded([&] { throw Platform::EListError(Platform::Format("Failure %d", ++Round)); }));
  test::BoxRecorder Boxes(50);
  QTest::mouseClick(F.windowHandle(), Qt::LeftButton, {}, F.btnLeft->geometry().center());
  // While the first box is open, a second failure comes from outside the window's input.
  QTimer::singleShot(20, [&] { F.btnLeft->click(); });
  ASSERT_TRUE(Boxes.WaitFor(2));
  ASSERT_EQ(Boxes.Boxes().size(), 2u);
  EXPECT_EQ(Boxes.Boxes()[0].Text, "Failure 1.");
  EXPECT_EQ(Boxes.Boxes()[1].Text, "Failure 2.");
  EXPECT_EQ(Boxes.Boxes()[1].OpenBoxes, 1) << "one box at a time";
}

TEST_F(ErrorBox, ExceptionFromPainting) {
  // A graphic whose drawing fails: reported once, not at every repaint after the box.
  struct TFailingGraphic : Platform::TBitmap {
    void Draw(Platform::TCanvas&, const Platform::TRect&) override { throw Platform::EInvalidGraphic("Cannot draw"); }
    std::unique_ptr<Platform::TGraphic> NewEmpty() const override { return std::make_unique<TFailingGraphic>(); }
  };
  // A picture on show first: none of it may stay where the failing one was to be drawn.
  Platform::TBitmap Before;
  Before.SetSize(10, 10);
  Before.Canvas().BrushColor = Platform::RGB(255, 0, 0);
  Before.Canvas().FillRect(Platform::Rect(0, 0, 10, 10));
  F.Image->Picture().SetGraphic(&Before);
  const QPoint Centre = F.Image->DestRect().center();
  ASSERT_EQ(F.Image->grab().toImage().pixelColor(Centre), QColor(Qt::red));

  TFailingGraphic Failing;
  Failing.SetSize(10, 10);
  test::BoxRecorder Boxes;
  F.Image->Picture().SetGraphic(&Failing);
  F.Image->repaint();
  ASSERT_TRUE(Boxes.WaitFor(1));
  EXPECT_EQ(Boxes.Boxes()[0].Text, "Cannot draw.");
  EXPECT_EQ(F.Image->grab().toImage().pixelColor(Centre), QColor(Qt::black));
  F.Image->repaint();
  QTest::qWait(50);
  EXPECT_EQ(Boxes.Boxes().size(), 1u);
}

TEST_F(ErrorBox, NotImplementedShowsItsMessageAndAbortsSilently) {
  QObject::connect(F.btnRight, &TSpeedButton::clicked, Guarded([] { Platform::NotImplemented(); }));
  test::BoxRecorder Boxes;
  QTest::mouseClick(F.windowHandle(), Qt::LeftButton, {}, F.btnRight->geometry().center());
  ASSERT_TRUE(Boxes.WaitFor(1));
  QTest::qWait(20);
  ASSERT_EQ(Boxes.Boxes().size(), 1u) << "the abort that follows is not shown";
  EXPECT_EQ(Boxes.Boxes()[0].Text, QString::fromUtf8(Platform::SNotImplemented));
  EXPECT_EQ(Boxes.Boxes()[0].Icon, QMessageBox::Critical);
}

} // namespace
