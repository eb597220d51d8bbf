// The viewer's entry point: the application object, the main window over the resources
// compiled into the program, the message loop.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include <QGuiApplication>

#include "app/Application.h"
#include "gif/GifCodec.h"
#include "platform/Exceptions.h"
#include "player/ResourceStore.h"
#include "player/ui/MainForm.h"

namespace {

// Qt aborts when it finds no display; a plain line says more.
bool DisplayAvailable() {
  const auto Set = [](const char* Name) {
    const char* Value = std::getenv(Name);
    return Value != nullptr && *Value != '\0';
  };
  return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
  // Answered before any Qt object exists, so they need no display and open no window.
  for (int I = 1; I < argc; ++I) {
    const std::string_view Arg = argv[I];
    if (Arg == "--help" || Arg == "-h") {
      std::fputs("usage: velmora-demo [--help | --version]\n"
                 "Shows the Velmora product presentations full screen; the slides are built into the\n"
                 "program. Right-click for the menu, Ctrl+P to choose a presentation.\n",
                 stdout);
      return 0;
    }
    if (Arg == "--version") {
      std::printf("velmora-demo %s\n", VELMORA_VERSION);
      return 0;
    }
  }
  if (!DisplayAvailable()) {
    std::fprintf(stderr, "velmora-demo: no display to show the viewer on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return 1;
  }
  App::TApplication Application(argc, argv);
  // Lets desktops match the window to its installed entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("velmora-demo"));
  try {
    struct TCodecUnit {
      TCodecUnit() { GifCodec::GifCodecInitialize(); }
      ~TCodecUnit() { GifCodec::GifCodecFinalize(); }
    } CodecUnit;
    const Player::TEmbeddedResourceStore Store(Player::EmbeddedResources());
    PlayerUi::TMainForm MainForm(Store);
    MainForm.ShowMaximized();
    return Application.exec(); // 0 once "Close" has closed the window
  } catch (const Platform::EAbort&) {
    return 1;
  } catch (const std::exception& E) {
    // A start that failed is reported, and does not end as a success.
    Application.ShowErrorBox(App::ErrorText(E.what()));
    return 1;
  }
}
