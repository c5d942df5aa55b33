// The window policy: every look, every feel and the flags that matter ask
// for the traits of the table (tests/support/WindowPolicyCases.h), and the
// virtual display frames, focuses, stacks, lets the user move and resize and
// activates each window as those traits say. tests/x11/WindowPolicy_test.cpp
// checks X11Display against the same table.
#include <gtest/gtest.h>

#include "WindowPolicy.h"
#include "WindowPolicyCases.h"
#include "display/DisplayVirtual.h"

namespace {

using display::Stacking;
using display::VirtualDisplay;
using display::WindowId;
using fqtest::Describe;

struct Silent : display::Client {
  void HandleDisplayEvent(const display::Event&) override {}
};

constexpr rgb_color kDesktop = {58, 92, 120, 255};
constexpr rgb_color kFrame = {89, 89, 89, 255};

TEST(WindowPolicy, EveryLookFeelAndFlagAsksForItsTraits) {
  for (const fqtest::WindowPolicyCase& c : fqtest::WindowPolicyCases()) {
    EXPECT_EQ(Describe(WindowPolicy::Traits(c.look, c.feel, c.flags, c.popup)),
              Describe(c.expected))
        << c.name;
    EXPECT_TRUE(WindowPolicy::Traits(c.look, c.feel, c.flags, c.popup) == c.expected) << c.name;
  }
  // The modal blocker's rule: only windows modal to the application block.
  for (uint32 feel : {uint32(B_MODAL_APP_WINDOW_FEEL), uint32(B_MODAL_ALL_WINDOW_FEEL)})
    EXPECT_EQ(WindowPolicy::ModalityOf(feel), display::Modality::Application) << feel;
  for (uint32 feel : {uint32(B_NORMAL_WINDOW_FEEL), uint32(B_MODAL_SUBSET_WINDOW_FEEL),
                      uint32(B_FLOATING_APP_WINDOW_FEEL), uint32(B_FLOATING_ALL_WINDOW_FEEL), 99u})
    EXPECT_NE(WindowPolicy::ModalityOf(feel), display::Modality::Application) << feel;
}

TEST(WindowPolicy, TheVirtualDisplayAppliesEachWindowsTraits) {
  const BRect frame(100, 100, 199, 179);
  for (const fqtest::WindowPolicyCase& c : fqtest::WindowPolicyCases()) {
    SCOPED_TRACE(c.name + ": " + Describe(c.expected));
    const display::WindowTraits& t = c.expected;
    VirtualDisplay d(400, 300);
    d.SetWorkspaceCount(2);
    Silent client, otherClient;
    display::WindowParams params;
    params.frame = frame;
    params.title = "w";
    params.traits = WindowPolicy::Traits(c.look, c.feel, c.flags, c.popup);
    WindowId id = d.CreateWindow(params, &client);
    d.ShowWindow(id);
    EXPECT_TRUE(d.Info(id)->traits == t);
    EXPECT_EQ(d.Info(id)->popup, t.stacking == Stacking::Menu);

    // Framed: a frame around the content for decorations and the toolkit's
    // border, a title tab above it for decorations only.
    bool framed = t.decorated || t.ownBorder;
    EXPECT_EQ(d.ScreenPixel(98, 140), framed ? kFrame : kDesktop);
    rgb_color tab = d.ScreenPixel(190, 82);
    if (t.decorated)
      EXPECT_NE(tab, kDesktop);
    else
      EXPECT_EQ(tab, kDesktop);

    // Focus at the first map.
    EXPECT_EQ(d.FocusedWindow() == id, t.takesFocus);

    // Stacking: a normal window raised later stays below unless the window
    // stacks normally.
    params.traits = display::WindowTraits();
    WindowId other = d.CreateWindow(params, &otherClient);
    d.ShowWindow(other);
    d.Raise(other);
    EXPECT_EQ(d.WindowAt(BPoint(150, 140)) == id, t.stacking != Stacking::Normal);

    // What the user may do through the window manager.
    d.UserSetFrame(id, BRect(120, 110, 259, 229));
    BRect now = d.Info(id)->frame;
    EXPECT_EQ(now.LeftTop(), t.userMoves ? BPoint(120, 110) : frame.LeftTop());
    EXPECT_EQ(now.Width(), t.userResizesWidth ? 139 : frame.Width());
    EXPECT_EQ(now.Height(), t.userResizesHeight ? 119 : frame.Height());

    // Activated on another workspace: the desktop goes there, unless the
    // window asks it not to or takes no focus.
    d.SetWorkspaces(id, 1u << 1);
    d.Activate(id);
    EXPECT_EQ(d.CurrentWorkspace(), (t.activationSwitchesWorkspace && t.takesFocus) ? 1 : 0);
    EXPECT_EQ(d.FocusedWindow() == id, d.CurrentWorkspace() == 1);
  }
}

TEST(WindowPolicy, NewTraitsChangeTheWindowButNeverMakeOrUnmakeAMenu) {
  VirtualDisplay d;
  Silent a, b, c;
  display::WindowParams params;
  params.frame = BRect(100, 100, 199, 179);
  params.traits = WindowPolicy::Traits(B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, false);
  WindowId window = d.CreateWindow(params, &a);
  d.ShowWindow(window);
  EXPECT_EQ(d.FocusedWindow(), window);
  params.frame = BRect(300, 100, 399, 179);
  WindowId second = d.CreateWindow(params, &c);
  d.ShowWindow(second);
  d.SetTraits(window, WindowPolicy::Traits(B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                                           B_AVOID_FOCUS, false));
  d.Click(BPoint(150, 140));
  EXPECT_EQ(d.FocusedWindow(), second);  // it no longer takes the focus
  EXPECT_EQ(d.ScreenPixel(98, 140), kFrame);
  d.SetTraits(window,
              WindowPolicy::Traits(B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, 0, false));
  EXPECT_EQ(d.ScreenPixel(190, 82), kDesktop);  // no title tab any more

  params.frame = BRect(100, 100, 199, 179);
  params.traits =
      WindowPolicy::Traits(B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL, 0, true);
  WindowId menu = d.CreateWindow(params, &b);
  d.ShowWindow(menu);
  d.SetTraits(menu, display::WindowTraits());
  EXPECT_TRUE(d.Info(menu)->popup);
  d.Raise(window);
  EXPECT_EQ(d.WindowAt(BPoint(150, 140)), menu);  // still above everything
  EXPECT_FALSE(d.Info(window)->popup);
}

}  // namespace
