// X11Display: windows, their window-manager hints (ICCCM, EWMH, Motif), the
// pixels they present and the toolkit's own border with its move and resize.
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
#include <X11/cursorfont.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "InterfaceDefs.h"
#include "display/DisplayX11.h"

namespace display {

namespace {

// Windows with fewer pixel bytes than this are put with plain XPutImage from
// their own buffer; larger ones keep a shadow buffer and, where the server
// offers it, an MIT-SHM segment of their own.
constexpr size_t kShmMinBytes = 256 * 1024;

// How long a window shown again right after its withdrawal waits for the
// window manager to finish that withdrawal before it is mapped anyway.
constexpr bigtime_t kWithdrawTimeout = 500000;

// A map nobody acts on is asked again after these waits, each twice the one
// before (0.2, 0.4, 0.8, 1.6, 3.2 s). A window manager that is still starting
// can take a MapRequest and then sleep on it (openbox 3.6 does: it reads the
// request into a queue of its own and waits for some other event); the next
// request wakes it. Without a window manager the first map is done at once.
constexpr bigtime_t kMapRetryFirst = 200000;
constexpr int kMapRetries = 5;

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

int PixelSize(float extent) { return std::max(1, int(std::lround(extent)) + 1); }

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

// EWMH _NET_WM_MOVERESIZE directions, indexed by MoveResize.
constexpr long kMoveResizeDirection[] = {
    8,  // Move
    1,  // Top
    5,  // Bottom
    7,  // Left
    3,  // Right
    0,  // TopLeft
    2,  // TopRight
    6,  // BottomLeft
    4,  // BottomRight
};

constexpr long kMoveResizeCancel = 11;  // _NET_WM_MOVERESIZE_CANCEL

constexpr unsigned int kZoneCursorShape[] = {
    XC_fleur,          XC_top_side,         XC_bottom_side,        XC_left_side, XC_right_side,
    XC_top_left_corner, XC_top_right_corner, XC_bottom_left_corner, XC_bottom_right_corner,
};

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

void X11Display::ShowWindow(WindowId id) {
  Post([this, id] {
    if (auto win = Find(id); win && win->xid) DoShow(*win);
  });
}

void X11Display::HideWindow(WindowId id) {
  Post([this, id] {
    if (auto win = Find(id); win && win->xid) DoHide(*win);
  });
}

void X11Display::SetFrame(WindowId id, BRect frame) {
  Post([this, id, frame] {
    if (auto win = Find(id); win && win->xid) DoSetFrame(*win, frame);
  });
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

void X11Display::Activate(WindowId id) {
  Post([this, id] {
    auto win = Find(id);
    if (win == nullptr || win->xid == 0 || !win->shown) return;
    long desktop = -1;
    unsigned long value;
    if (ReadCardinal(win->xid, fA._NET_WM_DESKTOP, &value)) desktop = long(value);
    bool elsewhere = desktop >= 0 && desktop != 0xFFFFFFFFl && desktop != fCurrentDesktop.load();
    // B_NO_WORKSPACE_ACTIVATION: activating must not switch the desktop.
    if (elsewhere && (win->flags & B_NO_WORKSPACE_ACTIVATION) != 0) return;
    bool focusable = !win->popup && (win->flags & B_AVOID_FOCUS) == 0;
    if (focusable && WmSupports(fA._NET_ACTIVE_WINDOW)) {
      // Source 1: a normal application (EWMH _NET_ACTIVE_WINDOW).
      SendRootMessage(win->xid, fA._NET_ACTIVE_WINDOW, 1, long(fLastTime), 0);
      return;
    }
    XRaiseWindow(fX, win->xid);
    if (focusable && win->mapped) XSetInputFocus(fX, win->xid, RevertToParent, fLastTime);
  });
}

void X11Display::Raise(WindowId id) {
  Post([this, id] {
    if (auto win = Find(id); win && win->xid) XRaiseWindow(fX, win->xid);
  });
}

void X11Display::Present(WindowId id, const uint32* pixels, int32 width, int32 height,
                         int32 stride, BRect damage) {
  auto win = Find(id);
  if (win == nullptr || pixels == nullptr || width <= 0 || height <= 0) return;
  if (fDirectPixels && size_t(width) * size_t(height) * 4 < kShmMinBytes) {
    // A small window (a note) is put straight from its own buffer: the
    // caller waits while the display thread hands the damaged rows to Xlib,
    // which copies them into the request. Nothing of it is kept here: a
    // shadow copy per note cost as much memory as the note's own buffer, and
    // at start-up a thousand of them waited for the display thread at once.
    // An expose asks the window to present again.
    Call<bool>(
        [&] {
          // Not on the screen yet: its first expose asks again.
          if (win->xid == 0 || !win->exposed) return false;
          {
            // A window that was large keeps nothing of that time.
            std::lock_guard<std::mutex> lock(win->pixelLock);
            std::vector<uint32>().swap(win->pixels);
            win->pixelWidth = win->pixelHeight = 0;
            win->damage = BRect();
          }
          DropImage(*win);
          int b = win->border;
          int x0 = std::max(0, int(std::floor(damage.left)));
          int y0 = std::max(0, int(std::floor(damage.top)));
          int x1 = std::min({width, win->width - 2 * b, int(std::floor(damage.right)) + 1});
          int y1 = std::min({height, win->height - 2 * b, int(std::floor(damage.bottom)) + 1});
          if (x1 <= x0 || y1 <= y0) return true;
          XImage* image = XCreateImage(fX, fVisual, unsigned(fDepth), ZPixmap, 0,
                                       reinterpret_cast<char*>(const_cast<uint32*>(pixels)),
                                       unsigned(width), unsigned(height), 32, stride);
          if (image == nullptr) return false;
          XPutImage(fX, win->xid, fGC, image, x0, y0, b + x0, b + y0, unsigned(x1 - x0),
                    unsigned(y1 - y0));
          fPainted = true;
          image->data = nullptr;  // the window's buffer
          XDestroyImage(image);
          return true;
        },
        false);
    return;
  }
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(win->pixelLock);
    // Until its first expose the window is not on the screen: pixels held
    // now would only wait. The expose asks the window for them.
    if (!win->exposed) return;
    const uint8* bytes = reinterpret_cast<const uint8*>(pixels);
    int x0, y0, x1, y1;
    if (win->pixelWidth != width || win->pixelHeight != height) {
      // A new size: take the whole buffer, so no stale rows show.
      win->pixels.assign(size_t(width) * size_t(height), 0);
      win->pixelWidth = width;
      win->pixelHeight = height;
      x0 = 0;
      y0 = 0;
      x1 = width;
      y1 = height;
    } else {
      x0 = std::max(0, int(std::floor(damage.left)));
      y0 = std::max(0, int(std::floor(damage.top)));
      x1 = std::min(width, int(std::floor(damage.right)) + 1);
      y1 = std::min(height, int(std::floor(damage.bottom)) + 1);
      if (x1 <= x0 || y1 <= y0) return;
    }
    for (int y = y0; y < y1; y++) {
      const uint32* row = reinterpret_cast<const uint32*>(bytes + size_t(y) * size_t(stride));
      std::memcpy(&win->pixels[size_t(y) * size_t(width) + size_t(x0)], row + x0,
                  size_t(x1 - x0) * 4);
    }
    win->damage = win->damage | BRect(float(x0), float(y0), float(x1 - 1), float(y1 - 1));
    if (!win->flushQueued) {
      win->flushQueued = true;
      post = true;
    }
  }
  if (post) {
    Post([this, win] {
      if (win->xid != 0) {
        Flush(*win);
      } else {
        std::lock_guard<std::mutex> lock(win->pixelLock);
        win->flushQueued = false;
      }
    });
  }
}

void X11Display::BeginMoveResize(WindowId id, BPoint screenWhere, MoveResize where,
                                 uint32 button) {
  Post([=, this] {
    if (auto win = Find(id); win && win->xid && win->mapped)
      StartMoveResize(*win, int(screenWhere.x), int(screenWhere.y), where, button);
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

void X11Display::DoShow(Win& win) {
  if (win.shown) return;
  win.shown = true;
  if (!win.popup) {
    // EWMH _NET_WM_USER_TIME: 0 asks the window manager not to focus the
    // window at map (B_AVOID_FOCUS); otherwise the time of the input that led
    // to it, which the window manager weighs against the user's later input.
    // Before any input (the start) there is no such time: the property stays
    // away, so the window manager focuses new windows as usual.
    if ((win.flags & B_AVOID_FOCUS) != 0) {
      SetCardinalProperty(win.xid, fA._NET_WM_USER_TIME, 0);
    } else if (fUserTime != CurrentTime) {
      SetCardinalProperty(win.xid, fA._NET_WM_USER_TIME, (unsigned long)fUserTime);
    } else {
      XDeleteProperty(fX, win.xid, fA._NET_WM_USER_TIME);
    }
    // The desktop may have changed since the window was made.
    SetCardinalProperty(win.xid, fA._NET_WM_DESKTOP, (unsigned long)win.askedDesktop);
    ApplyNormalHints(win);
  }
  if (win.withdrawing) {
    // Mapped now, the window manager's late end of the withdrawal would
    // unmanage the window it just mapped again: it would stay unmapped.
    win.mapWanted = true;
    return;
  }
  MapNow(win);
}

void X11Display::MapNow(Win& win) {
  XMapRaised(fX, win.xid);
  if (win.popup) return;  // override-redirect: the server maps it at once
  // Right behind the map, so that the focus is there by the time anyone
  // can see the window.
  FocusWithoutWm(win);
  if (!win.everMapped) {
    win.placing = true;
    win.placeAsked = false;
  }
  if (!win.mapWaiting) fMapWaiting++;
  win.mapWaiting = true;
  win.mapTries = 0;
  win.mapRetryAt = system_time() + kMapRetryFirst;
}

void X11Display::CheckPlacementAtMap(Win& win) {
  if (!win.placing) return;
  // The synthetic ConfigureNotify that tells where the window manager put
  // its frame may come before the map, after it or not at all: ask the server.
  int x = 0, y = 0;
  ::Window child;
  if (!XTranslateCoordinates(fX, win.xid, fRoot, 0, 0, &x, &y, &child)) return;
  int b = win.border;
  CheckPlacement(win, BRect(float(x + b), float(y + b), float(x + win.width - b - 1),
                            float(y + win.height - b - 1)));
}

void X11Display::CheckPlacement(Win& win, BRect frame) {
  if (!win.placing || !win.mapped) return;
  auto same = [](BRect a, BRect b) {
    return std::lround(a.left) == std::lround(b.left) && std::lround(a.top) == std::lround(b.top) &&
           PixelSize(a.Width()) == PixelSize(b.Width()) &&
           PixelSize(a.Height()) == PixelSize(b.Height());
  };
  if (same(frame, win.placeFrame) || win.placeAsked) {
    // Where asked, or where the window manager wants it after all.
    win.placing = false;
    return;
  }
  // Some window managers put the frame they would have drawn where the
  // window asked to be, then leave the decorations off (i3 floats a note
  // 2 and 18 pixels off its stored place): a stored note would creep at
  // every start. One more request; whatever the window manager answers to
  // it stands.
  win.placeAsked = true;
  BRect asked = ClampFrame(win, win.placeFrame, false, false);
  int b = win.border;
  XMoveResizeWindow(fX, win.xid, int(std::lround(asked.left)) - b, int(std::lround(asked.top)) - b,
                    unsigned(PixelSize(asked.Width()) + 2 * b),
                    unsigned(PixelSize(asked.Height()) + 2 * b));
}

void X11Display::MapSettled(Win& win) {
  if (!win.mapWaiting) return;
  win.mapWaiting = false;
  fMapWaiting--;
}

int X11Display::RetryMaps() {
  bigtime_t now = system_time();
  bigtime_t next = -1;
  std::vector<std::shared_ptr<Win>> settled;
  for (auto& [xid, win] : fByX) {
    if (!win->mapWaiting) continue;
    if (!win->shown || win->withdrawing || win->mapped) {
      settled.push_back(win);
      continue;
    }
    if (win->mapRetryAt <= now) {
      // The same request again: a window manager that already has the
      // first one ignores it; one that lost or sleeps on it takes it now.
      XMapWindow(fX, win->xid);
      if (++win->mapTries == kMapRetries) {
        // The last try; a window manager that starts later says so (OnWmStarted).
        settled.push_back(win);
        continue;
      }
      win->mapRetryAt = now + (kMapRetryFirst << win->mapTries);
    }
    if (next < 0 || win->mapRetryAt < next) next = win->mapRetryAt;
  }
  for (auto& win : settled) MapSettled(*win);
  return next < 0 ? -1 : int((next - now + 999) / 1000);
}

int X11Display::RunTimers() {
  int next = -1;
  for (int due : {fWithdrawing > 0 ? ExpireWithdrawals() : -1,
                  fMapWaiting > 0 ? RetryMaps() : -1}) {
    if (due >= 0 && (next < 0 || due < next)) next = due;
  }
  return next;
}

void X11Display::OnWmStarted() {
  // What the window manager supports is read again when next needed.
  fWmSupportedRead = false;
  // Windows mapped before it came are on the screen: it takes them over
  // itself (ICCCM 4.1.4). A map asked for while it was starting may have
  // been lost: ask again, with a fresh round of retries.
  for (auto& [xid, win] : fByX) {
    if (win->popup || !win->shown || win->withdrawing || win->mapped) continue;
    if (win->parent != 0 && win->parent != fRoot) continue;
    MapNow(*win);
  }
}

void X11Display::FocusWithoutWm(Win& win) {
  if ((win.flags & B_AVOID_FOCUS) != 0) return;
  if (WmRunning() || XGetSelectionOwner(fX, fWmSelection) != None) return;
  // Nobody else gives the focus: the server's default (PointerRoot) would
  // send the keys typed right after the start to whatever lies under the
  // pointer. Taken only while nobody has it, so the first window shown gets
  // it and later ones leave it where it is (a click moves it, OnButton).
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(fX, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == fRoot)
    XSetInputFocus(fX, win.xid, RevertToParent, CurrentTime);
}

void X11Display::DoHide(Win& win) {
  if (!win.shown) return;
  win.shown = false;
  MapSettled(win);
  win.placing = false;
  if (fGrab == win.id) ReleaseGrab(win.id);
  if (fDrag && fDrag->id == win.id) fDrag.reset();
  if (fWmMove && fWmMove->id == win.id) fWmMove.reset();
  if (win.withdrawing) {
    win.mapWanted = false;  // the withdrawal under way already hides it
    return;
  }
  // ICCCM 4.1.4: withdrawing a managed window also tells the window manager.
  if (win.popup) {
    XUnmapWindow(fX, win.xid);
  } else {
    XWithdrawWindow(fX, win.xid, fScreen);
    if (WmRunning()) {
      win.withdrawing = true;
      win.mapWanted = false;
      win.withdrawDeadline = system_time() + kWithdrawTimeout;
      fWithdrawing++;
      // EWMH: the window manager answers this by setting _NET_FRAME_EXTENTS,
      // after it has dealt with the withdrawal sent before it. That answer
      // ends the wait also when the window manager had not taken the window
      // yet, and so never writes WM_STATE for it.
      if (WmSupports(fA._NET_REQUEST_FRAME_EXTENTS))
        SendRootMessage(win.xid, fA._NET_REQUEST_FRAME_EXTENTS, 0);
    }
  }
}

void X11Display::CheckWithdrawn(Win& win) {
  if (!win.withdrawing) return;
  // Still in a frame of the window manager's: it has not let the window go.
  if (win.parent != 0 && win.parent != fRoot) return;
  // ICCCM 4.1.3.1: the window manager deletes WM_STATE or sets it to
  // WithdrawnState once the window is withdrawn; a Normal state left from
  // the earlier map is not the end.
  if (!HasWmState(win)) FinishWithdrawal(win);
}

bool X11Display::HasWmState(Win& win) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool managed = XGetWindowProperty(fX, win.xid, fA.WM_STATE, 0, 2, False, fA.WM_STATE, &type,
                                    &format, &count, &after, &data) == Success &&
                 type == fA.WM_STATE && format == 32 && count >= 1 &&
                 reinterpret_cast<long*>(data)[0] != WithdrawnState;
  if (data != nullptr) XFree(data);
  return managed;
}

void X11Display::FinishWithdrawal(Win& win) {
  if (!win.withdrawing) return;
  win.withdrawing = false;
  fWithdrawing--;
  if (win.mapWanted && win.shown && win.xid != 0) MapNow(win);
  win.mapWanted = false;
}

int X11Display::ExpireWithdrawals() {
  bigtime_t now = system_time();
  bigtime_t next = -1;
  std::vector<std::shared_ptr<Win>> expired;
  for (auto& [xid, win] : fByX) {
    if (!win->withdrawing) continue;
    if (win->withdrawDeadline <= now) {
      expired.push_back(win);
    } else if (next < 0 || win->withdrawDeadline < next) {
      next = win->withdrawDeadline;
    }
  }
  for (auto& win : expired) FinishWithdrawal(*win);
  return next < 0 ? -1 : int((next - now + 999) / 1000);
}

BRect X11Display::ClampFrame(const Win& win, BRect frame, bool keepRight,
                             bool keepBottom) const {
  float width = std::clamp(frame.Width(), win.minWidth, std::max(win.minWidth, win.maxWidth));
  float height = std::clamp(frame.Height(), win.minHeight, std::max(win.minHeight, win.maxHeight));
  width = std::clamp(width, 0.0f, 32000.0f);
  height = std::clamp(height, 0.0f, 32000.0f);
  if (keepRight) frame.left = frame.right - width; else frame.right = frame.left + width;
  if (keepBottom) frame.top = frame.bottom - height; else frame.bottom = frame.top + height;
  return frame;
}

void X11Display::DoSetFrame(Win& win, BRect frame) {
  frame = ClampFrame(win, frame, false, false);
  int w = PixelSize(frame.Width()), h = PixelSize(frame.Height());
  int b = win.border;
  bool resized = w + 2 * b != win.width || h + 2 * b != win.height;
  win.width = w + 2 * b;
  win.height = h + 2 * b;
  // Fixed-size windows keep min = max in their hints, so the hints follow a
  // size change the program makes.
  if (resized) ApplyNormalHints(win);
  // With StaticGravity (ApplyNormalHints) the window manager puts our window,
  // not its frame, at the position we ask for.
  XMoveResizeWindow(fX, win.xid, int(std::lround(frame.left)) - b,
                    int(std::lround(frame.top)) - b, unsigned(win.width), unsigned(win.height));
  if (!win.mapped) {
    // No ConfigureNotify reaches us from the window manager before the map;
    // what we asked for is the frame until the server says otherwise.
    win.frame = frame;
  }
  // Before its first map, or while the window manager places it, the frame
  // the program sets is the one the placement is checked against.
  if (!win.everMapped || win.placing) {
    win.placeFrame = frame;
    win.placeAsked = false;
  }
  if (resized) DrawBorder(win);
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

void X11Display::OnConfigure(Win& win, const XConfigureEvent& event) {
  int x = event.x, y = event.y;
  // A real ConfigureNotify of a reparented window is relative to the window
  // manager's frame; synthetic ones (ICCCM 4.1.5) and unparented windows give
  // root coordinates.
  if (!event.send_event && win.parent != 0 && win.parent != fRoot) {
    ::Window child;
    if (!XTranslateCoordinates(fX, win.xid, fRoot, 0, 0, &x, &y, &child)) return;
  }
  bool resized = event.width != win.width || event.height != win.height;
  win.width = event.width;
  win.height = event.height;
  int b = win.border;
  BRect frame(float(x + b), float(y + b), float(x + win.width - b - 1),
              float(y + win.height - b - 1));
  if (resized) DrawBorder(win);
  CheckPlacement(win, frame);
  if (win.frameKnown && frame == win.frame) return;
  win.frame = frame;
  win.frameKnown = true;
  Event changed;
  changed.kind = EventKind::FrameChanged;
  changed.frame = frame;
  Deliver(win, changed);
}

void X11Display::OnExpose(Win& win, const XExposeEvent& event) {
  int b = win.border;
  if (event.count == 0) DrawBorder(win);
  BRect area(float(event.x - b), float(event.y - b), float(event.x - b + event.width - 1),
             float(event.y - b + event.height - 1));
  BRect content(0, 0, float(win.width - 2 * b - 1), float(win.height - 2 * b - 1));
  area = area & content;
  if (!area.IsValid()) return;
  bool missing;
  {
    // The shadow buffer holds what the client last presented: show it again
    // without a round trip through the client. A small window keeps none:
    // the window presents the area again from its own buffer.
    std::lock_guard<std::mutex> lock(win.pixelLock);
    win.exposed = true;
    BRect held = win.pixels.empty()
                     ? BRect()
                     : BRect(0, 0, float(win.pixelWidth - 1), float(win.pixelHeight - 1));
    BRect again = area & held;
    if (again.IsValid()) win.damage = win.damage | again;
    missing = !(held.Contains(area));
  }
  Flush(win);
  if (missing) {
    Event exposed;
    exposed.kind = EventKind::Exposed;
    exposed.frame = area;
    Deliver(win, exposed);
  }
}

void X11Display::Flush(Win& win) {
  std::unique_lock<std::mutex> lock(win.pixelLock);
  win.flushQueued = false;
  if (!win.damage.IsValid() || win.pixelWidth == 0 || win.shmBusy) return;
  int contentW = win.width - 2 * win.border, contentH = win.height - 2 * win.border;
  int x0 = std::max(0, int(win.damage.left)), y0 = std::max(0, int(win.damage.top));
  int x1 = std::min({win.pixelWidth, contentW, int(win.damage.right) + 1});
  int y1 = std::min({win.pixelHeight, contentH, int(win.damage.bottom) + 1});
  win.damage = BRect();
  if (x1 <= x0 || y1 <= y0) return;
  if (!EnsureImage(win, win.pixelWidth, win.pixelHeight)) return;
  XImage* image = win.image;
  for (int y = y0; y < y1; y++) {
    const uint32* src = &win.pixels[size_t(y) * size_t(win.pixelWidth)];
    if (fDirectPixels) {
      std::memcpy(image->data + size_t(y) * size_t(image->bytes_per_line) + size_t(x0) * 4,
                  src + x0, size_t(x1 - x0) * 4);
    } else {
      for (int x = x0; x < x1; x++) XPutPixel(image, x, y, Pixel(src[x] & 0xffffff));
    }
  }
  lock.unlock();
  fPainted = true;
  int b = win.border;
  if (win.shm.shmaddr != nullptr) {
    // Completion tells when the server is done reading the segment.
    XShmPutImage(fX, win.xid, fGC, image, x0, y0, b + x0, b + y0, unsigned(x1 - x0),
                 unsigned(y1 - y0), True);
    win.shmBusy = true;
  } else {
    XPutImage(fX, win.xid, fGC, image, x0, y0, b + x0, b + y0, unsigned(x1 - x0),
              unsigned(y1 - y0));
  }
}

bool X11Display::EnsureImage(Win& win, int w, int h) {
  if (win.image != nullptr && win.image->width == w && win.image->height == h) return true;
  DropImage(win);
  if (fHasShm) {
    XImage* image = XShmCreateImage(fX, fVisual, unsigned(fDepth), ZPixmap, nullptr, &win.shm,
                                    unsigned(w), unsigned(h));
    if (image != nullptr) {
      size_t size = size_t(image->bytes_per_line) * size_t(h);
      win.shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
      if (win.shm.shmid >= 0) {
        win.shm.shmaddr = image->data = static_cast<char*>(shmat(win.shm.shmid, nullptr, 0));
        win.shm.readOnly = True;
        if (win.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(fX, &win.shm)) {
          // Removed now, freed by the system once both sides detach.
          XSync(fX, False);
          shmctl(win.shm.shmid, IPC_RMID, nullptr);
          win.image = image;
          return true;
        }
        if (win.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(win.shm.shmaddr);
        shmctl(win.shm.shmid, IPC_RMID, nullptr);
      }
      win.shm = {};
      image->data = nullptr;
      XDestroyImage(image);
    }
  }
  // Plain images: Xlib copies the pixels into the request.
  XImage* image = XCreateImage(fX, fVisual, unsigned(fDepth), ZPixmap, 0, nullptr, unsigned(w),
                               unsigned(h), 32, 0);
  if (image == nullptr) return false;
  image->data = static_cast<char*>(calloc(size_t(image->bytes_per_line), size_t(h)));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return false;
  }
  win.image = image;
  return true;
}

void X11Display::DropImage(Win& win) {
  if (win.image == nullptr) return;
  if (win.shm.shmaddr != nullptr) {
    // The server may still read the segment of the last put.
    XShmDetach(fX, &win.shm);
    XSync(fX, False);
    shmdt(win.shm.shmaddr);
    win.image->data = nullptr;
    win.shm = {};
    win.shmBusy = false;
  }
  XDestroyImage(win.image);  // frees plain image data too
  win.image = nullptr;
}

void X11Display::DrawBorder(Win& win) {
  int b = win.border;
  if (b == 0 || win.xid == 0) return;
  int w = win.width, h = win.height;
  // Outer dark line, a grey band, an inner line: visible on any note colour.
  XSetForeground(fX, fGC, Pixel(0x9c9c9c));
  XRectangle band[4] = {{0, 0, (unsigned short)w, (unsigned short)b},
                        {0, short(h - b), (unsigned short)w, (unsigned short)b},
                        {0, 0, (unsigned short)b, (unsigned short)h},
                        {short(w - b), 0, (unsigned short)b, (unsigned short)h}};
  XFillRectangles(fX, win.xid, fGC, band, 4);
  XSetForeground(fX, fGC, Pixel(0x404040));
  XDrawRectangle(fX, win.xid, fGC, 0, 0, unsigned(w - 1), unsigned(h - 1));
  XSetForeground(fX, fGC, Pixel(0x6c6c6c));
  XDrawRectangle(fX, win.xid, fGC, b - 1, b - 1, unsigned(w - 2 * b + 1), unsigned(h - 2 * b + 1));
}

// Corners resize diagonally, the left, right and bottom edges resize, the top
// edge moves the window. A fixed-size window moves from anywhere on its border.
// A corner reaches kCorner pixels along each side, but at most a third of it:
// on a window smaller than three corners the middle third still belongs to
// the edge, so no zone swallows another and each one stays in reach.
int X11Display::BorderZone(const Win& win, int x, int y) const {
  int b = win.border;
  if (b == 0) return kZoneContent;
  int w = win.width, h = win.height;
  if (x >= b && x < w - b && y >= b && y < h - b) return kZoneContent;
  int dx = 0, dy = 0;
  // The corners scale with the border the window was given.
  int corner = kCorner * b / kBorder;
  int cornerW = std::min(corner, w / 3), cornerH = std::min(corner, h / 3);
  bool nearLeft = x < cornerW, nearRight = x >= w - cornerW;
  bool nearTop = y < cornerH, nearBottom = y >= h - cornerH;
  if ((nearLeft || nearRight) && (nearTop || nearBottom)) {
    dx = nearLeft ? -1 : 1;
    dy = nearTop ? -1 : 1;
  } else if (y >= h - b) {
    dy = 1;
  } else if (x < b) {
    dx = -1;
  } else if (x >= w - b) {
    dx = 1;
  }
  if (win.flags & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE)) dx = 0;
  if (win.flags & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE)) dy = 0;
  if (dx == 0 && dy == 0) {
    return (win.flags & B_NOT_MOVABLE) ? kZoneInert : int(MoveResize::Move);
  }
  MoveResize where;
  if (dy < 0) where = dx < 0 ? MoveResize::TopLeft : dx > 0 ? MoveResize::TopRight : MoveResize::Top;
  else if (dy > 0) where = dx < 0 ? MoveResize::BottomLeft : dx > 0 ? MoveResize::BottomRight : MoveResize::Bottom;
  else where = dx < 0 ? MoveResize::Left : MoveResize::Right;
  return int(where);
}

void X11Display::ShowZoneCursor(Win& win, int zone) {
  if (zone == win.hoverZone) return;
  win.hoverZone = zone;
  if (zone < 0) {
    XUndefineCursor(fX, win.xid);
    return;
  }
  if (fCursors[zone] == 0) fCursors[zone] = XCreateFontCursor(fX, kZoneCursorShape[zone]);
  XDefineCursor(fX, win.xid, fCursors[zone]);
}

unsigned long X11Display::Pixel(uint32 rgb) const {
  if (fDirectPixels) return rgb & 0xffffff;
  auto channel = [](uint32 value, unsigned long mask) -> unsigned long {
    if (mask == 0) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return ((value * max + 127) / 255) << shift;
  };
  return channel((rgb >> 16) & 0xff, fVisual->red_mask) |
         channel((rgb >> 8) & 0xff, fVisual->green_mask) | channel(rgb & 0xff, fVisual->blue_mask);
}

void X11Display::StartMoveResize(Win& win, int rootX, int rootY, MoveResize where,
                                 uint32 button) {
  int xbutton = button == B_SECONDARY_MOUSE_BUTTON ? 3 : button == B_TERTIARY_MOUSE_BUTTON ? 2 : 1;
  if (!win.popup && WmSupports(fA._NET_WM_MOVERESIZE)) {
    // EWMH _NET_WM_MOVERESIZE: our implicit grab from the press must end so
    // that the window manager can take the pointer.
    XUngrabPointer(fX, fLastTime);
    SendRootMessage(win.xid, fA._NET_WM_MOVERESIZE, rootX, rootY,
                    kMoveResizeDirection[int(where)], xbutton, 1);
    XFlush(fX);
    Drag asked;
    asked.id = win.id;
    asked.where = where;
    asked.startX = rootX;
    asked.startY = rootY;
    asked.startFrame = win.frame;
    fWmMove = asked;  // until the window manager grabs the pointer (OnCrossing)
    fBorderPress = true;  // the rest of this press is not the client's
    return;
  }
  Drag drag;
  drag.id = win.id;
  drag.where = where;
  drag.startX = rootX;
  drag.startY = rootY;
  drag.startFrame = win.frame;
  fDrag = drag;
}

void X11Display::FinishWmMove(Win& win, int rootX, int rootY) {
  // The button came up before the window manager took the pointer: left
  // alone it would go on moving the window until the next click. Call its
  // move off and make the whole move ourselves.
  SendRootMessage(win.xid, fA._NET_WM_MOVERESIZE, rootX, rootY, kMoveResizeCancel, 0, 1);
  fDrag = fWmMove;
  fWmMove.reset();
  ContinueDrag(rootX, rootY);
  fDrag.reset();
}

void X11Display::ContinueDrag(int rootX, int rootY) {
  auto win = Find(fDrag->id);
  if (win == nullptr || win->xid == 0) {
    fDrag.reset();
    return;
  }
  float dx = float(rootX - fDrag->startX), dy = float(rootY - fDrag->startY);
  BRect f = fDrag->startFrame;
  bool left = false, top = false;
  switch (fDrag->where) {
    case MoveResize::Move: f.OffsetBy(dx, dy); break;
    case MoveResize::Top: f.top += dy; top = true; break;
    case MoveResize::Bottom: f.bottom += dy; break;
    case MoveResize::Left: f.left += dx; left = true; break;
    case MoveResize::Right: f.right += dx; break;
    case MoveResize::TopLeft: f.top += dy; f.left += dx; top = left = true; break;
    case MoveResize::TopRight: f.top += dy; f.right += dx; top = true; break;
    case MoveResize::BottomLeft: f.bottom += dy; f.left += dx; left = true; break;
    case MoveResize::BottomRight: f.bottom += dy; f.right += dx; break;
  }
  // Resizing from the left or top keeps the opposite edge where it is.
  f = ClampFrame(*win, f, left, top);
  int b = win->border;
  int w = PixelSize(f.Width()) + 2 * b, h = PixelSize(f.Height()) + 2 * b;
  XMoveResizeWindow(fX, win->xid, int(f.left) - b, int(f.top) - b, unsigned(w), unsigned(h));
}

bool X11Display::WmRunning() {
  WmSupports(None);
  return fWmRunning;
}

bool X11Display::WmSupports(Atom feature) {
  if (!fWmSupportedRead) {
    fWmSupportedRead = true;
    fWmSupported.clear();
    fWmRunning = false;
    // EWMH: a live window manager keeps a check window that names itself.
    ::Window check = 0, self = 0;
    if (ReadWindowProperty(fRoot, fA._NET_SUPPORTING_WM_CHECK, &check) &&
        ReadWindowProperty(check, fA._NET_SUPPORTING_WM_CHECK, &self) && self == check) {
      fWmRunning = true;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(fX, fRoot, fA._NET_SUPPORTED, 0, 4096, False, XA_ATOM, &type,
                             &format, &count, &after, &data) == Success &&
          type == XA_ATOM && format == 32) {
        Atom* list = reinterpret_cast<Atom*>(data);
        fWmSupported.assign(list, list + count);
      }
      if (data != nullptr) XFree(data);
    }
  }
  return feature != None &&
         std::find(fWmSupported.begin(), fWmSupported.end(), feature) != fWmSupported.end();
}

}  // namespace display
