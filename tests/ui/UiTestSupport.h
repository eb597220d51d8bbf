#pragma once
// Helpers for driving real windows: acting on a modal window from inside its own loop, the
// error boxes it shows, stores of made-up presentations, pixels of grabbed widgets.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "player/MemoryResourceStore.h"
#include "player/ui/MainForm.h"

// Readable values in failure messages.
inline void PrintTo(const QString& S, std::ostream* Os) { *Os << '"' << S.toStdString() << '"'; }
inline void PrintTo(const QColor& C, std::ostream* Os) { *Os << "rgb(" << C.red() << ", " << C.green() << ", " << C.blue() << ")"; }
inline void PrintTo(const QPoint& P, std::ostream* Os) { *Os << "(" << P.x() << ", " << P.y() << ")"; }
inline void PrintTo(const QSize& S, std::ostream* Os) { *Os << S.width() << " x " << S.height(); }
inline void PrintTo(const QRect& R, std::ostream* Os) {
  *Os << R.width() << " x " << R.height() << " at (" << R.x() << ", " << R.y() << ")";
}

namespace test {

// Closes, with a failure, any modal window left open for several seconds, so that a test that
// goes wrong fails instead of hanging. Runs for the whole suite.
void StartModalWatchdog();

// Calls Act once with the topmost modal window as soon as it is a T, from the loop that runs
// it. A window that never shows up fails the test and, so that nothing hangs, the modal window
// that is open then is closed.
template <typename T>
void OnModal(std::function<void(T*)> Act, int TimeoutMs = 5000) {
  auto* Poll = new QTimer(qApp);
  auto Waited = std::make_shared<int>(0);
  Poll->setInterval(5);
  QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Waited, Act, TimeoutMs] {
    if (T* Window = qobject_cast<T*>(QApplication::activeModalWidget())) {
      Poll->stop();
      Poll->deleteLater();
      Act(Window);
      return;
    }
    if ((*Waited += 5) > TimeoutMs) {
      Poll->stop();
      Poll->deleteLater();
      ADD_FAILURE() << "the expected modal window did not open";
      if (QWidget* Other = QApplication::activeModalWidget()) {
        Other->close();
      }
    }
  });
  Poll->start();
}

struct ShownBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  Qt::WindowModality Modality = Qt::NonModal;
  int OpenBoxes = 0; // message boxes open at the moment this one was seen
};

// Watches for error boxes while it lives, records each and closes it with OK after HoldMs.
class BoxRecorder {
public:
  explicit BoxRecorder(int HoldMs = 0);
  ~BoxRecorder();
  const std::vector<ShownBox>& Boxes() const { return FBoxes; }
  // Lets events run until Count boxes have been seen and closed, or TimeoutMs have passed.
  bool WaitFor(std::size_t Count, int TimeoutMs = 3000);

private:
  void Poll();
  QTimer FPoll;
  std::vector<ShownBox> FBoxes;
  QPointer<QMessageBox> FCurrent;
  int FHeldMs = 0;
  int FHoldMs;
};

// A header resource: the title, its NUL, the count and the 4-byte entries.
struct Slide {
  std::uint8_t Kind = 2;
  std::uint8_t Seconds = 10;
  std::int16_t Resource = 1;
};
std::vector<std::uint8_t> HeaderBytes(const std::string& Title, const std::vector<Slide>& Slides);

// A single-image GIF whose pixel (x, y) has colour index (x + 3 y) mod 256 of the builder's
// 256-colour test palette, so every neighbourhood is recognisable. Transparent makes index 0
// the transparent colour.
std::vector<std::uint8_t> PatternGif(int Width, int Height, bool Transparent = false);
QColor PatternColor(int X, int Y);

// The window under test: shown, at Width x Height, its one-second timer stopped so that only
// the test decides when a tick comes.
struct ShownForm {
  ShownForm(const Player::TResourceStore& Store, int Width = 1024, int Height = 768);
  ~ShownForm();
  PlayerUi::TMainForm Form;
};

QColor PixelOf(QWidget* Widget, int X, int Y);
QColor ColorOf(Platform::TColor Color);

} // namespace test
