// BWindow on the virtual display: its thread, the cached frame and the
// frame hooks, size limits, shortcuts, focus navigation, the modal rule,
// B_AVOID_FOCUS, workspaces and the close handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "AppDefs.h"
#include "Clipboard.h"
#include "Desktop.h"
#include "View.h"
#include "Window.h"
#include "WindowPrivate.h"

using fqtest::Desktop;
using namespace std::chrono_literals;

namespace {

// A view that records what reaches it.
struct Probe : BView {
  explicit Probe(BRect frame, const char* name = "probe", uint32 flags = B_WILL_DRAW)
      : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, flags) {}
  // Paints a 10 x 10 red square in the corner and leaves the rest to the view colour, so tests can
  // tell drawn pixels from background.
  void Draw(BRect) override {
    SetHighColor(200, 0, 0);
    FillRect(BRect(0, 0, 9, 9));
    draws++;
  }
  void MouseDown(BPoint where) override {
    // Stored beside the hook's own argument so that a test can compare the two. GetMouse must
    // still report the button that was pressed, even if it has been released by the time the hook
    // runs.
    GetMouse(&downWhere, &downButtons, true);
    hookWhere = where;
    downs++;
  }
  void MouseUp(BPoint) override { ups++; }
  // Appends exactly n bytes, because one character may be several bytes of UTF-8.
  void KeyDown(const char* bytes, int32 n) override { typed.append(bytes, size_t(n)); }
  // Returning true marks the command as handled, so it ends here and is not sent on as a message.
  bool EditCommand(uint32 command) override {
    commands.push_back(command);
    return true;
  }
  // The counters are atomic so tests can read them from their own thread. The plain members below
  // are read inside OnWindow or once the desktop has settled.
  std::atomic<int> draws{0}, downs{0}, ups{0};
  BPoint hookWhere, downWhere;
  uint32 downButtons = 0;
  std::string typed;
  std::vector<uint32> commands;
};

// A window that records its hooks and can refuse to quit.
struct HookWindow : BWindow {
  HookWindow(BRect frame, const char* title, window_feel feel = B_NORMAL_WINDOW_FEEL,
             uint32 flags = 0)
      : BWindow(frame, title, B_TITLED_WINDOW_LOOK, feel, flags) {}
  // Runs on the window's thread while a test may be reading the list, hence the mutex around each
  // access.
  void FrameResized(float w, float h) override {
    std::lock_guard<std::mutex> l(mutex);
    resized.push_back(BPoint(w, h));
  }
  void FrameMoved(BPoint where) override {
    std::lock_guard<std::mutex> l(mutex);
    moved.push_back(where);
  }
  void WorkspacesChanged(uint32, uint32 now) override { lastWorkspaces = now; }
  // Counts the request even when the answer is no, so tests can tell a refused quit from one that
  // never arrived.
  bool QuitRequested() override {
    quitRequests++;
    return allowQuit.load();
  }
  void MessageReceived(BMessage* message) override {
    if (message->what == FourCC("test")) {
      received++;
      return;
    }
    // Everything except the test message must reach BWindow, which does the window's standard
    // handling.
    BWindow::MessageReceived(message);
  }
  // Returns a copy made under the lock, so the caller can compare it while new hooks arrive.
  std::vector<BPoint> Resized() {
    std::lock_guard<std::mutex> l(mutex);
    return resized;
  }
  std::vector<BPoint> Moved() {
    std::lock_guard<std::mutex> l(mutex);
    return moved;
  }
  std::mutex mutex;
  std::vector<BPoint> resized, moved;
  std::atomic<uint32> lastWorkspaces{0};
  std::atomic<int> quitRequests{0}, received{0};
  std::atomic<bool> allowQuit{true};
};

