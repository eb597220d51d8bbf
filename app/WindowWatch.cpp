#include "app/WindowWatch.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

namespace App {

TWindowWatch::TWindowWatch(QWidget& Window) : FWindow(&Window) {
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
}

TWindowWatch::~TWindowWatch() {
  if (QCoreApplication* Application = QCoreApplication::instance()) {
    Application->removeNativeEventFilter(this);
  }
}

bool TWindowWatch::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
  if (EventType != "xcb_generic_event_t" || !FWindow) {
    return false;
  }
  const auto* Event = static_cast<const xcb_generic_event_t*>(Message);
  if ((Event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) {
    return false;
  }
  // Qt destroys a native window itself only after the widget has let go of it (on closing, or
  // to make it again), so a destroyed window the widget still holds was destroyed from outside.
  const auto* Destroyed = static_cast<const xcb_destroy_notify_event_t*>(Message);
  if (FWindow->testAttribute(Qt::WA_WState_Created) && Destroyed->window == FWindow->winId()) {
    QCoreApplication::exit(0);
  }
  return false;
}

} // namespace App
