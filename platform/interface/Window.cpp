// BWindow: construction, showing and hiding, the cached geometry, the display
// client and the window's own message dispatch. Input routing lives in
// WindowInput.cpp, the update pass in WindowUpdate.cpp.
#include "Window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "AppDefs.h"
#include "Application.h"
#include "Clipboard.h"
#include "Button.h"
#include "View.h"
#include "WindowPolicy.h"
#include "WindowPrivate.h"

using namespace fq_window;

// What the display reports and is asked travels on in messages and calls as
// it is: the display's buttons, modifiers, key bytes and workspace masks are
// the toolkit's own values.
static_assert(display::kPrimaryButton == B_PRIMARY_MOUSE_BUTTON &&
              display::kSecondaryButton == B_SECONDARY_MOUSE_BUTTON &&
              display::kTertiaryButton == B_TERTIARY_MOUSE_BUTTON);
static_assert(display::kShiftKey == B_SHIFT_KEY && display::kCommandKey == B_COMMAND_KEY &&
              display::kCapsLock == B_CAPS_LOCK && display::kOptionKey == B_OPTION_KEY);
static_assert(display::kKeyHome == B_HOME && display::kKeyEnd == B_END &&
              display::kKeyInsert == B_INSERT && display::kKeyBackspace == B_BACKSPACE &&
              display::kKeyTab == B_TAB && display::kKeyReturn == B_RETURN &&
              display::kKeyPageUp == B_PAGE_UP && display::kKeyPageDown == B_PAGE_DOWN &&
              display::kKeyFunction == B_FUNCTION_KEY && display::kKeyEscape == B_ESCAPE &&
              display::kKeyLeft == B_LEFT_ARROW && display::kKeyRight == B_RIGHT_ARROW &&
              display::kKeyUp == B_UP_ARROW && display::kKeyDown == B_DOWN_ARROW &&
              display::kKeyDelete == B_DELETE);
static_assert(display::kCurrentWorkspace == B_CURRENT_WORKSPACE &&
              display::kAllWorkspaces == B_ALL_WORKSPACES);

namespace {

// The process's windows: each from the end of its constructor to the end of
// its destructor (so a window found under the lock is still whole). Read by
// the modal blocker, LiveWindows and WindowForDisplayId (the harness, menus),
// the sync markers and CloseRemainingWindows. Never destroyed: window threads
// may outlive the end of main.
struct WindowRegistry {
  std::mutex lock;
  std::vector<BWindow*> windows;
  std::atomic<int64> showSerial{0};  // counts Show() calls, for the modal rule
};
WindowRegistry& Registry() {
  static auto* registry = new WindowRegistry;
  return *registry;
}

// Window frames often come from files (a note saved on another machine or
// received by mail), so they may hold anything. A frame that is not made of
// finite numbers names no place: the window takes a default one. Positions
// stay within what X11 can place (16-bit coordinates) and sizes within
// kMaxWindowExtent, so that a hostile size cannot ask for a buffer of
// gigabytes. A frame that lies wholly outside every screen would hide the
// window from the user: it is moved to the main screen's top left corner.
// Any other frame stays as it was asked to be.
constexpr float kMaxWindowExtent = 8192;
constexpr float kMaxCoordinate = 32767;

BRect ReachableFrame(BRect frame) {
  if (!std::isfinite(frame.left) || !std::isfinite(frame.top) || !std::isfinite(frame.right) ||
      !std::isfinite(frame.bottom))
    frame = BRect(0, 0, 199, 149);
  frame.left = std::clamp(frame.left, -kMaxCoordinate, kMaxCoordinate);
  frame.top = std::clamp(frame.top, -kMaxCoordinate, kMaxCoordinate);
  frame.right = std::min(frame.right, frame.left + kMaxWindowExtent - 1);
  frame.bottom = std::min(frame.bottom, frame.top + kMaxWindowExtent - 1);
  display::Display* d = display::CurrentDisplay();
  if (d == nullptr) return frame;
  int32 count = d->CountScreens();
  for (int32 i = 0; i < count; i++) {
    BRect s = d->ScreenFrame(i);
    if (frame.right >= s.left && frame.left <= s.right && frame.bottom >= s.top &&
        frame.top <= s.bottom)
      return frame;
  }
  BRect main = d->ScreenFrame(0);
  frame.OffsetTo(main.left + 4, main.top + 4);
  return frame;
}

// SyncWindow's markers: a token is done once its window handled it (the
// window's kMsgSync). Never destroyed, like the registry.
struct SyncMarkers {
  std::mutex lock;
  std::condition_variable handled;
  std::vector<int64> done;
  std::atomic<int64> next{1};
};
SyncMarkers& Markers() {
  static auto* markers = new SyncMarkers;
  return *markers;
}

// The clipboard of the toolkit is the display's CLIPBOARD selection; without
// a display it is a text kept in the process.
void ConnectClipboardToDisplay() {
  static std::mutex localMutex;
  static std::string* local = new std::string;
  BClipboard::SetBackend(BClipboard::Backend{
      [](const std::string& text) {
        if (display::Display* d = display::CurrentDisplay()) {
          d->SetSelectionText(display::Selection::Clipboard, text);
          return;
        }
        std::lock_guard<std::mutex> l(localMutex);
        *local = text;
      },
      []() -> std::string {
        if (display::Display* d = display::CurrentDisplay())
          return d->SelectionText(display::Selection::Clipboard);
        std::lock_guard<std::mutex> l(localMutex);
        return *local;
      },
  });
}

// When the application's loop has ended, the windows still open (hidden
// ones that refuse to quit, such as the preferences window) are closed
// before the program goes on to its end, as a desktop toolkit closes them:
// their destructors run and no window thread outlives the application. A
// window whose thread is stuck in a loop of its own is left to the exit.
void CloseRemainingWindows(BApplication*) {
  std::vector<BWindow*> windows;
  {
    std::lock_guard<std::mutex> l(Registry().lock);
    windows = Registry().windows;
  }
  for (BWindow* w : windows)
    if (w->LockWithTimeout(1000000) == B_OK) w->Quit();
}

void ConnectApplicationToWindows() {
  BApplication::Hooks hooks;
  hooks.afterRun = &CloseRemainingWindows;
  BApplication::SetHooks(hooks);
}

// The display server went away: the application saves what it holds and
// ends the process (BApplication::DisplayLost).
void ConnectDisplayLossToApplication() {
  display::SetConnectionLostHandler([] {
    if (BApplication* app = be_app) app->PostMessage(B_DISPLAY_LOST);
  });
}

uint32 ResolveWorkspaces(uint32 workspaces) {
  if (workspaces != B_CURRENT_WORKSPACE) return workspaces;
  return 1u << std::clamp<int32>(current_workspace(), 0, 31);
}

}  // namespace

