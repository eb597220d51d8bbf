// The viewer's entry point: the application object, the main window over the resources
// compiled into the program, the message loop.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <QGuiApplication>
#include <QtGlobal>

#include "app/Application.h"
#include "app/WindowWatch.h"
#include "gif/GifCodec.h"
#include "platform/Exceptions.h"
#include "player/ResourceStore.h"
#include "player/ui/MainForm.h"

namespace {

const char* Variable(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr && *Value != '\0' ? Value : nullptr;
}

// Qt aborts when it finds no display; a plain line says more.
bool DisplayAvailable() {
  return Variable("QT_QPA_PLATFORM") || Variable("DISPLAY") || Variable("WAYLAND_DISPLAY");
}

// "DISPLAY=:97, WAYLAND_DISPLAY=wayland-0": the settings that named the display not reached.
std::string DisplaySettings() {
  std::string Text;
  for (const char* Name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* Value = Variable(Name)) {
      Text += (Text.empty() ? "" : ", ") + std::string(Name) + "=" + Value;
    }
  }
  return Text;
}

// Qt 6.4 has no way to ask whether a display can be reached before the application object is
// made: its constructor calls qFatal, which aborts. While it runs, this handler turns that
// fatal message into one line of ours and status 1, and holds Qt's other messages back, so that
// a failure prints that line alone; once the constructor has returned they go to the handler
// that was there before, and so does everything after.
class TDisplayProbe {
public:
  TDisplayProbe() { FPrevious = qInstallMessageHandler(&TDisplayProbe::Handle); }
  ~TDisplayProbe() {
    qInstallMessageHandler(FPrevious);
    std::vector<THeld> Held;
    {
      const std::lock_guard Guard(FLock);
      Held.swap(FHeld);
    }
    for (const THeld& M : Held) {
      const QMessageLogContext Context(M.File.c_str(), M.Line, M.Function.c_str(), M.Category.c_str());
      qt_message_output(M.Type, Context, M.Text);
    }
  }
  TDisplayProbe(const TDisplayProbe&) = delete;
  TDisplayProbe& operator=(const TDisplayProbe&) = delete;

private:
  struct THeld {
    QtMsgType Type;
    std::string File, Function, Category;
    int Line;
    QString Text;
  };

  static void Handle(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (Type == QtFatalMsg) {
      std::fprintf(stderr, "velmora-demo: no display could be reached to show the viewer on (%s)\n",
                   DisplaySettings().c_str());
      _exit(1);
    }
    const std::lock_guard Guard(FLock);
    FHeld.push_back({Type, Context.file ? Context.file : "", Context.function ? Context.function : "",
                     Context.category ? Context.category : "", Context.line, Text});
  }

  static inline QtMessageHandler FPrevious = nullptr;
  static inline std::mutex FLock;
  static inline std::vector<THeld> FHeld;
};

// The application object; none, after a line on stderr, when no display is named. When the one
// named cannot be reached, the probe ends the process with its line and status 1.
std::unique_ptr<App::TApplication> ConnectToDisplay(int& Argc, char** Argv) {
  if (!DisplayAvailable()) {
    std::fprintf(stderr, "velmora-demo: no display to show the viewer on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return nullptr;
  }
  const TDisplayProbe Probe;
  return std::make_unique<App::TApplication>(Argc, Argv);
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
  const std::unique_ptr<App::TApplication> Application = ConnectToDisplay(argc, argv);
  if (!Application) return 1;
  // Lets desktops match the window to its installed entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("velmora-demo"));
  try {
    struct TCodecUnit {
      TCodecUnit() { GifCodec::GifCodecInitialize(); }
      ~TCodecUnit() { GifCodec::GifCodecFinalize(); }
    } CodecUnit;
    const Player::TEmbeddedResourceStore Store(Player::EmbeddedResources());
    PlayerUi::TMainForm MainForm(Store);
    // A window destroyed by another program ends the show as closing it does, with status 0.
    const App::TWindowWatch Watch(MainForm);
    MainForm.ShowMaximized();
    return Application->exec(); // 0 once "Close" has closed the window
  } catch (const Platform::EAbort&) {
    return 1;
  } catch (const std::exception& E) {
    // A start that failed is reported, and does not end as a success.
    Application->ShowErrorBox(App::ErrorText(E.what()));
    return 1;
  }
}
