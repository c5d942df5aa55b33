/*
 * Models a desktop in memory: windows with pixel buffers, a stacking order, focus, grabs,
 * workspaces and screens, driven by requests and by injected input. A call changes the state under
 * fLock and collects the resulting events in a list; once fLock is released, Deliver hands them to
 * the clients on the calling thread. Helpers that end in Locked, and those that return a Window,
 * expect fLock to be held already. Because delivery is synchronous, a client's reaction to one
 * injected event is in place before the next one is worked out.
 */
#include "display/DisplayVirtual.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace display {

// State of one window, owned by fWindows and guarded by fLock. The pixel buffer is resized
// together with the frame, so width and height match the frame's whole pixels.
struct VirtualDisplay::Window {
  WindowId id = kNoWindow;
  Client* client = nullptr;
  // Title, traits and workspaces in here are kept current; params.frame stays the one given at
  // creation, and the live one is `frame` below.
  WindowParams params;
  bool menu = false;  // made with Stacking::Menu
  BRect frame;
  bool mapped = false;
  float minWidth = 0, maxWidth = 1e9f, minHeight = 0, maxHeight = 1e9f;
  int32 presents = 0;
  BRect inputSpot;
  // Presented pixels, premultiplied ARGB32, frame-sized (width x height).
  std::vector<uint32> pixels;
  int32 width = 0;
  int32 height = 0;
};

namespace {

// Frames include their right edge, so the count is one more than Width(): a frame from 0 to 99 has
// Width() 99 and 100 pixels. An inverted frame gives 0 instead of a negative size.
int32 PixelWidth(BRect frame) { return std::max<int32>(0, int32(std::lround(frame.Width())) + 1); }
int32 PixelHeight(BRect frame) {
  return std::max<int32>(0, int32(std::lround(frame.Height())) + 1);
}

// Keeps the old pixels in the top-left corner, as an X server keeps the
// window's contents with NorthWest gravity.
void ResizeBuffer(std::vector<uint32>& pixels, int32& width, int32& height, int32 newWidth,
                  int32 newHeight) {
  if (newWidth == width && newHeight == height) return;
  // New area starts as zero, which is fully transparent. Going from 3 x 2 to 2 x 3 copies two
  // pixels of each of the two old rows and leaves the third row empty.
  std::vector<uint32> fresh(size_t(newWidth) * size_t(newHeight), 0);
  int32 w = std::min(width, newWidth), h = std::min(height, newHeight);
  for (int32 y = 0; y < h; y++)
    std::memcpy(&fresh[size_t(y) * newWidth], &pixels[size_t(y) * width], size_t(w) * 4);
  pixels.swap(fresh);
  width = newWidth;
  height = newHeight;
}

// Divides the alpha back out, rounding to nearest: alpha 128 with stored red 64 gives (64 * 255 +
// 64) / 128 = 128. Alpha 0 returns early because it would divide by zero, and the minimum keeps a
// channel larger than its alpha from wrapping past 255.
rgb_color Unpremultiply(uint32 p) {
  uint8 a = p >> 24;
  if (a == 0) return rgb_color{0, 0, 0, 0};
  auto un = [a](uint32 c) { return uint8(std::min<uint32>(255, (c * 255 + a / 2) / a)); };
  return rgb_color{un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff), a};
}

}  // namespace

VirtualDisplay::VirtualDisplay(int32 width, int32 height) {
  fScreens.push_back(BRect(0, 0, width - 1, height - 1));
}

// Defined here, where Window is a complete type: the owning pointers in fWindows need it to delete
// their windows.
VirtualDisplay::~VirtualDisplay() = default;

// Returns null for an unknown id. The pointer holds only while fLock is held, since another thread
// may destroy the window right after.
VirtualDisplay::Window* VirtualDisplay::Find(WindowId id) {
  auto it = fWindows.find(id);
  return it == fWindows.end() ? nullptr : it->second.get();
}

// Shown means mapped and on the current workspace. The shift stays within the 32-bit mask because
// SetWorkspaceCount allows at most 32 workspaces.
bool VirtualDisplay::OnScreen(const Window& w) const {
  return w.mapped && (w.params.workspaces & (1u << fCurrentWorkspace)) != 0;
}

bool VirtualDisplay::CanFocus(const Window& w) const {
  return !w.menu && w.params.traits.takesFocus;
}

// Menus above everything, then windows above all, then those above the
// application's windows (this display models one application), then the rest.
int32 VirtualDisplay::Layer(const Window& w) const {
  if (w.menu) return 3;
  switch (w.params.traits.stacking) {
    case Stacking::AboveAll:
    // Reached when SetTraits asks for Menu on a window that was not made as one: it ranks with
    // AboveAll and does not become a menu.
    case Stacking::Menu:
      return 2;
    case Stacking::AboveApplication:
      return 1;
    case Stacking::Normal:
      break;
  }
  return 0;
}