// Builds a shown window holding one probe view at (10, 10, 109, 59). Tests
// that capture the two in lambdas take them into variables: clang 14 does not
// capture structured bindings.
template <typename W = HookWindow>
std::pair<W*, Probe*> ShownWindow(Desktop& desk, BRect frame, const char* title,
                                  window_feel feel = B_NORMAL_WINDOW_FEEL, uint32 flags = 0) {
  auto* w = new W(frame, title, feel, flags);
  auto* probe = new Probe(BRect(10, 10, 109, 59));
  w->Lock();
  w->AddChild(probe);
  w->Unlock();
  w->Show();
  // Waits until the start-up work is done, so draw counts and recorded hooks are steady when a
  // test takes its baseline.
  desk.Settle();
  return {w, probe};
}

}  // namespace

TEST(Window, ShowStartsTheThreadDrawsAndRoutesInput) {
  Desktop desk;
  auto* w = new HookWindow(BRect(100, 100, 299, 199), "Smoke");
  auto* probe = new Probe(BRect(10, 10, 109, 59));
  w->Lock();
  w->AddChild(probe);
  w->Unlock();
  // Before Show the window is only an object: no thread, hidden, and unknown to the display. Views
  // can already be added to it.
  EXPECT_EQ(w->Thread(), 0);
  EXPECT_TRUE(w->IsHidden());
  EXPECT_EQ(w->DisplayId(), display::kNoWindow);
  w->Show();
  EXPECT_NE(w->Thread(), 0);
  EXPECT_FALSE(w->IsHidden());
  display::WindowId id = w->DisplayId();
  // Window pixel (15, 15) is (5, 5) in the probe at (10, 10), inside its red square. (25, 25) is
  // probe pixel (15, 15), outside the square but still in the view.
  ASSERT_TRUE(desk.WaitFor([&] { return desk.Display().WindowPixel(id, 15, 15).red == 200; },
                           "the probe's red square on the display"));
  EXPECT_EQ(desk.Display().WindowPixel(id, 25, 25), (rgb_color{255, 255, 255, 255}));
  EXPECT_EQ(desk.Display().WindowPixel(id, 5, 5), B_PANEL_BACKGROUND);  // the top view
  EXPECT_TRUE(desk.WaitFor([&] { return w->IsActive(); }, "activation on show"));

  // A secondary click: the hook gets view coordinates, GetMouse the event's own state.
  desk.Click(BPoint(100 + 10 + 5, 100 + 10 + 7), B_SECONDARY_MOUSE_BUTTON);
  desk.Settle();
  desk.OnWindow(w, [&] {
    // Screen (115, 117) less the window's corner (100, 100) and the probe's (10, 10) gives (5, 7).
    EXPECT_EQ(probe->downs.load(), 1);
    EXPECT_EQ(probe->ups.load(), 1);
    EXPECT_EQ(probe->hookWhere, BPoint(5, 7));
    EXPECT_EQ(probe->downWhere, BPoint(5, 7));
    EXPECT_EQ(probe->downButtons, uint32(B_SECONDARY_MOUSE_BUTTON));
    // Keys go to the focus view, so the typing below would not reach the probe without this.
    probe->MakeFocus();
    EXPECT_TRUE(probe->IsFocus());
    EXPECT_EQ(w->CurrentFocus(), probe);
  });
  desk.Type("hé!");
  desk.Settle();
  // The second letter takes two bytes in UTF-8, so this also shows that a character's bytes arrive
  // whole and in order.
  EXPECT_EQ(desk.OnWindow(w, [&] { return probe->typed; }), "hé!");

  // Hide and show again do not nest.
  w->Hide();
  // Hidden twice but shown once below: a nesting counter would leave the window hidden.
  w->Hide();
  EXPECT_TRUE(w->IsHidden());
  EXPECT_FALSE(desk.Display().Info(id)->visible);
  w->Show();
  EXPECT_TRUE(desk.Display().Info(id)->visible);
}

