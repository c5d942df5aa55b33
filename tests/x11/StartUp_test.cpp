// test-label: x11
// A note shown at start reaches the screen whatever the window manager does
// meanwhile: openbox starting at the same moment as the program (it can take
// the map request while it is still starting and then sleep on it), a window
// manager that ignores a request, one that starts only after the program gave
// up asking, and no window manager at all (the note takes the keys itself).
#include <gtest/gtest.h>

#include <optional>

#include "X11Session.h"

// After gtest: Xlib's macros (None, Bool) clash with its templates.
#include <X11/Xlib.h>

namespace fqtest {
namespace {

// Whether the visible window `id` is managed: WM_STATE NormalState (ICCCM 4.1.3.1).
bool Managed(X11Session& s, const std::string& id) {
  return s.Property(id, "WM_STATE").find("Normal") != std::string::npos;
}

// openbox and the program started at the same moment, each on a fresh
// server: even runs start openbox first, odd ones the program. Every run
// needs the note on the screen and managed by openbox.
class OpenboxStartingTogether : public testing::TestWithParam<int> {};

TEST_P(OpenboxStartingTogether, TheNoteIsOnTheScreen) {
  X11Session s;
  ASSERT_TRUE(s.StartServer());
  s.WriteSettings();
  pid_t program;
  if (GetParam() % 2 == 0) {
    s.StartWindowManager();
    program = s.Launch();
  } else {
    program = s.Launch();
    s.StartWindowManager();
  }
  ASSERT_TRUE(WaitFor([&] {
    auto windows = s.Windows(program);
    return windows.size() == 1 && Managed(s, windows.front());
  })) << "the note never came on the screen (run "
      << GetParam() << ")";
  ASSERT_TRUE(s.WaitForWindowManager());
}

INSTANTIATE_TEST_SUITE_P(Starts, OpenboxStartingTogether, testing::Range(0, 20));

// A window manager of the test's own: it holds SubstructureRedirect on the
// root, so every map of a top-level window reaches it as a MapRequest, and
// it does with a request only what the test says.
class TestWm {
 public:
  explicit TestWm(const std::string& display) : fX(XOpenDisplay(display.c_str())) {
    if (fX == nullptr) return;
    fRoot = DefaultRootWindow(fX);
    XSelectInput(fX, fRoot, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(fX, False);
  }
  ~TestWm() {
    if (fX != nullptr) XCloseDisplay(fX);
  }
  bool Ok() const { return fX != nullptr; }

  // The window of the next MapRequest, if one comes within `deadline`.
  std::optional<Window> NextMapRequest(std::chrono::milliseconds deadline = 10s) {
    std::optional<Window> window;
    WaitFor(
        [&] {
          while (XPending(fX) > 0) {
            XEvent event;
            XNextEvent(fX, &event);
            if (event.type == MapRequest) {
              window = event.xmaprequest.window;
              return true;
            }
          }
          return false;
        },
        deadline);
    return window;
  }

  void Map(Window window) {
    XMapWindow(fX, window);
    XFlush(fX);
  }

  // ICCCM 2.8: takes WM_S0 and tells every client with a MANAGER message.
  void Announce() {
    Window owner = XCreateSimpleWindow(fX, fRoot, -10, -10, 1, 1, 0, 0, 0);
    Atom selection = XInternAtom(fX, "WM_S0", False);
    XSetSelectionOwner(fX, selection, owner, CurrentTime);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = fRoot;
    event.xclient.message_type = XInternAtom(fX, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = long(selection);
    event.xclient.data.l[2] = long(owner);
    XSendEvent(fX, fRoot, False, StructureNotifyMask, &event);
    XFlush(fX);
  }

 private:
  Display* fX = nullptr;
  Window fRoot = 0;
};

// Xvfb with the test's window manager on it, and the program started under
// it with the test's settings.
testing::AssertionResult StartUnderTestWm(X11Session& s, std::optional<TestWm>& wm,
                                          pid_t& program) {
  if (auto started = s.StartServer(); !started) return started;
  s.WriteSettings();
  wm.emplace(s.DisplayName());
  if (!wm->Ok()) return testing::AssertionFailure() << "the test's window manager cannot connect";
  program = s.Launch();
  return testing::AssertionSuccess();
}

TEST(X11StartUp, AMapRequestTheWindowManagerSleptOnIsMadeAgain) {
  X11Session s;
  std::optional<TestWm> wm;
  pid_t program = -1;
  ASSERT_TRUE(StartUnderTestWm(s, wm, program));
  auto first = wm->NextMapRequest();
  ASSERT_TRUE(first.has_value()) << "the note was never mapped";
  // The first request is left alone, as a window manager that is still
  // starting may do; the program asks again.
  auto again = wm->NextMapRequest();
  ASSERT_TRUE(again.has_value()) << "the program never asked again";
  EXPECT_EQ(*again, *first);
  wm->Map(*again);
  EXPECT_TRUE(WaitFor([&] { return s.Windows(program).size() == 1; }));
}

TEST(X11StartUp, AWindowManagerStartingAfterTheProgramGaveUpGetsTheMapAgain) {
  X11Session s;
  std::optional<TestWm> wm;
  pid_t program = -1;
  ASSERT_TRUE(StartUnderTestWm(s, wm, program));
  // The program asks a few times, each time after a longer wait, then stops
  // (six requests in all); none is answered.
  std::optional<Window> note;
  for (int request = 0; request < 6; request++) {
    note = wm->NextMapRequest();
    ASSERT_TRUE(note.has_value()) << "request " << request + 1 << " never came";
  }
  // Now the window manager says it has started: the program asks again at once.
  wm->Announce();
  auto again = wm->NextMapRequest();
  ASSERT_TRUE(again.has_value()) << "the MANAGER message brought no new request";
  EXPECT_EQ(*again, *note);
  wm->Map(*again);
  EXPECT_TRUE(WaitFor([&] { return s.Windows(program).size() == 1; }));
}

TEST(X11StartUp, WithoutAWindowManagerTheNoteTakesTheKeysTypedRightAfterTheStart) {
  X11Session s;
  ASSERT_TRUE(s.StartServer());
  s.WriteSettings();  // the note at (100, 100, 240, 180), autosave every second
  // The pointer far from the note: the server's default focus (PointerRoot)
  // would send the keys to the root window under it.
  ASSERT_TRUE(s.Xdotool({"mousemove", "1000", "700"}));
  pid_t program = s.Launch();
  ASSERT_TRUE(WaitFor([&] { return s.Windows(program).size() == 1; }));
  ASSERT_TRUE(s.Xdotool({"type", "--delay", "20", "typed at once"}));
  EXPECT_TRUE(WaitFor([&] {
    auto notes = s.SavedNotes();
    return notes.size() == 1 && notes[0].text == "typed at once";
  })) << "the keys typed after the start did not reach the note";
}

}  // namespace
}  // namespace fqtest