// fStacking runs from bottom to top with its layers in ascending order. The id is taken out first
// and put back before the first window of a higher layer: with layers 0, 0, 1, 3, raising the
// lowest window leaves 0, 1, 3 and inserts it at index 1. The window must be in fWindows already,
// or nothing happens.
void VirtualDisplay::RaiseLocked(WindowId id) {
  Window* w = Find(id);
  if (w == nullptr) return;
  fStacking.erase(std::remove(fStacking.begin(), fStacking.end(), id), fStacking.end());
  // Above every window of its layer, below the higher layers.
  auto pos = fStacking.end();
  for (auto it = fStacking.begin(); it != fStacking.end(); ++it) {
    if (Layer(*Find(*it)) > Layer(*w)) {
      pos = it;
      break;
    }
  }
  fStacking.insert(pos, id);
}

// Searches from the top down, so the first hit is the window the user sees there. A frame from 0
// to 99 is hit at x = 99.5 but not at 100.
WindowId VirtualDisplay::TopmostAt(BPoint where) const {
  for (auto it = fStacking.rbegin(); it != fStacking.rend(); ++it) {
    const Window& w = *fWindows.at(*it);
    if (!OnScreen(w)) continue;
    // Hit-test whole pixels: the frame's right/bottom edges are inclusive.
    BRect r = w.frame;
    if (where.x >= r.left && where.x < r.right + 1 && where.y >= r.top && where.y < r.bottom + 1)
      return w.id;
  }
  return kNoWindow;
}

// Queues Deactivated for the old window before Activated for the new one, so a client never hears
// of two active windows in a row. The same id again queues nothing. The old window is looked up
// first because it may have been destroyed.
void VirtualDisplay::SetFocusLocked(WindowId id, std::vector<Delivery>* out) {
  if (id == fFocus) return;
  if (fFocus != kNoWindow && Find(fFocus) != nullptr) {
    Event e;
    e.kind = EventKind::Deactivated;
    e.when = system_time();
    out->push_back({fFocus, e});
  }
  fFocus = id;
  if (id != kNoWindow) {
    Event e;
    e.kind = EventKind::Activated;
    e.when = system_time();
    out->push_back({id, e});
  }
}

// Leaves the focus alone while its window is still on screen; otherwise the topmost window on
// screen that takes focus gets it, or none does. Callers can therefore run it after a change
// without checking whether the focus was affected.
void VirtualDisplay::FocusFallbackLocked(std::vector<Delivery>* out) {
  Window* focused = Find(fFocus);
  if (focused != nullptr && OnScreen(*focused)) return;
  if (focused == nullptr) fFocus = kNoWindow;
  for (auto it = fStacking.rbegin(); it != fStacking.rend(); ++it) {
    const Window& w = *fWindows.at(*it);
    if (OnScreen(w) && CanFocus(w)) {
      SetFocusLocked(w.id, out);
      return;
    }
  }
  SetFocusLocked(kNoWindow, out);
}

void VirtualDisplay::ApplyFrameLocked(Window& w, BRect frame, std::vector<Delivery>* out) {
  // Clamping here moves the right and bottom edges. A resize from the left or top must be clamped
  // beforehand with the opposite edge kept.
  frame = ClampSize(frame, w.minWidth, w.maxWidth, w.minHeight, w.maxHeight);
  // An unchanged frame sends no event, so a client that answers FrameChanged by setting the same
  // frame does not start a loop.
  if (frame == w.frame) return;
  w.frame = frame;
  ResizeBuffer(w.pixels, w.width, w.height, PixelWidth(frame), PixelHeight(frame));
  Event e;
  e.kind = EventKind::FrameChanged;
  e.frame = frame;
  e.when = system_time();
  out->push_back({w.id, e});
}

// Reads fPointer and fButtons as they are now, so callers update both first. The window
// coordinates can be negative or beyond the content while a grab sends events from outside the
// window.
Event VirtualDisplay::PointerEvent(EventKind kind, const Window& w, uint32 modifiers) const {
  Event e;
  e.kind = kind;
  e.screenWhere = fPointer;
  e.where = BPoint(fPointer.x - w.frame.left, fPointer.y - w.frame.top);
  e.buttons = fButtons;
  e.modifiers = modifiers;
  e.when = system_time();
  return e;
}

// An explicit grab wins over the implicit one of a held button, and that wins over the window
// under the pointer.
WindowId VirtualDisplay::PointerTargetLocked() const {
  if (fGrab != kNoWindow) return fGrab;
  if (fImplicitGrab != kNoWindow) return fImplicitGrab;
  return TopmostAt(fPointer);
}

// Calls the clients without fLock, so they may make requests from inside their handler.
// fDeliveryLock keeps deliveries from different threads apart; it is recursive because such a
// request may deliver events itself, and those arrive before the rest of this list.
void VirtualDisplay::Deliver(std::vector<Delivery>& events) {
  if (events.empty()) return;
  // Lock order: settings/SettingsLock.h.
  std::lock_guard<std::recursive_mutex> delivering(fDeliveryLock);
  for (Delivery& d : events) {
    Client* client = nullptr;
    {
      // Looked up again for each event: an earlier handler, or another thread, may have destroyed
      // the window since the event was queued, and its event is then dropped.
      std::lock_guard<std::mutex> lock(fLock);
      if (Window* w = Find(d.id)) client = w->client;
    }
    if (client != nullptr) client->HandleDisplayEvent(d.event);
  }
}

// ---- Windows ----