// The active window pulses only while a view asks for pulses: an active
// note whose views need none runs no timer and sleeps.
TEST(Window, PulsesRunOnlyForViewsThatNeedThem) {
  struct Pulsed : Probe {
    Pulsed() : Probe(BRect(0, 0, 9, 9), "pulsed", B_WILL_DRAW) {}
    void Pulse() override { pulses++; }
    std::atomic<int> pulses{0};
  };
  Desktop desk;
  auto* w = ShownWindow(desk, BRect(100, 100, 299, 199), "Pulse").first;
  // Only the active window pulses, so without this wait the count of zero timers would prove
  // nothing.
  ASSERT_TRUE(desk.WaitFor([&] { return w->IsActive(); }, "activation on show"));
  desk.Settle();
  EXPECT_EQ(desk.OnWindow(w, [&] { return w->CountTimers(); }), 0);

  auto* pulsed = new Pulsed;
  desk.OnWindow(w, [&] {
    // The rate is in microseconds: 20000 is 20 ms, so three pulses need about 60 ms.
    w->SetPulseRate(20000);
    w->AddChild(pulsed);
    // The flag is set after the view has been attached, so SetFlags itself has to start the timer;
    // attaching alone is not enough.
    pulsed->SetFlags(pulsed->Flags() | B_PULSE_NEEDED);
  });
  EXPECT_TRUE(desk.WaitFor([&] { return pulsed->pulses.load() >= 3; }, "pulses"));
  desk.OnWindow(w, [&] { pulsed->SetFlags(pulsed->Flags() & ~B_PULSE_NEEDED); });
  // Checked without settling first: clearing the last pulse flag removes the timer at once.
  EXPECT_EQ(desk.OnWindow(w, [&] { return w->CountTimers(); }), 0);
}

TEST(Window, FrameIsCachedAndHooksSeeEachRealChangeOnce) {
  Desktop desk;
  std::pair shown = ShownWindow(desk, BRect(50, 60, 249, 159), "Geometry");
  auto* w = shown.first;
  auto* probe = shown.second;
  display::WindowId id = w->DisplayId();

  w->Lock();
  w->MoveTo(70, 80);
  // Widths and heights are edge differences: 70 + 300 = 370 and 80 + 120 = 200, although the
  // window is 301 x 121 pixels.
  w->ResizeTo(300, 120);
  // The cache answers at once, without waiting for the display.
  EXPECT_EQ(w->Frame(), BRect(70, 80, 370, 200));
  EXPECT_EQ(w->Bounds(), BRect(0, 0, 300, 120));
  w->Unlock();
  desk.Settle();
  EXPECT_EQ(desk.Display().Info(id)->frame, BRect(70, 80, 370, 200));
  // One entry each: when the display reports back the frame that the program asked for, the hooks
  // must not run a second time.
  EXPECT_EQ(w->Resized(), (std::vector<BPoint>{BPoint(300, 120)}));
  EXPECT_EQ(w->Moved(), (std::vector<BPoint>{BPoint(70, 80)}));

  // The user resizes through the window manager: the cache and the hooks follow.
  desk.Display().UserSetFrame(id, BRect(10, 20, 210, 170));
  desk.Settle();
  EXPECT_EQ(w->Frame(), BRect(10, 20, 210, 170));
  // The new size is 210 - 10 = 200 by 170 - 20 = 150.
  EXPECT_EQ(w->Resized().back(), BPoint(200, 150));
  EXPECT_EQ(w->Moved().back(), BPoint(10, 20));
  EXPECT_EQ(w->Resized().size(), 2u);

  // Size limits clamp both the program's and the user's resizes.
  w->Lock();
  // Arguments are minimum and maximum width, then minimum and maximum height. The window is 200 x
  // 150 now, so the width stays and the height drops to 90 at once.
  w->SetSizeLimits(100, 250, 50, 90);
  EXPECT_EQ(w->Frame().Height(), 90);
  w->ResizeTo(400, 10);
  // 400 is cut to the maximum width 250, and 10 is raised to the minimum height 50.
  EXPECT_EQ(w->Bounds(), BRect(0, 0, 250, 50));
  w->Unlock();
  desk.Display().UserSetFrame(id, BRect(10, 20, 30, 30));
  desk.Settle();
  // The user asked for 20 x 10 and gets the minimum 100 x 50. The top-left corner stays at (10,
  // 20), so the far corner becomes (110, 70).
  EXPECT_EQ(w->Frame(), BRect(10, 20, 110, 70));

  // ConvertToScreen goes through the cached frame.
  desk.OnWindow(w, [&] {
    EXPECT_EQ(probe->ConvertToScreen(BPoint(1, 2)), BPoint(10 + 10 + 1, 20 + 10 + 2));
    EXPECT_EQ(probe->ConvertFromScreen(BPoint(21, 32)), BPoint(1, 2));
  });
}

