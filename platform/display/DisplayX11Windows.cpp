// X11Display: windows and their window-manager hints (ICCCM, EWMH, Motif):
// creation, destruction, title, icon, type, state and size hints. Mapping and
// the window manager's watch live in DisplayX11Mapping.cpp, geometry and the
// toolkit's border in DisplayX11Geometry.cpp, pixels in DisplayX11Pixels.cpp.
//
// What a window asks for arrives as WindowTraits (Display.h), decided by the
// interface kit's window policy; they become: decorated or not
// (_MOTIF_WM_HINTS), the toolkit's border, _NET_WM_WINDOW_TYPE (the types in
// order), WM_HINTS input (takes the focus), WM_TRANSIENT_FOR the group or the
// window named (stacked above the application), _NET_WM_STATE_MODAL and
// _NET_WM_STATE_ABOVE, and min = max size hints where the user may not resize.
#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "display/DisplayX11.h"

namespace display {

namespace {

// _MOTIF_WM_HINTS, as window managers read it (five longs).
struct MotifHints {
  // Xlib takes format-32 property data as an array of longs, also where a long has 64 bits, so the
  // struct goes out as five elements just as it lies in memory. The flags tell the window manager
  // which of the other fields count.
  unsigned long flags;
  unsigned long functions;
  unsigned long decorations;
  long inputMode;
  unsigned long status;
};
// Bit 1 of the flags: the decorations field holds a value.
constexpr unsigned long kMotifDecorations = 1ul << 1;

// Actions for the first data word of a _NET_WM_STATE client message; SetNetState picks one of the
// two.
constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
}  // namespace

// ---- Calls from any thread ----

WindowId X11Display::CreateWindow(const WindowParams& params, Client* client) {
  auto win = std::make_shared<Win>();
  win->client = client;
  WindowId id;
  {
    // The window gets its id and its place in the map before the display thread makes the X
    // window. Until DoCreate has run its xid is 0, which the setters below test for.
    std::lock_guard<std::mutex> lock(fWindowsLock);
    id = fNextId++;
    win->id = id;
    fWindows[id] = win;
  }
  // When the call can't be queued, nothing will ever create the X window, so the entry comes out
  // of the map again and the caller gets kNoWindow.
  if (!Post([this, win, params] { DoCreate(win, params); })) {
    std::lock_guard<std::mutex> lock(fWindowsLock);
    fWindows.erase(id);
    return kNoWindow;
  }
  return id;
}

// Works in three steps: the map entry goes first, so a second call with the same id returns early;
// then the client is cut off; last the X side is taken down on the display thread. The posted call
// holds a shared pointer, which keeps the Win alive until DoDestroy is done with it.
void X11Display::DestroyWindow(WindowId id) {
  std::shared_ptr<Win> win;
  {
    std::lock_guard<std::mutex> lock(fWindowsLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end()) return;
    win = it->second;
    fWindows.erase(it);
  }
  {
    // Waits for a delivery to this client in progress on the display thread.
    std::lock_guard<std::recursive_mutex> lock(fDeliverLock);
    // The lock is recursive, so a client may destroy its window from inside a delivery, on the
    // thread that already holds it.
    win->client = nullptr;
  }
  Post([this, win] { DoDestroy(win); });
}

void X11Display::SetSizeLimits(WindowId id, float minWidth, float maxWidth, float minHeight,
                               float maxHeight) {
  Post([=, this] {
    auto win = Find(id);
    if (win == nullptr || win->xid == 0) return;
    win->minWidth = std::max(0.0f, minWidth);
    // A maximum below the minimum is raised to it: limits of 200 and 100 become 200 and 200, a
    // fixed width.
    win->maxWidth = std::max(win->minWidth, maxWidth);
    win->minHeight = std::max(0.0f, minHeight);
    win->maxHeight = std::max(win->minHeight, maxHeight);
    ApplyNormalHints(*win);
    // The present frame may lie outside the new limits. It is set again only when clamping changes
    // it and the real frame is known.
    BRect clamped = ClampFrame(*win, win->frame, false, false);
    if (win->frameKnown && clamped != win->frame) DoSetFrame(*win, clamped);
  });
}

void X11Display::SetTitle(WindowId id, const std::string& title) {
  Post([this, id, title] {
    auto win = Find(id);
    if (win == nullptr || win->xid == 0) return;
    win->title = title;
    ApplyTitle(*win);
  });
}

void X11Display::SetTraits(WindowId id, const WindowTraits& traits) {
  Post([=, this] {
    auto win = Find(id);
    if (win == nullptr || win->xid == 0) return;
    win->traits = traits;
    // The border comes first: it changes win.border, win.width and win.height, from which
    // ApplyNormalHints works out its sizes.
    ApplyBorder(*win);
    ApplyTraits(*win);
    ApplyNormalHints(*win);
  });
}

::Window X11Display::XWindowOf(WindowId id) {
  return Call<::Window>(
      [this, id]() -> ::Window {
        auto win = Find(id);
        // Requests wait in Xlib's buffer. After the sync the server has handled the window's
        // creation, so the id also works over another X connection.
        XSync(fX, False);
        return win ? win->xid : 0;
      },
      0);
}

void X11Display::Beep() {
  // Zero percent rings at the keyboard's base volume; it doesn't mean silence.
  Post([this] { XBell(fX, 0); });
}

// ---- Display thread ----

void X11Display::DoCreate(const std::shared_ptr<Win>& win, const WindowParams& params) {
  win->traits = params.traits;
  win->popup = params.traits.stacking == Stacking::Menu;
  win->transientFor = params.transientFor;
  win->title = params.title;
  win->border = (!win->popup && params.traits.ownBorder) ? ScaledBorder() : 0;

  BRect frame = params.frame;
  int w = PixelSize(frame.Width()), h = PixelSize(frame.Height());
  // The client knows the frame it asked for; only changes are reported.
  win->frame = frame;
  win->frameKnown = true;
  win->placeFrame = frame;
  // The frame covers the content alone, while width and height are those of the X window with the
  // toolkit's border around it. With a border of 4 and content 300 pixels wide at x = 100, the X
  // window starts at 96 and is 308 wide.
  win->width = w + 2 * win->border;
  win->height = h + 2 * win->border;

  XSetWindowAttributes attrs{};
  unsigned long mask =
      CWBackPixel | CWBorderPixel | CWBitGravity | CWWinGravity | CWEventMask | CWOverrideRedirect;
  attrs.background_pixel = Pixel(0xd8d8d8);
  attrs.border_pixel = 0;
  attrs.bit_gravity = NorthWestGravity;  // keep the contents while the window grows
  attrs.win_gravity = NorthWestGravity;
  // The server maps an override-redirect window without asking the window manager, so the title,
  // icon and size hints are left out for popups.
  attrs.override_redirect = win->popup ? True : False;
  attrs.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask | KeyPressMask |
                     KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask | FocusChangeMask;
  if (win->popup) {
    // A hint that the server may keep the pixels under the menu, which spares the windows below an
    // expose when it closes.
    mask |= CWSaveUnder;
    attrs.save_under = True;
  }
  // The X border width is 0, as the toolkit's border is drawn inside the window's own area.
  win->xid = XCreateWindow(fX, fRoot, int(frame.left) - win->border, int(frame.top) - win->border,
                           unsigned(win->width), unsigned(win->height), 0, CopyFromParent,
                           InputOutput, CopyFromParent, mask, &attrs);
  fByX[win->xid] = win;

  XClassHint classHint{const_cast<char*>("flipquill"), const_cast<char*>("Flipquill")};
  XSetClassHint(fX, win->xid, &classHint);
  if (!win->popup) ApplyIcon(win->xid);
  SetCardinalProperty(win->xid, fA._NET_WM_PID, (unsigned long)getpid());
  XChangeProperty(fX, win->xid, fA.WM_CLIENT_LEADER, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&fLeader), 1);
  // _NET_WM_PID has a meaning only together with the host it belongs to, so the machine name is
  // set with it.
  if (!fHost.empty()) {
    XTextProperty machine;
    char* list[] = {fHost.data()};
    // Here a nonzero result means success, unlike the conversion in ApplyTitle.
    if (XStringListToTextProperty(list, 1, &machine) != 0) {
      XSetWMClientMachine(fX, win->xid, &machine);
      XFree(machine.value);
    }
  }
  // Without WM_DELETE_WINDOW a window manager may close a window by cutting the client's
  // connection, which would take the other windows on it along.
  Atom protocols[] = {fA.WM_DELETE_WINDOW, fA._NET_WM_PING};
  XSetWMProtocols(fX, win->xid, protocols, 2);
  ApplyTitle(*win);
  ApplyTraits(*win);
  ApplyNormalHints(*win);