WindowId VirtualDisplay::CreateWindow(const WindowParams& params, Client* client) {
  std::lock_guard<std::mutex> lock(fLock);
  auto w = std::make_unique<Window>();
  w->id = fNextId++;
  w->client = client;
  w->params = params;
  // Fixed here for the window's life; SetTraits does not change it.
  w->menu = params.traits.stacking == Stacking::Menu;
  // Mask 0 becomes the bit of the current workspace: on workspace 2 the mask is 4.
  if (w->params.workspaces == 0) w->params.workspaces = 1u << fCurrentWorkspace;
  w->frame = params.frame;
  ResizeBuffer(w->pixels, w->width, w->height, PixelWidth(params.frame), PixelHeight(params.frame));
  WindowId id = w->id;
  // Must be stored before RaiseLocked, which looks the id up and would otherwise leave the window
  // out of the stacking order.
  fWindows[id] = std::move(w);
  RaiseLocked(id);
  return id;
}

void VirtualDisplay::DestroyWindow(WindowId id) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // Once erased, the window is no longer found by any Deliver that looks it up later. The id
    // must also leave the stacking order and the pointer state, since code that walks fStacking
    // expects each id to exist.
    if (fWindows.erase(id) == 0) return;
    fStacking.erase(std::remove(fStacking.begin(), fStacking.end(), id), fStacking.end());
    if (fGrab == id) fGrab = kNoWindow;
    if (fImplicitGrab == id) fImplicitGrab = kNoWindow;
    if (fUnderPointer == id) fUnderPointer = kNoWindow;
    if (fMoveResize.id == id) fMoveResize.id = kNoWindow;
    if (fFocus == id) {
      fFocus = kNoWindow;
      FocusFallbackLocked(&out);
    }
  }
  // Wait for a delivery to this window that another thread may be making.
  { std::lock_guard<std::recursive_mutex> delivering(fDeliveryLock); }
  Deliver(out);
}

// Showing a window that is mapped already does nothing, not even raise it. One on another
// workspace is mapped and stacked but gets no focus.
void VirtualDisplay::ShowWindow(WindowId id) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    Window* w = Find(id);
    if (w == nullptr || w->mapped) return;
    w->mapped = true;
    RaiseLocked(id);
    // A newly mapped window takes the focus, as window managers give it.
    if (OnScreen(*w) && CanFocus(*w)) SetFocusLocked(id, &out);
  }
  Deliver(out);
}

// Ends whatever grab, drag or hover state names the window, so no input goes on to an invisible
// one. Its frame, pixels and place in the stacking order stay for the next ShowWindow.
void VirtualDisplay::HideWindow(WindowId id) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    Window* w = Find(id);
    if (w == nullptr || !w->mapped) return;
    w->mapped = false;
    if (fGrab == id) fGrab = kNoWindow;
    if (fImplicitGrab == id) fImplicitGrab = kNoWindow;
    if (fUnderPointer == id) fUnderPointer = kNoWindow;
    if (fMoveResize.id == id) fMoveResize.id = kNoWindow;
    FocusFallbackLocked(&out);
  }
  Deliver(out);
}

void VirtualDisplay::SetFrame(WindowId id, BRect frame) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    if (Window* w = Find(id)) ApplyFrameLocked(*w, frame, &out);
  }
  Deliver(out);
}

namespace {
// What the window manager lets the user do: a window the user may not move
// keeps its place, one the user may not resize (in one direction) its size.
BRect UserAllowed(BRect old, BRect wanted, const WindowTraits& traits) {
  BRect f = wanted;
  if (!traits.userMoves) {
    // A resize from the left or top would move the window: keep that edge.
    f.right = old.left + f.Width();
    f.bottom = old.top + f.Height();
    f.left = old.left;
    f.top = old.top;
  }
  bool fixedWidth = !traits.userResizesWidth;
  bool fixedHeight = !traits.userResizesHeight;
  if (fixedWidth) {
    // A changed left edge with an unchanged right one means a drag from the left, so the right
    // edge anchors the old width: from 0..99 a wanted -10..99 gives 0..99 again. In the other
    // cases the left edge anchors it, so a plain move to 10..109 goes through.
    if (f.left != old.left && f.right == old.right)
      f.left = f.right - old.Width();
    else
      f.right = f.left + old.Width();
  }
  if (fixedHeight) {
    if (f.top != old.top && f.bottom == old.bottom)
      f.top = f.bottom - old.Height();
    else
      f.bottom = f.top + old.Height();
  }
  return f;
}
}  // namespace

// Stands for a change by the user, so the window's move and resize permissions apply; SetFrame,
// the program's own request, is held only to the size limits.
void VirtualDisplay::UserSetFrame(WindowId id, BRect frame) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    if (Window* w = Find(id))
      ApplyFrameLocked(*w, UserAllowed(w->frame, frame, w->params.traits), &out);
  }
  Deliver(out);
}

void VirtualDisplay::SetSizeLimits(WindowId id, float minWidth, float maxWidth, float minHeight,
                                   float maxHeight) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    Window* w = Find(id);
    if (w == nullptr) return;
    w->minWidth = std::max(0.0f, minWidth);
    w->maxWidth = maxWidth;
    w->minHeight = std::max(0.0f, minHeight);
    w->maxHeight = maxHeight;
    // Applies the new limits to the present frame at once, so a window outside them changes size
    // and its client gets FrameChanged.
    ApplyFrameLocked(*w, w->frame, &out);
  }
  Deliver(out);
}