TEST(Window, ResizingModesFollowTheParent) {
  struct Case {
    uint32 mode;
    BRect expected;  // child frame after the parent grows by 40 x 20
  };
  // The child starts 50 from the parent's right edge and 30 from its bottom. Following right and
  // bottom keeps those gaps, so it moves by (40, 20); following opposite sides stretches it;
  // centring moves it by half the growth, (20, 10).
  const Case cases[] = {
      {B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 49, 29)},
      {B_FOLLOW_NONE, BRect(10, 10, 49, 29)},
      {B_FOLLOW_ALL_SIDES, BRect(10, 10, 89, 49)},
      {B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(50, 30, 89, 49)},
      {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 10, 89, 29)},
      {B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, BRect(10, 10, 49, 49)},
      {B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(30, 20, 69, 39)},
  };
  BWindow w(BRect(0, 0, 99, 99), "Modes", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0);
  w.Lock();
  for (const Case& c : cases) {
    // Each mode needs a new pair, because resizing leaves the frames changed.
    auto* parent = new BView(BRect(0, 0, 99, 59), "parent", B_FOLLOW_NONE, 0);
    auto* child = new BView(BRect(10, 10, 49, 29), "child", c.mode, 0);
    parent->AddChild(child);
    w.AddChild(parent);
    parent->ResizeBy(40, 20);
    EXPECT_EQ(child->Frame(), c.expected) << "mode 0x" << std::hex << c.mode;
    // Removing the parent gives it back to the test, and deleting it deletes the child too.
    w.RemoveChild(parent);
    delete parent;
  }
  // A never-shown window still lays its views out with the window.
  auto* all = new BView(BRect(0, 0, 99, 99), "all", B_FOLLOW_ALL_SIDES, 0);
  w.AddChild(all);
  w.ResizeTo(149, 119);
  EXPECT_EQ(all->Frame(), BRect(0, 0, 149, 119));
  EXPECT_EQ(w.FindView("all"), all);
  EXPECT_EQ(w.FindView("nothing"), nullptr);
  w.Unlock();
}