// The kits below know no windows (the app kit, the display kit): what they
// need of the interface kit is plugged in here, once per process. Called by
// main before it builds the application object, by the test harness when it
// installs its display, and by every BWindow constructor, so that nothing
// that makes a window goes without it. The only other hook, the first
// window drawn, is a call: each update pass tells the application
// (BWindow::Private::TellApplicationDrawn).
void connect_interface_kit() {
  static std::once_flag once;
  std::call_once(once, [] {
    ConnectClipboardToDisplay();
    ConnectApplicationToWindows();
    ConnectDisplayLossToApplication();
  });
}

namespace fq_window {

std::vector<BWindow*> LiveWindows() {
  std::lock_guard<std::mutex> l(Registry().lock);
  return Registry().windows;
}

std::vector<LiveWindow> LiveWindowInfo() {
  std::lock_guard<std::mutex> l(Registry().lock);
  std::vector<LiveWindow> info;
  for (BWindow* w : Registry().windows)
    info.push_back(LiveWindow{w, w->DisplayId(), w->Thread() != 0});
  return info;
}

BWindow* WindowForDisplayId(display::WindowId id) {
  if (id == display::kNoWindow) return nullptr;
  std::lock_guard<std::mutex> l(Registry().lock);
  for (BWindow* w : Registry().windows)
    if (w->DisplayId() == id) return w;
  return nullptr;
}

int64 PostSyncMarker(BWindow* window) {
  int64 token = Markers().next++;
  BMessage marker(kMsgSync);
  marker.AddInt64("token", token);
  return window->PostMessage(&marker) == B_OK ? token : 0;
}

std::vector<std::pair<BWindow*, int64>> PostSyncMarkers() {
  // Under the list's lock no window can finish its destructor.
  std::lock_guard<std::mutex> l(Registry().lock);
  std::vector<std::pair<BWindow*, int64>> markers;
  for (BWindow* w : Registry().windows)
    if (w->Thread() != 0) markers.emplace_back(w, PostSyncMarker(w));
  return markers;
}

bool WaitSyncMarker(BWindow* window, int64 token, bigtime_t timeout) {
  if (token == 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
  SyncMarkers& markers = Markers();
  std::unique_lock<std::mutex> l(markers.lock);
  for (;;) {
    auto& done = markers.done;
    auto it = std::find(done.begin(), done.end(), token);
    if (it != done.end()) {
      done.erase(it);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wake now and then to notice a window that went away with the marker.
    markers.handled.wait_for(l, std::chrono::milliseconds(20));
    if (!BLooper::IsValid(window)) return false;
  }
}

bool SyncWindow(BWindow* window, bigtime_t timeout) {
  return WaitSyncMarker(window, PostSyncMarker(window), timeout);
}

}  // namespace fq_window

// ---- Private ----

BWindow::Private::Private(BWindow* window) : fWindow(window) {}

BWindow::Private::~Private() = default;

BRect BWindow::Private::CachedFrame() const {
  std::lock_guard<std::mutex> l(fCacheLock);
  return fFrame;
}

void BWindow::Private::EnsureDisplayWindow() {
  if (fId.load() != display::kNoWindow) return;
  fDisplay = display::CurrentDisplay();
  if (fDisplay == nullptr) {
    std::fputs(
        "Flipquill: no display to show windows on; start it inside an X session "
        "(DISPLAY must name the X server).\n",
        stderr);
    std::exit(1);
  }
  display::WindowParams params;
  {
    std::lock_guard<std::mutex> l(fCacheLock);
    params.frame = fFrame;
    params.workspaces = fWorkspaces;
  }
  params.title = fTitle;
  params.traits = Traits();
  display::WindowId id = fDisplay->CreateWindow(params, this);
  fId.store(id);
  fDisplay->SetSizeLimits(id, fMinWidth, fMaxWidth, fMinHeight, fMaxHeight);
}

display::WindowTraits BWindow::Private::Traits() const {
  return WindowPolicy::Traits(fLook.load(), fFeel.load(), fFlags.load(), fPopup);
}

// Runs on the display's delivery thread: cache, record, post; never block.
// Lock order: settings/SettingsLock.h.
void BWindow::Private::HandleDisplayEvent(const display::Event& event) {
  using display::EventKind;
  auto pointer = [&](uint32 what) {
    BMessage m(what);
    int64 seq;
    {
      std::lock_guard<std::mutex> l(fPointerLock);
      seq = fNextSeq++;
      fPending.push_back(PointerEvent{seq, what, event.where, event.buttons, event.modifiers});
    }
    fPointerCv.notify_all();
    m.AddInt64(kSeqField, seq);
    m.AddInt64("when", event.when);
    m.AddPoint("where", event.where);
    m.AddPoint("screen_where", event.screenWhere);
    m.AddInt32("buttons", int32(event.buttons));
    m.AddInt32("modifiers", int32(event.modifiers));
    if (what == B_MOUSE_DOWN) m.AddInt32("clicks", event.clicks);
    fWindow->PostMessage(&m);
  };
  switch (event.kind) {
    case EventKind::MouseDown:
      pointer(B_MOUSE_DOWN);
      break;
    case EventKind::MouseUp:
      pointer(B_MOUSE_UP);
      break;
    case EventKind::MouseMoved:
      pointer(B_MOUSE_MOVED);
      break;
    case EventKind::MouseWheel: {
      BMessage m(B_MOUSE_WHEEL_CHANGED);
      m.AddInt64("when", event.when);
      m.AddPoint("where", event.where);
      m.AddInt32("modifiers", int32(event.modifiers));
      m.AddFloat("be:wheel_delta_x", event.wheelX);
      m.AddFloat("be:wheel_delta_y", event.wheelY);
      fWindow->PostMessage(&m);
      break;
    }
    case EventKind::MouseExited:
      fWindow->PostMessage(kMsgMouseExited);
      break;
    case EventKind::KeyDown:
    case EventKind::KeyUp: {
      BMessage m(event.kind == EventKind::KeyDown ? B_KEY_DOWN : B_KEY_UP);
      m.AddInt64("when", event.when);
      m.AddString("bytes", event.bytes);
      m.AddInt8("byte", event.bytes.empty() ? int8(0) : int8(event.bytes[0]));
      m.AddInt32("modifiers", int32(event.modifiers));
      m.AddInt32("raw_char", int32(event.rawKey));
      m.AddInt32("key", int32(event.rawKey));
      fWindow->PostMessage(&m);
      break;
    }
    case EventKind::FrameChanged: {
      {
        std::lock_guard<std::mutex> l(fCacheLock);
        fNotifiedFrame = event.frame;
        fFrame = event.frame;
      }
      fWindow->PostMessage(kMsgFrame);
      break;
    }
    case EventKind::Activated:
    case EventKind::Deactivated: {
      bool active = event.kind == EventKind::Activated;
      {
        std::lock_guard<std::mutex> l(fCacheLock);
        fActive = active;
      }
      BMessage m(B_WINDOW_ACTIVATED);
      m.AddBool("active", active);
      fWindow->PostMessage(&m);
      break;
    }
    case EventKind::CloseRequested:
      fWindow->PostMessage(B_QUIT_REQUESTED);
      break;
    case EventKind::WorkspacesChanged: {
      uint32 old;
      {
        std::lock_guard<std::mutex> l(fCacheLock);
        old = fWorkspaces;
        fWorkspaces = event.workspaces;
      }
      BMessage m(B_WORKSPACES_CHANGED);
      m.AddInt32("old", int32(old));
      m.AddInt32("new", int32(event.workspaces));
      fWindow->PostMessage(&m);
      break;
    }
    case EventKind::Exposed: {
      BMessage m(kMsgExpose);
      m.AddRect("rect", event.frame);
      fWindow->PostMessage(&m);
      break;
    }
    case EventKind::GrabBroken:
      fWindow->PostMessage(kMsgGrabBroken);
      break;
    case EventKind::ScaleChanged:
      fWindow->PostMessage(kMsgScale);
      break;
  }
}

// A window modal to the application (WindowPolicy::ModalityOf): while such a
// window is shown, every other window of the program refuses input, menus
// aside. Among several modal windows the one shown last takes input.
display::WindowId BWindow::Private::Blocker() const {
  if (fPopup) return display::kNoWindow;
  auto modal = [](uint32 feel) {
    return WindowPolicy::ModalityOf(feel) == display::Modality::Application;
  };
  bool selfModal = modal(fFeel.load());
  int64 serial = fShowSerial.load();
  // The list, then each window's cache. Lock order: settings/SettingsLock.h.
  std::lock_guard<std::mutex> l(Registry().lock);
  for (BWindow* w : Registry().windows) {
    const Private& other = *w->GetPrivate();
    if (&other == this || other.fPopup || !modal(other.fFeel.load())) continue;
    {
      std::lock_guard<std::mutex> c(other.fCacheLock);
      if (other.fHidden) continue;
    }
    if (selfModal && other.fShowSerial.load() < serial) continue;
    return other.fId.load();
  }
  return display::kNoWindow;
}

void BWindow::Private::ApplySize(float width, float height) {
  BRect top = fTop->Frame();
  if (top.Width() == width && top.Height() == height) return;
  fTop->ResizeTo(width, height);
}

// ---- BWindow ----

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
                 uint32 workspaces)
    : BLooper(title), fPrivate(std::make_unique<Private>(this)) {
  connect_interface_kit();
  Private& p = *fPrivate;
  p.fTitle = title ? title : "";
  p.fLook = look;
  p.fFeel = feel;
  p.fFlags = flags;
  frame = ReachableFrame(frame);
  p.fFrame = frame;
  p.fNotifiedFrame = frame;
  p.fWorkspaces = ResolveWorkspaces(workspaces);
  p.fReportedPosition = frame.LeftTop();
  p.fReportedWidth = frame.Width();
  p.fReportedHeight = frame.Height();
  p.fTop = new BView(BRect(0, 0, frame.Width(), frame.Height()), "", B_FOLLOW_ALL_SIDES, 0);
  p.fTop->SetViewColor(B_PANEL_BACKGROUND);
  p.fTop->_Attach(this);
  {
    std::lock_guard<std::mutex> l(Registry().lock);
    Registry().windows.push_back(this);
  }
  // A looper starts locked by its creator; a window starts unlocked.
  Unlock();
}

namespace {
window_look LookOf(window_type type) {
  switch (type) {
    case B_UNTYPED_WINDOW:
    case B_TITLED_WINDOW:
      return B_TITLED_WINDOW_LOOK;
    case B_MODAL_WINDOW:
      return B_MODAL_WINDOW_LOOK;
    case B_DOCUMENT_WINDOW:
      return B_DOCUMENT_WINDOW_LOOK;
    case B_BORDERED_WINDOW:
      return B_BORDERED_WINDOW_LOOK;
    case B_FLOATING_WINDOW:
      return B_FLOATING_WINDOW_LOOK;
  }
  return B_TITLED_WINDOW_LOOK;
}
window_feel FeelOf(window_type type) {
  switch (type) {
    case B_MODAL_WINDOW:
      return B_MODAL_APP_WINDOW_FEEL;
    case B_FLOATING_WINDOW:
      return B_FLOATING_APP_WINDOW_FEEL;
    default:
      return B_NORMAL_WINDOW_FEEL;
  }
}
}  // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspaces)
    : BWindow(frame, title, LookOf(type), FeelOf(type), flags, workspaces) {}

BWindow::~BWindow() {
  Private& p = *fPrivate;
  // After DestroyWindow no display event reaches this window any more.
  display::WindowId id = p.fId.exchange(display::kNoWindow);
  if (id != display::kNoWindow && p.fDisplay != nullptr) {
    p.fDisplay->UngrabPointer(id);
    p.fDisplay->DestroyWindow(id);
  }
  if (p.fPulseTimer != 0) StopTimer(p.fPulseTimer);
  p.fPulseTimer = 0;
  p.fTop->_Detach();
  delete p.fTop;
  p.fTop = nullptr;
  p.fFocus = p.fPressView = p.fMaskView = p.fOverView = nullptr;
  p.ResizeSurface(0, 0);
  // Last: whoever waits for the windows to be gone (the harness, before it
  // takes the display away) knows that this one no longer uses the display.
  std::lock_guard<std::mutex> l(Registry().lock);
  auto& list = Registry().windows;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void BWindow::Show() {
  Private& p = *fPrivate;
  {
    std::lock_guard<std::mutex> l(p.fCacheLock);
    if (!p.fHidden) return;
    p.fHidden = false;
  }
  p.fShowSerial = ++Registry().showSerial;
  p.EnsureDisplayWindow();
  p.fDisplay->ShowWindow(p.fId.load());
  BMessage update(kMsgUpdate);
  update.AddBool("all", true);
  PostMessage(&update);
  if (!p.fThreadStarted) {
    p.fThreadStarted = true;
    // Run() hands one level of the caller's lock to the loop: a caller that
    // holds the lock keeps holding it.
    if (IsLocked()) Lock();
    Run();
  }
}

void BWindow::Hide() {
  Private& p = *fPrivate;
  {
    std::lock_guard<std::mutex> l(p.fCacheLock);
    if (p.fHidden) return;
    p.fHidden = true;
    p.fActive = false;
  }
  display::WindowId id = p.fId.load();
  if (id != display::kNoWindow) {
    p.fDisplay->UngrabPointer(id);
    p.fDisplay->HideWindow(id);
  }
}

bool BWindow::IsHidden() const {
  std::lock_guard<std::mutex> l(fPrivate->fCacheLock);
  return fPrivate->fHidden;
}

bool BWindow::IsActive() const {
  std::lock_guard<std::mutex> l(fPrivate->fCacheLock);
  return fPrivate->fActive;
}

void BWindow::Activate(bool active) {
  Private& p = *fPrivate;
  display::WindowId id = p.fId.load();
  if (!active || id == display::kNoWindow || IsHidden()) return;
  if (!p.Traits().takesFocus) return;
  p.fDisplay->Activate(id);
}

void BWindow::Quit() { BLooper::Quit(); }

bool BWindow::QuitRequested() { return true; }

void BWindow::ScreenScaleChanged(float scale) {}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler) {
  Private& p = *fPrivate;
  if (handler != this) {
    BLooper::DispatchMessage(message, handler);
    return;
  }
  switch (message->what) {
    case kMsgUpdate:
      p.fUpdatePosted = false;
      if (message->GetBool("all")) p.InvalidateWindowRect(Bounds());
      p.UpdatePass();
      return;
    case kMsgFrame: {
      BRect frame = p.CachedFrame();
      p.ApplySize(frame.Width(), frame.Height());
      if (frame.Width() != p.fReportedWidth || frame.Height() != p.fReportedHeight) {
        p.fReportedWidth = frame.Width();
        p.fReportedHeight = frame.Height();
        FrameResized(frame.Width(), frame.Height());
      }
      if (frame.LeftTop() != p.fReportedPosition) {
        p.fReportedPosition = frame.LeftTop();
        FrameMoved(frame.LeftTop());
      }
      return;
    }
    case kMsgExpose: {
      BRect r;
      if (message->FindRect("rect", &r) == B_OK && p.fSurface != nullptr) p.PresentRect(r);
      return;
    }
    case kMsgSync: {
      int64 token = message->GetInt64("token");
      {
        std::lock_guard<std::mutex> l(Markers().lock);
        Markers().done.push_back(token);
      }
      Markers().handled.notify_all();
      return;
    }
    case B_WINDOW_ACTIVATED: {
      bool active = message->GetBool("active");
      struct Walk {
        static void Run(BView* v, bool a) {
          v->WindowActivated(a);
          for (int32 i = 0; i < v->CountChildren(); i++) Run(v->ChildAt(i), a);
        }
      };
      Walk::Run(p.fTop, active);
      WindowActivated(active);
      p.UpdatePulse();
      return;
    }
    case kMsgScale: {
      float scale = ui_scale();
      struct Walk {
        static void Run(BView* v, float s) {
          v->ScreenScaleChanged(s);
          for (int32 i = 0; i < v->CountChildren(); i++) Run(v->ChildAt(i), s);
        }
      };
      Walk::Run(p.fTop, scale);
      ScreenScaleChanged(scale);
      p.InvalidateWindowRect(Bounds());
      return;
    }
    case B_WORKSPACES_CHANGED:
      WorkspacesChanged(uint32(message->GetInt32("old")), uint32(message->GetInt32("new")));
      return;
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED:
    case B_MOUSE_WHEEL_CHANGED:
    case kMsgMouseExited:
      p.DispatchMouse(message);
      return;
    case B_KEY_DOWN:
    case B_KEY_UP:
      p.DispatchKey(message);
      return;
    default:
      break;
  }
  BLooper::DispatchMessage(message, handler);
}

void BWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case B_CUT:
    case B_COPY:
    case B_PASTE:
    case B_SELECT_ALL:
    case B_UNDO:
    case B_REDO:
      // Edit commands sent to the window (a menu item, a shortcut) act on
      // the focus view.
      fPrivate->ForwardEditCommand(message->what, message);
      return;
    default:
      BLooper::MessageReceived(message);
  }
}