void VirtualDisplay::SetTitle(WindowId id, const std::string& title) {
  std::lock_guard<std::mutex> lock(fLock);
  if (Window* w = Find(id)) w->params.title = title;
}

void VirtualDisplay::SetTraits(WindowId id, const WindowTraits& traits) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    Window* w = Find(id);
    if (w == nullptr) return;
    w->params.traits = traits;
    // Sorts the window into the layer its new stacking asks for. It ends on top of that layer even
    // when the layer stays the same.
    RaiseLocked(id);
    if (fFocus == id && !CanFocus(*w)) FocusFallbackLocked(&out);
  }
  Deliver(out);
}

void VirtualDisplay::SetWorkspaces(WindowId id, uint32 mask) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    Window* w = Find(id);
    if (w == nullptr) return;
    if (mask == 0) mask = 1u << fCurrentWorkspace;
    if (mask == w->params.workspaces) return;
    w->params.workspaces = mask;
    Event e;
    e.kind = EventKind::WorkspacesChanged;
    e.workspaces = mask;
    e.when = system_time();
    out.push_back({id, e});
    // The window may have left the current workspace with the focus; the event for its new mask is
    // queued ahead of the focus events.
    FocusFallbackLocked(&out);
  }
  Deliver(out);
}

// Does nothing for a window that is not mapped. One that takes no focus is still raised.
void VirtualDisplay::Activate(WindowId id) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    Window* w = Find(id);
    if (w == nullptr || !w->mapped) return;
    if (!OnScreen(*w)) {
      // On another workspace: as a window manager activates a window there,
      // the desktop switches to it, unless the window asks it not to; one
      // that takes no focus is only raised where it is.
      if (!w->params.traits.activationSwitchesWorkspace) return;
      if (!CanFocus(*w)) {
        RaiseLocked(id);
        return;
      }
      // Finds the lowest workspace the window is on: mask 12 (bits 2 and 3) gives 2. A mask with
      // bits only beyond the workspace count finds none, and nothing happens.
      int32 index = 0;
      while (index < fWorkspaceCount && (w->params.workspaces & (1u << index)) == 0) index++;
      if (index == fWorkspaceCount) return;
      // The switch may first focus the topmost suitable window there; the lines below then pass
      // the focus on to this one, so that other window can hear Activated and Deactivated.
      SetCurrentWorkspaceLocked(index, &out);
    }
    RaiseLocked(id);
    if (CanFocus(*w)) SetFocusLocked(id, &out);
  }
  Deliver(out);
}

void VirtualDisplay::Raise(WindowId id) {
  std::lock_guard<std::mutex> lock(fLock);
  RaiseLocked(id);
}

void VirtualDisplay::Present(WindowId id, const uint32* pixels, int32 width, int32 height,
                             int32 stride, BRect damage) {
  std::lock_guard<std::mutex> lock(fLock);
  Window* w = Find(id);
  if (w == nullptr || pixels == nullptr) return;
  // Counts calls, including those whose damage lies outside the window and copies nothing.
  w->presents++;
  // The buffer may be a size behind the frame during a resize: copy what both hold.
  int32 x0 = std::max(0, int32(std::floor(damage.left)));
  int32 y0 = std::max(0, int32(std::floor(damage.top)));
  // The inclusive right edge becomes an exclusive bound: damage from 10 to 19 gives x0 = 10 and x1
  // = 20, ten pixels.
  int32 x1 = std::min({width, w->width, int32(std::floor(damage.right)) + 1});
  int32 y1 = std::min({height, w->height, int32(std::floor(damage.bottom)) + 1});
  if (x1 <= x0 || y1 <= y0) return;
  // The stride counts bytes, hence the byte pointer: 100 pixels without padding make 400. The
  // window's own rows are never padded.
  const uint8* bytes = reinterpret_cast<const uint8*>(pixels);
  for (int32 y = y0; y < y1; y++) {
    const uint32* row = reinterpret_cast<const uint32*>(bytes + size_t(y) * stride);
    std::memcpy(&w->pixels[size_t(y) * w->width + x0], row + x0, size_t(x1 - x0) * 4);
  }
}

void VirtualDisplay::BeginMoveResize(WindowId id, BPoint screenWhere, MoveResize where,
                                     uint32 button) {
  std::lock_guard<std::mutex> lock(fLock);
  Window* w = Find(id);
  // Like _NET_WM_MOVERESIZE: only while the button that started it is held.
  if (w == nullptr || (fButtons & button) == 0) return;
  fMoveResize.id = id;
  fMoveResize.where = where;
  // MovePointer measures from the pointer's position now and from this start frame, not from step
  // to step, so clamping in one step does not add up over the drag.
  fMoveResize.start = fPointer;
  fMoveResize.startFrame = w->frame;
  // The window manager now owns the pointer: the client's implicit grab ends.
  fImplicitGrab = kNoWindow;
}

