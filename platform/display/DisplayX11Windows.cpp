// X11Display: windows and their window-manager hints (ICCCM, EWMH, Motif):
// creation, destruction, title, icon, type, state and size hints. Mapping and
// the window manager's watch live in DisplayX11Mapping.cpp, geometry and the
// toolkit's border in DisplayX11Geometry.cpp, pixels in DisplayX11Pixels.cpp.
//
// Looks, feels and flags, as docs/ARCHITECTURE.md tabulates them:
//   B_TITLED_WINDOW_LOOK, B_DOCUMENT_WINDOW_LOOK, unknown looks: the window
//     manager's normal decorations.
//   B_FLOATING_WINDOW_LOOK: decorated, _NET_WM_WINDOW_TYPE_UTILITY.
//   B_MODAL_WINDOW_LOOK, B_BORDERED_WINDOW_LOOK, B_NO_BORDER_WINDOW_LOOK: no
//     decorations (_MOTIF_WM_HINTS), the toolkit's border instead.
//   B_MODAL_*_WINDOW_FEEL: _NET_WM_WINDOW_TYPE_DIALOG, _NET_WM_STATE_MODAL,
//     transient for the application's group (or the window it names).
//   B_FLOATING_*_WINDOW_FEEL: UTILITY, transient for the group; *_ALL_* feels
//     add _NET_WM_STATE_ABOVE.
#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "InterfaceDefs.h"
#include "display/DisplayX11.h"

namespace display {

namespace {

enum class Frame { Titled, Utility, Bordered };

Frame FrameFor(uint32 look) {
  switch (look) {
    case B_FLOATING_WINDOW_LOOK:
      return Frame::Utility;
    case B_MODAL_WINDOW_LOOK:
    case B_BORDERED_WINDOW_LOOK:
    case B_NO_BORDER_WINDOW_LOOK:
      return Frame::Bordered;
    default:
      return Frame::Titled;  // B_TITLED_WINDOW_LOOK, B_DOCUMENT_WINDOW_LOOK, anything else
  }
}

bool ModalFeel(uint32 feel) {
  return feel == B_MODAL_APP_WINDOW_FEEL || feel == B_MODAL_SUBSET_WINDOW_FEEL ||
         feel == B_MODAL_ALL_WINDOW_FEEL;
}

bool FloatingFeel(uint32 feel) {
  return feel == B_FLOATING_APP_WINDOW_FEEL || feel == B_FLOATING_SUBSET_WINDOW_FEEL ||
         feel == B_FLOATING_ALL_WINDOW_FEEL;
}

// _MOTIF_WM_HINTS, as window managers read it (five longs).
struct MotifHints {
  unsigned long flags;
  unsigned long functions;
  unsigned long decorations;
  long inputMode;
  unsigned long status;
};
constexpr unsigned long kMotifDecorations = 1ul << 1;

constexpr long kNetWmStateRemove = 0;
constexpr long kNetWmStateAdd = 1;
}  // namespace

// ---- Calls from any thread ----

WindowId X11Display::CreateWindow(const WindowSpec& spec, Client* client) {
  auto win = std::make_shared<Win>();
  win->client = client;
  WindowId id;
  {
    std::lock_guard<std::mutex> lock(fWindowsLock);
    id = fNextId++;
    win->id = id;
    fWindows[id] = win;
  }
  if (!Post([this, win, spec] { DoCreate(win, spec); })) {
    std::lock_guard<std::mutex> lock(fWindowsLock);
    fWindows.erase(id);
    return kNoWindow;
  }
  return id;
}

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
    win->maxWidth = std::max(win->minWidth, maxWidth);
    win->minHeight = std::max(0.0f, minHeight);
    win->maxHeight = std::max(win->minHeight, maxHeight);
    ApplyNormalHints(*win);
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

void X11Display::SetLookFeelFlags(WindowId id, uint32 look, uint32 feel, uint32 flags) {
  Post([=, this] {
    auto win = Find(id);
    if (win == nullptr || win->xid == 0) return;
    win->look = look;
    win->feel = feel;
    win->flags = flags;
    ApplyLook(*win);
    ApplyLookFeelFlags(*win);
    ApplyNormalHints(*win);
  });
}

void X11Display::Beep() {
  Post([this] { XBell(fX, 0); });
}

// ---- Display thread ----

void X11Display::DoCreate(const std::shared_ptr<Win>& win, const WindowSpec& spec) {
  win->look = spec.look;
  win->feel = spec.feel;
  win->flags = spec.flags;
  win->popup = spec.popup;
  win->transientFor = spec.transientFor;
  win->title = spec.title;
  win->border = (!spec.popup && FrameFor(spec.look) == Frame::Bordered) ? ScaledBorder() : 0;

  BRect frame = spec.frame;
  int w = PixelSize(frame.Width()), h = PixelSize(frame.Height());
  // The client knows the frame it asked for; only changes are reported.
  win->frame = frame;
  win->frameKnown = true;
  win->placeFrame = frame;
  win->width = w + 2 * win->border;
  win->height = h + 2 * win->border;

  XSetWindowAttributes attrs{};
  unsigned long mask = CWBackPixel | CWBorderPixel | CWBitGravity | CWWinGravity | CWEventMask |
                       CWOverrideRedirect;
  attrs.background_pixel = Pixel(0xd8d8d8);
  attrs.border_pixel = 0;
  attrs.bit_gravity = NorthWestGravity;  // keep the contents while the window grows
  attrs.win_gravity = NorthWestGravity;
  attrs.override_redirect = spec.popup ? True : False;
  attrs.event_mask = ExposureMask | StructureNotifyMask | PropertyChangeMask | KeyPressMask |
                     KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask | FocusChangeMask;
  if (spec.popup) {
    mask |= CWSaveUnder;
    attrs.save_under = True;
  }
  win->xid = XCreateWindow(fX, fRoot, int(frame.left) - win->border, int(frame.top) - win->border,
                           unsigned(win->width), unsigned(win->height), 0, CopyFromParent,
                           InputOutput, CopyFromParent, mask, &attrs);
  fByX[win->xid] = win;

  XClassHint classHint{const_cast<char*>("flipquill"), const_cast<char*>("Flipquill")};
  XSetClassHint(fX, win->xid, &classHint);
  if (!spec.popup) ApplyIcon(win->xid);
  SetCardinalProperty(win->xid, fA._NET_WM_PID, (unsigned long)getpid());
  XChangeProperty(fX, win->xid, fA.WM_CLIENT_LEADER, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&fLeader), 1);
  if (!fHost.empty()) {
    XTextProperty machine;
    char* list[] = {fHost.data()};
    if (XStringListToTextProperty(list, 1, &machine) != 0) {
      XSetWMClientMachine(fX, win->xid, &machine);
      XFree(machine.value);
    }
  }
  Atom protocols[] = {fA.WM_DELETE_WINDOW, fA._NET_WM_PING};
  XSetWMProtocols(fX, win->xid, protocols, 2);
  ApplyTitle(*win);
  ApplyLookFeelFlags(*win);
  ApplyNormalHints(*win);

