// The x11 tests' desktop: a private Xvfb with openbox (EWMH), a fresh HOME
// and runtime folder, the real flipquill binary started and stopped by the
// test, and the standard X tools to drive and read it (xdotool, xprop,
// xwininfo, xclip, xwd + convert). Every wait has a deadline and waits for a
// condition. One session per test (each test runs in its own process).
#pragma once

#include "DisplayNumber.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "notes/F2Qstruct.h"
#include "settings/FileNames.h"
#include "settings/ProcessStruct.h"

extern char** environ;

namespace fqx11 {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `condition` until it holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = 10s) {
  auto end = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct RunResult {
  int status = -1;  // exit code; -1 when killed at the deadline
  std::string out;
};

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

// One note as the program saved it in its notes file.
struct SavedNote {
  F2Qstruct record;
  std::string text;
};

class X11Session {
 public:
  X11Session() {
    char pattern[] = "/tmp/fq-x11-XXXXXX";
    fRoot = mkdtemp(pattern) ? pattern : "";
    fHome = fRoot + "/home";
    fRuntime = fRoot + "/run";
    std::filesystem::create_directories(fHome);
    mkdir(fRuntime.c_str(), 0700);
  }

  ~X11Session() {
    for (pid_t pid : fPrograms) Stop(pid);
    Stop(fWm);
    Stop(fServer);
    // FQ_X11_KEEP=1 keeps the logs, screenshots and files for a look.
    if (getenv("FQ_X11_KEEP") != nullptr) {
      fprintf(stderr, "x11 session kept in %s\n", fRoot.c_str());
    } else if (!fRoot.empty()) {
      std::filesystem::remove_all(fRoot);
    }
  }

  // Starts Xvfb on a free display and openbox on it, with the keyboard
  // layout `layout`.
  testing::AssertionResult Start(const std::string& layout = "us") {
    if (auto started = StartServer(layout); !started) return started;
    StartWindowManager();
    return WaitForWindowManager();
  }