bool VirtualDisplay::GrabPointer(WindowId id) {
  std::lock_guard<std::mutex> lock(fLock);
  Window* w = Find(id);
  if (w == nullptr || !w->mapped) return false;
  // X: AlreadyGrabbed when another client holds an active grab.
  if (fGrab != kNoWindow && fGrab != id) return false;
  fGrab = id;
  fImplicitGrab = kNoWindow;
  return true;
}

void VirtualDisplay::UngrabPointer(WindowId id) {
  std::lock_guard<std::mutex> lock(fLock);
  if (fGrab == id) fGrab = kNoWindow;
}

BPoint VirtualDisplay::PointerPosition(uint32* buttons) {
  std::lock_guard<std::mutex> lock(fLock);
  if (buttons != nullptr) *buttons = fButtons;
  return fPointer;
}

// ---- Screens, workspaces, selections ----

int32 VirtualDisplay::CountScreens() {
  std::lock_guard<std::mutex> lock(fLock);
  return int32(fScreens.size());
}

BRect VirtualDisplay::ScreenFrame(int32 index) {
  std::lock_guard<std::mutex> lock(fLock);
  // An index out of range answers with the main screen. front() has an element because the
  // constructor adds a screen and SetScreens ignores an empty list.
  if (index < 0 || index >= int32(fScreens.size())) return fScreens.front();
  return fScreens[index];
}

int32 VirtualDisplay::ScreenFor(BRect frame) {
  std::lock_guard<std::mutex> lock(fLock);
  int32 best = 0;
  float bestArea = 0;
  for (size_t i = 0; i < fScreens.size(); i++) {
    BRect r = fScreens[i] & frame;
    if (!r.IsValid()) continue;
    float area = (r.Width() + 1) * (r.Height() + 1);
    // Strictly greater, so a tie keeps the lower index, and no overlap leaves 0. With screens
    // 0..999 and 1000..1999, a frame from 900 to 1199 covers 100 and 200 columns and belongs to
    // screen 1.
    if (area > bestArea) {
      bestArea = area;
      best = int32(i);
    }
  }
  return best;
}

void VirtualDisplay::SetScreenSize(int32 width, int32 height) {
  std::lock_guard<std::mutex> lock(fLock);
  fScreens.assign(1, BRect(0, 0, width - 1, height - 1));
}

void VirtualDisplay::SetScreens(const std::vector<BRect>& screens) {
  if (screens.empty()) return;
  std::lock_guard<std::mutex> lock(fLock);
  fScreens = screens;
}

int32 VirtualDisplay::CurrentWorkspace() {
  std::lock_guard<std::mutex> lock(fLock);
  return fCurrentWorkspace;
}

int32 VirtualDisplay::CountWorkspaces() {
  std::lock_guard<std::mutex> lock(fLock);
  return fWorkspaceCount;
}

float VirtualDisplay::Scale() {
  std::lock_guard<std::mutex> lock(fLock);
  return fScale;
}

void VirtualDisplay::SetScale(float scale) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(scale > 0) || scale == fScale) return;
    fScale = scale;
    for (const auto& [id, window] : fWindows) {
      Event event;
      event.kind = EventKind::ScaleChanged;
      out.push_back({id, event});
    }
  }
  Deliver(out);
}

void VirtualDisplay::SetWorkspaceCount(int32 count) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // At most 32, the number of bits in a workspace mask.
    fWorkspaceCount = std::clamp(count, 1, 32);
    if (fCurrentWorkspace >= fWorkspaceCount) {
      // Going from 4 workspaces to 2 while on workspace 3 lands on workspace 1. The windows keep
      // their masks, so one that is only on a dropped workspace is no longer shown.
      fCurrentWorkspace = fWorkspaceCount - 1;
      FocusFallbackLocked(&out);
    }
  }
  Deliver(out);
}

void VirtualDisplay::SetCurrentWorkspace(int32 index) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    SetCurrentWorkspaceLocked(index, &out);
  }
  Deliver(out);
}

// Shared by SetCurrentWorkspace and Activate. An index out of range, or the current one, changes
// nothing. The focused window keeps the focus if it is on the new workspace too.
void VirtualDisplay::SetCurrentWorkspaceLocked(int32 index, std::vector<Delivery>* out) {
  if (index < 0 || index >= fWorkspaceCount || index == fCurrentWorkspace) return;
  fCurrentWorkspace = index;
  fImplicitGrab = kNoWindow;
  fUnderPointer = kNoWindow;
  Window* focused = Find(fFocus);
  if (focused != nullptr && !OnScreen(*focused)) SetFocusLocked(kNoWindow, out);
  FocusFallbackLocked(out);
}

void VirtualDisplay::SetSelectionText(Selection which, const std::string& text) {
  std::lock_guard<std::mutex> lock(fLock);
  (which == Selection::Clipboard ? fClipboard : fPrimary) = text;
}

std::string VirtualDisplay::SelectionText(Selection which) {
  std::lock_guard<std::mutex> lock(fLock);
  return which == Selection::Clipboard ? fClipboard : fPrimary;
}

void VirtualDisplay::SetTextInputSpot(WindowId id, BRect caret) {
  std::lock_guard<std::mutex> lock(fLock);
  if (Window* w = Find(id)) w->inputSpot = caret;
}