  uint32 workspaces = spec.workspaces;
  if (workspaces == 0) workspaces = 1u << std::clamp(fCurrentDesktop.load(), 0, 31);
  win->workspaces = workspaces;
  long desktop = DesktopForMask(workspaces);
  win->askedDesktop = desktop;
  SetCardinalProperty(win->xid, fA._NET_WM_DESKTOP, (unsigned long)desktop);

  if (!spec.popup) CreateInputContext(*win);
}

void X11Display::DoDestroy(const std::shared_ptr<Win>& win) {
  if (win->xid == 0) return;
  if (fGrab == win->id) ReleaseGrab(win->id);
  if (fDrag && fDrag->id == win->id) fDrag.reset();
  if (fWmMove && fWmMove->id == win->id) fWmMove.reset();
  if (fLastClickWindow == win->id) fLastClickWindow = kNoWindow;
  if (win->withdrawing) {
    win->withdrawing = false;
    fWithdrawing--;
  }
  MapSettled(*win);
  DropImage(*win);
  if (win->xic != nullptr) XDestroyIC(win->xic);
  win->xic = nullptr;
  XDestroyWindow(fX, win->xid);
  fByX.erase(win->xid);
  win->xid = 0;
}

void X11Display::ApplyLook(Win& win) {
  int border = (!win.popup && FrameFor(win.look) == Frame::Bordered) ? (win.border != 0 ? win.border : ScaledBorder()) : 0;
  if (border == win.border) return;
  // The content keeps its place and size; only the X window around it changes.
  BRect frame = win.frame;
  win.border = border;
  win.width = PixelSize(frame.Width()) + 2 * border;
  win.height = PixelSize(frame.Height()) + 2 * border;
  XMoveResizeWindow(fX, win.xid, int(frame.left) - border, int(frame.top) - border,
                    unsigned(win.width), unsigned(win.height));
  XClearArea(fX, win.xid, 0, 0, 0, 0, True);
}

