// VirtualDisplay routes input as an X server with a click-to-focus window
// manager would: implicit and explicit grabs, focus, stacking layers,
// workspaces, size limits, user moves and resizes, screens, pixels.
#include <gtest/gtest.h>

#include <cairo.h>

#include <mutex>

#include "InterfaceDefs.h"
#include "WindowPolicy.h"
#include "display/DisplayVirtual.h"

using display::Event;
using display::EventKind;
using display::VirtualDisplay;
using display::WindowId;
using display::WindowParams;

namespace {

// Plays the user on a VirtualDisplay and checks which window hears of each action. Every window
// reports to a Recorder, which keeps its events in order of arrival; Make creates and shows a
// window in one step. The tests read the recorders straight after a call without waiting, so they
// depend on events being delivered before the call returns. Events from showing a window are
// recorded as well, which is why some tests call Clear first or count them in. Frames include
// their last pixel: 0 to 99 is 100 pixels wide.
struct Recorder : display::Client {
  void HandleDisplayEvent(const Event& e) override {
    std::lock_guard<std::mutex> l(mutex);
    events.push_back(e);
  }
  std::vector<EventKind> Kinds() {
    std::lock_guard<std::mutex> l(mutex);
    std::vector<EventKind> kinds;
    for (const Event& e : events) kinds.push_back(e.kind);
    return kinds;
  }
  int Count(EventKind kind) {
    int n = 0;
    // Kinds takes the mutex itself and returns a copy, so Count must not hold it: std::mutex is
    // not recursive.
    for (EventKind k : Kinds()) n += k == kind;
    return n;
  }
  Event Last(EventKind kind) {
    std::lock_guard<std::mutex> l(mutex);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->kind == kind) return *it;
    // With no such event a default Event comes back, so callers should check Count where its
    // absence matters.
    return Event();
  }
  void Clear() {
    std::lock_guard<std::mutex> l(mutex);
    events.clear();
  }
  std::mutex mutex;
  std::vector<Event> events;
};

WindowParams Params(BRect frame, uint32 feel = B_NORMAL_WINDOW_FEEL, uint32 flags = 0,
                    bool popup = false) {
  WindowParams params;
  params.frame = frame;
  params.title = "w";
  params.traits = WindowPolicy::Traits(B_TITLED_WINDOW_LOOK, feel, flags, popup);
  return params;
}

struct VirtualDisplayTest : ::testing::Test {
  WindowId Make(Recorder& r, BRect frame, uint32 feel = B_NORMAL_WINDOW_FEEL, uint32 flags = 0,
                bool popup = false) {
    // The display is given the Recorder's address, so the Recorder has to outlive the window.
    WindowId id = d.CreateWindow(Params(frame, feel, flags, popup), &r);
    d.ShowWindow(id);
    return id;
  }
  VirtualDisplay d;
  Recorder a, b, c;
};

}  // namespace

TEST_F(VirtualDisplayTest, PressGrabsThePointerForItsWindowUntilRelease) {
  WindowId wa = Make(a, BRect(0, 0, 99, 99));
  WindowId wb = Make(b, BRect(200, 0, 299, 99));
  d.MovePointer(BPoint(50, 50));
  d.PressButton(B_PRIMARY_MOUSE_BUTTON);
  d.MovePointer(BPoint(250, 50));  // over b, but a holds the press
  d.ReleaseButton(B_PRIMARY_MOUSE_BUTTON);
  EXPECT_EQ(a.Count(EventKind::MouseDown), 1);
  EXPECT_EQ(a.Count(EventKind::MouseUp), 1);
  EXPECT_EQ(a.Last(EventKind::MouseUp).where, BPoint(250, 50));  // a's coordinates
  EXPECT_EQ(a.Last(EventKind::MouseUp).buttons, 0u);
  EXPECT_EQ(a.Last(EventKind::MouseDown).buttons, uint32(B_PRIMARY_MOUSE_BUTTON));
  EXPECT_EQ(b.Count(EventKind::MouseMoved), 0);
  EXPECT_EQ(a.Count(EventKind::MouseExited), 1);  // the pointer ended over b
  d.MovePointer(BPoint(260, 50));
  EXPECT_EQ(b.Count(EventKind::MouseMoved), 1);
  // Relative to b's left edge: 260 - 200 = 60.
  EXPECT_EQ(b.Last(EventKind::MouseMoved).where, BPoint(60, 50));
  // 99.5 still lies in pixel 99, the last column of a; 100 is the first one outside it.
  EXPECT_EQ(d.WindowAt(BPoint(99.5f, 10)), wa);  // whole pixels
  EXPECT_EQ(d.WindowAt(BPoint(100, 10)), display::kNoWindow);
  (void)wb;
}