  uint32 workspaces = params.workspaces;
  // An empty mask means the current workspace: on desktop 2 it becomes 1 << 2 = 4. The clamp keeps
  // the shift within 32 bits.
  if (workspaces == 0) workspaces = 1u << std::clamp(fCurrentDesktop.load(), 0, 31);
  win->workspaces = workspaces;
  long desktop = DesktopForMask(workspaces);
  // Remembered so that ReadWindowDesktop knows this value as our own and reports no change to the
  // client.
  win->askedDesktop = desktop;
  SetCardinalProperty(win->xid, fA._NET_WM_DESKTOP, (unsigned long)desktop);

  // Popups get no input context, so DoDestroy has to expect a null one.
  if (!win->popup) CreateInputContext(*win);
}

void X11Display::DoDestroy(const std::shared_ptr<Win>& win) {
  // Also covers a window whose X side was never made.
  if (win->xid == 0) return;
  // The grab, the drag, the window-manager move and the last click refer to the window by its id;
  // they are cleared while the X window still exists.
  if (fGrab == win->id) ReleaseGrab(win->id);
  if (fDrag && fDrag->id == win->id) fDrag.reset();
  if (fWmMove && fWmMove->id == win->id) fWmMove.reset();
  if (fLastClickWindow == win->id) fLastClickWindow = kNoWindow;
  // fWithdrawing counts the windows with this flag set, so a window that goes away in that state
  // has to give its count back.
  if (win->withdrawing) {
    win->withdrawing = false;
    fWithdrawing--;
  }
  MapSettled(*win);
  // With a shared segment this waits until the server has finished reading it.
  DropImage(*win);
  if (win->xic != nullptr) XDestroyIC(win->xic);
  win->xic = nullptr;
  XDestroyWindow(fX, win->xid);
  fByX.erase(win->xid);
  // Calls still queued may hold this Win; they take a zero xid as the sign that the window is
  // gone.
  win->xid = 0;
}