void BWindow::FrameMoved(BPoint) {}
void BWindow::FrameResized(float, float) {}
void BWindow::WorkspacesChanged(uint32, uint32) {}
void BWindow::WindowActivated(bool) {}

// ---- Geometry ----

BRect BWindow::Frame() const { return fPrivate->CachedFrame(); }

BRect BWindow::Bounds() const {
  BRect f = Frame();
  return BRect(0, 0, f.Width(), f.Height());
}

void BWindow::MoveTo(float x, float y) {
  Private& p = *fPrivate;
  BRect frame;
  {
    std::lock_guard<std::mutex> l(p.fCacheLock);
    p.fFrame.OffsetTo(x, y);
    frame = p.fFrame;
  }
  display::WindowId id = p.fId.load();
  if (id != display::kNoWindow) p.fDisplay->SetFrame(id, frame);
  PostMessage(kMsgFrame);
}

void BWindow::MoveBy(float dx, float dy) {
  BRect f = Frame();
  MoveTo(f.left + dx, f.top + dy);
}

void BWindow::ResizeTo(float width, float height) {
  Private& p = *fPrivate;
  // NaN stays out of the frame: it would poison every later comparison.
  if (std::isnan(width) || std::isnan(height)) return;
  width = std::clamp(width, p.fMinWidth, std::max(p.fMinWidth, p.fMaxWidth));
  height = std::clamp(height, p.fMinHeight, std::max(p.fMinHeight, p.fMaxHeight));
  BRect frame;
  {
    std::lock_guard<std::mutex> l(p.fCacheLock);
    p.fFrame.right = p.fFrame.left + width;
    p.fFrame.bottom = p.fFrame.top + height;
    frame = p.fFrame;
  }
  p.ApplySize(width, height);
  display::WindowId id = p.fId.load();
  if (id != display::kNoWindow) p.fDisplay->SetFrame(id, frame);
  PostMessage(kMsgFrame);
}