void VirtualDisplay::Beep() {
  std::lock_guard<std::mutex> lock(fLock);
  fBeeps++;
}

// ---- Input ----

void VirtualDisplay::MovePointer(BPoint screenWhere, uint32 modifiers) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    fPointer = screenWhere;
    // While a border drag runs, the pointer belongs to it: the window gets FrameChanged events and
    // no client gets MouseMoved.
    if (fMoveResize.id != kNoWindow) {
      Window* w = Find(fMoveResize.id);
      BPoint d = fPointer - fMoveResize.start;
      BRect f = DraggedFrame(fMoveResize.startFrame, fMoveResize.where, d.x, d.y);
      // Resizing from the left or top keeps the opposite edge where it is.
      if (w != nullptr) {
        // Clamped before ApplyFrameLocked, which would keep the left edge instead. With a frame
        // from 0 to 99 and minimum width 50, dragging the left edge by 80 gives 80..99; keeping
        // the right edge makes it 49..99, otherwise it would be 80..130.
        BRect clamped =
            ClampSize(f, w->minWidth, w->maxWidth, w->minHeight, w->maxHeight,
                      DragsLeftEdge(fMoveResize.where), DragsTopEdge(fMoveResize.where));
        ApplyFrameLocked(*w, UserAllowed(w->frame, clamped, w->params.traits), &out);
      }
    } else {
      WindowId under = TopmostAt(fPointer);
      WindowId target = PointerTargetLocked();
      // LeaveNotify: without a grab the window the pointer left hears of it.
      if (fGrab == kNoWindow && fImplicitGrab == kNoWindow && fUnderPointer != under &&
          fUnderPointer != kNoWindow) {
        if (Window* old = Find(fUnderPointer))
          out.push_back({old->id, PointerEvent(EventKind::MouseExited, *old, modifiers)});
      }
      // Not updated during a grab, so the window the pointer was over before it is remembered, and
      // the first move after the grab can still tell it that the pointer left.
      if (fGrab == kNoWindow && fImplicitGrab == kNoWindow) fUnderPointer = under;
      if (Window* w = Find(target))
        out.push_back({target, PointerEvent(EventKind::MouseMoved, *w, modifiers)});
    }
  }
  Deliver(out);
}

void VirtualDisplay::PressButton(uint32 button, uint32 modifiers, int32 clicks) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    bigtime_t now = system_time();
    // A count of zero or less asks for it to be worked out: a press of the same button within the
    // double-click interval of the last one, and within 4 pixels on both axes, adds one. Three
    // quick presses give 1, 2, 3, and the count goes on from there. A positive count is taken as
    // given.
    if (clicks <= 0) {
      bool again = button == fLastButton && now - fLastPressTime <= DoubleClickInterval() &&
                   std::fabs(fPointer.x - fLastPressWhere.x) <= 4 &&
                   std::fabs(fPointer.y - fLastPressWhere.y) <= 4;
      clicks = again ? fLastClicks + 1 : 1;
    }
    // Recorded for given counts too: after a press passed in as 2, a quick press with a worked-out
    // count becomes 3.
    fLastButton = button;
    fLastPressTime = now;
    fLastPressWhere = fPointer;
    fLastClicks = clicks;
    // Read before the button is added. Only the first button down starts the implicit grab, so a
    // second one pressed meanwhile goes to the same window wherever the pointer is.
    bool first = fButtons == 0;
    fButtons |= button;
    WindowId target = PointerTargetLocked();
    Window* w = Find(target);
    if (first && fGrab == kNoWindow) {
      fImplicitGrab = target;
      fUnderPointer = target;
      // Click-to-focus: the press raises and focuses its window.
      if (w != nullptr && !w->menu) {
        RaiseLocked(target);
        if (CanFocus(*w)) SetFocusLocked(target, &out);
      }
    }
    // Queued after the focus events, so a window hears that it is active before it sees the click
    // that activated it.
    if (w != nullptr) {
      Event e = PointerEvent(EventKind::MouseDown, *w, modifiers);
      e.clicks = clicks;
      out.push_back({target, e});
    }
  }
  Deliver(out);
}

void VirtualDisplay::ReleaseButton(uint32 button, uint32 modifiers) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // A button that is not held is ignored, so a stray release sends no MouseUp.
    if ((fButtons & button) == 0) return;
    fButtons &= ~button;
    if (fMoveResize.id != kNoWindow) {
      // The drag lasts until the last button is up. Its releases reach no client, since the window
      // manager owned the pointer.
      if (fButtons == 0) fMoveResize.id = kNoWindow;
    } else {
      WindowId target = PointerTargetLocked();
      if (Window* w = Find(target))
        out.push_back({target, PointerEvent(EventKind::MouseUp, *w, modifiers)});
    }
    // The implicit grab ends with the last button. The window that had it gets MouseUp first,
    // wherever the pointer is, and then MouseExited if the pointer is no longer over it.
    if (fButtons == 0 && fImplicitGrab != kNoWindow) {
      WindowId grabbed = fImplicitGrab;
      fImplicitGrab = kNoWindow;
      WindowId under = TopmostAt(fPointer);
      if (under != grabbed) {
        if (Window* w = Find(grabbed))
          out.push_back({grabbed, PointerEvent(EventKind::MouseExited, *w, modifiers)});
      }
      fUnderPointer = under;
    }
  }
  Deliver(out);
}

