// test-label: x11
// The X11 display thread's loop on a real server (Xvfb + openbox), driven in
// this process: requests from window threads are never left waiting while
// the thread sleeps or while events keep arriving, and many windows shown,
// hidden and drawn from several threads under pointer input all end up with
// their pixels on the screen.
//
// A stalled loop shows as a request that does not return: every wait here has
// a deadline, and a request still waiting past it ends the test with the
// step it was stuck in (a stuck display thread cannot be joined).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "InterfaceDefs.h"
#include "WindowPolicy.h"
#include "X11Session.h"
// Xlib's macros (None, Bool, Status) after GoogleTest's headers.
#include "display/DisplayX11.h"
#include <X11/Xatom.h>

namespace {

using fqtest::RunWithDeadline;
using fqtest::X11Session;
using namespace std::chrono_literals;

// A window's client as the toolkit's windows behave: it keeps its pixels and
// presents them again when the display says they were exposed.
class Painter : public display::Client {
 public:
  Painter(display::X11Display* x, uint32 color, int width, int height)
      : fX(x), fWidth(width), fHeight(height), fPixels(size_t(width) * size_t(height), color) {}

  void SetId(display::WindowId id) { fId = id; }

  // The pixels never change, so the worker and the display thread may both
  // present them without a lock (a client must not block in its handler).
  void Present() {
    fX->Present(fId, fPixels.data(), fWidth, fHeight, fWidth * 4,
                BRect(0, 0, float(fWidth - 1), float(fHeight - 1)));
  }

  void HandleDisplayEvent(const display::Event& event) override {
    // Requests made from here run at once on the display thread.
    if (event.kind == display::EventKind::Exposed) Present();
  }

 private:
  display::X11Display* fX;
  display::WindowId fId = display::kNoWindow;
  int fWidth, fHeight;
  std::vector<uint32> fPixels;
};

TEST(X11DisplayLoop, RequestsAreAnsweredWhileEventsKeepArriving) {
  // Another client changes a root window property without pause: the display
  // thread hears of every change (it follows the root's desktop properties).
  // Its requests must still be served between those events.
  X11Session s;
  ASSERT_TRUE(s.Start());
  auto x = display::X11Display::Open(s.DisplayName().c_str());
  ASSERT_NE(x, nullptr);

  std::atomic<bool> flooding{true};
  std::atomic<long> changes{0};
  std::thread flooder([&] {
    ::Display* other = XOpenDisplay(s.DisplayName().c_str());
    if (other == nullptr) return;
    Atom atom = XInternAtom(other, "_FQ_TEST_FLOOD", False);
    ::Window root = DefaultRootWindow(other);
    for (long value = 0; flooding; value++) {
      XChangeProperty(other, root, atom, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&value), 1);
      if (value % 4096 == 0) XFlush(other);
      changes++;
    }
    XCloseDisplay(other);
  });
  if (!fqtest::WaitFor([&] { return changes.load() > 10000; })) {
    flooding = false;
    flooder.join();
    FAIL() << "no flood";
  }

  RunWithDeadline("requests under a stream of events", 20s, [&](auto& step) {
    for (int i = 0; i < 50; i++) {
      step = "PointerPosition";
      x->PointerPosition(nullptr);
      step = "SelectionText";
      x->SelectionText(display::Selection::Primary);
    }
  });
  flooding = false;
  flooder.join();
  x->Stop();
}

