// The viewer's start-up: from starting the process to the first paint of its black window, that
// is, to the first pixels of the window sent to the X server. Each iteration starts the viewer
// with the probe preloaded (StartupProbe.cpp), waits for the probe's report and ends the viewer.
// Without a display, a virtual one (Xvfb, 1920 x 1080) is started for the run. The summary
// checks the target: the first paint within 250 ms.
//
// The viewer is the one built beside the benchmarks when the UI is configured, else the one
// that ./dev run builds; --viewer=PATH or VELMORA_VIEWER names another. Without a viewer or a
// display the program says so and measures nothing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "BenchSupport.h"

namespace {

constexpr double TargetMs = 250;

std::int64_t Now() {
  timespec T{};
  clock_gettime(CLOCK_MONOTONIC, &T);
  return std::int64_t{T.tv_sec} * 1000000000 + T.tv_nsec;
}

bool Exists(const std::string& Path) {
  struct stat S{};
  return stat(Path.c_str(), &S) == 0;
}

struct TSetup {
  std::string viewer;
  std::string probe = VELMORA_STARTUP_PROBE;
  std::string display; // empty: the environment's
  std::string runtimeDir;
  pid_t server = -1;
};

TSetup GSetup;

// A virtual X server on the first free display from :70 on; false when none could be had.
bool StartVirtualDisplay() {
  for (int N = 70; N < 100; ++N) {
    const std::string Lock = "/tmp/.X" + std::to_string(N) + "-lock";
    const std::string Socket = "/tmp/.X11-unix/X" + std::to_string(N);
    if (Exists(Lock) || Exists(Socket)) continue;
    const std::string Display = ":" + std::to_string(N);
    const pid_t Server = fork();
    if (Server < 0) return false;
    if (Server == 0) {
      const int Null = open("/dev/null", O_RDWR);
      dup2(Null, 1);
      dup2(Null, 2);
      execlp("Xvfb", "Xvfb", Display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int Wait = 0; Wait < 100 && !Exists(Socket); ++Wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      int Status = 0;
      if (waitpid(Server, &Status, WNOHANG) == Server) break; // it did not start
    }
    if (!Exists(Socket)) {
      kill(Server, SIGTERM);
      waitpid(Server, nullptr, 0);
      continue;
    }
    GSetup.display = Display;
    GSetup.server = Server;
    return true;
  }
  return false;
}

// Starts the viewer, waits for its first paint and ends it. Returns the nanoseconds from the
// start to the program's own code and to the first paint, or -1 when no report came.
std::pair<std::int64_t, std::int64_t> LaunchOnce() {
  int Pipe[2];
  if (pipe(Pipe) != 0) return {-1, -1};
  const std::int64_t T0 = Now();
  const pid_t Viewer = fork();
  if (Viewer == 0) {
    close(Pipe[0]);
    setenv("VELMORA_PROBE_T0", std::to_string(T0).c_str(), 1);
    setenv("VELMORA_PROBE_FD", std::to_string(Pipe[1]).c_str(), 1);
    setenv("LD_PRELOAD", GSetup.probe.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (!GSetup.display.empty()) setenv("DISPLAY", GSetup.display.c_str(), 1);
    if (!GSetup.runtimeDir.empty()) setenv("XDG_RUNTIME_DIR", GSetup.runtimeDir.c_str(), 1);
    const int Null = open("/dev/null", O_RDWR);
    dup2(Null, 1);
    dup2(Null, 2);
    execl(GSetup.viewer.c_str(), GSetup.viewer.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(Pipe[1]);
  std::pair<std::int64_t, std::int64_t> Result{-1, -1};
  if (Viewer > 0) {
    pollfd P{Pipe[0], POLLIN, 0};
    char Line[64] = {};
    if (poll(&P, 1, 10000) == 1 && read(Pipe[0], Line, sizeof Line - 1) > 0) {
      long long Loaded = -1, Painted = -1;
      if (std::sscanf(Line, "%lld %lld", &Loaded, &Painted) == 2) Result = {Loaded, Painted};
    }
    kill(Viewer, SIGTERM);
    waitpid(Viewer, nullptr, 0);
  }
  close(Pipe[0]);
  return Result;
}

std::vector<double> GPaints; // milliseconds, every measured start

void FirstPaint(benchmark::State& State) {
  for (auto _ : State) {
    const auto [Loaded, Painted] = LaunchOnce();
    if (Painted < 0) {
      State.SkipWithError("the viewer reported no paint");
      return;
    }
    State.SetIterationTime(static_cast<double>(Painted) / 1e9);
    State.counters["to_main_ms"] = static_cast<double>(Loaded) / 1e6;
    GPaints.push_back(static_cast<double>(Painted) / 1e6);
  }
}

double Median(std::vector<double> V) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

std::string DefaultViewer() {
#ifdef VELMORA_VIEWER_TARGET
  if (Exists(VELMORA_VIEWER_TARGET)) return VELMORA_VIEWER_TARGET;
#endif
  return VELMORA_VIEWER_DEFAULT;
}

} // namespace

int main(int argc, char** argv) {
  GSetup.viewer = std::getenv("VELMORA_VIEWER") ? std::getenv("VELMORA_VIEWER") : DefaultViewer();
  std::vector<char*> Rest;
  for (int I = 0; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg.rfind("--viewer=", 0) == 0)
      GSetup.viewer = Arg.substr(9);
    else
      Rest.push_back(argv[I]);
  }
  if (!Exists(GSetup.viewer)) {
    std::printf("Start-up: no viewer at %s (./dev run builds one; --viewer=PATH names another); nothing measured\n",
                GSetup.viewer.c_str());
    return 0;
  }
  const bool HasDisplay = std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != '\0';
  if (!HasDisplay && !StartVirtualDisplay()) {
    std::printf("Start-up: no display and no virtual one (Xvfb) could be started; nothing measured\n");
    return 0;
  }
  char RuntimeDir[] = "/tmp/velmora-startup-XXXXXX";
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr && mkdtemp(RuntimeDir) != nullptr) GSetup.runtimeDir = RuntimeDir;

  // One start before the measured ones fills the system's caches (fonts, libraries) as any start
  // after the first finds them.
  const auto [ColdLoaded, ColdPainted] = LaunchOnce();

  Bench::WithFastest(benchmark::RegisterBenchmark("velmora-demo/first paint", FirstPaint))
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  Bench::TFastestReporter Reporter;
  int Count = static_cast<int>(Rest.size());
  const int Status = Bench::RunAll(Count, Rest.data(), Reporter, [&] {
    const double Ms = Reporter.Seconds("velmora-demo", "first paint") * 1e3;
    std::printf("Start-up of %s%s\n", GSetup.viewer.c_str(),
                GSetup.display.empty() ? "" : (" on a virtual display " + GSetup.display).c_str());
    if (ColdPainted >= 0)
      std::printf("  first start, caches cold: to main %.1f ms, to the first paint %.1f ms\n", ColdLoaded / 1e6,
                  ColdPainted / 1e6);
    const double Typical = Median(GPaints);
    std::printf("  to the first paint of the black window, %zu starts: fastest %.1f ms, median %.1f ms; target %.0f ms  %s\n",
                GPaints.size(), Ms, Typical, TargetMs, Bench::Verdict(Typical > 0 && Typical < TargetMs));
  });
  if (GSetup.server > 0) {
    kill(GSetup.server, SIGTERM);
    waitpid(GSetup.server, nullptr, 0);
  }
  if (!GSetup.runtimeDir.empty()) rmdir(GSetup.runtimeDir.c_str());
  return Status;
}