TEST_F(VirtualDisplayTest, PointerGrabTakesEveryEventAndKeys) {
  WindowId wa = Make(a, BRect(0, 0, 99, 99));
  WindowId menu = Make(b, BRect(300, 300, 399, 399), B_NORMAL_WINDOW_FEEL, 0, true);
  EXPECT_EQ(d.FocusedWindow(), wa);  // a pop-up does not take the focus
  Make(c, BRect(500, 0, 599, 99));
  // Showing c took the focus, so it is handed back to a before the grab.
  d.Activate(wa);
  ASSERT_TRUE(d.GrabPointer(menu));
  EXPECT_FALSE(d.GrabPointer(wa));  // AlreadyGrabbed
  a.Clear();
  d.Click(BPoint(550, 50));
  d.PressKey("x");
  EXPECT_EQ(b.Count(EventKind::MouseDown), 1);
  // Relative to the menu at (300, 300), although the click was outside it: 550 - 300 = 250 and 50
  // - 300 = -250.
  EXPECT_EQ(b.Last(EventKind::MouseDown).where, BPoint(250, -250));
  EXPECT_EQ(b.Count(EventKind::KeyDown), 1);
  EXPECT_EQ(c.Count(EventKind::MouseDown), 0);
  EXPECT_EQ(a.Count(EventKind::KeyDown), 0);
  EXPECT_EQ(d.FocusedWindow(), wa);  // a grabbed click focuses nothing
  d.UngrabPointer(menu);
  d.Click(BPoint(550, 50));
  EXPECT_EQ(c.Count(EventKind::MouseDown), 1);
}

TEST_F(VirtualDisplayTest, ClickFocusesAndRaisesExceptAvoidFocusAndPopups) {
  WindowId wa = Make(a, BRect(0, 0, 199, 199));
  WindowId wb = Make(b, BRect(100, 100, 299, 299));
  EXPECT_EQ(d.FocusedWindow(), wb);  // newly mapped windows take the focus
  d.Click(BPoint(50, 50));
  EXPECT_EQ(d.FocusedWindow(), wa);
  EXPECT_EQ(d.WindowAt(BPoint(150, 150)), wa);  // raised above b
  // Once when it was shown and once for the click.
  EXPECT_EQ(a.Count(EventKind::Activated), 2);
  EXPECT_EQ(b.Count(EventKind::Deactivated), 1);

  WindowId shy = Make(c, BRect(400, 0, 499, 99), B_NORMAL_WINDOW_FEEL, B_AVOID_FOCUS);
  EXPECT_EQ(d.FocusedWindow(), wa);
  d.Click(BPoint(450, 50));
  // Neither the click nor an explicit request gives this window the focus, yet the click itself is
  // still delivered to it.
  d.Activate(shy);
  EXPECT_EQ(d.FocusedWindow(), wa);
  EXPECT_EQ(c.Count(EventKind::MouseDown), 1);
  EXPECT_EQ(c.Count(EventKind::Activated), 0);
}

TEST_F(VirtualDisplayTest, StackingKeepsLayers) {
  Recorder m, f, p;
  WindowId popup = Make(p, BRect(0, 0, 99, 99), B_NORMAL_WINDOW_FEEL, 0, true);
  WindowId modal = Make(m, BRect(0, 0, 99, 99), B_MODAL_APP_WINDOW_FEEL);
  WindowId floating = Make(f, BRect(0, 0, 99, 99), B_FLOATING_ALL_WINDOW_FEEL);
  WindowId normal = Make(a, BRect(0, 0, 99, 99));
  // Raising works within a layer only: the normal window must stay below the others, although it
  // was also the last one shown.
  d.Raise(normal);
  std::vector<WindowId> order;
  for (const auto& info : d.Windows()) order.push_back(info.id);
  EXPECT_EQ(order, (std::vector<WindowId>{normal, modal, floating, popup}));
}