TEST(Window, ShortcutsUseCtrlAndTheStandardOnesReachTheFocusView) {
  Desktop desk;
  std::pair shown = ShownWindow(desk, BRect(100, 100, 299, 199), "Keys");
  auto* w = shown.first;
  auto* probe = shown.second;
  desk.OnWindow(w, [&] {
    // Both shortcuts send the same message, so one counter covers them. Ctrl is implied: the
    // modifiers argument holds only what is needed besides it.
    w->AddShortcut('+', 0, new BMessage(FourCC("test")));
    w->AddShortcut('e', 0, new BMessage(FourCC("test")));
    probe->MakeFocus();
  });

  struct Case {
    std::string key;
    uint32 modifiers;
    int received;              // shortcut messages to the window, cumulative
    std::vector<uint32> edit;  // edit commands to the focus view, cumulative
    std::string typed;         // keys that reached KeyDown, cumulative
  };
  // The expected values build up and the probe is never reset, so the order of the rows matters: a
  // row added in the middle changes every row after it.
  const Case cases[] = {
      {"+", B_COMMAND_KEY, 1, {}, ""},
      {"+", B_COMMAND_KEY | B_SHIFT_KEY, 2, {}, ""},  // '+' is typed with Shift
      {"e", B_COMMAND_KEY, 3, {}, ""},
      {"E",
       B_COMMAND_KEY | B_SHIFT_KEY,
       3,
       {},
       "E"},                  // letters ask for their Shift; unmatched Ctrl keys go to the view
      {"e", 0, 3, {}, "Ee"},  // no Ctrl: plain typing
      {"x", B_COMMAND_KEY, 3, {B_CUT}, "Ee"},
      {"c", B_COMMAND_KEY, 3, {B_CUT, B_COPY}, "Ee"},
      {"v", B_COMMAND_KEY, 3, {B_CUT, B_COPY, B_PASTE}, "Ee"},
      {"a", B_COMMAND_KEY, 3, {B_CUT, B_COPY, B_PASTE, B_SELECT_ALL}, "Ee"},
      {"z", B_COMMAND_KEY, 3, {B_CUT, B_COPY, B_PASTE, B_SELECT_ALL, B_UNDO}, "Ee"},
      {"Z",
       B_COMMAND_KEY | B_SHIFT_KEY,
       3,
       {B_CUT, B_COPY, B_PASTE, B_SELECT_ALL, B_UNDO, B_REDO},
       "Ee"},
      {"\x1c", B_COMMAND_KEY, 3, {B_CUT, B_COPY, B_PASTE, B_SELECT_ALL, B_UNDO, B_REDO}, "Ee\x1c"},
  };
  for (const Case& c : cases) {
    desk.Key(c.key, c.modifiers);
    desk.Settle();
    EXPECT_EQ(w->received.load(), c.received) << "key " << c.key << " mods " << c.modifiers;
    // The lists belong to the window's thread, so they are compared there and not from the test's.
    desk.OnWindow(w, [&] {
      EXPECT_EQ(probe->commands, c.edit) << "key " << c.key;
      EXPECT_EQ(probe->typed, c.typed) << "key " << c.key;
    });
  }

  // Ctrl+W asks the window to quit; a refusal keeps it open.
  w->allowQuit = false;
  desk.Shortcut('w');
  desk.Settle();
  // Exactly one request: the key must not reach the window both as a shortcut and as a plain key.
  EXPECT_EQ(w->quitRequests.load(), 1);
  EXPECT_TRUE(BLooper::IsValid(w));
  // So does the close box.
  desk.Close(w);
  desk.Settle();
  EXPECT_EQ(w->quitRequests.load(), 2);
  w->allowQuit = true;
  desk.Close(w);
  // After agreeing to quit the window goes away by itself, so the test watches the display and
  // does not touch w. Below, the pointer is only looked up, not followed.
  ASSERT_TRUE(desk.WaitFor([&] { return !desk.Display().FindWindow("Keys").has_value(); },
                           "the window to quit and leave the display"));
  EXPECT_FALSE(BLooper::IsValid(w));
}

// A focused view that does not edit (a check box, a button) gets an edit
// command once in MessageReceived; its handler chain leads back to the
// window, which must not hand the command down again.
TEST(Window, EditCommandsToAViewThatDoesNotEditArriveOnceAndEnd) {
  struct Plain : BView {
    // Placed to the right of the probe, which ends at column 109, so the two do not overlap.
    Plain() : BView(BRect(120, 10, 179, 59), "plain", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW) {}
    void MessageReceived(BMessage* message) override {
      seen.push_back(message->what);
      // Passing the message on is the point of the view: this call starts the walk up the handler
      // chain that ends at the window.
      BView::MessageReceived(message);
    }
    std::vector<uint32> seen;
  };
  Desktop desk;
  auto* w = ShownWindow(desk, BRect(100, 100, 299, 199), "Plain").first;
  auto* plain = new Plain;
  desk.OnWindow(w, [&] {
    w->AddChild(plain);
    plain->MakeFocus();
  });
  desk.Key("x", B_COMMAND_KEY);  // the shortcut path
  w->PostMessage(B_PASTE);       // a command sent to the window, as a menu item does
  desk.Settle();
  // One entry per command. If the window handed a command down again, the list would be longer, or
  // the exchange would never end.
  desk.OnWindow(w, [&] { EXPECT_EQ(plain->seen, (std::vector<uint32>{B_CUT, B_PASTE})); });
}

