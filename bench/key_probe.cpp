// key_probe: typing figures through the X server, for bench/typing.sh.
//
//   key_probe note HOME BYTES [PARAGRAPH]
//       writes HOME/.config/Flipquill/ with the default settings and one note
//       (400 x 300 pixels) holding BYTES bytes of words: one paragraph, or
//       paragraphs of about PARAGRAPH bytes.
//   key_probe text BYTES [PARAGRAPH]
//       prints the same text to stdout (for another program's note).
//   key_probe latency WINDOW COUNT
//       types COUNT keys ('x', through the XTest extension, as a keyboard
//       does), one every 150 ms, and times each from the key press sent to
//       the first change of WINDOW's pixels (polled with XGetImage, about
//       every 0.3 ms). Keys 150 ms apart keep the caret from blinking in
//       between (a key restarts the blink). Prints
//         median_ms=… p95_ms=… max_ms=… keys=…
//   key_probe type WINDOW PID COUNT RATE
//       types COUNT keys at RATE a second (XTest, letters and spaces), then
//       waits until process PID used no CPU for 300 ms (it has caught up).
//       Prints
//         keys=… seconds=… cpu_ms=… cpu_ms_per_key=… catchup_ms=…
//       catchup_ms: from the last key sent to the process idle.
//   key_probe idle PID
//       waits until process PID used no CPU for 300 ms (at most 120 s).
//   key_probe start COUNT CLASS -- PROGRAM ARGS...
//       starts PROGRAM and polls the window tree (every 20 ms) until COUNT
//       viewable client windows whose WM_CLASS holds CLASS are up, then
//       waits until the process that owns them (_NET_WM_PID) used no CPU for
//       300 ms: every note drawn. Prints
//         mapped_ms=… drawn_ms=… rss_kib=… hwm_kib=…
//       from just before exec; the memory at that point. Exits 1 when the
//       windows do not come within 120 s. The program is left running; its
//       process id is printed as pid=….
//
// WINDOW is an X window id (decimal or 0x hex). A measuring tool, not a
// test: it asserts nothing, and exits non-zero (printing no figure) when
// its setup fails: no display, no XTest, a window that does not exist, a
// window that never changes.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
#include "NotesFile.h"
#include "probe.h"
#include "settings/FileNames.h"

namespace {

using probe::Clock;
using probe::CpuTicks;
using probe::MillisecondsSince;

// Plain words, without a line break, or one about every `paragraph` bytes.
std::string Paragraph(long bytes, long paragraph = 0) {
  static const char* const kWords[] = {"note",     "milk", "call", "Monday",  "the", "report",
                                       "remember", "to",   "buy",  "meeting", "at",  "ten"};
  std::mt19937 random(4242);
  std::string text;
  size_t start = 0;
  while (long(text.size()) < bytes) {
    text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
    if (paragraph > 0 && long(text.size() - start) >= paragraph) {
      text += '\n';
      start = text.size();
    } else {
      text += ' ';
    }
  }
  text.resize(size_t(bytes));
  return text;
}

int WriteNote(const std::string& home, long bytes, long paragraph) {
  ProcessStruct settings = fqtest::DefaultSettings();
  settings.Frame = BRect(100, 100, 500, 400);
  std::vector<fqtest::Note> notes = {
      {fqtest::Record(settings.Frame, 0, settings.Font.Size()), Paragraph(bytes, paragraph)}};
  return fqtest::WriteProgramFiles(home, settings, &notes) ? 0 : 1;
}

// An X error (a window that went away) is reported by the call that made
// it, not fatal.
int gXError = 0;
int RecordXError(Display*, XErrorEvent* event) {
  gXError = event->error_code;
  return 0;
}

struct Session {
  Display* display = nullptr;
  Window window = None;
  int width = 0, height = 0;

