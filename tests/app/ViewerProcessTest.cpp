// The viewer as a process: what it says without a display it can reach, and how it ends when
// another program destroys its main window on a real X server (Xvfb).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The default of -1 also covers a process that could not be started, so an expected status of 0 or
// 1 is not met by accident.
struct Exit {
  int status = -1; // the exit status, or -1 when the process did not exit by itself
  std::string err;
};

// The environment of this process without the display settings, plus Extra.
std::vector<std::string> Environment(const std::vector<std::string>& Extra) {
  std::vector<std::string> Env;
  for (char** E = environ; *E; ++E) {
    const std::string V = *E;
    bool Display = false;
    // Each name ends in "=" and must match at position 0, so DISPLAY= removes "DISPLAY=:0" but not
    // "WAYLAND_DISPLAY=x", which needs its own entry. LSAN_OPTIONS goes too because a new value is
    // added below, and two entries of one name would be ambiguous.
    for (const char* Name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LSAN_OPTIONS="})
      Display = Display || V.rfind(Name, 0) == 0;
    if (!Display) Env.push_back(V);
  }
  // Qt's D-Bus connection leaves a block behind that is not ours to free.
  Env.push_back("LSAN_OPTIONS=suppressions=" VIEWER_LSAN_SUPPRESSIONS ":print_suppressions=0");
  Env.insert(Env.end(), Extra.begin(), Extra.end());
  return Env;
}

// Owns one child process and the read end of its stderr pipe. The child is reaped exactly once, in
// Running, Wait or the destructor, and done_ records that. After that pid_ may belong to another
// process, so nothing may signal it any more.
class Process {
public:
  // Starts Argv with Env; its stderr is collected, and fd 3 is Fd3 when given.
  Process(const std::vector<std::string>& Argv, const std::vector<std::string>& Env, int Fd3 = -1) {
    int Err[2];
    // On failure pid_ and err_ stay -1: Running is then false and Wait returns status -1 with no
    // text.
    if (pipe2(Err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(Err[1], 2);
      const int Null = open("/dev/null", O_RDWR);
      dup2(Null, 0);
      dup2(Null, 1);
      // The copy made by dup2 has no close-on-exec flag, so fd 3 stays open across the exec. If
      // Fd3 is already 3, dup2 changes nothing, so the caller must pass a descriptor without that
      // flag.
      if (Fd3 >= 0) dup2(Fd3, 3);
      std::vector<char*> A, E;
      for (const std::string& S : Argv) A.push_back(const_cast<char*>(S.c_str()));
      for (const std::string& S : Env) E.push_back(const_cast<char*>(S.c_str()));
      // The exec functions find the end of both arrays by a null pointer.
      A.push_back(nullptr);
      E.push_back(nullptr);
      execvpe(A[0], A.data(), E.data());
      // Reached only when the exec failed, for example when the program is not on the PATH. _exit
      // skips the exit handlers and stdio buffers copied from the test process, and the parent
      // sees status 127.
      _exit(127);
    }
    // With the parent's copy of the write end left open, the read loop in Wait would never see the
    // end of the file.
    close(Err[1]);
    err_ = Err[0];
  }
  ~Process() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Running() {
    if (pid_ <= 0 || done_) return false;
    int Status = 0;
    // WNOHANG returns 0 while the child still runs, and its pid once it has ended, which also
    // reaps it.
    if (waitpid(pid_, &Status, WNOHANG) == pid_) Finish(Status);
    return !done_;
  }
  // Waits up to Limit; a process still running then is killed and gets status -1.
  Exit Wait(std::chrono::milliseconds Limit) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (Running() && std::chrono::steady_clock::now() < End) std::this_thread::sleep_for(20ms);
    // Checks once more, since the process may have ended during the last sleep. With a limit of
    // 0ms this stops a running process at once, which the failure messages use to get its stderr.
    if (Running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      done_ = true;
    }
    char Buffer[4096];
    // The process has ended by now, so the loop drains what is left in the pipe up to its end. A
    // second call reads nothing more and returns the same result.
    for (ssize_t N; (N = read(err_, Buffer, sizeof Buffer)) > 0;) exit_.err.append(Buffer, static_cast<std::size_t>(N));
    return exit_;
  }
  // SIGTERM lets the process clean up after itself; one that is still there after 5 seconds gets
  // SIGKILL from Wait.
  void Terminate() {
    if (Running()) kill(pid_, SIGTERM);
    Wait(5s);
  }

private:
  void Finish(int Status) {
    done_ = true;
    // A death by signal, such as a crash, counts as -1 and not as an exit status.
    exit_.status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }
  pid_t pid_ = -1;
  int err_ = -1;
  bool done_ = false;
  Exit exit_;
};

class ViewerProcess : public testing::Test {
protected:
  void SetUp() override {
    runtime_ = std::filesystem::temp_directory_path() / ("velmora-viewer-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtime_);
    // Replaces the mode with 0700, as the XDG specification asks of a runtime directory.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
  }
  void TearDown() override { std::filesystem::remove_all(runtime_); }
  std::vector<std::string> Env(std::vector<std::string> Extra) {
    Extra.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    return Environment(Extra);
  }
  std::filesystem::path runtime_;
};

TEST_F(ViewerProcess, NoDisplayToReachIsOneLineAndStatusOne) {
  const struct {
    std::vector<std::string> env;
    std::string line;
  } Cases[] = {
      {{"DISPLAY=:97"}, "velmora-demo: no display could be reached to show the viewer on (DISPLAY=:97)\n"},
      {{"WAYLAND_DISPLAY=velmora-none"},
       "velmora-demo: no display could be reached to show the viewer on (WAYLAND_DISPLAY=velmora-none)\n"},
      {{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=velmora-none"},
       "velmora-demo: no display could be reached to show the viewer on (QT_QPA_PLATFORM=wayland, "
       "WAYLAND_DISPLAY=velmora-none)\n"},
      {{}, "velmora-demo: no display to show the viewer on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.line);
    Process Viewer({VIEWER_PATH}, Env(C.env));
    const Exit E = Viewer.Wait(30s);
    EXPECT_EQ(E.status, 1);
    // Compares the whole of stderr, so one extra warning line fails the case as well.
    EXPECT_EQ(E.err, C.line);
  }
}

// An X server of the test's own, on the first free display.
class Xvfb {
public:
  Xvfb() {
    int Fd[2];
    // A plain pipe without close-on-exec, because its write end is handed on as fd 3.
    if (pipe(Fd) != 0) return;
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                    Environment({}), Fd[1]);
    // Only the server holds the write end now, so the read below ends even if the server dies
    // without writing a number.
    close(Fd[1]);
    char Buffer[32] = {};
    std::size_t Got = 0;
    // The number may arrive in pieces, so this reads until the newline. At most 31 of the 32
    // zeroed bytes are filled, which keeps the terminator strcspn relies on. "99" and a newline
    // become ":99"; without a newline the display stays empty.
    for (ssize_t N; Got < sizeof Buffer - 1 && (N = read(Fd[0], Buffer + Got, sizeof Buffer - 1 - Got)) > 0;) {
      Got += static_cast<std::size_t>(N);
      if (std::memchr(Buffer, '\n', Got)) break;
    }
    close(Fd[0]);
    if (Got > 0 && std::memchr(Buffer, '\n', Got)) display_ = ":" + std::string(Buffer, std::strcspn(Buffer, "\n"));
  }
  ~Xvfb() {
    if (server_) server_->Terminate();
  }
  const std::string& Display() const { return display_; }
  std::string Errors() { return server_ ? server_->Wait(0ms).err : std::string(); }

private:
  std::optional<Process> server_;
  std::string display_;
};

std::string WindowName(xcb_connection_t* X, xcb_window_t W) {
  // The length is in units of four bytes, so up to 1024 bytes of the name are fetched. If the
  // window has gone meanwhile, the reply is null and the name stays empty.
  const xcb_get_property_cookie_t Cookie = xcb_get_property(X, 0, W, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
  xcb_get_property_reply_t* Reply = xcb_get_property_reply(X, Cookie, nullptr);
  std::string Name;
  if (Reply) {
    Name.assign(static_cast<const char*>(xcb_get_property_value(Reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(Reply)));
    std::free(Reply);
  }
  return Name;
}

// A window of the root named Name, or 0.
xcb_window_t FindWindow(xcb_connection_t* X, const std::string& Name) {
  // Looks only at direct children of the first screen's root. That is enough here, as no window
  // manager runs on the test's server to put the windows into frames.
  const xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(X)).data;
  xcb_query_tree_reply_t* Tree = xcb_query_tree_reply(X, xcb_query_tree(X, Screen->root), nullptr);
  xcb_window_t Found = 0;
  if (Tree) {
    const xcb_window_t* Children = xcb_query_tree_children(Tree);
    for (int I = 0; I < xcb_query_tree_children_length(Tree) && !Found; ++I)
      if (WindowName(X, Children[I]) == Name) Found = Children[I];
    std::free(Tree);
  }
  return Found;
}

xcb_window_t AwaitWindow(xcb_connection_t* X, const std::string& Name) {
  // 300 tries with 50 ms between them, about 15 seconds in all; 0 is not a valid window id.
  for (int I = 0; I < 300; ++I) {
    if (const xcb_window_t W = FindWindow(X, Name)) return W;
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

// Another client destroys the main window, as xdotool windowclose does: once it is shown, and
// once the chooser has opened over it a second later.
TEST_F(ViewerProcess, MainWindowDestroyedFromOutsideEndsWithStatusZero) {
  for (const bool AfterChooser : {false, true}) {
    SCOPED_TRACE(AfterChooser ? "with the chooser open" : "at once");
    Xvfb Server;
    ASSERT_NE(Server.Display(), "") << "Xvfb did not start: " << Server.Errors();
    // Declared after Server and so destroyed before it: a viewer left over from a failed assertion
    // is killed while its display still exists.
    Process Viewer({VIEWER_PATH}, Env({"DISPLAY=" + Server.Display()}));
    xcb_connection_t* X = xcb_connect(Server.Display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(X), 0);
    const xcb_window_t Main = AwaitWindow(X, "Demo");
    ASSERT_NE(Main, 0u) << Viewer.Wait(0ms).err;
    if (AfterChooser) {
      ASSERT_NE(AwaitWindow(X, "Choose presentation"), 0u);
    }
    xcb_destroy_window(X, Main);
    // xcb queues requests, so without the flush the destroy request could sit in this process
    // while Wait runs out.
    xcb_flush(X);
    const Exit E = Viewer.Wait(20s);
    xcb_disconnect(X);
    EXPECT_EQ(E.status, 0) << E.err;
  }
}

} // namespace
