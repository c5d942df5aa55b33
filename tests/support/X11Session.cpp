/*
 * Runs an X server, a window manager and flipquill processes of a test's own, drives them with
 * xdotool and reads their state back through the text that X tools print. The server comes first,
 * because it sets fDisplay, which Environment passes to the children started afterwards; the
 * window manager and the programs follow. Launch records its pids in fPrograms, and Running,
 * WaitExit and Kill take out those that have ended, so the destructor stops just the rest.
 * Settings and notes are exchanged with the program as files in its settings folder.
 */
#include "X11Session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DisplayNumber.h"
#include "settings/FileNames.h"

namespace fqtest {

X11Session::X11Session() = default;

// Ends the display's clients before the server, so that they still have a display while they
// handle SIGTERM. Pids of -1, from a failed start or after KillServer, are passed over by Stop.
X11Session::~X11Session() {
  for (pid_t pid : fPrograms) Stop(pid);
  Stop(fWm);
  Stop(fServer);
  // FQ_X11_KEEP=1 keeps the logs, screenshots and files for a look.
  if (getenv("FQ_X11_KEEP") != nullptr) {
    fprintf(stderr, "x11 session kept in %s\n", Root().c_str());
    fHome.Keep();
  }
}

testing::AssertionResult X11Session::Start(const std::string& layout) {
  if (auto started = StartServer(layout); !started) return started;
  StartWindowManager();
  return WaitForWindowManager();
}

testing::AssertionResult X11Session::StartServer(const std::string& layout,
                                                 const std::string& screen) {
  // Xvfb picks a free display number itself and writes it to us once it
  // accepts connections (-displayfd): two tests starting at the same
  // moment never take the same number, nor one another's server.
  for (int attempt = 0; attempt < 3 && fServer < 0; attempt++) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) break;
    // The write end of the pipe becomes the child's fd 3, the number that -displayfd names.
    pid_t pid = StartChild(
        {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen, "-noreset"},
        Root() + "/xvfb.log", {}, ready[1]);
    // Leaves Xvfb as the only writer, so that its early exit shows as end of file on the read end.
    close(ready[1]);
    std::string number = ReadDisplayNumber(ready[0], 30s);
    close(ready[0]);
    // Ended also reaps, so a server that has already gone must not be stopped again below; one
    // that still runs but gave no number is stopped before the next attempt.
    bool ended = pid <= 0 || Ended(pid);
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

// The program's name becomes part of the log's file name, so argv[0] has to be a bare name without
// a folder.
void X11Session::StartWindowManager(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& extra) {
  fWm = StartChild(argv, Root() + "/" + argv.front() + ".log", extra);
}

testing::AssertionResult X11Session::WaitForWindowManager(std::chrono::milliseconds deadline) {
  bool ready = WaitFor(
      [&] {
        // xprop prints "window id" or "= " only when the property is set; for a missing one it
        // says "not found". Both are asked for, so that the wait does not end with just one of
        // them in place.
        return RootProperty("_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos &&
               RootProperty("_NET_NUMBER_OF_DESKTOPS").find("= ") != std::string::npos;
      },
      deadline, 20ms);
  if (!ready) return testing::AssertionFailure() << "the window manager did not start";
  return testing::AssertionSuccess();
}

// Takes the display away abruptly while programs from Launch keep running and stay in fPrograms.
// Setting fServer back to -1 also lets StartServer start another server, since its loop runs only
// while there is none.
void X11Session::KillServer() {
  Stop(fWm);
  fWm = -1;
  if (fServer > 0) kill(fServer, SIGKILL);
  if (fServer > 0) waitpid(fServer, nullptr, 0);
  fServer = -1;
}

void X11Session::WriteSettings(int64 autosavePeriod) {
  ProcessStruct settings = QuietSettings();
  settings.AutoSavePeriod = autosavePeriod;
  WriteSettings(settings);
}

void X11Session::WriteSettings(const ProcessStruct& settings) {
  WriteFile(SettingsFile(FILENAME_PREFS), SettingsBytes(settings));
}

void X11Session::WriteNotes(const std::vector<std::pair<BRect, std::string>>& notes) {
  std::vector<Note> records;
  for (const auto& [frame, text] : notes)
    records.push_back({Record(frame, 0, DefaultSettings().Font.Size()), text});
  WriteFile(SettingsFile(FILENAME_CHILD), NotesBytes(records));
}

std::vector<Note> X11Session::SavedNotes() const { return ReadNotes(SettingsFile(FILENAME_CHILD)); }

// Anything but exactly one note gives a placeholder text, so that a comparison fails with a
// readable message.
std::string X11Session::SavedText() const {
  std::vector<Note> notes = SavedNotes();
  return notes.size() == 1 ? notes.front().text : std::string("<no single note>");
}

// With the error code, a missing folder gives an empty listing and a count of 0 instead of an
// exception.
int X11Session::TemporaryFiles() const {
  std::error_code ec;
  std::string prefix = std::string(".") + FILENAME_CHILD + ".tmp.";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SettingsFolder(), ec))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) count++;
  return count;
}

