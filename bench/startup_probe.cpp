// startup_probe: whole-program start-up figures for bench/notes_startup.sh.
//
//   startup_probe notes HOME COUNT BYTES
//       writes HOME/.config/Flipquill/ with a settings file (the defaults) and,
//       when COUNT > 0, a notes file of COUNT notes of BYTES bytes of text each,
//       spread over a 1280 x 800 screen.
//   startup_probe run COUNT [--create] -- PROGRAM ARGS...
//       watches the root window of $DISPLAY for top-level windows being mapped
//       (SubstructureNotify; run it on a server without a window manager, so
//       that the program's own windows are the root's children), starts
//       PROGRAM, and prints one line:
//         first_ms=… all_ms=… idle_ms=… hwm_kib=… rss_kib=… threads=…
//       first_ms / all_ms: from just before exec to the first / the COUNT-th
//       window mapped; idle_ms: until the process then used no CPU for 200 ms
//       (every note drawn); hwm_kib: peak resident set (VmHWM) at that point.
//       With --create, one more note is then made from the context menu of
//       the last note mapped, as a user does it (xdotool: press the secondary
//       button in the note, move to "Create child", release), and
//         create_map_ms=…, create_drawn_ms=…  from the release (xdotool has
//           sent it and ended) to the new note mapped, and to its colour on
//           the screen
//       is added to the line. The program is then killed.
//
// A measuring tool, not a test: it asserts nothing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "Menu.h"
#include "NotesFile.h"
#include "probe.h"
#include "settings/FileNames.h"

extern char** environ;

namespace {

using probe::Clock;
using probe::CpuTicks;
using probe::MillisecondsSince;
using probe::StatusField;

int WriteNotes(const std::string& home, long count, long bytes) {
  const ProcessStruct settings = fqtest::DefaultSettings();
  if (count <= 0) return fqtest::WriteProgramFiles(home, settings, nullptr) ? 0 : 1;

  // New notes of the default settings, with frames drawn at random inside
  // the screen and text of plain words.
  std::mt19937 random(12345);
  static const char* const kWords[] = {"note",     "milk", "call", "Monday",  "the", "report",
                                       "remember", "to",   "buy",  "meeting", "at",  "ten"};
  std::vector<fqtest::Note> notes;
  for (long i = 0; i < count; i++) {
    float left = float(random() % (1280 - 160)), top = float(random() % (800 - 100));
    std::string text;
    while (long(text.size()) < bytes) {
      text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
      text += (random() % 9 == 0) ? '\n' : ' ';
    }
    text.resize(size_t(bytes));
    notes.push_back(
        {fqtest::Record(BRect(left, top, left + 140, top + 80), 0, settings.Font.Size()), text});
  }
  return fqtest::WriteProgramFiles(home, settings, &notes) ? 0 : 1;
}

// Runs xdotool with `args` and waits for it to end.
bool Xdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>("xdotool")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The next MapNotify of a top-level window on the root (an override-redirect
// one, a menu, when `menu`); None at the deadline.
Window NextMap(Display* display, Window root, bool menu, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (XPending(display) == 0) {
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, 20);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == root &&
        bool(event.xmap.override_redirect) == menu)
      return event.xmap.window;
  }
  return None;
}

// Makes one note from the context menu of `note`; the milliseconds from the
// release on "Create child" to the new note drawn (and in `mappedMs`, to it
// mapped), or -1.
double CreateFromMenu(Display* display, Window root, Window note, double* mappedMs) {
  XWindowAttributes at;
  if (!XGetWindowAttributes(display, note, &at)) return -1;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  auto n = [](int v) { return std::to_string(v); };
  if (!Xdotool({"mousemove", n(at.x + at.width / 2), n(at.y + at.height / 2), "mousedown", "3"}))
    return -1;
  Window menu = NextMap(display, root, true, deadline);
  if (menu == None || !XGetWindowAttributes(display, menu, &at)) return -1;
  // Six items and three separators; "Create child" is the second item.
  float item = (float(at.height) - 2 * BMenu::kPadding - 3 * BMenu::kSeparatorHeight) / 6;
  int y = at.y + int(BMenu::kPadding + item + BMenu::kSeparatorHeight + item / 2);
  if (!Xdotool({"mousemove", n(at.x + 30), n(y)})) return -1;
  if (!Xdotool({"mouseup", "3"})) return -1;
  auto released = Clock::now();
  Window fresh = NextMap(display, root, false, deadline);
  if (fresh == None) return -1;
  *mappedMs = MillisecondsSince(released);
  // Drawn: the centre of the new note no longer shows the X window's grey
  // background but the note's colour.
  if (!XGetWindowAttributes(display, fresh, &at)) return -1;
  while (Clock::now() < deadline) {
    XImage* image =
        XGetImage(display, fresh, at.width / 2, at.height / 2, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = image != nullptr ? XGetPixel(image, 0, 0) & 0xffffff : 0xd8d8d8;
    if (image != nullptr) XDestroyImage(image);
    if (pixel != 0xd8d8d8) return MillisecondsSince(released);
  }
  return -1;
}

int Run(long count, bool create, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "startup_probe: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  auto start = Clock::now();
  pid_t pid = probe::StartProgram(argv, false);
  if (pid < 0) return 1;

  double first = -1, all = -1;
  long mapped = 0;
  Window lastMapped = None;
  auto deadline = start + std::chrono::seconds(120);
  while (mapped < count && Clock::now() < deadline) {
    if (XPending(display) == 0) {
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, 100);
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        std::fprintf(stderr, "startup_probe: the program ended early\n");
        return 1;
      }
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect)
      continue;
    mapped++;
    lastMapped = event.xmap.window;
    if (mapped == 1) first = MillisecondsSince(start);
    if (mapped == count) all = MillisecondsSince(start);
  }

  // Quiet: no CPU used for 200 ms, looked at every 50 ms.
  double idle = -1;
  Clock::time_point quiet;
  if (all >= 0 && probe::WaitQuiet(pid, deadline, std::chrono::milliseconds(200),
                                   std::chrono::milliseconds(50), &quiet))
    idle = std::chrono::duration<double, std::milli>(quiet - start).count();
  long hwm = StatusField(pid, "VmHWM"), rss = StatusField(pid, "VmRSS");
  long threads = StatusField(pid, "Threads");
  double createMapped = -1;
  double created =
      (create && idle >= 0) ? CreateFromMenu(display, root, lastMapped, &createMapped) : -1;
  probe::Stop(pid);
  XCloseDisplay(display);
  std::printf(
      "first_ms=%.1f all_ms=%.1f idle_ms=%.1f hwm_kib=%ld rss_kib=%ld threads=%ld mapped=%ld",
      first, all, idle, hwm, rss, threads, mapped);
  if (create) std::printf(" create_map_ms=%.1f create_drawn_ms=%.1f", createMapped, created);
  std::printf("\n");
  return all >= 0 && (!create || created >= 0) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "notes") == 0)
    return WriteNotes(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  if (argc >= 5 && std::strcmp(argv[1], "run") == 0) {
    bool create = std::strcmp(argv[3], "--create") == 0;
    int at = create ? 4 : 3;
    if (at + 1 < argc && std::strcmp(argv[at], "--") == 0)
      return Run(std::atol(argv[2]), create, argv + at + 1);
  }
  std::fprintf(stderr,
               "usage: startup_probe notes HOME COUNT BYTES\n"
               "       startup_probe run COUNT [--create] -- PROGRAM ARGS...\n");
  return 2;
}
