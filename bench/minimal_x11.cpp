// minimal_x11: the yardstick of bench/startup.sh, and its stopwatch.
//
//   minimal_x11
//       The least a program can do to show what Flipquill shows at a first
//       start: open the display, lay out one string with pango (as a program
//       has its text ready when its window appears), map one 141 x 81 window
//       and draw the string on cairo. It then waits until it is killed.
//   minimal_x11 --watch -- PROGRAM ARGS...
//       Watches the root window of $DISPLAY for a top-level window being
//       mapped (run it on a server without a window manager, so the
//       program's windows are the root's children), starts PROGRAM and prints
//         map_ms=… hwm_kib=…
//       map_ms: from just before exec to the first window mapped; hwm_kib: the
//       peak resident set (VmHWM) once the program has been idle for 200 ms
//       after that (its window drawn). The program is then killed.
//
// A measuring tool, not a test: it asserts nothing.
#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <pango/pangocairo.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "probe.h"

namespace {

using probe::Clock;

int Show() {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fputs("minimal_x11: no display\n", stderr);
    return 1;
  }
  int screen = DefaultScreen(x);
  const int width = 141, height = 81;
  Window w = XCreateSimpleWindow(x, RootWindow(x, screen), 100, 100, width, height, 0, 0,
                                 0xfafa00);
  XStoreName(x, w, "minimal");
  XSelectInput(x, w, ExposureMask);
  cairo_surface_t* surface =
      cairo_xlib_surface_create(x, w, DefaultVisual(x, screen), width, height);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold 10");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "Flipquill", -1);
  int textWidth, textHeight;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  XMapWindow(x, w);
  for (;;) {
    XEvent event;
    XNextEvent(x, &event);
    if (event.type != Expose || event.xexpose.count != 0) continue;
    cairo_set_source_rgb(cr, 0.98, 0.98, 0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 3, 3);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);
    XFlush(x);
  }
}

int Watch(char** argv) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fputs("minimal_x11: no display\n", stderr);
    return 1;
  }
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  auto deadline = start + std::chrono::seconds(30);
  double mapMs = -1;
  while (mapMs < 0 && Clock::now() < deadline) {
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type == MapNotify && mapMs < 0)
        mapMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    if (mapMs >= 0) break;
    pollfd p{ConnectionNumber(x), POLLIN, 0};
    poll(&p, 1, 100);
  }
  // Idle: no CPU used for 200 ms (the window drawn, the start-up done).
  probe::WaitQuiet(pid, deadline, std::chrono::milliseconds(200), std::chrono::milliseconds(20));
  long hwm = probe::StatusField(pid, "VmHWM");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::printf("map_ms=%.1f hwm_kib=%ld\n", mapMs, hwm);
  return mapMs < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--watch") == 0) {
    int first = std::strcmp(argv[2], "--") == 0 ? 3 : 2;
    if (first >= argc) return 2;
    return Watch(argv + first);
  }
  return Show();
}