void X11Display::ApplyBorder(Win& win) {
  // A border already there keeps its width; ScaledBorder is asked only when one is added.
  int border =
      (!win.popup && win.traits.ownBorder) ? (win.border != 0 ? win.border : ScaledBorder()) : 0;
  if (border == win.border) return;
  // The content keeps its place and size; only the X window around it changes.
  BRect frame = win.frame;
  win.border = border;
  win.width = PixelSize(frame.Width()) + 2 * border;
  win.height = PixelSize(frame.Height()) + 2 * border;
  XMoveResizeWindow(fX, win.xid, int(frame.left) - border, int(frame.top) - border,
                    unsigned(win.width), unsigned(win.height));
  // Zero width and height reach to the window's edges, and True asks for an expose. The kept
  // pixels stay at the top left corner, which is the wrong place once the border has changed, so
  // border and content must be drawn again.
  XClearArea(fX, win.xid, 0, 0, 0, 0, True);
}

void X11Display::ApplyTraits(Win& win) {
  const WindowTraits& t = win.traits;
  // EWMH: the types in order of preference; window managers take the first
  // they know (WindowPolicy.h says why a note lists NORMAL, then DIALOG).
  std::vector<Atom> types;
  for (WindowType type : t.types) {
    switch (type) {
      case WindowType::Normal:
        types.push_back(fA._NET_WM_WINDOW_TYPE_NORMAL);
        break;
      case WindowType::Dialog:
        types.push_back(fA._NET_WM_WINDOW_TYPE_DIALOG);
        break;
      case WindowType::Utility:
        types.push_back(fA._NET_WM_WINDOW_TYPE_UTILITY);
        break;
      case WindowType::PopupMenu:
        types.push_back(fA._NET_WM_WINDOW_TYPE_POPUP_MENU);
        break;
    }
  }
  SetAtomsProperty(win.xid, fA._NET_WM_WINDOW_TYPE, types);
  // The window manager doesn't manage a popup, so the hints below would go unread.
  if (win.popup) return;

  // In decorations 1 asks for all of them and 0 for none. The functions field stays out of the
  // flags, so its 0 isn't taken as a ban on moving or closing.
  MotifHints motif{kMotifDecorations, 0, t.decorated ? 1ul : 0ul, 0, 0};
  XChangeProperty(fX, win.xid, fA._MOTIF_WM_HINTS, fA._MOTIF_WM_HINTS, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&motif), 5);

  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint | WindowGroupHint;
  hints->input = t.takesFocus ? True : False;
  hints->initial_state = NormalState;
  hints->window_group = fLeader;
  XSetWMHints(fX, win.xid, hints);
  XFree(hints);

  // ICCCM 4.1.2.6 / EWMH: transient for the root names the whole group.
  if (t.stacking != Stacking::Normal || win.transientFor != kNoWindow) {
    ::Window owner = fRoot;
    // A named window that is gone or has no X window yet leaves the root as owner, and so the
    // whole group.
    if (auto parent = Find(win.transientFor); parent && parent->xid) owner = parent->xid;
    XSetTransientForHint(fX, win.xid, owner);
  } else {
    // Traits can change later, and an old owner would otherwise stay in force.
    XDeleteProperty(fX, win.xid, XA_WM_TRANSIENT_FOR);
  }

  bool modal = t.modality != Modality::Modeless;
  bool above = t.stacking == Stacking::AboveAll || t.stacking == Stacking::Menu;
  if (win.shown) {
    // EWMH: once mapped, the state changes through the window manager.
    SetNetState(win, fA._NET_WM_STATE_MODAL, modal);
    SetNetState(win, fA._NET_WM_STATE_ABOVE, above);
  } else {
    // Before mapping, the property itself is written for the window manager to read at map time.
    // The list replaces the old one, so an empty list clears both states.
    std::vector<Atom> states;
    if (modal) states.push_back(fA._NET_WM_STATE_MODAL);
    if (above) states.push_back(fA._NET_WM_STATE_ABOVE);
    SetAtomsProperty(win.xid, fA._NET_WM_STATE, states);
  }
}