void VirtualDisplay::Click(BPoint screenWhere, uint32 button, int32 clicks, uint32 modifiers) {
  MovePointer(screenWhere, modifiers);
  PressButton(button, modifiers, clicks);
  ReleaseButton(button, modifiers);
}

// Presses with a fixed count of 1, so a drag soon after a click is no double click. Each step
// delivers before the next: a client that calls BeginMoveResize from its MouseDown handler turns
// the remaining moves into a window drag.
void VirtualDisplay::Drag(BPoint from, BPoint to, uint32 button, int32 steps, uint32 modifiers) {
  MovePointer(from, modifiers);
  PressButton(button, modifiers, 1);
  steps = std::max(1, steps);
  for (int32 i = 1; i <= steps; i++) {
    // Runs up to exactly 1, so the last move lands on `to`: 4 steps from 0 to 100 go to 25, 50, 75
    // and 100.
    float t = float(i) / float(steps);
    MovePointer(BPoint(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), modifiers);
  }
  ReleaseButton(button, modifiers);
}

void VirtualDisplay::Wheel(float dx, float dy, uint32 modifiers) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    WindowId target = PointerTargetLocked();
    if (Window* w = Find(target)) {
      Event e = PointerEvent(EventKind::MouseWheel, *w, modifiers);
      e.wheelX = dx;
      e.wheelY = dy;
      out.push_back({target, e});
    }
  }
  Deliver(out);
}

void VirtualDisplay::KeyDown(const std::string& bytes, uint32 modifiers, uint32 rawKey) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // Keys follow an explicit grab, else the focus; the implicit grab of a held mouse button does
    // not count. With neither, the key is dropped.
    WindowId target = fGrab != kNoWindow ? fGrab : fFocus;
    if (Window* w = Find(target)) {
      Event e = PointerEvent(EventKind::KeyDown, *w, modifiers);
      e.bytes = bytes;
      e.rawKey = rawKey;
      out.push_back({target, e});
    }
  }
  Deliver(out);
}

void VirtualDisplay::KeyUp(const std::string& bytes, uint32 modifiers, uint32 rawKey) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    // Chosen anew, so when the KeyDown handler moves the focus or starts a grab, the matching
    // KeyUp goes to the new window.
    WindowId target = fGrab != kNoWindow ? fGrab : fFocus;
    if (Window* w = Find(target)) {
      Event e = PointerEvent(EventKind::KeyUp, *w, modifiers);
      e.bytes = bytes;
      e.rawKey = rawKey;
      out.push_back({target, e});
    }
  }
  Deliver(out);
}

void VirtualDisplay::PressKey(const std::string& bytes, uint32 modifiers, uint32 rawKey) {
  KeyDown(bytes, modifiers, rawKey);
  KeyUp(bytes, modifiers, rawKey);
}

// Only tells the client; the window stays until its owner calls DestroyWindow.
void VirtualDisplay::RequestClose(WindowId id) {
  std::vector<Delivery> out;
  {
    std::lock_guard<std::mutex> lock(fLock);
    if (Find(id) == nullptr) return;
    Event e;
    e.kind = EventKind::CloseRequested;
    e.when = system_time();
    out.push_back({id, e});
  }
  Deliver(out);
}

// ---- Queries ----

std::vector<VirtualDisplay::WindowInfo> VirtualDisplay::Windows() {
  std::lock_guard<std::mutex> lock(fLock);
  std::vector<WindowInfo> list;
  for (WindowId id : fStacking) {
    const Window& w = *fWindows.at(id);
    WindowInfo info;
    info.id = id;
    info.title = w.params.title;
    info.frame = w.frame;
    info.visible = w.mapped;
    info.onScreen = OnScreen(w);
    info.workspaces = w.params.workspaces;
    info.traits = w.params.traits;
    info.popup = w.menu;
    info.focused = fFocus == id;
    info.presents = w.presents;
    info.inputSpot = w.inputSpot;
    list.push_back(info);
  }
  return list;
}

std::optional<VirtualDisplay::WindowInfo> VirtualDisplay::Info(WindowId id) {
  for (const WindowInfo& info : Windows())
    if (info.id == id) return info;
  return std::nullopt;
}

// Walks from the top: the topmost mapped window with the title wins, and an unmapped one is
// returned only when there is no other. Mapped is enough, so a window on another workspace counts
// as visible here.
std::optional<VirtualDisplay::WindowInfo> VirtualDisplay::FindWindow(const std::string& title) {
  std::vector<WindowInfo> list = Windows();
  std::optional<WindowInfo> hidden;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (it->title != title) continue;
    if (it->visible) return *it;
    if (!hidden) hidden = *it;
  }
  return hidden;
}

// Looks at the stacking order alone, so a grab does not change the answer.
WindowId VirtualDisplay::WindowAt(BPoint screenWhere) {
  std::lock_guard<std::mutex> lock(fLock);
  return TopmostAt(screenWhere);
}

WindowId VirtualDisplay::FocusedWindow() {
  std::lock_guard<std::mutex> lock(fLock);
  return fFocus;
}

