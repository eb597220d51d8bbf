/*
 * Acts on real Qt windows for the UI tests and builds the data they show. Timers look at the
 * active modal widget from inside its own event loop, so a blocking box is noted and closed while
 * the code that opened it still waits. The GIF pattern and its expected colours share one formula,
 * so pixels grabbed from a widget can be checked by position.
 */
#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QMenu>
#include <QElapsedTimer>
#include <QTest>

#include "player/ui/Look.h"
#include "support/GifBuilder.h"

namespace test {

void StartModalWatchdog() {
  auto* Watchdog = new QTimer(qApp);
  // A QPointer turns null when its window is destroyed, so a later window at the same address
  // still counts as new.
  static QPointer<QWidget> Watched;
  static QElapsedTimer Since;
  Watchdog->setInterval(100);
  QObject::connect(Watchdog, &QTimer::timeout, [] {
    QWidget* Modal = QApplication::activeModalWidget();
    if (Modal != Watched) {
      Watched = Modal;
      Since.start();
    } else if (Modal != nullptr && Since.elapsed() > 10000) {
      ADD_FAILURE() << "a modal window (" << Modal->metaObject()->className() << ") was left open";
      Modal->close();
      // A window that refuses to close gets another ten seconds, not a new failure on every tick.
      Since.start();
    }
  });
  Watchdog->start();
}

BoxRecorder::BoxRecorder(int HoldMs) : FHoldMs(HoldMs) {
  FPoll.setInterval(5);
  QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
  FPoll.start();
}

BoxRecorder::~BoxRecorder() {
  FPoll.stop();
  if (FCurrent) {
    FCurrent->button(QMessageBox::Ok)->click();
  }
}

// The tick that finds a box only records it; later ticks add 5 ms each. HoldMs 0 closes it on the
// next tick, HoldMs 12 on the third (5, 10, 15). The box must have an OK button.
void BoxRecorder::Poll() {
  if (!FCurrent) {
    auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (Box == nullptr) {
      return;
    }
    int Open = 0;
    for (QWidget* W : QApplication::topLevelWidgets()) {
      Open += qobject_cast<QMessageBox*>(W) != nullptr && W->isVisible() ? 1 : 0;
    }
    FBoxes.push_back({Box->windowTitle(), Box->text(), Box->icon(), Box->standardButtons(), Box->windowModality(), Open});
    FCurrent = Box;
    FHeldMs = 0;
    return;
  }
  if ((FHeldMs += 5) >= FHoldMs) {
    QPointer<QMessageBox> Box = FCurrent;
    FCurrent = nullptr;
    Box->button(QMessageBox::Ok)->click();
  }
}

bool BoxRecorder::WaitFor(std::size_t Count, int TimeoutMs) {
  QElapsedTimer Clock;
  Clock.start();
  // A box still held keeps the wait going even when the count is reached; qWait runs the events
  // that let Poll tick.
  while ((FBoxes.size() < Count || FCurrent) && Clock.elapsed() < TimeoutMs) {
    QTest::qWait(5);
  }
  return FBoxes.size() >= Count && !FCurrent;
}

// Title "A" with one default slide gives 65, 0, 1, 2, 10, 1, 0: the resource number goes low byte
// first. The count is one byte, so 256 slides would wrap to 0.
std::vector<std::uint8_t> HeaderBytes(const std::string& Title, const std::vector<Slide>& Slides) {
  std::vector<std::uint8_t> Bytes(Title.begin(), Title.end());
  Bytes.push_back(0);
  Bytes.push_back(static_cast<std::uint8_t>(Slides.size()));
  for (const Slide& S : Slides) {
    const auto Number = static_cast<std::uint16_t>(S.Resource);
    Bytes.insert(Bytes.end(), {S.Kind, S.Seconds, static_cast<std::uint8_t>(Number & 0xFF),
                               static_cast<std::uint8_t>(Number >> 8)});
  }
  return Bytes;
}

std::vector<std::uint8_t> PatternGif(int Width, int Height, bool Transparent) {
  std::vector<std::uint8_t> Indices;
  Indices.reserve(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
  for (int Y = 0; Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) {
      // At (250, 3) the sum is 259, so the index is 3. PatternColor must keep the same formula.
      Indices.push_back(static_cast<std::uint8_t>((X + 3 * Y) % 256));
    }
  }
  const auto W = static_cast<std::uint16_t>(Width);
  const auto H = static_cast<std::uint16_t>(Height);
  test::GifBuilder Gif;
  Gif.Header(Transparent ? "89a" : "87a").Screen(W, H, test::ScreenFlags(true, 8)).ColorTable(256);
  if (Transparent) {
    Gif.GraphicControl(test::ControlFlags(0, true), 0, 0);
  }
  return Gif.Image(0, 0, W, H).Pixels(8, Indices).Trailer().Bytes();
}

QColor PatternColor(int X, int Y) {
  static const std::vector<test::Rgb> Palette = test::TestPalette(256);
  const test::Rgb& C = Palette[static_cast<std::size_t>((X + 3 * Y) % 256)];
  return QColor(C.r, C.g, C.b);
}

ShownForm::ShownForm(const Player::TResourceStore& Store, int Width, int Height) : Form(Store) {
  // Stopped before the form is shown, because the wait for exposure runs events and could let a
  // tick through.
  Form.Timer->stop();
  Form.resize(Width, Height);
  Form.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
}

ShownForm::~ShownForm() { Form.MainPopupMenu->hide(); }

QColor PixelOf(QWidget* Widget, int X, int Y) { return Widget->grab().toImage().pixelColor(X, Y); }

QColor ColorOf(Platform::TColor Color) { return PlayerUi::ToQColor(Color); }

} // namespace test