  bool Open(const char* windowArg) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      std::fprintf(stderr, "key_probe: cannot open the display\n");
      return false;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
      std::fprintf(stderr, "key_probe: the X server has no XTest extension\n");
      return false;
    }
    XSetErrorHandler(RecordXError);
    window = Window(std::strtoul(windowArg, nullptr, 0));
    XWindowAttributes at;
    if (window == None || !XGetWindowAttributes(display, window, &at)) {
      std::fprintf(stderr, "key_probe: no window %s\n", windowArg);
      return false;
    }
    width = at.width;
    height = at.height;
    return true;
  }

  std::string Pixels() {
    XImage* image =
        XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::string data(image->data, size_t(image->bytes_per_line) * size_t(image->height));
    XDestroyImage(image);
    return data;
  }

  void Key(KeySym symbol) {
    KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
  }
};

int Latency(const char* windowArg, int count) {
  Session s;
  if (!s.Open(windowArg)) return 1;
  std::vector<double> times;
  for (int i = -2; i < count; i++) {  // two keys unmeasured: warm caches
    std::string before = s.Pixels();
    if (before.empty()) {
      std::fprintf(stderr, "key_probe: cannot read the pixels of window %s\n", windowArg);
      return 1;
    }
    auto sent = Clock::now();
    s.Key(XK_x);
    bool changed = false;
    while (MillisecondsSince(sent) < 5000) {
      if (s.Pixels() != before) {
        changed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    if (!changed) {
      std::fprintf(stderr, "key_probe: the window did not change within 5 s of a key\n");
      return 1;
    }
    double ms = MillisecondsSince(sent);
    if (i >= 0) times.push_back(ms);
    std::this_thread::sleep_until(sent + std::chrono::milliseconds(150));
  }
  std::sort(times.begin(), times.end());
  auto at = [&](double q) {
    return times[std::min(times.size() - 1, size_t(q * double(times.size())))];
  };
  std::printf("median_ms=%.2f p95_ms=%.2f max_ms=%.2f keys=%d\n", at(0.5), at(0.95), times.back(),
              count);
  return 0;
}

// Waits until `pid` used no CPU for 300 ms (polled every 50 ms); the moment
// it went quiet, or false at the deadline or when the process is gone.
bool WaitIdle(pid_t pid, Clock::time_point deadline, Clock::time_point* quiet, long* ticksThen) {
  return probe::WaitQuiet(pid, deadline, std::chrono::milliseconds(300),
                          std::chrono::milliseconds(50), quiet, ticksThen);
}

int Type(const char* windowArg, pid_t pid, int count, double rate) {
  Session s;
  if (!s.Open(windowArg)) return 1;
  long ticks = sysconf(_SC_CLK_TCK);
  long cpu0 = CpuTicks(pid);
  if (cpu0 < 0) {
    std::fprintf(stderr, "key_probe: no process %d\n", int(pid));
    return 1;
  }
  const KeySym keys[] = {XK_a, XK_b, XK_c, XK_d, XK_e, XK_space};
  auto start = Clock::now();
  auto period = std::chrono::duration<double>(1.0 / rate);
  for (int i = 0; i < count; i++) {
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(period * i));
    s.Key(keys[i % 6]);
  }
  XSync(s.display, False);
  auto last = Clock::now();
  Clock::time_point idle;
  long previous = 0;
  if (!WaitIdle(pid, last + std::chrono::seconds(120), &idle, &previous)) {
    std::fprintf(stderr,
                 "key_probe: the process did not become idle within 120 s of the last key\n");
    return 1;
  }
  double cpuMs = double(previous - cpu0) * 1000.0 / double(ticks);
  double seconds = std::chrono::duration<double>(last - start).count();
  double catchup = std::max(0.0, std::chrono::duration<double, std::milli>(idle - last).count());
  std::printf("keys=%d seconds=%.2f cpu_ms=%.0f cpu_ms_per_key=%.3f catchup_ms=%.0f\n", count,
              seconds, cpuMs, cpuMs / count, catchup);
  return 0;
}

bool HasClass(Display* display, Window window, const char* wanted) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  auto holds = [&](const char* value) {
    if (value == nullptr) return false;
    std::string a(value), b(wanted);
    for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
    return a.find(b) != std::string::npos;
  };
  bool match = holds(hint.res_name) || holds(hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

// Viewable client windows of CLASS under the root (top-level, or inside a
// window manager's frame); `owner` gets the _NET_WM_PID of one.
int CountClients(Display* display, const char* wanted, pid_t* owner) {
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  int count = 0;
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &n)) return 0;
  std::vector<Window> candidates(children, children + n);
  if (children) XFree(children);
  for (size_t i = 0; i < candidates.size(); i++) {
    Window w = candidates[i];
    XWindowAttributes at;
    gXError = 0;
    if (!XGetWindowAttributes(display, w, &at) || gXError || at.map_state != IsViewable) continue;
    if (HasClass(display, w, wanted)) {
      count++;
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                             &after, &data) == Success &&
          data != nullptr) {
        if (items == 1) *owner = pid_t(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
      }
      continue;
    }
    // A frame: look one level down.
    Window* inner = nullptr;
    unsigned int m = 0;
    if (XQueryTree(display, w, &root, &parent, &inner, &m)) {
      for (unsigned int k = 0; k < m; k++) candidates.push_back(inner[k]);
      if (inner) XFree(inner);
    }
  }
  return count;
}