  // Starts Xvfb alone on a free display, with the keyboard layout `layout`.
  testing::AssertionResult StartServer(const std::string& layout = "us") {
    // Xvfb picks a free display number itself and writes it to us once it
    // accepts connections (-displayfd): two tests starting at the same
    // moment never take the same number, nor one another's server.
    for (int attempt = 0; attempt < 3 && fServer < 0; attempt++) {
      int ready[2];
      if (pipe2(ready, O_CLOEXEC) != 0) break;
      pid_t pid = Spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                         "1280x800x24", "-noreset"},
                        fRoot + "/xvfb.log", {}, -1, ready[1]);
      close(ready[1]);
      std::string number = fqtest::ReadDisplayNumber(ready[0], 30s);
      close(ready[0]);
      bool ended = pid <= 0 || Exited(pid);
      if (!number.empty() && !ended) {
        fServer = pid;
        fDisplay = ":" + number;
      } else if (!ended) {
        Stop(pid);
      }
    }
    if (fServer < 0) return testing::AssertionFailure() << "no Xvfb could be started";
    if (Run({"setxkbmap", "-display", fDisplay, layout}).status != 0)
      return testing::AssertionFailure() << "setxkbmap " << layout << " failed";
    return testing::AssertionSuccess();
  }

  // Starts the window manager `argv` (openbox by default) on the session's
  // server without waiting for it; `extra` adds environment variables.
  void StartWindowManager(const std::vector<std::string>& argv = {"openbox", "--sm-disable"},
                          const std::vector<std::string>& extra = {}) {
    fWm = Spawn(argv, fRoot + "/" + argv.front() + ".log", extra);
  }

  // Waits until the window manager has set up EWMH (its check window and desktops).
  testing::AssertionResult WaitForWindowManager(std::chrono::milliseconds deadline = 10s) {
    bool ready = WaitFor(
        [&] {
          return Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") !=
                     std::string::npos &&
                 Run({"xprop", "-root", "_NET_NUMBER_OF_DESKTOPS"}).out.find("= ") !=
                     std::string::npos;
        },
        deadline);
    if (!ready) return testing::AssertionFailure() << "the window manager did not start";
    return testing::AssertionSuccess();
  }

  // Writes the settings file a test wants (before the program starts):
  // cascaded placement, no colour cycling, no close confirmation, and an
  // autosave every second so the notes file shows what the program holds.
  void WriteSettings(int64 autosavePeriod = 1) {
    ProcessStruct settings;
    std::memset(static_cast<void*>(&settings), 0, sizeof settings);
    SetDefaultSettings(&settings, BRect(80, 80, 220, 160));
    settings.RandomPos = false;
    settings.CycleColor = false;
    settings.ValidateQuit = false;
    settings.AutoSavePeriod = autosavePeriod;
    std::filesystem::create_directories(SettingsFolder());
    std::ofstream out(SettingsFolder() + "/" + FILENAME_PREFS, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&settings), sizeof settings);
  }

  // Writes a notes file of `notes` (frame and text), each note otherwise as a
  // new note of the default settings, as the program saves them.
  void WriteNotes(const std::vector<std::pair<BRect, std::string>>& notes) {
    ProcessStruct settings;
    std::memset(static_cast<void*>(&settings), 0, sizeof settings);
    SetDefaultSettings(&settings, BRect(80, 80, 220, 160));
    std::filesystem::create_directories(SettingsFolder());
    std::ofstream out(SettingsFolder() + "/" + FILENAME_CHILD, std::ios::binary);
    for (const auto& [frame, text] : notes) {
      F2Qstruct record;
      std::memset(static_cast<void*>(&record), 0, sizeof record);
      std::memcpy(static_cast<void*>(&record), &settings, sizeof record);
      record.Frame = frame;
      record.Workspaces = 1;
      out.write(reinterpret_cast<const char*>(&record), sizeof record);
      out.write(text.c_str(), std::streamsize(text.size() + 1));
    }
  }

  // The window `pid` shows with its content's top-left corner at (x, y)
  // (inside the toolkit's 5-pixel border), if any.
  std::optional<std::string> WindowAt(pid_t pid, int x, int y) {
    for (const std::string& id : Windows(pid)) {
      Geometry g = GeometryOf(id);
      if (g.viewable && g.x + 5 == x && g.y + 5 == y) return id;
    }
    return std::nullopt;
  }

  // Whether the window manager names `id` (decimal, as xdotool prints it) the
  // active window.
  bool IsActive(const std::string& id) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(id));
    std::string out = RootProperty("_NET_ACTIVE_WINDOW");
    size_t at = out.find(hex);
    // Whole id only: 0x1a00003 must not match 0x1a000031.
    return at != std::string::npos &&
           (at + std::strlen(hex) == out.size() || !std::isxdigit((unsigned char)out[at + std::strlen(hex)]));
  }

  // Starts flipquill with the session's environment; `extra` adds variables.
  pid_t Launch(const std::vector<std::string>& args = {},
               const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {FLIPQUILL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = Spawn(argv, fRoot + "/flipquill-" + std::to_string(fPrograms.size()) + ".log",
                      extra);
    fPrograms.push_back(pid);
    return pid;
  }

  // Waits for `pid` to end; its exit code, or -1 past the deadline.
  int WaitExit(pid_t pid, std::chrono::milliseconds deadline = 10s) {
    int code = -1;
    WaitFor(
        [&] {
          int status;
          pid_t done = waitpid(pid, &status, WNOHANG);
          if (done != pid) return false;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        deadline);
    if (code >= 0) fPrograms.erase(std::remove(fPrograms.begin(), fPrograms.end(), pid), fPrograms.end());
    return code;
  }

  // Runs a tool on the session's display and returns what it printed.
  RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds deadline = 10s) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    pid_t pid = Spawn(argv, "", {}, pipeFds[1]);
    close(pipeFds[1]);
    RunResult result;
    auto end = Clock::now() + deadline;
    char buffer[65536];
    for (;;) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) break;
      pollfd p{pipeFds[0], POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.out.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    result.status = WaitExit(pid, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::max(end - Clock::now(), Clock::duration(100ms))));
    if (result.status < 0) Stop(pid);
    return result;
  }

  // A shell pipeline of fixed tools (no outside input in `command`).
  RunResult Shell(const std::string& command) { return Run({"sh", "-c", command}); }

  // The program's visible top-level windows (by _NET_WM_PID).
  std::vector<std::string> Windows(pid_t pid) {
    std::vector<std::string> ids;
    std::istringstream lines(
        Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) ids.push_back(line);
    return ids;
  }

  // The first of the window's _NET_WM_WINDOW_TYPE list (the one a stacking
  // window manager uses), or "".
  std::string FirstWindowType(const std::string& id) {
    std::string out = Property(id, "_NET_WM_WINDOW_TYPE");
    size_t at = out.find(" = ");
    if (at == std::string::npos) return "";
    std::string rest = out.substr(at + 3);
    return rest.substr(0, rest.find_first_of(",\n"));
  }

  // The one visible window of `pid` whose first _NET_WM_WINDOW_TYPE is `type`.
  std::optional<std::string> WindowOfType(pid_t pid, const std::string& type) {
    std::vector<std::string> found;
    for (const std::string& id : Windows(pid))
      if (FirstWindowType(id) == type) found.push_back(id);
    if (found.size() != 1) return std::nullopt;
    return found.front();
  }

  Geometry GeometryOf(const std::string& id) {
    Geometry g;
    std::string out = Run({"xwininfo", "-id", id}).out;
    auto field = [&](const char* name) {
      size_t at = out.find(name);
      return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::strlen(name));
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.width = field("Width:");
    g.height = field("Height:");
    g.viewable = out.find("IsViewable") != std::string::npos;
    return g;
  }

  std::string Property(const std::string& id, const std::string& name) {
    return Run({"xprop", "-id", id, name}).out;
  }

  std::string RootProperty(const std::string& name) {
    return Run({"xprop", "-root", name}).out;
  }

  // A screen pixel as "#RRGGBB".
  std::string Pixel(int x, int y) {
    std::string out = Shell("xwd -root -silent | convert xwd:- -crop 1x1+" + std::to_string(x) +
                            "+" + std::to_string(y) + " txt:-")
                          .out;
    size_t hash = out.find('#', out.find('\n'));  // past the header line
    return hash == std::string::npos ? "" : out.substr(hash, 7);
  }

  bool Screenshot(const std::string& path) {
    return Shell("xwd -root -silent | convert xwd:- '" + path + "'").status == 0;
  }

  // xdotool with the session's display.
  bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv).status == 0;
  }

  // A drag at a person's pace: press, a moment for the window manager to
  // take the pointer (_NET_WM_MOVERESIZE), two moves, release.
  bool Drag(int fromX, int fromY, int toX, int toY) {
    auto n = [](int v) { return std::to_string(v); };
    return Xdotool({"mousemove", n(fromX), n(fromY), "mousedown", "1", "sleep", "0.2",
                    "mousemove", n((fromX + toX) / 2), n((fromY + toY) / 2), "sleep", "0.1",
                    "mousemove", n(toX), n(toY), "sleep", "0.1", "mouseup", "1"});
  }

  // Puts `text` on a selection ("clipboard" or "primary") owned by xclip.
  bool OfferWithXclip(const std::string& selection, const std::string& text) {
    std::string file = fRoot + "/xclip-in";
    std::ofstream(file, std::ios::binary) << text;
    // xclip forks a server for the selection and returns; the server keeps
    // its output open, so nothing is read from it.
    pid_t pid = Spawn({"xclip", "-selection", selection, "-i", file}, "");
    return WaitExit(pid) == 0;
  }

  std::string ReadWithXclip(const std::string& selection, const std::string& target = "UTF8_STRING") {
    return Run({"xclip", "-selection", selection, "-o", "-t", target}).out;
  }

  // The notes the program last saved (autosave), in file order.
  std::vector<SavedNote> SavedNotes() {
    std::ifstream in(SettingsFolder() + "/" + FILENAME_CHILD, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<SavedNote> notes;
    size_t at = 0;
    while (bytes.size() - at >= sizeof(F2Qstruct)) {
      SavedNote note;
      std::memcpy(static_cast<void*>(&note.record), bytes.data() + at, sizeof(F2Qstruct));
      at += sizeof(F2Qstruct);
      size_t end = bytes.find('\0', at);
      if (end == std::string::npos) break;
      note.text = bytes.substr(at, end - at);
      at = end + 1;
      notes.push_back(note);
    }
    return notes;
  }

  // Ends the window manager and the X server, as the end of a session does:
  // every client loses its connection.
  void KillServer() {
    Stop(fWm);
    fWm = -1;
    if (fServer > 0) kill(fServer, SIGKILL);
    if (fServer > 0) waitpid(fServer, nullptr, 0);
    fServer = -1;
  }

  std::string SettingsFolder() const { return fHome + "/.config/" + FILENAME_DIR_PREFS; }
  const std::string& Home() const { return fHome; }
  const std::string& Root() const { return fRoot; }
  const std::string& RuntimeFolder() const { return fRuntime; }
  const std::string& DisplayName() const { return fDisplay; }

 private:
  static bool Exited(pid_t pid) {
    int status;
    return waitpid(pid, &status, WNOHANG) == pid;
  }

  void Stop(pid_t pid) {
    if (pid <= 0) return;
    if (kill(pid, SIGTERM) != 0) return;
    if (WaitFor([&] { return Exited(pid) || kill(pid, 0) != 0; }, 3s)) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }

  // The environment of every child: ours, with the session's display, HOME
  // and runtime folder in place of the test runner's.
  std::vector<std::string> Environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
      std::string entry = *e;
      std::string key = entry.substr(0, entry.find('='));
      if (key == "DISPLAY" || key == "HOME" || key.rfind("XDG_", 0) == 0 ||
          key == "FLIPQUILL_NO_SHM" || key == "XMODIFIERS")
        continue;
      env.push_back(entry);
    }
    if (!fDisplay.empty()) env.push_back("DISPLAY=" + fDisplay);
    env.push_back("HOME=" + fHome);
    env.push_back("XDG_RUNTIME_DIR=" + fRuntime);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // Starts `argv` (searched in PATH) with stdout and stderr to `log` (or to
  // `outFd`), stdin from /dev/null, and `fd3` (when given) as its fd 3.
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log,
              const std::vector<std::string>& extra = {}, int outFd = -1, int fd3 = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    if (outFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, outFd, 1);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
      std::string target = log.empty() ? "/dev/null" : log;
      posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                       0600);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = Environment(extra);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::string fRoot, fHome, fRuntime, fDisplay;
  pid_t fServer = -1;
  pid_t fWm = -1;
  std::vector<pid_t> fPrograms;
};

}  // namespace fqx11
