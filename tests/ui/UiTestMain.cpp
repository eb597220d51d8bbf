// The UI suite's entry point: the real application object on Qt's offscreen platform, with one
// 1024 x 768 screen, made before any test runs.

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "app/Application.h"
#include "ui/UiTestSupport.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Another platform may be asked for on purpose (to watch the tests); plain offscreen gets
  // the fixed screen the layout tests expect.
  const QByteArray Platform = qgetenv("QT_QPA_PLATFORM");
  if (Platform.isEmpty() || Platform == "offscreen") {
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + VELMORA_UI_SCREEN);
  }
  App::TApplication Application(argc, argv);
  test::StartModalWatchdog();
  return RUN_ALL_TESTS();
}