TEST_F(VirtualDisplayTest, WorkspacesHideWindowsAndMoveTheFocus) {
  d.SetWorkspaceCount(3);
  WindowId wa = Make(a, BRect(0, 0, 99, 99));  // current workspace 0
  WindowId wb = d.CreateWindow(Params(BRect(0, 0, 99, 99)), &b);
  // One bit per workspace, counted from 0, so this is workspace 1. It is set before the window is
  // shown, so b appears off screen and leaves the focus with a.
  d.SetWorkspaces(wb, 1u << 1);
  d.ShowWindow(wb);
  EXPECT_FALSE(d.Info(wb)->onScreen);
  EXPECT_EQ(d.FocusedWindow(), wa);
  EXPECT_EQ(d.WindowAt(BPoint(10, 10)), wa);
  d.SetCurrentWorkspace(1);
  EXPECT_EQ(d.FocusedWindow(), wb);
  EXPECT_FALSE(d.Info(wa)->onScreen);
  EXPECT_EQ(d.WindowAt(BPoint(10, 10)), wb);
  d.SetWorkspaces(wa, B_ALL_WORKSPACES);
  EXPECT_TRUE(d.Info(wa)->onScreen);
  EXPECT_EQ(a.Last(EventKind::WorkspacesChanged).workspaces, B_ALL_WORKSPACES);
  d.SetCurrentWorkspace(2);
  // b exists only on workspace 1, so a, now on all of them, is the one left to take the focus.
  EXPECT_EQ(d.FocusedWindow(), wa);
}

TEST_F(VirtualDisplayTest, SizeLimitsAndUserMovesAndResizes) {
  WindowId wa = Make(a, BRect(100, 100, 199, 199));
  // Minimum and maximum width, then minimum and maximum height.
  d.SetSizeLimits(wa, 50, 150, 40, 120);
  d.UserSetFrame(wa, BRect(100, 100, 400, 110));
  // The request is 300 wide and 10 high, measured as right minus left and bottom minus top. It is
  // held to 150 and 40, giving right = 100 + 150 and bottom = 100 + 40.
  EXPECT_EQ(d.Info(wa)->frame, BRect(100, 100, 250, 140));
  EXPECT_EQ(a.Last(EventKind::FrameChanged).frame, BRect(100, 100, 250, 140));

  struct Case {
    display::MoveResize where;
    BPoint to;  // the pointer's end, starting from (150, 150)
    BRect expected;
  };
  // The cases build on each other, each starting from the frame the last one left, so their order
  // matters. Move shifts (100, 100, 250, 140) by (20, 10); BottomRight then changes only the right
  // and bottom edges, by -20 and 10. Left would put the left edge at 120 + 150 = 270, past the
  // right edge at 250, so it stops at 250 - 50 = 200.
  const Case cases[] = {
      {display::MoveResize::Move, BPoint(170, 160), BRect(120, 110, 270, 150)},
      {display::MoveResize::BottomRight, BPoint(130, 160), BRect(120, 110, 250, 160)},
      // From the left the right edge stays; the width stops at its minimum.
      {display::MoveResize::Left, BPoint(300, 150), BRect(200, 110, 250, 160)},
  };
  for (const Case& c : cases) {
    d.MovePointer(BPoint(150, 150));
    // The button has to be down before BeginMoveResize, and its release ends the drag.
    d.PressButton(B_PRIMARY_MOUSE_BUTTON);
    d.BeginMoveResize(wa, BPoint(150, 150), c.where, B_PRIMARY_MOUSE_BUTTON);
    d.MovePointer(c.to);
    d.ReleaseButton(B_PRIMARY_MOUSE_BUTTON);
    EXPECT_EQ(d.Info(wa)->frame, c.expected) << int(c.where);
  }
  // Without the button held a move request is ignored, as _NET_WM_MOVERESIZE is.
  d.BeginMoveResize(wa, BPoint(150, 150), display::MoveResize::Move, B_PRIMARY_MOUSE_BUTTON);
  d.MovePointer(BPoint(0, 0));
  EXPECT_EQ(d.Info(wa)->frame, cases[2].expected);
}

TEST_F(VirtualDisplayTest, DestroyedWindowsHearNothingAndLeaveTheFocus) {
  WindowId wa = Make(a, BRect(0, 0, 99, 99));
  WindowId wb = Make(b, BRect(0, 0, 99, 99));
  ASSERT_EQ(d.FocusedWindow(), wb);
  d.DestroyWindow(wb);
  EXPECT_EQ(d.FocusedWindow(), wa);
  // Drops what b heard while it was alive, so that anything found later arrived after its window
  // was destroyed.
  b.Clear();
  d.Click(BPoint(10, 10));
  d.PressKey("k");
  d.RequestClose(wb);
  EXPECT_TRUE(b.Kinds().empty());
  EXPECT_EQ(a.Count(EventKind::KeyDown), 1);
  EXPECT_FALSE(d.Info(wb).has_value());
}

