// A desktop of the test's own for programs that talk to a real X server: a
// private Xvfb (with openbox for EWMH, or no window manager at all), a fresh
// home and runtime folder (TempHome), the real flipquill binary started and
// stopped by the test, and the standard X tools to drive and read it
// (xdotool, xprop, xwininfo, xclip, xwd + convert). Every wait has a
// deadline and waits for a condition. One session per test (each test runs
// in its own process); the end of the session stops what it started.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "NotesFile.h"
#include "Spawn.h"
#include "Wait.h"

namespace fqtest {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

class X11Session {
 public:
  X11Session();
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // Starts Xvfb on a free display and openbox on it, with the keyboard
  // layout `layout`.
  testing::AssertionResult Start(const std::string& layout = "us");
  // Starts Xvfb alone on a free display (a screen of `screen`, as Xvfb's
  // -screen takes it), with the keyboard layout `layout`.
  testing::AssertionResult StartServer(const std::string& layout = "us",
                                       const std::string& screen = "1280x800x24");
  // Starts the window manager `argv` (openbox by default) on the session's
  // server without waiting for it; `extra` adds environment variables.
  void StartWindowManager(const std::vector<std::string>& argv = {"openbox", "--sm-disable"},
                          const std::vector<std::string>& extra = {});
  // Waits until the window manager has set up EWMH (its check window and desktops).
  testing::AssertionResult WaitForWindowManager(std::chrono::milliseconds deadline = 10s);
  // Ends the window manager and the X server, as the end of a session does:
  // every client loses its connection.
  void KillServer();

  // Writes the settings file a test wants (before the program starts):
  // cascaded placement, no colour cycling, no close confirmation, and an
  // autosave every `autosavePeriod` seconds so that the notes file shows
  // what the program holds.
  void WriteSettings(int64 autosavePeriod = 1);
  void WriteSettings(const ProcessStruct& settings);
  // Writes a notes file of `notes` (frame and text), each note otherwise as
  // a new note of the default settings, as the program saves them.
  void WriteNotes(const std::vector<std::pair<BRect, std::string>>& notes);
  // The notes the program last saved, in file order.
  std::vector<Note> SavedNotes() const;
  // The text of the one note saved, or "<no single note>".
  std::string SavedText() const;
  // True while a replacement of the notes file is being written (its
  // temporary file exists).
  bool SaveUnderWay() const { return TemporaryFiles() > 0; }
  // How many temporary files of the notes file there are.
  int TemporaryFiles() const;
  // The file behind the notes file's name and its change time: a save
  // replaces the file, so this changes with every save.
  std::pair<ino_t, long> NotesFileId() const;

  // Starts flipquill with the session's environment; `extra` adds
  // variables. Its output goes to a log of its own in Root().
  pid_t Launch(const std::vector<std::string>& args = {},
               const std::vector<std::string>& extra = {});
  // Writes the test's settings (WriteSettings()), starts flipquill and waits
  // for its one note to be shown (the test fails when it is not); the
  // note's window in `id`.
  pid_t LaunchOneNote(std::string* id, const std::vector<std::string>& args = {},
                      const std::vector<std::string>& extra = {});
  // Whether `pid` still runs.
  bool Running(pid_t pid);
  // Waits for `pid` to end; its exit code, or -1 past the deadline.
  int WaitExit(pid_t pid, std::chrono::milliseconds deadline = 10s);
  // Sends `signal` to `pid` and waits for its end; the status waitpid gives.
  int Kill(pid_t pid, int signal);

  // Runs a tool on the session's display and returns what it printed.
  RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds deadline = 10s);
  // A shell pipeline of fixed tools (no outside input in `command`).
  RunResult Shell(const std::string& command) { return Run({"sh", "-c", command}); }
  // xdotool with the session's display.
  bool Xdotool(const std::vector<std::string>& args);

  // The program's visible top-level windows (by _NET_WM_PID).
  std::vector<std::string> Windows(pid_t pid);
  // The window `pid` shows with its content's top-left corner at (x, y)
  // (inside the toolkit's 5-pixel border), if any.
  std::optional<std::string> WindowAt(pid_t pid, int x, int y);
  // The first of the window's _NET_WM_WINDOW_TYPE list (the one a stacking
  // window manager uses), or "".
  std::string FirstWindowType(const std::string& id);
  // The one visible window of `pid` whose first _NET_WM_WINDOW_TYPE is `type`.
  std::optional<std::string> WindowOfType(pid_t pid, const std::string& type);
  // Whether the window manager names `id` (decimal, as xdotool prints it)
  // the active window.
  bool IsActive(const std::string& id);
  // Clicks at (x, y) on the screen, as a user gives a note the focus, and
  // waits until the window manager names `id` the active window.
  testing::AssertionResult ClickToFocus(const std::string& id, int x, int y);
  Geometry GeometryOf(const std::string& id);
  std::string Property(const std::string& id, const std::string& name);
  std::string RootProperty(const std::string& name);

  // A screen pixel as "#RRGGBB".
  std::string Pixel(int x, int y);
  bool Screenshot(const std::string& path);
  // A drag at a person's pace: press, a moment for the window manager to
  // take the pointer (_NET_WM_MOVERESIZE), two moves, release.
  bool Drag(int fromX, int fromY, int toX, int toY);
  // Puts `text` on a selection ("clipboard" or "primary") owned by xclip.
  bool OfferWithXclip(const std::string& selection, const std::string& text);
  std::string ReadWithXclip(const std::string& selection,
                            const std::string& target = "UTF8_STRING");

  std::string SettingsFolder() const { return fHome.SettingsFolder(); }
  std::string SettingsFile(const std::string& name) const { return fHome.SettingsFile(name); }
  std::string Home() const { return fHome.Home(); }
  const std::string& Root() const { return fHome.Root(); }
  std::string RuntimeFolder() const { return fHome.RuntimeFolder(); }
  const std::string& DisplayName() const { return fDisplay; }

 private:
  // The environment of every child: ours, with the session's display, HOME
  // and runtime folder in place of the test runner's, and `extra`.
  std::vector<std::string> Environment(const std::vector<std::string>& extra) const;
  // Starts `argv` with the session's environment, its output to `log`.
  pid_t StartChild(const std::vector<std::string>& argv, const std::string& log,
                   const std::vector<std::string>& extra = {}, int fd3 = -1);

  TempHome fHome{"fq-x11"};
  std::string fDisplay;
  pid_t fServer = -1;
  pid_t fWm = -1;
  std::vector<pid_t> fPrograms;
};

}  // namespace fqtest