void BWindow::ResizeBy(float dw, float dh) {
  BRect f = Frame();
  ResizeTo(f.Width() + dw, f.Height() + dh);
}

void BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) {
  Private& p = *fPrivate;
  auto sane = [](float v, float fallback) { return std::isnan(v) ? fallback : std::max(0.0f, v); };
  p.fMinWidth = sane(minWidth, 0);
  p.fMaxWidth = std::max(p.fMinWidth, sane(maxWidth, 32768));
  p.fMinHeight = sane(minHeight, 0);
  p.fMaxHeight = std::max(p.fMinHeight, sane(maxHeight, 32768));
  display::WindowId id = p.fId.load();
  if (id != display::kNoWindow)
    p.fDisplay->SetSizeLimits(id, p.fMinWidth, p.fMaxWidth, p.fMinHeight, p.fMaxHeight);
  BRect f = Frame();
  float w = std::clamp(f.Width(), p.fMinWidth, p.fMaxWidth);
  float h = std::clamp(f.Height(), p.fMinHeight, p.fMaxHeight);
  if (w != f.Width() || h != f.Height()) ResizeTo(w, h);
}

void BWindow::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                            float* maxHeight) const {
  const Private& p = *fPrivate;
  if (minWidth) *minWidth = p.fMinWidth;
  if (maxWidth) *maxWidth = p.fMaxWidth;
  if (minHeight) *minHeight = p.fMinHeight;
  if (maxHeight) *maxHeight = p.fMaxHeight;
}