int Start(int count, const char* wanted, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "key_probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(RecordXError);
  auto start = Clock::now();
  // The program keeps running after the figures: not on our output.
  pid_t child = probe::StartProgram(argv, true, true);
  if (child < 0) return 1;
  pid_t owner = 0;
  double mapped = -1;
  while (MillisecondsSince(start) < 120000) {
    if (CountClients(display, wanted, &owner) >= count && owner > 0) {
      mapped = MillisecondsSince(start);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (mapped < 0) {
    std::fprintf(stderr, "key_probe: %d windows of %s did not come within 120 s\n", count, wanted);
    return 1;
  }
  Clock::time_point quiet;
  if (!WaitIdle(owner, Clock::now() + std::chrono::seconds(120), &quiet, nullptr)) {
    std::fprintf(stderr, "key_probe: the program did not become idle\n");
    return 1;
  }
  double drawn = std::chrono::duration<double, std::milli>(quiet - start).count();
  std::printf("mapped_ms=%.0f drawn_ms=%.0f rss_kib=%ld hwm_kib=%ld pid=%d\n", mapped,
              std::max(drawn, mapped), probe::StatusField(owner, "VmRSS"),
              probe::StatusField(owner, "VmHWM"), int(child));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "start") == 0 && std::strcmp(argv[4], "--") == 0)
    return Start(std::atoi(argv[2]), argv[3], argv + 5);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "note") == 0)
    return WriteNote(argv[2], std::atol(argv[3]), argc == 5 ? std::atol(argv[4]) : 0);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "text") == 0) {
    std::fputs(Paragraph(std::atol(argv[2]), argc == 4 ? std::atol(argv[3]) : 0).c_str(), stdout);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "latency") == 0)
    return Latency(argv[2], std::atoi(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "idle") == 0) {
    if (WaitIdle(pid_t(std::atol(argv[2])), Clock::now() + std::chrono::seconds(120), nullptr,
                 nullptr))
      return 0;
    std::fprintf(stderr, "key_probe: process %s did not become idle within 120 s\n", argv[2]);
    return 1;
  }
  if (argc == 6 && std::strcmp(argv[1], "type") == 0)
    return Type(argv[2], pid_t(std::atol(argv[3])), std::atoi(argv[4]), std::atof(argv[5]));
  std::fprintf(stderr,
               "usage: key_probe note HOME BYTES [PARAGRAPH]\n"
               "       key_probe text BYTES [PARAGRAPH]\n"
               "       key_probe latency WINDOW COUNT\n"
               "       key_probe type WINDOW PID COUNT RATE\n"
               "       key_probe idle PID\n"
               "       key_probe start COUNT CLASS -- PROGRAM ARGS...\n");
  return 2;
}
