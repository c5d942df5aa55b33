// test-label: x11
// X11Display applies the window policy's traits as the virtual display does
// (tests/platform/interface/WindowPolicy_test.cpp, the same table of every
// look, feel and flag): read back from a real server (Xvfb + openbox) with a
// connection of the test's own, for windows made with their traits and for
// windows given them afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WindowPolicy.h"
#include "WindowPolicyCases.h"
#include "X11Session.h"
// Xlib's macros (None, Bool, Status) after GoogleTest's headers.
#include "display/DisplayX11.h"
#include <X11/Xatom.h>

namespace {

using display::Stacking;
using fqtest::Describe;
using fqtest::X11Session;

struct Silent : display::Client {
  void HandleDisplayEvent(const display::Event&) override {}
};

// What the server holds for one window, read with Xlib.
struct Read {
  std::vector<std::string> types;   // _NET_WM_WINDOW_TYPE, atom names in order
  std::vector<std::string> states;  // _NET_WM_STATE
  long decorations = -1;            // _MOTIF_WM_HINTS' third long; -1 when absent
  bool transient = false;           // WM_TRANSIENT_FOR set
  int input = -1;                   // WM_HINTS input; -1 without WM_HINTS
  bool overrideRedirect = false;
  int width = 0;                                 // the X window, content and the toolkit's border
  bool fixedWidth = false, fixedHeight = false;  // WM_NORMAL_HINTS min = max
};

std::vector<std::string> AtomNames(::Display* x, ::Window w, const char* property) {
  std::vector<std::string> names;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, w, XInternAtom(x, property, False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      type == XA_ATOM && format == 32) {
    for (unsigned long i = 0; i < count; i++) {
      char* name = XGetAtomName(x, reinterpret_cast<Atom*>(data)[i]);
      names.push_back(name);
      XFree(name);
    }
  }
  if (data != nullptr) XFree(data);
  return names;
}

Read ReadBack(::Display* x, ::Window w) {
  Read r;
  r.types = AtomNames(x, w, "_NET_WM_WINDOW_TYPE");
  r.states = AtomNames(x, w, "_NET_WM_STATE");
  Atom motif = XInternAtom(x, "_MOTIF_WM_HINTS", False), type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, w, motif, 0, 5, False, motif, &type, &format, &count, &after, &data) ==
          Success &&
      type == motif && count >= 3)
    r.decorations = reinterpret_cast<long*>(data)[2];
  if (data != nullptr) XFree(data);
  ::Window owner = 0;
  r.transient = XGetTransientForHint(x, w, &owner) != 0;
  if (XWMHints* hints = XGetWMHints(x, w)) {
    if (hints->flags & InputHint) r.input = hints->input ? 1 : 0;
    XFree(hints);
  }
  XWindowAttributes attrs;
  if (XGetWindowAttributes(x, w, &attrs) != 0) {
    r.overrideRedirect = attrs.override_redirect;
    r.width = attrs.width;
  }
  XSizeHints size{};
  long supplied = 0;
  if (XGetWMNormalHints(x, w, &size, &supplied) != 0) {
    r.fixedWidth =
        (size.flags & PMinSize) && (size.flags & PMaxSize) && size.min_width == size.max_width;
    r.fixedHeight =
        (size.flags & PMinSize) && (size.flags & PMaxSize) && size.min_height == size.max_height;
  }
  return r;
}

bool Has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// What the traits ask of X11, checked against what the server holds.
void ExpectApplied(const display::WindowTraits& t, const Read& r, int contentWidth, int border) {
  static const char* const typeNames[] = {
      "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY",
      "_NET_WM_WINDOW_TYPE_POPUP_MENU"};
  std::vector<std::string> types;
  for (display::WindowType type : t.types) types.push_back(typeNames[int(type)]);
  EXPECT_EQ(r.types, types);
  bool menu = t.stacking == Stacking::Menu;
  EXPECT_EQ(r.overrideRedirect, menu);
  EXPECT_EQ(r.width, contentWidth + (t.ownBorder ? 2 * border : 0));
  if (menu) {
    // Not managed: no window-manager hints at all.
    EXPECT_EQ(r.decorations, -1);
    EXPECT_EQ(r.input, -1);
    EXPECT_FALSE(r.transient);
    return;
  }
  EXPECT_EQ(r.decorations, t.decorated ? 1 : 0);
  EXPECT_EQ(r.input, t.takesFocus ? 1 : 0);
  EXPECT_EQ(r.transient, t.stacking != Stacking::Normal);
  EXPECT_EQ(Has(r.states, "_NET_WM_STATE_MODAL"), t.modality != display::Modality::Modeless);
  EXPECT_EQ(Has(r.states, "_NET_WM_STATE_ABOVE"), t.stacking == Stacking::AboveAll);
  EXPECT_EQ(r.fixedWidth, !t.userResizesWidth);
  EXPECT_EQ(r.fixedHeight, !t.userResizesHeight);
}

TEST(X11WindowPolicy, EveryLookFeelAndFlagIsOnTheServerAsItsTraitsAsk) {
  X11Session s;
  ASSERT_TRUE(s.Start());
  auto x = display::X11Display::Open(s.DisplayName().c_str());
  ASSERT_NE(x, nullptr);
  ::Display* reader = XOpenDisplay(s.DisplayName().c_str());
  ASSERT_NE(reader, nullptr);
  const int border = x->ScaledBorder();
  const BRect frame(100, 100, 199, 179);
  const int contentWidth = 100;

  std::vector<fqtest::WindowPolicyCase> cases = fqtest::WindowPolicyCases();
  Silent client;
  std::vector<display::WindowId> made, changed;
  for (const fqtest::WindowPolicyCase& c : cases) {
    display::WindowParams params;
    params.frame = frame;
    params.title = c.name;
    params.traits = WindowPolicy::Traits(c.look, c.feel, c.flags, c.popup);
    made.push_back(x->CreateWindow(params, &client));
    // The same traits given to a plain window afterwards (menus are made so).
    params.traits = c.popup ? params.traits : display::WindowTraits();
    display::WindowId later = x->CreateWindow(params, &client);
    if (!c.popup) x->SetTraits(later, WindowPolicy::Traits(c.look, c.feel, c.flags, c.popup));
    changed.push_back(later);
  }
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name + ": " + Describe(cases[i].expected));
    for (display::WindowId id : {made[i], changed[i]}) {
      ::Window w = x->XWindowOf(id);
      ASSERT_NE(w, 0u);
      ExpectApplied(cases[i].expected, ReadBack(reader, w), contentWidth, border);
    }
  }
  XCloseDisplay(reader);
  x->Stop();
}

}  // namespace