TEST(Window, CtrlQAsksTheApplicationToQuit) {
  Desktop desk;
  HookWindow* w = nullptr;
  desk.StartApp([&] {
    return new fqtest::TestApp([&] {
      w = new HookWindow(BRect(10, 10, 109, 109), "Quitter");
      w->Show();
    });
  });
  // The key needs a window on the display to receive it, so the test waits for one before pressing
  // Ctrl+Q.
  ASSERT_NE(desk.WaitForWindow("Quitter"), nullptr);
  desk.Shortcut('q');
  EXPECT_TRUE(desk.WaitAppEnded(5s));
}

TEST(Window, TabMovesTheFocusThroughNavigableViews) {
  Desktop desk;
  auto* w = new HookWindow(BRect(100, 100, 399, 299), "Tabs");
  auto* a = new Probe(BRect(0, 0, 49, 19), "a", B_NAVIGABLE);
  auto* plain = new Probe(BRect(0, 30, 49, 49), "plain", 0);
  // The group is not navigable itself, but the search still goes down into its children.
  auto* group = new BView(BRect(60, 0, 200, 100), "group", B_FOLLOW_NONE, 0);
  auto* b = new Probe(BRect(0, 0, 49, 19), "b", B_NAVIGABLE);
  auto* hidden = new Probe(BRect(0, 30, 49, 49), "hidden", B_NAVIGABLE);
  auto* c = new Probe(BRect(0, 60, 49, 79), "c", B_NAVIGABLE);
  w->Lock();
  w->AddChild(a);
  w->AddChild(plain);
  w->AddChild(group);
  group->AddChild(b);
  group->AddChild(hidden);
  group->AddChild(c);
  // Navigable but hidden, so Tab must step from b straight to c.
  hidden->Hide();
  w->Unlock();
  w->Show();

  // Copies the name out as a string while on the window's thread, so no view pointer leaves it. No
  // focus gives an empty string.
  auto focusName = [&] {
    return desk.OnWindow(w, [&] {
      BView* f = w->CurrentFocus();
      return std::string(f ? f->Name() : "");
    });
  };
  // There is no focus at the start, so the first Tab picks the first navigable view. After c the
  // order wraps to a, and Shift+Tab wraps the other way.
  const std::pair<uint32, const char*> steps[] = {
      {0, "a"}, {0, "b"}, {0, "c"}, {0, "a"}, {B_SHIFT_KEY, "c"}, {B_SHIFT_KEY, "b"},
  };
  for (auto [modifiers, expected] : steps) {
    desk.Key(B_TAB, modifiers);
    desk.Settle();
    EXPECT_EQ(focusName(), expected);
  }
  // A focus view outside the navigation (a note's text) keeps its tabs;
  // Ctrl+Tab still leaves it.
  desk.OnWindow(w, [&] { plain->MakeFocus(); });
  desk.Key(B_TAB);
  desk.Settle();
  EXPECT_EQ(focusName(), "plain");
  // The tab arrived as an ordinary character in KeyDown, so the window did not use it to move the
  // focus.
  EXPECT_EQ(desk.OnWindow(w, [&] { return plain->typed; }), "\t");
  desk.Key(B_TAB, B_COMMAND_KEY);
  desk.Settle();
  // The plain view has no place in the navigation order, so leaving it starts again at the first
  // navigable view.
  EXPECT_EQ(focusName(), "a");
}

