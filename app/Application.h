#pragma once
// The application object: a QApplication that shows every exception escaping a handler in the
// error box, one box at a time. The handlers hand theirs over at their own edge; the event
// dispatch catches whatever else comes through.

#include <deque>
#include <exception>
#include <string>

#include <QApplication>
#include <QString>

namespace App {

class TApplication : public QApplication {
  Q_OBJECT

public:
  // Installs the system clipboard and the platform's error box for the codec and the platform
  // layer; both are taken back on destruction.
  TApplication(int& Argc, char** Argv);
  ~TApplication() override;

  bool notify(QObject* Receiver, QEvent* Event) override;

  // The error box's caption, made from the executable's name.
  const QString& Title() const { return FTitle; }

  // Reports an exception that escaped a handler: queued, and shown once the dispatch that
  // raised it has returned and no other box is open. EAbort is shown by nobody; an exception
  // whose text is the one on show, or one already waiting, is dropped.
  void HandleException(std::exception_ptr Exception);
  // The same queue for a message that is shown as it stands (the platform's error box).
  void QueueErrorBox(const QString& Text);
  // Shows the box at once and returns when it is closed: for failures outside any dispatch.
  void ShowErrorBox(const QString& Text);

  bool ErrorBoxOpen() const { return FShowing; }

private:
  void ShowQueued();

  QString FTitle;
  std::deque<QString> FQueue;
  QString FOnShow;
  bool FShowing = false;
  bool FScheduled = false;
};

// "Tell me." for "Tell me"; "Done." and "Stop!" stay as they are, and so does an empty text.
QString ErrorText(const std::string& Message);
// "/opt/Demo.V2.bin" gives "Demo"; every character after the first is lowered.
QString ApplicationTitle(const QString& ExecutablePath);

} // namespace App