TEST_F(VirtualDisplayTest, ClicksCountFromTimingAndDistance) {
  Make(a, BRect(0, 0, 99, 99));
  d.MovePointer(BPoint(10, 10));
  // No movement and no pause between the presses, so they count up as one series.
  for (int i = 0; i < 3; i++) {
    d.PressButton(B_PRIMARY_MOUSE_BUTTON);
    d.ReleaseButton(B_PRIMARY_MOUSE_BUTTON);
  }
  std::vector<int32> clicks;
  for (const Event& e : a.events)
    if (e.kind == EventKind::MouseDown) clicks.push_back(e.clicks);
  EXPECT_EQ(clicks, (std::vector<int32>{1, 2, 3}));
  d.MovePointer(BPoint(50, 50));  // too far away: a new first click
  d.PressButton(B_PRIMARY_MOUSE_BUTTON);
  EXPECT_EQ(a.Last(EventKind::MouseDown).clicks, 1);
}

TEST_F(VirtualDisplayTest, ScreensAndPixels) {
  d.SetScreens({BRect(0, 0, 1023, 767), BRect(1024, 0, 2047, 767)});
  EXPECT_EQ(d.CountScreens(), 2);
  EXPECT_EQ(d.ScreenFor(BRect(1100, 100, 1200, 200)), 1);
  // Columns 1000 to 1023 are on the first screen, 24 of them, and the other 77 on the second.
  EXPECT_EQ(d.ScreenFor(BRect(1000, 100, 1100, 200)), 1);  // most of it on the second
  EXPECT_EQ(d.ScreenFor(BRect(5000, 100, 5100, 200)), 0);  // on no monitor: the main one
  // An index with no screen behind it gets the main screen's frame.
  EXPECT_EQ(d.ScreenFrame(7), d.ScreenFrame(0));

  WindowId wa = Make(a, BRect(10, 10, 19, 19));
  std::vector<uint32> pixels(100, 0xff00ff00u);
  // Ten pixels of four bytes make the 40-byte row. The damage covers columns 0 to 4 over all ten
  // rows, so column 5 stays unpainted although the buffer has colour there.
  d.Present(wa, pixels.data(), 10, 10, 40, BRect(0, 0, 4, 9));
  EXPECT_EQ(d.WindowPixel(wa, 4, 9), (rgb_color{0, 255, 0, 255}));
  EXPECT_EQ(d.WindowPixel(wa, 5, 0).alpha, 0);  // outside the damage: not presented
  // Screen pixel (12, 12) is pixel (2, 2) of the window at (10, 10), inside the damage.
  EXPECT_EQ(d.ScreenPixel(12, 12), (rgb_color{0, 255, 0, 255}));
  EXPECT_EQ(d.Info(wa)->presents, 1);

  std::string path = ::testing::TempDir() + "/virtual-screen.png";
  ASSERT_EQ(d.SaveScreenPNG(path), B_OK);
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  // The picture spans both screens, columns 0 to 2047.
  EXPECT_EQ(cairo_image_surface_get_width(png), 2048);
  cairo_surface_destroy(png);
}

TEST_F(VirtualDisplayTest, UserChangesHonourTheWindowFlags) {
  struct Case {
    uint32 flags;
    BRect wanted;
    BRect expected;
  };
  // The window starts at (100, 100) with right - left and bottom - top both 99. A refused move
  // keeps that corner but takes the new size: 100 + 50 = 150 and 100 + 70 = 170. A refused resize
  // takes the new corner but keeps the old extent, 10 + 99 = 109 and 20 + 99 = 119, in one
  // direction or in both.
  const Case cases[] = {
      {0, BRect(10, 20, 60, 90), BRect(10, 20, 60, 90)},
      {B_NOT_MOVABLE, BRect(10, 20, 60, 90), BRect(100, 100, 150, 170)},
      {B_NOT_RESIZABLE, BRect(10, 20, 60, 90), BRect(10, 20, 109, 119)},
      {B_NOT_H_RESIZABLE, BRect(10, 20, 60, 90), BRect(10, 20, 109, 90)},
      {B_NOT_V_RESIZABLE, BRect(10, 20, 60, 90), BRect(10, 20, 60, 119)},
  };
  for (const Case& c : cases) {
    Recorder r;
    WindowId id = Make(r, BRect(100, 100, 199, 199), B_NORMAL_WINDOW_FEEL, c.flags);
    d.UserSetFrame(id, c.wanted);
    EXPECT_EQ(d.Info(id)->frame, c.expected) << "flags 0x" << std::hex << c.flags;
    // Destroyed in the same round because its Recorder goes out of scope here.
    d.DestroyWindow(id);
  }
}
