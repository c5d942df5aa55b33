// X11Display: showing and hiding windows, and the watch on the window manager
// that maps them: map retries, the first map's placement, withdrawals
// (ICCCM 4.1.4), focus without a window manager, what the window manager
// supports (EWMH).
#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>

#include "display/DisplayX11.h"

namespace display {

namespace {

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

}  // namespace

// ---- Calls from any thread ----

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

void X11Display::Activate(WindowId id) {
  Post([this, id] {
    auto win = Find(id);
    if (win == nullptr || win->xid == 0 || !win->shown) return;
    long desktop = -1;
    unsigned long value;
    if (ReadCardinal(win->xid, fA._NET_WM_DESKTOP, &value)) desktop = long(value);
    bool elsewhere = desktop >= 0 && desktop != 0xFFFFFFFFl && desktop != fCurrentDesktop.load();
    // Activating must not switch the desktop.
    if (elsewhere && !win->traits.activationSwitchesWorkspace) return;
    bool focusable = !win->popup && win->traits.takesFocus;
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

// ---- Display thread ----

void X11Display::DoShow(Win& win) {
  if (win.shown) return;
  win.shown = true;
  if (!win.popup) {
    // EWMH _NET_WM_USER_TIME: 0 asks the window manager not to focus the
    // window at map (it does not take the focus); otherwise the time of the input that led
    // to it, which the window manager weighs against the user's later input.
    // Before any input (the start) there is no such time: the property stays
    // away, so the window manager focuses new windows as usual.
    if (!win.traits.takesFocus) {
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
  for (int due :
       {fWithdrawing > 0 ? ExpireWithdrawals() : -1, fMapWaiting > 0 ? RetryMaps() : -1}) {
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
  if (!win.traits.takesFocus) return;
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
      if (XGetWindowProperty(fX, fRoot, fA._NET_SUPPORTED, 0, 4096, False, XA_ATOM, &type, &format,
                             &count, &after, &data) == Success &&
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
