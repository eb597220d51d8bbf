#include "app/Application.h"

#include <algorithm>
#include <exception>

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include "app/QtClipboardStore.h"
#include "platform/internal/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/internal/ErrorBox.h"
#include "player/ui/HandlerGuard.h"

namespace App {

namespace {

// What an exception of no known kind is reported as.
constexpr const char* SUnknownException = "Unknown exception";

} // namespace

QString ErrorText(const std::string& Message) {
  QString Text = QString::fromStdString(Message);
  if (!Text.isEmpty() && Text.back() > QChar('.')) {
    Text += '.';
  }
  return Text;
}

QString ApplicationTitle(const QString& ExecutablePath) {
  QString Name = QFileInfo(ExecutablePath).fileName();
  if (const qsizetype Dot = Name.indexOf('.'); Dot >= 0) {
    Name.truncate(Dot);
  }
  return Name.left(1) + Name.mid(1).toLower();
}

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  FTitle = ApplicationTitle(applicationFilePath().isEmpty() && Argc > 0 ? QString::fromLocal8Bit(Argv[0])
                                                                        : applicationFilePath());
  Platform::SetClipboardStore(std::make_unique<TQtClipboardStore>());
  Platform::SetErrorBoxHook([this](const std::string& Message) { QueueErrorBox(QString::fromStdString(Message)); });
  PlayerUi::SetExceptionHandler([this](std::exception_ptr Exception) { HandleException(Exception); });
}

TApplication::~TApplication() {
  // None may outlive the application: all reach into it.
  PlayerUi::SetExceptionHandler(nullptr);
  Platform::SetErrorBoxHook(nullptr);
  Platform::SetClipboardStore(nullptr);
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    HandleException(std::current_exception());
  }
  return false;
}

void TApplication::HandleException(std::exception_ptr Exception) {
  try {
    std::rethrow_exception(Exception);
  } catch (const Platform::EAbort&) {
    // The silent abort: the operation is over and nobody is told.
  } catch (const std::exception& E) {
    QueueErrorBox(ErrorText(E.what()));
  } catch (...) {
    QueueErrorBox(ErrorText(SUnknownException));
  }
}

void TApplication::QueueErrorBox(const QString& Text) {
  // A handler that keeps failing (a tick, a repaint) must not pile up boxes without end.
  if ((FShowing && Text == FOnShow) || std::find(FQueue.begin(), FQueue.end(), Text) != FQueue.end()) {
    return;
  }
  FQueue.push_back(Text);
  // Shown from an event of its own: a timer does not re-enter its slot, so a box opened inside
  // a tick's dispatch would stop that timer for as long as the box is open.
  if (!FShowing && !FScheduled) {
    FScheduled = true;
    QMetaObject::invokeMethod(this, &TApplication::ShowQueued, Qt::QueuedConnection);
  }
}

void TApplication::ShowQueued() {
  FScheduled = false;
  if (FShowing) {
    return; // the box on show takes the queue up when it closes
  }
  while (!FQueue.empty()) {
    const QString Text = FQueue.front();
    FQueue.pop_front();
    ShowErrorBox(Text);
  }
}

void TApplication::ShowErrorBox(const QString& Text) {
  FShowing = true;
  FOnShow = Text;
  QPointer<QWidget> WasActive = activeWindow();
  // On the heap: a parent destroyed while the box is open takes the box with it.
  QPointer<QMessageBox> Box = new QMessageBox(QMessageBox::Critical, FTitle, Text, QMessageBox::Ok, WasActive);
  Box->setWindowModality(Qt::ApplicationModal); // every other window is out of reach meanwhile
  Box->exec();
  delete Box.data();
  FShowing = false;
  FOnShow.clear();
  if (WasActive) {
    WasActive->activateWindow();
  }
}

} // namespace App