BPoint BWindow::ConvertToScreen(BPoint pt) const { return pt + Frame().LeftTop(); }
BRect BWindow::ConvertToScreen(BRect r) const { return r.OffsetByCopy(Frame().left, Frame().top); }
BPoint BWindow::ConvertFromScreen(BPoint pt) const { return pt - Frame().LeftTop(); }
BRect BWindow::ConvertFromScreen(BRect r) const {
  BRect f = Frame();
  return r.OffsetByCopy(-f.left, -f.top);
}

void BWindow::SetWorkspaces(uint32 workspaces) {
  Private& p = *fPrivate;
  uint32 mask = ResolveWorkspaces(workspaces);
  uint32 old;
  {
    std::lock_guard<std::mutex> l(p.fCacheLock);
    old = p.fWorkspaces;
    p.fWorkspaces = mask;
  }
  display::WindowId id = p.fId.load();
  if (id != display::kNoWindow) {
    p.fDisplay->SetWorkspaces(id, mask);
  } else if (old != mask) {
    BMessage m(B_WORKSPACES_CHANGED);
    m.AddInt32("old", int32(old));
    m.AddInt32("new", int32(mask));
    PostMessage(&m);
  }
}

uint32 BWindow::Workspaces() const {
  std::lock_guard<std::mutex> l(fPrivate->fCacheLock);
  return fPrivate->fWorkspaces;
}