void X11Display::ApplyNormalHints(Win& win) {
  if (win.popup) return;
  int b = 2 * win.border;
  // An extent is the distance from the first pixel to the last, so 299 means 300 pixels. The cap
  // comes before the cast because a huge "no limit" float wouldn't fit an int; it also keeps sizes
  // within X's 16-bit range.
  auto pixels = [](float extent) { return int(std::min(extent, 32000.0f)) + 1; };
  int minW = pixels(win.minWidth) + b, maxW = pixels(win.maxWidth) + b;
  int minH = pixels(win.minHeight) + b, maxH = pixels(win.maxHeight) + b;
  // Equal minimum and maximum tell the window manager that this side can't be resized.
  if (!win.traits.userResizesWidth) minW = maxW = win.width;
  if (!win.traits.userResizesHeight) minH = maxH = win.height;
  XSizeHints* hints = XAllocSizeHints();
  // USPosition and USSize present the geometry as the user's own choice, which window managers
  // tend to respect more than a program's wish.
  hints->flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize | PWinGravity;
  hints->x = int(std::lround(win.frame.left)) - win.border;
  hints->y = int(std::lround(win.frame.top)) - win.border;
  hints->width = win.width;
  hints->height = win.height;
  hints->min_width = minW;
  hints->max_width = maxW;
  hints->min_height = minH;
  hints->max_height = maxH;
  // ICCCM 4.1.2.3: StaticGravity puts the client window itself (not the
  // frame the window manager adds) where we ask, so frames mean content.
  hints->win_gravity = StaticGravity;
  XSetWMNormalHints(fX, win.xid, hints);
  XFree(hints);
}