TEST(Window, ModalAppWindowMakesTheOthersRefuseInput) {
  Desktop desk;
  std::pair shownNote = ShownWindow(desk, BRect(50, 50, 249, 149), "Note");
  auto* note = shownNote.first;
  auto* noteProbe = shownNote.second;
  auto [dialog, dialogProbe] =
      ShownWindow(desk, BRect(400, 400, 599, 499), "Dialog", B_MODAL_APP_WINDOW_FEEL);
  // With the focus already in place, missing keys can only be due to the modal dialog.
  desk.OnWindow(note, [&] { noteProbe->MakeFocus(); });

  desk.Click(BPoint(50 + 20, 50 + 20));
  desk.Settle();
  EXPECT_EQ(noteProbe->downs.load(), 0);
  // The click brought the dialog back to the front and the focus.
  EXPECT_EQ(desk.Display().FocusedWindow(), dialog->DisplayId());
  // Even when the display makes the note the active window, its keys must still be refused.
  desk.Display().Activate(note->DisplayId());
  desk.Type("x");
  desk.Settle();
  EXPECT_EQ(desk.OnWindow(note, [&] { return noteProbe->typed; }), "");

  // The dialog itself takes input.
  desk.Click(BPoint(400 + 20, 400 + 20));
  desk.Settle();
  EXPECT_EQ(dialogProbe->downs.load(), 1);

  // A hidden modal window no longer blocks, so the same click and typing now get through.
  dialog->Hide();
  desk.Click(BPoint(50 + 20, 50 + 20));
  desk.Type("y");
  desk.Settle();
  // One, not two: the click made while the dialog was up was dropped, not kept for later. In the
  // same way the text is "y" and not "xy".
  EXPECT_EQ(noteProbe->downs.load(), 1);
  EXPECT_EQ(desk.OnWindow(note, [&] { return noteProbe->typed; }), "y");
}

TEST(Window, AvoidFocusWindowsNeverTakeTheFocus) {
  Desktop desk;
  auto [normal, normalProbe] = ShownWindow(desk, BRect(50, 50, 249, 149), "Normal");
  auto [shy, shyProbe] =
      ShownWindow(desk, BRect(300, 50, 499, 149), "Shy", B_NORMAL_WINDOW_FEEL, B_AVOID_FOCUS);
  // Showing the second window left the focus where it was. The click and Activate below are the
  // other two ways it could be taken.
  EXPECT_EQ(desk.Display().FocusedWindow(), normal->DisplayId());
  desk.Click(BPoint(300 + 20, 50 + 20));
  shy->Lock();
  shy->Activate();
  shy->Unlock();
  desk.Settle();
  EXPECT_EQ(shyProbe->downs.load(), 1);  // clicks still reach it
  EXPECT_EQ(desk.Display().FocusedWindow(), normal->DisplayId());
  EXPECT_FALSE(shy->IsActive());
}

TEST(Window, WorkspacesAreCachedAndReported) {
  Desktop desk;
  desk.Display().SetWorkspaceCount(4);
  // Workspaces count from 0, so this is the third one, and its bit in a window's mask is 1 << 2.
  desk.Display().SetCurrentWorkspace(2);
  EXPECT_EQ(current_workspace(), 2);
  EXPECT_EQ(count_workspaces(), 4);
  auto [w, probe] = ShownWindow(desk, BRect(50, 50, 249, 149), "Spaces");
  EXPECT_EQ(w->Workspaces(), 1u << 2);  // B_CURRENT_WORKSPACE resolves to the current one
  w->Lock();
  // 0x9 sets bits 0 and 3. The current workspace, 2, is not among them, so the window leaves the
  // screen until workspace 3 becomes current.
  w->SetWorkspaces(0x9);
  w->Unlock();
  // Read before settling, as the cache must answer at once; the hook runs on the window's thread
  // and is checked only after Settle.
  EXPECT_EQ(w->Workspaces(), 0x9u);
  desk.Settle();
  EXPECT_EQ(w->lastWorkspaces.load(), 0x9u);
  EXPECT_EQ(desk.Display().Info(w->DisplayId())->workspaces, 0x9u);
  EXPECT_FALSE(desk.Display().Info(w->DisplayId())->onScreen);
  desk.Display().SetCurrentWorkspace(3);
  EXPECT_TRUE(desk.Display().Info(w->DisplayId())->onScreen);
}