const char* BWindow::Title() const { return fPrivate->fTitle.c_str(); }

void BWindow::SetTitle(const char* title) {
  Private& p = *fPrivate;
  p.fTitle = title ? title : "";
  SetName(p.fTitle.c_str());
  display::WindowId id = p.fId.load();
  if (id != display::kNoWindow) p.fDisplay->SetTitle(id, p.fTitle);
}

window_look BWindow::Look() const { return window_look(fPrivate->fLook.load()); }
window_feel BWindow::Feel() const { return window_feel(fPrivate->fFeel.load()); }
uint32 BWindow::Flags() const { return fPrivate->fFlags.load(); }

namespace {
void PushLookFeelFlags(BWindow::Private& p) {
  display::WindowId id = p.fId.load();
  if (id != display::kNoWindow) p.fDisplay->SetTraits(id, p.Traits());
}
}  // namespace

status_t BWindow::SetLook(window_look look) {
  fPrivate->fLook = look;
  PushLookFeelFlags(*fPrivate);
  return B_OK;
}

status_t BWindow::SetFeel(window_feel feel) {
  fPrivate->fFeel = feel;
  PushLookFeelFlags(*fPrivate);
  return B_OK;
}

status_t BWindow::SetFlags(uint32 flags) {
  fPrivate->fFlags = flags;
  PushLookFeelFlags(*fPrivate);
  return B_OK;
}