void X11Display::ApplyTitle(Win& win) {
  if (win.popup) return;
  // WM_NAME for older tools (compound text where needed), _NET_WM_NAME in UTF-8.
  XTextProperty text;
  char* list[] = {win.title.data()};
  // A positive result counts characters that couldn't be converted, yet the text is usable; only
  // negative values are errors.
  if (Xutf8TextListToTextProperty(fX, list, 1, XStdICCTextStyle, &text) >= Success) {
    XSetWMName(fX, win.xid, &text);
    XSetWMIconName(fX, win.xid, &text);
    XFree(text.value);
  }
  SetUtf8Property(win.xid, fA._NET_WM_NAME, win.title);
  SetUtf8Property(win.xid, fA._NET_WM_ICON_NAME, win.title);
}

void X11Display::ApplyIcon(::Window w) {
  // The icon is fetched for the first window that needs it and kept for later ones. An empty
  // result isn't remembered, so the next window tries again.
  if (fIcon.empty()) {
    std::vector<uint32> icon = ApplicationIcon();
    if (icon.empty()) return;
    // Copied element by element, since Xlib expects longs, which can be wider than the 32-bit
    // pixels.
    fIcon.assign(icon.begin(), icon.end());
    // Panels that look at the application (the group leader) see it too.
    XChangeProperty(fX, fLeader, fA._NET_WM_ICON, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(fIcon.data()), int(fIcon.size()));
  }
  XChangeProperty(fX, w, fA._NET_WM_ICON, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(fIcon.data()), int(fIcon.size()));
}

void X11Display::SetNetState(Win& win, Atom state, bool on) {
  // The 0 means no second state to change in the same message, and the 1 names an application as
  // the source.
  SendRootMessage(win.xid, fA._NET_WM_STATE, on ? kNetWmStateAdd : kNetWmStateRemove, long(state),
                  0, 1);
}

void X11Display::SetUtf8Property(::Window w, Atom property, const std::string& text) {
  // The length is in bytes and leaves out the closing zero.
  XChangeProperty(fX, w, property, fA.UTF8_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

void X11Display::SetAtomsProperty(::Window w, Atom property, const std::vector<Atom>& atoms) {
  // An Atom is an unsigned long, so the vector already has the layout Xlib expects. An empty
  // vector leaves the property present but empty.
  XChangeProperty(fX, w, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
}

void X11Display::SetCardinalProperty(::Window w, Atom property, unsigned long value) {
  // Xlib copies the value into the request, so the address of a parameter will do.
  XChangeProperty(fX, w, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

bool X11Display::ReadCardinal(::Window w, Atom property, unsigned long* value) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A missing property also returns Success, with type None and no items, so type, format and
  // count are tested too. On failure *value stays untouched.
  bool ok = XGetWindowProperty(fX, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 1;
  // Xlib hands format-32 items back as longs, whatever the width of a long.
  if (ok) *value = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return ok;
}

bool X11Display::ReadWindowProperty(::Window w, Atom property, ::Window* value) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The same tests as in ReadCardinal, for a property that holds a window id.
  bool ok = XGetWindowProperty(fX, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success &&
            type == XA_WINDOW && format == 32 && count == 1;
  if (ok) *value = *reinterpret_cast<::Window*>(data);
  if (data != nullptr) XFree(data);
  return ok;
}

void X11Display::SendRootMessage(::Window w, Atom type, long a0, long a1, long a2, long a3,
                                 long a4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  // Names the window the message is about; the event itself is sent to the root.
  event.xclient.window = w;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = a0;
  event.xclient.data.l[1] = a1;
  event.xclient.data.l[2] = a2;
  event.xclient.data.l[3] = a3;
  event.xclient.data.l[4] = a4;
  // A window manager selects these substructure events on the root, so the mask brings the message
  // to it. It is only a request: nothing has changed yet when this returns.
  XSendEvent(fX, fRoot, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace display