void X11Display::ApplyLookFeelFlags(Win& win) {
  Frame kind = FrameFor(win.look);
  bool modal = ModalFeel(win.feel);
  bool floating = FloatingFeel(win.feel);

  Atom type = fA._NET_WM_WINDOW_TYPE_NORMAL;
  if (win.popup) type = fA._NET_WM_WINDOW_TYPE_POPUP_MENU;
  else if (modal) type = fA._NET_WM_WINDOW_TYPE_DIALOG;
  else if (floating || kind == Frame::Utility) type = fA._NET_WM_WINDOW_TYPE_UTILITY;
  std::vector<Atom> types = {type};
  // A window with the toolkit's own border moves and resizes by its own
  // handles, so it floats everywhere. Stacking window managers (and panels)
  // take the first type they know (EWMH: the types in order of preference):
  // NORMAL. Tiling ones (i3, sway's Xwayland, xmonad, bspwm) float a window
  // that lists DIALOG anywhere among its types; tiled, a note would fill the
  // screen and neither move nor resize.
  if (type == fA._NET_WM_WINDOW_TYPE_NORMAL && kind == Frame::Bordered)
    types.push_back(fA._NET_WM_WINDOW_TYPE_DIALOG);
  SetAtomsProperty(win.xid, fA._NET_WM_WINDOW_TYPE, types);
  if (win.popup) return;

  MotifHints motif{kMotifDecorations, 0, kind == Frame::Bordered ? 0ul : 1ul, 0, 0};
  XChangeProperty(fX, win.xid, fA._MOTIF_WM_HINTS, fA._MOTIF_WM_HINTS, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&motif), 5);

  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint | WindowGroupHint;
  hints->input = (win.flags & B_AVOID_FOCUS) ? False : True;
  hints->initial_state = NormalState;
  hints->window_group = fLeader;
  XSetWMHints(fX, win.xid, hints);
  XFree(hints);

  // ICCCM 4.1.2.6 / EWMH: transient for the root names the whole group.
  if (modal || floating || win.transientFor != kNoWindow) {
    ::Window owner = fRoot;
    if (auto parent = Find(win.transientFor); parent && parent->xid) owner = parent->xid;
    XSetTransientForHint(fX, win.xid, owner);
  } else {
    XDeleteProperty(fX, win.xid, XA_WM_TRANSIENT_FOR);
  }

  bool above = win.feel == B_MODAL_ALL_WINDOW_FEEL || win.feel == B_FLOATING_ALL_WINDOW_FEEL;
  if (win.shown) {
    // EWMH: once mapped, the state changes through the window manager.
    SetNetState(win, fA._NET_WM_STATE_MODAL, modal);
    SetNetState(win, fA._NET_WM_STATE_ABOVE, above);
  } else {
    std::vector<Atom> states;
    if (modal) states.push_back(fA._NET_WM_STATE_MODAL);
    if (above) states.push_back(fA._NET_WM_STATE_ABOVE);
    SetAtomsProperty(win.xid, fA._NET_WM_STATE, states);
  }
}

void X11Display::ApplyNormalHints(Win& win) {
  if (win.popup) return;
  int b = 2 * win.border;
  auto pixels = [](float extent) { return int(std::min(extent, 32000.0f)) + 1; };
  int minW = pixels(win.minWidth) + b, maxW = pixels(win.maxWidth) + b;
  int minH = pixels(win.minHeight) + b, maxH = pixels(win.maxHeight) + b;
  if (win.flags & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE)) minW = maxW = win.width;
  if (win.flags & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE)) minH = maxH = win.height;
  XSizeHints* hints = XAllocSizeHints();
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
  if (Xutf8TextListToTextProperty(fX, list, 1, XStdICCTextStyle, &text) >= Success) {
    XSetWMName(fX, win.xid, &text);
    XSetWMIconName(fX, win.xid, &text);
    XFree(text.value);
  }
  SetUtf8Property(win.xid, fA._NET_WM_NAME, win.title);
  SetUtf8Property(win.xid, fA._NET_WM_ICON_NAME, win.title);
}

void X11Display::ApplyIcon(::Window w) {
  if (fIcon.empty()) {
    std::vector<uint32> icon = ApplicationIcon();
    if (icon.empty()) return;
    fIcon.assign(icon.begin(), icon.end());
    // Panels that look at the application (the group leader) see it too.
    XChangeProperty(fX, fLeader, fA._NET_WM_ICON, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(fIcon.data()), int(fIcon.size()));
  }
  XChangeProperty(fX, w, fA._NET_WM_ICON, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(fIcon.data()), int(fIcon.size()));
}

void X11Display::SetNetState(Win& win, Atom state, bool on) {
  SendRootMessage(win.xid, fA._NET_WM_STATE, on ? kNetWmStateAdd : kNetWmStateRemove,
                  long(state), 0, 1);
}

void X11Display::SetUtf8Property(::Window w, Atom property, const std::string& text) {
  XChangeProperty(fX, w, property, fA.UTF8_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

void X11Display::SetAtomsProperty(::Window w, Atom property, const std::vector<Atom>& atoms) {
  XChangeProperty(fX, w, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
}

void X11Display::SetCardinalProperty(::Window w, Atom property, unsigned long value) {
  XChangeProperty(fX, w, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&value), 1);
}

bool X11Display::ReadCardinal(::Window w, Atom property, unsigned long* value) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool ok = XGetWindowProperty(fX, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 1;
  if (ok) *value = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return ok;
}

bool X11Display::ReadWindowProperty(::Window w, Atom property, ::Window* value) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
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
  event.xclient.window = w;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = a0;
  event.xclient.data.l[1] = a1;
  event.xclient.data.l[2] = a2;
  event.xclient.data.l[3] = a3;
  event.xclient.data.l[4] = a4;
  XSendEvent(fX, fRoot, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace display