// ---- Shortcuts ----

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message) {
  AddShortcut(key, modifiers, message, nullptr);
}

void BWindow::AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target) {
  if (message == nullptr) return;
  Private& p = *fPrivate;
  if (key < 128) key = uint32(std::tolower(int(key)));
  modifiers &= B_SHIFT_KEY | B_OPTION_KEY;
  RemoveShortcut(key, modifiers);
  p.fShortcuts.push_back(
      Private::Shortcut{key, modifiers, std::unique_ptr<BMessage>(message), target});
}

void BWindow::RemoveShortcut(uint32 key, uint32 modifiers) {
  auto& list = fPrivate->fShortcuts;
  if (key < 128) key = uint32(std::tolower(int(key)));
  modifiers &= B_SHIFT_KEY | B_OPTION_KEY;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Private::Shortcut& s) {
                              return s.key == key && s.modifiers == modifiers;
                            }),
             list.end());
}

bool BWindow::HasShortcut(uint32 key, uint32 modifiers) {
  if (key < 128) key = uint32(std::tolower(int(key)));
  modifiers &= B_SHIFT_KEY | B_OPTION_KEY;
  for (const auto& s : fPrivate->fShortcuts)
    if (s.key == key && s.modifiers == modifiers) return true;
  return false;
}

// ---- Views ----