// A file renamed into place differs in inode, one rewritten in place in its change time. Compare
// pairs for equality only: the second value is just the nanoseconds within a second, so it does
// not tell which is later. A missing file gives {0, 0}.
std::pair<ino_t, long> X11Session::NotesFileId() const {
  struct stat st;
  if (stat(SettingsFile(FILENAME_CHILD).c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, st.st_ctim.tv_nsec};
}

// The log is numbered by how many programs are recorded at that moment, and ended ones are taken
// out. After flipquill-0 has been reaped, the next launch writes to flipquill-0.log again, where
// Spawn appends.
pid_t X11Session::Launch(const std::vector<std::string>& args,
                         const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {FLIPQUILL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid =
      StartChild(argv, Root() + "/flipquill-" + std::to_string(fPrograms.size()) + ".log", extra);
  fPrograms.push_back(pid);
  return pid;
}

// Writes the settings file first, replacing one a test wrote before. When the note does not
// appear, the test is marked as failed but goes on, and the pid is returned all the same, so `id`
// may be unset or name a window not yet viewable.
pid_t X11Session::LaunchOneNote(std::string* id, const std::vector<std::string>& args,
                                const std::vector<std::string>& extra) {
  WriteSettings();
  pid_t pid = Launch(args, extra);
  EXPECT_TRUE(WaitFor([&] {
    auto windows = Windows(pid);
    if (windows.size() != 1) return false;
    *id = windows.front();
    return GeometryOf(*id).viewable;
  })) << "the note did not appear";
  return pid;
}

// Answers only for pids from Launch that are still recorded. Finding one ended reaps it, so it
// leaves the list at once: the system may give its number to another process, which the destructor
// must not signal.
bool X11Session::Running(pid_t pid) {
  if (pid <= 0 || std::find(fPrograms.begin(), fPrograms.end(), pid) == fPrograms.end())
    return false;
  if (!Ended(pid)) return true;
  fPrograms.erase(std::remove(fPrograms.begin(), fPrograms.end(), pid), fPrograms.end());
  return false;
}

int X11Session::WaitExit(pid_t pid, std::chrono::milliseconds deadline) {
  int code = fqtest::WaitExit(pid, deadline);
  // A program still running at the deadline stays recorded, so the destructor stops it.
  if (code >= 0)
    fPrograms.erase(std::remove(fPrograms.begin(), fPrograms.end(), pid), fPrograms.end());
  return code;
}

// Checks Running first, because a program that has already ended would be reaped there and must
// not be signalled. The result is the raw waitpid status, not WaitExit's code: SIGKILL gives 9
// here and 137 there.
int X11Session::Kill(pid_t pid, int signal) {
  if (!Running(pid)) return -1;
  int status = fqtest::Kill(pid, signal);
  fPrograms.erase(std::remove(fPrograms.begin(), fPrograms.end(), pid), fPrograms.end());
  return status;
}

// Hides fqtest::Run inside the class, so that the tools run here get the session's display and
// home instead of the tester's.
RunResult X11Session::Run(const std::vector<std::string>& argv,
                          std::chrono::milliseconds deadline) {
  RunOptions options;
  options.env = Environment({});
  options.deadline = deadline;
  return fqtest::Run(argv, options);
}

bool X11Session::Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv).status == 0;
}

std::vector<std::string> X11Session::Windows(pid_t pid) {
  std::vector<std::string> ids;
  std::istringstream lines(
      Run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) ids.push_back(line);
  return ids;
}

// Both coordinates must match exactly, with 5 added to the window's corner: asking for 105,205
// finds the window at 100,200.
std::optional<std::string> X11Session::WindowAt(pid_t pid, int x, int y) {
  for (const std::string& id : Windows(pid)) {
    Geometry g = GeometryOf(id);
    if (g.viewable && g.x + 5 == x && g.y + 5 == y) return id;
  }
  return std::nullopt;
}

// From "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG, _NET_WM_WINDOW_TYPE_NORMAL" this
// keeps _NET_WM_WINDOW_TYPE_DIALOG. A window without the property has no " = " in the output and
// gives "".
std::string X11Session::FirstWindowType(const std::string& id) {
  std::string out = Property(id, "_NET_WM_WINDOW_TYPE");
  size_t at = out.find(" = ");
  if (at == std::string::npos) return "";
  std::string rest = out.substr(at + 3);
  return rest.substr(0, rest.find_first_of(",\n"));
}

