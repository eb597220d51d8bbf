#pragma once
// The main window's native window destroyed by another program (xdotool windowclose, xkill -id
// with a window manager that destroys rather than closes): Qt keeps running without it, so the
// watch ends the program instead, as closing the window would.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

namespace App {

class TWindowWatch : public QAbstractNativeEventFilter {
public:
  // Watches Window for as long as the watch lives; on X11 only, where another client can
  // destroy a window it does not own.
  explicit TWindowWatch(QWidget& Window);
  ~TWindowWatch() override;
  TWindowWatch(const TWindowWatch&) = delete;
  TWindowWatch& operator=(const TWindowWatch&) = delete;

  bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
  QPointer<QWidget> FWindow;
};

} // namespace App
