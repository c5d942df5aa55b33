// drawn_probe: the stopwatch of bench/drawn_startup.sh: from exec to the
// first window *drawn* on the screen, not only mapped.
//
//   drawn_probe COLOUR -- PROGRAM ARGS...
//       Watches the root window of $DISPLAY for new windows (the program's
//       own and, under a window manager, the frames it makes for them),
//       starts PROGRAM, and polls the centre pixel of every viewable one of
//       at least 40 x 40 pixels until one shows COLOUR (RRGGBB, hex): the
//       screen's contents, as a user sees them. Prints
//         drawn_ms=… cpu_ms=…
//       and kills the program. cpu_ms: the processor time the program's
//       threads had used by then (user and system, the kernel's processor
//       clock of the process), a figure that other work on the machine
//       disturbs far less than the wall-clock one. Exits 1 (printing nothing) when no window
//       shows the colour within 20 s.
//   drawn_probe -- PROGRAM ARGS...
//       Finds the colour: waits for the first such window, then until the
//       program has used no CPU for 300 ms, and prints
//         colour=RRGGBB
//       of that window's centre. Exits 1 when no window comes.
//
// A measuring tool, not a test: it asserts nothing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "probe.h"

namespace {

using probe::Clock;

// Windows go away between a CreateNotify and the look at them.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Processor time used so far by every thread of `pid`, those that have
// ended included (pango's font thread ends once it has read the
// configuration), in milliseconds: the kernel's clock of the process.
double CpuMs(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
  return double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6;
}

// The centre pixel of `w` (0xRRGGBB on a 24-bit TrueColor screen), or -1
// when it is not viewable or too small to be a note.
long CentrePixel(Display* x, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable || a.c_class != InputOutput ||
      a.width < 40 || a.height < 40)
    return -1;
  XImage* image = XGetImage(x, w, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  long pixel = long(XGetPixel(image, 0, 0) & 0xffffff);
  XDestroyImage(image);
  return pixel;
}

}  // namespace

int main(int argc, char** argv) {
  int sep = 1;
  while (sep < argc && std::strcmp(argv[sep], "--") != 0) sep++;
  if (sep + 1 >= argc || sep > 2) {
    std::fputs("usage: drawn_probe [RRGGBB] -- PROGRAM ARGS...\n", stderr);
    return 2;
  }
  long want = sep == 2 ? std::strtol(argv[1], nullptr, 16) : -1;

  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fputs("drawn_probe: no display\n", stderr);
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);

  auto start = Clock::now();
  // The program's own output stays out of the figures.
  pid_t pid = probe::StartProgram(argv + sep + 1, true);
  if (pid < 0) return 1;
  auto deadline = start + std::chrono::seconds(20);
  std::vector<Window> windows;
  Window found = 0;
  while (Clock::now() < deadline) {
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type == CreateNotify && !event.xcreatewindow.override_redirect)
        windows.push_back(event.xcreatewindow.window);
    }
    for (Window w : windows) {
      long pixel = CentrePixel(x, w);
      if (pixel < 0) continue;
      if (want < 0 || pixel == want) {
        found = w;
        break;
      }
    }
    if (found != 0) break;
    // A poll costs one round trip per window: look again at once, but leave
    // the processor to the program now and then.
    usleep(200);
  }
  if (found == 0) {
    probe::Stop(pid);
    std::fputs("drawn_probe: no window showed the colour within 20 s\n", stderr);
    return 1;
  }
  if (want >= 0) {
    double ms = probe::MillisecondsSince(start);
    kill(pid, SIGSTOP);
    double cpu = CpuMs(pid);
    probe::Stop(pid);
    std::printf("drawn_ms=%.1f cpu_ms=%.1f\n", ms, cpu);
    return 0;
  }
  // Finding the colour: the program's start-up done, its window drawn.
  probe::WaitQuiet(pid, deadline, std::chrono::milliseconds(300), std::chrono::milliseconds(20));
  long pixel = CentrePixel(x, found);
  probe::Stop(pid);
  if (pixel < 0) return 1;
  std::printf("colour=%06lx\n", pixel);
  return 0;
}