std::optional<std::string> X11Session::WindowOfType(pid_t pid, const std::string& type) {
  std::vector<std::string> found;
  for (const std::string& id : Windows(pid))
    if (FirstWindowType(id) == type) found.push_back(id);
  // Several matches count as none, so that a test never goes on with an arbitrary one of them.
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

bool X11Session::IsActive(const std::string& id) {
  char hex[32];
  // xdotool gives ids in decimal and xprop prints them in hex: 27262979 is looked for as
  // 0x1a00003. An id that is not a number makes stoul throw.
  std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(id));
  std::string out = RootProperty("_NET_ACTIVE_WINDOW");
  size_t at = out.find(hex);
  // Whole id only: 0x1a00003 must not match 0x1a000031.
  return at != std::string::npos && (at + std::strlen(hex) == out.size() ||
                                     !std::isxdigit((unsigned char)out[at + std::strlen(hex)]));
}

testing::AssertionResult X11Session::ClickToFocus(const std::string& id, int x, int y) {
  if (!Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}))
    return testing::AssertionFailure() << "xdotool could not click at " << x << "," << y;
  // The click is only a request: the window manager moves the focus some time after xdotool has
  // returned.
  if (!WaitFor([&] { return IsActive(id); }))
    return testing::AssertionFailure()
           << "the note took no focus: " << RootProperty("_NET_ACTIVE_WINDOW");
  return testing::AssertionSuccess();
}

// The numbers follow their labels after spaces, which atoi skips. A label not found gives -1, so a
// window that has gone comes back with -1 in all four numbers and not viewable.
Geometry X11Session::GeometryOf(const std::string& id) {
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

std::string X11Session::Property(const std::string& id, const std::string& name) {
  return Run({"xprop", "-id", id, name}).out;
}

std::string X11Session::RootProperty(const std::string& name) {
  return Run({"xprop", "-root", name}).out;
}

// convert's txt output has a header line that itself starts with '#', then a line for the one
// pixel. The search therefore begins at the first line end, and the seven characters kept are '#'
// and six hex digits, such as #FFCB00. Without output the result is "".
std::string X11Session::Pixel(int x, int y) {
  std::string out = Shell("xwd -root -silent | convert xwd:- -crop 1x1+" + std::to_string(x) + "+" +
                          std::to_string(y) + " txt:-")
                        .out;
  size_t hash = out.find('#', out.find('\n'));  // past the header line
  return hash == std::string::npos ? "" : out.substr(hash, 7);
}

bool X11Session::Screenshot(const std::string& path) {
  // The status is that of convert, the last command of the pipeline. The path stands in single
  // quotes, so it must not hold one.
  return Shell("xwd -root -silent | convert xwd:- '" + path + "'").status == 0;
}

// Stops halfway, so that the program sees motion with the button held before the final position: a
// drag from 100,100 to 300,200 passes 200,150. The pauses let it handle the press and each move
// before the next event.
bool X11Session::Drag(int fromX, int fromY, int toX, int toY) {
  auto n = [](int v) { return std::to_string(v); };
  return Xdotool({"mousemove", n(fromX), n(fromY), "mousedown", "1", "sleep", "0.2", "mousemove",
                  n((fromX + toX) / 2), n((fromY + toY) / 2), "sleep", "0.1", "mousemove", n(toX),
                  n(toY), "sleep", "0.1", "mouseup", "1"});
}

// The text goes through a file because StartChild gives its children /dev/null as standard input.
bool X11Session::OfferWithXclip(const std::string& selection, const std::string& text) {
  std::string file = Root() + "/xclip-in";
  WriteFile(file, text);
  // xclip forks a server for the selection and returns; the server keeps
  // its output open, so nothing is read from it.
  pid_t pid = StartChild({"xclip", "-selection", selection, "-i", file}, "");
  return fqtest::WaitExit(pid) == 0;
}

std::string X11Session::ReadWithXclip(const std::string& selection, const std::string& target) {
  return Run({"xclip", "-selection", selection, "-o", "-t", target}).out;
}

// CleanEnvironment has removed the names added here, so each appears once unless `extra` repeats
// it. Before a server has started there is no DISPLAY at all, which keeps children off the
// tester's own display.
std::vector<std::string> X11Session::Environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env = CleanEnvironment();
  if (!fDisplay.empty()) env.push_back("DISPLAY=" + fDisplay);
  env.push_back("HOME=" + Home());
  env.push_back("XDG_RUNTIME_DIR=" + RuntimeFolder());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t X11Session::StartChild(const std::vector<std::string>& argv, const std::string& log,
                             const std::vector<std::string>& extra, int fd3) {
  SpawnOptions options;
  options.env = Environment(extra);
  options.log = log;
  options.fd3 = fd3;
  return Spawn(argv, options);
}

}  // namespace fqtest