WindowId VirtualDisplay::GrabbingWindow() {
  std::lock_guard<std::mutex> lock(fLock);
  return fGrab;
}

int32 VirtualDisplay::BeepCount() {
  std::lock_guard<std::mutex> lock(fLock);
  return fBeeps;
}

// A position outside the buffer and an unknown window give the same zero colour as a fully
// transparent pixel.
rgb_color VirtualDisplay::WindowPixel(WindowId id, int32 x, int32 y) {
  std::lock_guard<std::mutex> lock(fLock);
  Window* w = Find(id);
  if (w == nullptr || x < 0 || y < 0 || x >= w->width || y >= w->height)
    return rgb_color{0, 0, 0, 0};
  return Unpremultiply(w->pixels[size_t(y) * w->width + x]);
}

// Draws the desktop from the bottom window up into a new cairo surface, which the caller must
// destroy. It takes fLock itself, so it must not be called with the lock held.
void* VirtualDisplay::Composite() {
  std::lock_guard<std::mutex> lock(fLock);
  BRect all;
  for (const BRect& s : fScreens) all = all | s;
  int32 width = PixelWidth(all), height = PixelHeight(all);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // Moves the top-left corner of all screens together to pixel 0,0, so screens with negative
  // coordinates are in the picture too.
  cairo_translate(cr, -all.left, -all.top);
  cairo_set_source_rgb(cr, 0.23, 0.36, 0.47);
  cairo_paint(cr);
  for (WindowId id : fStacking) {
    const Window& w = *fWindows.at(id);
    if (!OnScreen(w) || w.width == 0 || w.height == 0) continue;
    double x = w.frame.left, y = w.frame.top;
    const WindowTraits& traits = w.params.traits;
    if (!w.menu && (traits.decorated || traits.ownBorder)) {
      double tab = traits.decorated ? 20 : 0;
      // The decoration lies outside the frame: content of 200 x 100 at 100,100 with a title bar
      // gives a rectangle at 98,78 of 204 x 124. The content is painted over its middle later.
      cairo_rectangle(cr, x - 2, y - 2 - tab, w.width + 4, w.height + 4 + tab);
      cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
      cairo_fill(cr);
      if (tab > 0) {
        bool focused = fFocus == id;
        cairo_rectangle(cr, x - 1, y - 1 - tab, w.width + 2, tab);
        if (focused)
          cairo_set_source_rgb(cr, 1.0, 0.8, 0.2);
        else
          cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 12);
        cairo_move_to(cr, x + 6, y - 6);
        cairo_show_text(cr, w.params.title.c_str());
      }
    }
    // Wraps the window's pixels without copying them; the cast is needed for cairo's signature,
    // and the surface is only read as a source. The held lock keeps the buffer from being resized
    // meanwhile.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32*>(w.pixels.data())), CAIRO_FORMAT_ARGB32,
        w.width, w.height, w.width * 4);
    cairo_set_source_surface(cr, image, x, y);
    cairo_paint(cr);
    cairo_surface_destroy(image);
  }
  cairo_destroy(cr);
  // Finishes pending drawing so that ScreenPixel can read the memory directly.
  cairo_surface_flush(surface);
  return surface;
}

// Composes the whole desktop for one pixel; x and y count from the top left of that picture.
// Outside it the result is the zero colour.
rgb_color VirtualDisplay::ScreenPixel(int32 x, int32 y) {
  cairo_surface_t* surface = static_cast<cairo_surface_t*>(Composite());
  rgb_color c{0, 0, 0, 0};
  int32 w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (x >= 0 && y >= 0 && x < w && y < h) {
    const uint8* data = cairo_image_surface_get_data(surface);
    int32 stride = cairo_image_surface_get_stride(surface);
    c = Unpremultiply(reinterpret_cast<const uint32*>(data + size_t(y) * stride)[x]);
  }
  cairo_surface_destroy(surface);
  return c;
}

status_t VirtualDisplay::SaveScreenPNG(const std::string& path) {
  cairo_surface_t* surface = static_cast<cairo_surface_t*>(Composite());
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS ? B_OK : B_IO_ERROR;
}

// Saves the content alone, without the decoration that Composite draws. An unknown or empty window
// gives B_BAD_VALUE, a failed write B_IO_ERROR.
status_t VirtualDisplay::SaveWindowPNG(WindowId id, const std::string& path) {
  std::vector<uint32> pixels;
  int32 width, height;
  {
    std::lock_guard<std::mutex> lock(fLock);
    Window* w = Find(id);
    if (w == nullptr) return B_BAD_VALUE;
    if (w->width == 0 || w->height == 0) return B_BAD_VALUE;
    // Copied so that the PNG is encoded and written after the lock is released, and other threads
    // need not wait for the disk.
    pixels = w->pixels;
    width = w->width;
    height = w->height;
  }
  cairo_surface_t* image =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                          CAIRO_FORMAT_ARGB32, width, height, width * 4);
  cairo_status_t status = cairo_surface_write_to_png(image, path.c_str());
  cairo_surface_destroy(image);
  return status == CAIRO_STATUS_SUCCESS ? B_OK : B_IO_ERROR;
}

}  // namespace display