void BWindow::AddChild(BView* view, BView* before) { fPrivate->fTop->AddChild(view, before); }

bool BWindow::RemoveChild(BView* view) { return fPrivate->fTop->RemoveChild(view); }

int32 BWindow::CountChildren() const { return fPrivate->fTop->CountChildren(); }

BView* BWindow::ChildAt(int32 index) const { return fPrivate->fTop->ChildAt(index); }

BView* BWindow::FindView(const char* name) const {
  if (name == nullptr) return nullptr;
  BView* top = fPrivate->fTop;
  for (int32 i = 0; i < top->CountChildren(); i++)
    if (BView* v = top->ChildAt(i)->FindView(name)) return v;
  return nullptr;
}

BView* BWindow::FindView(BPoint windowPoint) const { return fPrivate->ViewAt(windowPoint); }

BView* BWindow::CurrentFocus() const { return fPrivate->fFocus; }

void BWindow::SetDefaultButton(BButton* button) {
  Private& p = *fPrivate;
  if (button == p.fDefaultButton) return;
  BButton* old = p.fDefaultButton;
  p.fDefaultButton = button;
  // Each button draws itself as the default or not; MakeDefault comes back
  // here only when the window does not already agree.
  if (old != nullptr) old->MakeDefault(false);
  if (button != nullptr) button->MakeDefault(true);
}

BButton* BWindow::DefaultButton() const { return fPrivate->fDefaultButton; }

void BWindow::SetEscapeButton(BButton* button) { fPrivate->fEscapeButton = button; }

BButton* BWindow::EscapeButton() const { return fPrivate->fEscapeButton; }

void BWindow::UpdateIfNeeded() {
  Private& p = *fPrivate;
  if (p.fInUpdate || !p.fDirty.IsValid()) return;
  p.UpdatePass();
}

void BWindow::Flush() { UpdateIfNeeded(); }

void BWindow::Sync() { UpdateIfNeeded(); }

void BWindow::SetPulseRate(bigtime_t rate) {
  fPrivate->fPulseRate = std::max<bigtime_t>(0, rate);
  fPrivate->UpdatePulse();
}

bigtime_t BWindow::PulseRate() const { return fPrivate->fPulseRate; }

void BWindow::SetPopup(bool popup) { fPrivate->fPopup = popup; }

uint64 BWindow::DisplayId() const { return fPrivate->fId.load(); }

// Pulses reach the views only while the window is the active one and one of
// its views asks for them (B_PULSE_NEEDED): a caret blinks in one window at a
// time, and a thousand idle notes stay asleep, the active one too.
void BWindow::Private::UpdatePulse() {
  bool active;
  {
    std::lock_guard<std::mutex> l(fCacheLock);
    active = fActive && !fHidden;
  }
  struct Needs {
    static bool Any(BView* v) {
      if (v->Flags() & B_PULSE_NEEDED) return true;
      for (int32 i = 0; i < v->CountChildren(); i++)
        if (Any(v->ChildAt(i))) return true;
      return false;
    }
  };
  bool want = fPulseRate > 0 && active && fTop != nullptr && Needs::Any(fTop);
  if (want) {
    if (fPulseTimer == 0) {
      fPulseTimer = fWindow->StartTimer(fPulseRate, [this] {
        struct Walk {
          static void Run(BView* v) {
            if (v->Flags() & B_PULSE_NEEDED) v->Pulse();
            for (int32 i = 0; i < v->CountChildren(); i++) Run(v->ChildAt(i));
          }
        };
        if (fTop != nullptr) Walk::Run(fTop);
      });
    } else {
      fWindow->SetTimerPeriod(fPulseTimer, fPulseRate);
    }
  } else if (fPulseTimer != 0) {
    fWindow->StopTimer(fPulseTimer);
    fPulseTimer = 0;
  }
}