TEST(Window, GetMouseInATrackingLoopSeesThePointerMoveAndTheButtonGoUp) {
  struct Tracker : BView {
    Tracker() : BView(BRect(0, 0, 199, 99), "tracker", B_FOLLOW_ALL_SIDES, 0) {}
    void MouseDown(BPoint where) override {
      uint32 buttons = 1;
      BPoint p = where;
      // Five seconds in microseconds. If the release never arrived, the loop would end here and
      // not hang the test.
      auto until = system_time() + 5000000;
      while (buttons != 0 && system_time() < until) {
        // The loop holds the window's thread inside MouseDown, so no other hook can run. GetMouse
        // has to take the waiting mouse events itself.
        GetMouse(&p, &buttons, true);
        path.push_back(p);
      }
      // Reset as the loop ends, so the counter shows only moves delivered after the tracking.
      moves = 0;
    }
    void MouseMoved(BPoint, uint32, const BMessage*) override { moves++; }
    std::vector<BPoint> path;
    int moves = 0;
  };
  Desktop desk;
  auto* w = new HookWindow(BRect(100, 100, 299, 199), "Track");
  auto* t = new Tracker;
  w->Lock();
  w->AddChild(t);
  w->Unlock();
  w->Show();
  desk.Settle();
  desk.Press(BPoint(110, 110));
  desk.MoveTo(BPoint(150, 120));
  desk.MoveTo(BPoint(180, 130));
  desk.Release();
  desk.Settle();
  desk.OnWindow(w, [&] {
    // Must stop the check when the list is empty, because front and back need at least one
    // element.
    ASSERT_FALSE(t->path.empty());
    EXPECT_EQ(t->path.front(), BPoint(10, 10));
    // Screen (180, 130) less the window's corner (100, 100) is (80, 30): the release comes last
    // and reports where the pointer stopped.
    EXPECT_EQ(t->path.back(), BPoint(80, 30));
    // The moves the loop read are not delivered again afterwards.
    EXPECT_EQ(t->moves, 0);
  });
}

TEST(Window, InvalidationsMergeIntoOneDrawPerPass) {
  Desktop desk;
  std::pair shown = ShownWindow(desk, BRect(50, 50, 249, 149), "Merge");
  auto* w = shown.first;
  auto* probe = shown.second;
  int before = probe->draws.load();
  // All fifty calls are made in one visit to the window's thread, so no draw pass can come between
  // them.
  desk.OnWindow(w, [&] {
    for (int i = 0; i < 50; i++) probe->Invalidate(BRect(i, 0, i + 1, 1));
  });
  desk.Settle();
  EXPECT_EQ(probe->draws.load(), before + 1);
}

TEST(Window, ClipboardIsTheDisplaySelection) {
  Desktop desk;
  be_clipboard->SetText("from the program");
  EXPECT_EQ(desk.Display().SelectionText(display::Selection::Clipboard), "from the program");
  desk.Display().SetSelectionText(display::Selection::Clipboard, "from another program");
  // The lock is held until the text has been copied, because data points into the clipboard's own
  // message.
  ASSERT_TRUE(be_clipboard->Lock());
  const void* data = nullptr;
  ssize_t size = 0;
  ASSERT_EQ(be_clipboard->Data()->FindData("text/plain", B_ANY_TYPE, &data, &size), B_OK);
  // The length comes from size, so the text needs no closing zero byte.
  EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), "from another program");
  be_clipboard->Unlock();
}

TEST(Window, WindowsLeftWhenTheApplicationEndsAreClosed) {
  Desktop desk;
  std::atomic<bool> destroyed{false};
  struct Stubborn : HookWindow {
    explicit Stubborn(std::atomic<bool>* flag)
        : HookWindow(BRect(0, 0, 99, 99), "Stubborn"), fFlag(flag) {
      // The window refuses to quit for as long as it lives, so it can go only if the ending
      // application does not take no for an answer.
      allowQuit = false;
    }
    ~Stubborn() override { *fFlag = true; }
    std::atomic<bool>* fFlag;
  };
  desk.StartApp([&] {
    return new fqtest::TestApp([&] {
      auto* shown = new Stubborn(&destroyed);
      shown->Show();
      // Never shown, so it has no thread to close it; the application must still find and delete
      // it.
      new HookWindow(BRect(0, 0, 99, 99), "Never shown");
    });
  });
  ASSERT_NE(desk.WaitForWindow("Stubborn"), nullptr);
  ASSERT_TRUE(desk.QuitApp());
  EXPECT_TRUE(destroyed.load());
  // An empty list covers both windows, while the flag above tells only about the first.
  EXPECT_TRUE(fq_window::LiveWindows().empty());
}
