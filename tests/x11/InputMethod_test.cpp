// test-label: x11
// The X11 display's input method on a real server (Xvfb + openbox), driven
// in this process: opening it (Xlib reads the locale's compose table) waits
// until a window's first pixels are on their way, so it never delays the
// first paint; a key that comes before that opens it for that very key, and
// a dead key typed first still composes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "X11Session.h"
// Xlib's macros (None, Bool, Status) after GoogleTest's headers.
#include "display/DisplayX11.h"

namespace {

using fqtest::X11Session;
using namespace std::chrono_literals;

// A window's client that records the text of its key presses and, when
// asked to, paints itself at every expose.
class KeyWindow : public display::Client {
 public:
  KeyWindow(display::X11Display* x, bool paints)
      : fX(x), fPaints(paints), fPixels(200 * 100, 0xff3060c0u) {}

  display::WindowId Create(const std::string& title, BRect frame) {
    display::WindowParams params;
    params.frame = frame;
    params.title = title;
    fId = fX->CreateWindow(params, this);
    return fId;
  }

  void HandleDisplayEvent(const display::Event& event) override {
    if (event.kind == display::EventKind::Exposed && fPaints) {
      fX->Present(fId, fPixels.data(), 200, 100, 200 * 4, BRect(0, 0, 199, 99));
    } else if (event.kind == display::EventKind::KeyDown) {
      std::lock_guard<std::mutex> lock(fLock);
      fTyped += event.bytes;
    }
  }

  std::string Typed() {
    std::lock_guard<std::mutex> lock(fLock);
    return fTyped;
  }

 private:
  display::X11Display* fX;
  bool fPaints;
  std::vector<uint32> fPixels;
  display::WindowId fId = display::kNoWindow;
  std::mutex fLock;
  std::string fTyped;
};

// The X id of the visible window titled `title`, as xdotool prints it.
std::string FindShown(X11Session& s, const std::string& title) {
  std::string id;
  fqtest::WaitFor([&] {
    id = s.Run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).out;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return !id.empty() && id.find('\n') == std::string::npos;
  });
  return id;
}

TEST(X11InputMethod, OpensAfterTheFirstPaintOrForTheFirstKeyWhichStillComposes) {
  X11Session s;
  ASSERT_TRUE(s.Start("de"));  // acute is a dead key

  {
    SCOPED_TRACE("a window that paints");
    auto x = display::X11Display::Open(s.DisplayName().c_str());
    ASSERT_NE(x, nullptr);
    KeyWindow window(x.get(), true);
    display::WindowId id = window.Create("painted", BRect(100, 100, 299, 199));
    ASSERT_NE(id, display::kNoWindow);
    x->ShowWindow(id);
    EXPECT_TRUE(fqtest::WaitFor([&] { return x->InputMethodTried(); }))
        << "the input method was not opened after the first paint";
    x->Stop();
  }

  SCOPED_TRACE("a window shown, not painted, typed into");
  auto x = display::X11Display::Open(s.DisplayName().c_str());
  ASSERT_NE(x, nullptr);
  KeyWindow window(x.get(), false);
  display::WindowId id = window.Create("unpainted", BRect(100, 100, 299, 199));
  ASSERT_NE(id, display::kNoWindow);
  x->ShowWindow(id);
  std::string xid = FindShown(s, "unpainted");
  ASSERT_FALSE(xid.empty()) << "the window was not mapped";
  // The display thread has been idle since the map (each call is a pass of
  // its loop): without a paint the input method stays closed.
  for (int i = 0; i < 5; i++) x->PointerPosition(nullptr);
  EXPECT_FALSE(x->InputMethodTried()) << "opened before any window was painted";

  ASSERT_TRUE(s.Xdotool({"windowfocus", "--sync", xid}));
  ASSERT_TRUE(s.Xdotool({"key", "--delay", "40", "dead_acute", "e", "a"}));
  EXPECT_TRUE(fqtest::WaitFor([&] {
    return window.Typed() ==
           "\xc3\xa9"
           "a";
  })) << window.Typed();
  EXPECT_TRUE(x->InputMethodTried());
  x->Stop();
}

}  // namespace
