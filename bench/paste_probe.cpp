// paste_probe: end-to-end paste figures for bench/paste.sh.
//
//   paste_probe WINDOW BYTES ROUNDS [lines|paragraph [PID]]
//       WINDOW is the X window of a note of a running Flipquill that has the
//       keyboard focus. Each round the probe empties the note (Ctrl+A,
//       BackSpace), takes the CLIPBOARD with BYTES bytes of text (lines of
//       ASCII, or with `paragraph` one paragraph of words without a line
//       break), presses Ctrl+V (XTest) and serves the note's request as
//       another program would (UTF8_STRING, STRING or TEXT; INCR in 256 KiB
//       pieces above that size, as GTK programs do), then watches the note's
//       first line for the pasted text to be drawn. Then as many rounds press
//       Ctrl+A at once after Ctrl+V: the note taking the PRIMARY selection
//       from the probe says that key was handled. Prints one line:
//         bytes=… rounds=… drawn_ms_min=… drawn_ms_median=… drawn_ms_max=…
//         request_ms_median=… taken_ms_median=… key_ms_median=… [idle_ms_median=…]
//       drawn: from the key press to the text on the screen; request: to the
//       note's SelectionRequest; taken: to the note having read the last
//       piece; key: to the first key after the paste handled (the program
//       responsive again); idle (with the program's PID): to its last use of
//       the CPU before 300 ms without any (the paste's work all done: the
//       note laid out as far as the caret and scrolled to it). Exits
//       non-zero, printing no figure, when a step fails.
//
// A measuring tool, not a test: it asserts nothing.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SelectionNotify.h"
#include "probe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPiece = 256 * 1024;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Probe {
  Display* x = nullptr;
  Window note = 0;
  Window own = 0;
  Atom clipboard = 0, targets = 0, utf8 = 0, text = 0, incr = 0, stamp = 0;
  std::string data;
  int width = 0, height = 0;

  // An INCR transfer under way.
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  size_t sent = 0;
  bool incrActive = false;
  bool finalSent = false;

  bool taken = false;
  Clock::time_point requestAt, takenAt;
  bool requested = false;
  Atom primary = XA_PRIMARY;
  bool primaryLost = false;
  Clock::time_point primaryLostAt;

  Time ServerTime() {
    XChangeProperty(x, own, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    for (;;) {
      XWindowEvent(x, own, PropertyChangeMask, &e);
      if (e.xproperty.atom == stamp) return e.xproperty.time;
    }
  }

  void Key(KeySym sym, bool ctrl) {
    KeyCode control = XKeysymToKeycode(x, XK_Control_L);
    KeyCode code = XKeysymToKeycode(x, sym);
    if (ctrl) XTestFakeKeyEvent(x, control, True, CurrentTime);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(x, control, False, CurrentTime);
    XFlush(x);
  }

  // The note's first line, right of where the caret of an empty note sits:
  // whether any pixel differs much from the note's background there.
  unsigned long background = 0;
  bool Inked() {
    int x0 = 16, y0 = 7, w = std::min(80, width - 24), h = std::min(14, height - 14);
    if (w <= 0 || h <= 0) return false;
    XImage* image = XGetImage(x, note, x0, y0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool ink = false;
    for (int yy = 0; yy < h && !ink; yy++) {
      for (int xx = 0; xx < w && !ink; xx++) {
        unsigned long p = XGetPixel(image, xx, yy);
        int d = std::abs(int(p & 0xff) - int(background & 0xff)) +
                std::abs(int((p >> 8) & 0xff) - int((background >> 8) & 0xff)) +
                std::abs(int((p >> 16) & 0xff) - int((background >> 16) & 0xff));
        ink = d > 120;
      }
    }
    XDestroyImage(image);
    return ink;
  }

  void Answer(const XSelectionRequestEvent& r) {
    Atom answered = None;
    Atom prop = r.property == None ? r.target : r.property;
    if (r.target == targets) {
      Atom list[] = {targets, utf8, XA_STRING, text};
      XChangeProperty(x, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), 4);
      answered = prop;
    } else if (r.target == utf8 || r.target == XA_STRING || r.target == text) {
      requested = true;
      requestAt = Clock::now();
      Atom answerType = r.target == text ? utf8 : r.target;
      XSelectInput(x, r.requestor, PropertyChangeMask);
      if (data.size() <= kPiece) {
        XChangeProperty(x, r.requestor, prop, answerType, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
      } else {
        long size = long(data.size());
        XChangeProperty(x, r.requestor, prop, incr, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        incrActive = true;
        finalSent = false;
        sent = 0;
      }
      requestor = r.requestor;
      property = prop;
      type = answerType;
      answered = prop;
    }
    fqtest::SendSelectionNotify(x, r, answered);
  }

  void PropertyDeleted(const XPropertyEvent& e) {
    if (e.window != requestor || e.atom != property || e.state != PropertyDelete) return;
    if (!incrActive) {
      if (!taken) {
        taken = true;
        takenAt = Clock::now();
      }
      return;
    }
    if (finalSent) {
      incrActive = false;
      taken = true;
      takenAt = Clock::now();
      return;
    }
    size_t piece = std::min(kPiece, data.size() - sent);
    XChangeProperty(x, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data() + sent), int(piece));
    sent += piece;
    if (piece == 0) finalSent = true;
    XFlush(x);
  }

  // Serves events until `done` or the deadline.
  bool Serve(const std::function<bool()>& done, Clock::duration deadline) {
    auto end = Clock::now() + deadline;
    while (!done()) {
      if (Clock::now() > end) return false;
      while (XPending(x) > 0) {
        XEvent e;
        XNextEvent(x, &e);
        if (e.type == SelectionRequest) Answer(e.xselectionrequest);
        if (e.type == PropertyNotify) PropertyDeleted(e.xproperty);
        if (e.type == SelectionClear && e.xselectionclear.selection == primary && !primaryLost) {
          primaryLost = true;
          primaryLostAt = Clock::now();
        }
      }
      pollfd p{ConnectionNumber(x), POLLIN, 0};
      poll(&p, 1, 0);  // a look, then the pixels
      if (!(p.revents & POLLIN)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
};

// Serves the probe's events until the process has used no CPU for 300 ms;
// the time of its last use of the CPU, or a default time point when it
// never went idle within the deadline.
Clock::time_point LastBusy(Probe& p, pid_t pid, Clock::duration deadline) {
  long ticks = probe::CpuTicks(pid);
  Clock::time_point changed = Clock::now();
  bool idle = p.Serve(
      [&] {
        long now = probe::CpuTicks(pid);
        if (now != ticks) {
          ticks = now;
          changed = Clock::now();
        }
        return Clock::now() - changed >= std::chrono::milliseconds(300);
      },
      deadline);
  return idle ? changed : Clock::time_point();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6 ||
      (argc >= 5 && std::strcmp(argv[4], "lines") != 0 && std::strcmp(argv[4], "paragraph") != 0)) {
    std::fprintf(stderr, "usage: paste_probe WINDOW BYTES ROUNDS [lines|paragraph [PID]]\n");
    return 2;
  }
  bool paragraph = argc >= 5 && std::strcmp(argv[4], "paragraph") == 0;
  pid_t pid = argc >= 6 ? pid_t(std::atol(argv[5])) : 0;
  if (pid > 0 && probe::CpuTicks(pid) < 0) {
    std::fprintf(stderr, "paste_probe: no process %ld\n", long(pid));
    return 1;
  }
  Probe p;
  p.x = XOpenDisplay(nullptr);
  if (p.x == nullptr) {
    std::fprintf(stderr, "paste_probe: no X display\n");
    return 1;
  }
  int ev, er, major, minor;
  if (!XTestQueryExtension(p.x, &ev, &er, &major, &minor)) {
    std::fprintf(stderr, "paste_probe: the server has no XTEST\n");
    return 1;
  }
  p.note = Window(std::strtoul(argv[1], nullptr, 0));
  size_t bytes = size_t(std::strtoull(argv[2], nullptr, 10));
  int rounds = std::atoi(argv[3]);
  XWindowAttributes attrs;
  if (p.note == 0 || bytes == 0 || rounds <= 0 || !XGetWindowAttributes(p.x, p.note, &attrs)) {
    std::fprintf(stderr, "paste_probe: no such note window or nothing to paste\n");
    return 1;
  }
  p.width = attrs.width;
  p.height = attrs.height;
  p.clipboard = XInternAtom(p.x, "CLIPBOARD", False);
  p.targets = XInternAtom(p.x, "TARGETS", False);
  p.utf8 = XInternAtom(p.x, "UTF8_STRING", False);
  p.text = XInternAtom(p.x, "TEXT", False);
  p.incr = XInternAtom(p.x, "INCR", False);
  p.stamp = XInternAtom(p.x, "_PASTE_PROBE_STAMP", False);
  p.own = XCreateSimpleWindow(p.x, DefaultRootWindow(p.x), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(p.x, p.own, PropertyChangeMask);

  // Lines of ASCII, as a text file pasted from an editor, or words without
  // a line break.
  while (p.data.size() < bytes) {
    char line[80];
    std::snprintf(line, sizeof line, "paste bench line %07zu: the quick brown fox jumps over%c",
                  p.data.size(), paragraph ? ' ' : '\n');
    p.data += line;
  }
  p.data.resize(bytes);

  std::vector<double> drawn, requested, taken, key, idle;
  for (int round = 0; round < 2 * rounds; round++) {
    bool keyRound = round >= rounds;
    // An empty note, and its background colour.
    p.Key(XK_a, true);
    p.Key(XK_BackSpace, false);
    XImage* corner = XGetImage(p.x, p.note, p.width - 8, p.height - 8, 1, 1, AllPlanes, ZPixmap);
    if (corner == nullptr) return 1;
    p.background = XGetPixel(corner, 0, 0);
    XDestroyImage(corner);
    if (!p.Serve([&] { return !p.Inked(); }, std::chrono::seconds(30))) {
      std::fprintf(stderr, "paste_probe: the note did not empty\n");
      return 1;
    }
    XSetSelectionOwner(p.x, p.clipboard, p.own, p.ServerTime());
    if (XGetSelectionOwner(p.x, p.clipboard) != p.own) {
      std::fprintf(stderr, "paste_probe: could not take the clipboard\n");
      return 1;
    }
    p.requested = p.taken = false;
    p.incrActive = false;
    p.primaryLost = false;
    if (keyRound) {
      XSetSelectionOwner(p.x, p.primary, p.own, p.ServerTime());
      if (XGetSelectionOwner(p.x, p.primary) != p.own) {
        std::fprintf(stderr, "paste_probe: could not take the primary selection\n");
        return 1;
      }
    }
    Clock::time_point start = Clock::now();
    p.Key(XK_v, true);
    if (keyRound) {
      p.Key(XK_a, true);
      if (!p.Serve([&] { return p.taken && p.primaryLost; }, std::chrono::seconds(120))) {
        std::fprintf(
            stderr,
            "paste_probe: the key after a paste of %zu bytes was not handled within 120 s\n",
            bytes);
        return 1;
      }
      key.push_back(Ms(p.primaryLostAt - start));
    } else {
      if (!p.Serve([&] { return p.taken && p.Inked(); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "paste_probe: the paste of %zu bytes was not drawn within 60 s\n",
                     bytes);
        return 1;
      }
      drawn.push_back(Ms(Clock::now() - start));
      requested.push_back(Ms(p.requestAt - start));
      taken.push_back(Ms(p.takenAt - start));
    }
    if (pid > 0) {
      Clock::time_point last = LastBusy(p, pid, std::chrono::seconds(120));
      if (last == Clock::time_point()) {
        std::fprintf(
            stderr, "paste_probe: the program did not go idle after a paste of %zu bytes\n", bytes);
        return 1;
      }
      if (!keyRound) idle.push_back(Ms(last - start));
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf(
      "bytes=%zu%s rounds=%d drawn_ms_min=%.2f drawn_ms_median=%.2f drawn_ms_max=%.2f "
      "request_ms_median=%.2f taken_ms_median=%.2f key_ms_median=%.2f",
      bytes, paragraph ? " paragraph" : "", rounds, *std::min_element(drawn.begin(), drawn.end()),
      median(drawn), *std::max_element(drawn.begin(), drawn.end()), median(requested),
      median(taken), median(key));
  if (!idle.empty()) std::printf(" idle_ms_median=%.2f", median(idle));
  std::printf("\n");
  XCloseDisplay(p.x);
  return 0;
}