TEST(X11DisplayLoop, ManyWindowsShownHiddenAndDrawnUnderInputAllShowTheirPixels) {
  // Besides stalls, this catches windows left off the screen: one shown again
  // while the window manager was still withdrawing it used to stay unmapped
  // (the root's black where its colour should be), mostly under load.
  X11Session s;
  ASSERT_TRUE(s.Start());
  auto x = display::X11Display::Open(s.DisplayName().c_str());
  ASSERT_NE(x, nullptr);

  // A grid of small windows (put straight from the caller's buffer) and two
  // large ones (a shadow buffer and MIT-SHM), each its own colour.
  struct Placed {
    BRect frame;
    uint32 color;
    std::unique_ptr<Painter> painter;
    display::WindowId id = display::kNoWindow;
  };
  std::vector<Placed> windows;
  for (int i = 0; i < 12; i++) {
    int left = 40 + (i % 6) * 130, top = 40 + (i / 6) * 110;
    windows.push_back(
        {BRect(float(left), float(top), float(left + 99), float(top + 69)),
         0xff000000u | uint32(0x20 + i * 16) << 16 | 0x80u << 8 | uint32(0xf0 - i * 8), nullptr});
  }
  for (int i = 0; i < 2; i++) {
    int left = 40 + i * 420;
    windows.push_back({BRect(float(left), 300, float(left + 379), 639),
                       0xff000000u | uint32(0x30 + i * 0x80) << 8 | 0x40u, nullptr});
  }
  for (Placed& w : windows) {
    int width = int(w.frame.Width()) + 1, height = int(w.frame.Height()) + 1;
    w.painter = std::make_unique<Painter>(x.get(), w.color, width, height);
    display::WindowParams params;
    params.frame = w.frame;
    params.title = "loop " + std::to_string(&w - windows.data());
    // No border of the window manager's: the frame is on the screen as asked.
    params.traits = WindowPolicy::Traits(B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, false);
    w.id = x->CreateWindow(params, w.painter.get());
    ASSERT_NE(w.id, display::kNoWindow);
    w.painter->SetId(w.id);
  }

  // Pointer input over all of them, clicks included, while four threads show,
  // draw and hide their windows and ask the display for answers.
  // The clicks land in the windows' middles, away from the borders that
  // would move them.
  std::atomic<bool> moving{true};
  std::thread pointer([&] {
    for (int round = 0; moving && round < 200; round++) {
      const Placed& w = windows[size_t(round * 5) % windows.size()];
      std::string cx = std::to_string(int(w.frame.left + w.frame.right) / 2);
      std::string cy = std::to_string(int(w.frame.top + w.frame.bottom) / 2);
      s.Xdotool({"mousemove", cx, cy, "click", "1", "mousemove", "20", cy, "mousemove", cx, "20"});
    }
  });
  RunWithDeadline("windows shown and hidden under input", 60s, [&](auto& step) {
    std::vector<std::thread> workers;
    std::atomic<const char*> own[4];
    for (int t = 0; t < 4; t++) {
      own[t] = "start";
      workers.emplace_back([&, t] {
        for (int round = 0; round < 40; round++) {
          for (size_t i = size_t(t); i < windows.size(); i += 4) {
            Placed& w = windows[i];
            own[t] = "ShowWindow";
            x->ShowWindow(w.id);
            own[t] = "Present";
            w.painter->Present();
            if (round % 3 == 2) {
              own[t] = "HideWindow";
              x->HideWindow(w.id);
            }
          }
          own[t] = "PointerPosition";
          x->PointerPosition(nullptr);
          if (round % 10 == 0) {
            own[t] = "SetSelectionText";
            x->SetSelectionText(display::Selection::Primary, "round " + std::to_string(round));
            own[t] = "SelectionText";
            x->SelectionText(display::Selection::Clipboard);
          }
        }
        own[t] = "done";
      });
    }
    step = "workers";
    for (std::thread& w : workers) w.join();
    step = "showing all";
    for (Placed& w : windows) {
      x->ShowWindow(w.id);
      w.painter->Present();
    }
    step = "PointerPosition after";
    x->PointerPosition(nullptr);
  });
  moving = false;
  pointer.join();

  for (const Placed& w : windows) {
    char want[8];
    std::snprintf(want, sizeof want, "#%06X", w.color & 0xffffff);
    int px = int(w.frame.left) + 50, py = int(w.frame.top) + 30;
    std::string got;
    EXPECT_TRUE(fqtest::WaitFor([&] {
      got = s.Pixel(px, py);
      return got == want;
    })) << "window at "
        << w.frame.left << "," << w.frame.top << " shows " << got << ", not " << want << "\n"
        << s.Run({"xwininfo", "-name", "loop " + std::to_string(&w - windows.data())}).out;
  }
  x->Stop();
}

}  // namespace
