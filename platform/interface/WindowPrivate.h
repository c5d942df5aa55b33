// BWindow::Private: the state behind a BWindow, shared by the files that
// implement windows and views (Window.cpp, WindowInput.cpp, WindowUpdate.cpp,
// View*.cpp). Not part of the public toolkit.
//
// Threads. The display client part (HandleDisplayEvent) runs on the display's
// delivery thread: it only updates the cached geometry under fCacheLock,
// records pointer events under fPointerLock and posts messages. Everything
// else runs with the window's looper lock held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Window.h"
#include "View.h"
#include "display/Display.h"

struct _cairo_surface;

namespace fq_window {

// Messages the window posts to itself.
enum : uint32 {
  kMsgUpdate = FourCC("_UPD"),       // run the update pass
  kMsgMouseExited = FourCC("_MEX"),  // the pointer left the window
  kMsgPulse = FourCC("_PLS"),
  kMsgFrame = FourCC("_FRM"),       // compare the cached frame with what the hooks saw
  kMsgExpose = FourCC("_EXP"),      // present field "rect" (window coordinates) again
  kMsgSync = FourCC("_SYN"),        // field "token": SyncWindow's marker
  kMsgGrabBroken = FourCC("_GBK"),  // the pointer grab ended without our asking
  kMsgScale = FourCC("_SCL"),       // the display's scale changed
};

// Field carrying the sequence number of a pointer message (see GetMouse).
constexpr const char* kSeqField = "_fq:seq";

}  // namespace fq_window

struct BWindow::Private : public display::Client {
  explicit Private(BWindow* window);
  ~Private() override;

  void HandleDisplayEvent(const display::Event& event) override;

  // Geometry, display window.
  // Makes the display window, with this object as its display client, at
  // the window's first Show() (a window never shown costs the server
  // nothing); from then on the display delivers its events here.
  void EnsureDisplayWindow();
  // What the look, feel and flags ask of the display (WindowPolicy).
  display::WindowTraits Traits() const;
  void ApplySize(float width, float height);  // surface + top view follow the frame
  BRect CachedFrame() const;

  // Update pass (WindowUpdate.cpp).
  void InvalidateWindowRect(BRect windowRect);
  void UpdatePass();
  void ResizeSurface(int32 width, int32 height);
  void PresentRect(BRect windowRect);  // hands that part of the buffer to the display
  // After every update pass: the application hears that a window was drawn
  // (BApplication::WindowDrawn; the first posts B_FIRST_WINDOW_DRAWN).
  void TellApplicationDrawn();

  // Input (WindowInput.cpp).
  void DispatchMouse(BMessage* message);
  void DispatchKey(BMessage* message);
  bool HandleShortcut(const std::string& bytes, uint32 modifiers);
  // Enter and Escape of a dialog: true when a default or escape button took it.
  bool HandleDialogKey(const std::string& bytes);
  // Hands an edit command (B_CUT ... B_REDO) to the focus view; a view that
  // does not edit gets it in MessageReceived, once.
  void ForwardEditCommand(uint32 command, BMessage* message = nullptr);
  void Navigate(bool backwards);
  bool InputRefused() const { return Blocker() != display::kNoWindow; }
  // The shown modal window that makes this one refuse input, or kNoWindow.
  display::WindowId Blocker() const;
  void ViewDetached(BView* view);  // forget every pointer into a leaving subtree
  void GetMouseState(BView* view, BPoint* location, uint32* buttons, bool checkQueue);
  BView* ViewAt(BPoint windowPoint) const;
  void SetFocus(BView* view);
  void UpdatePulse();
  // The focused text view's caret (window coordinates), told to the display
  // for the input method when it changed.
  void SetInputSpot(BRect caret);

  BWindow* fWindow;
  display::Display* fDisplay = nullptr;
  std::atomic<display::WindowId> fId{display::kNoWindow};

  // Cached state, written by the display's notifications and by the window's
  // own requests, read from any thread.
  mutable std::mutex fCacheLock;
  BRect fFrame;          // what Frame() answers
  BRect fNotifiedFrame;  // the last frame the display reported
  uint32 fWorkspaces = 0;
  bool fHidden = true;
  bool fActive = false;

  // Configuration (under the looper lock; fLook/fFeel/fFlags also read by
  // other windows for the modal rule, hence atomics).
  std::string fTitle;
  std::atomic<uint32> fLook{B_TITLED_WINDOW_LOOK};
  std::atomic<uint32> fFeel{B_NORMAL_WINDOW_FEEL};
  std::atomic<uint32> fFlags{0};
  bool fPopup = false;
  std::atomic<int64> fShowSerial{0};  // order of the last Show() among all windows (modal rule)
  float fMinWidth = 0, fMaxWidth = 32768, fMinHeight = 0, fMaxHeight = 32768;
  bool fThreadStarted = false;

  // The hooks have seen this geometry (so a burst of notifications calls
  // FrameResized/FrameMoved once per real change).
  BPoint fReportedPosition;
  float fReportedWidth = -1, fReportedHeight = -1;

  // Views.
  BView* fTop = nullptr;  // the root of the tree, always the window's bounds
  BView* fFocus = nullptr;
  BView* fPressView = nullptr;  // got the press; keeps the pointer until release
  BView* fMaskView = nullptr;   // SetMouseEventMask(B_POINTER_EVENTS): gets every pointer event
  bool fMaskSticky = false;     // set with no button held: kept until cleared, not at release
  BView* fOverView = nullptr;   // under the pointer at the last motion
  BRect fInputSpot;             // last told to the display
  BButton* fDefaultButton = nullptr;  // Enter
  BButton* fEscapeButton = nullptr;   // Escape
  bool fForwardingEdit = false;       // an edit command is on its way up from the focus view
  bool fGrabInside = false;           // the grab view had the pointer inside

  // Shortcuts.
  struct Shortcut {
    uint32 key;
    uint32 modifiers;
    std::unique_ptr<BMessage> message;
    BHandler* target;
  };
  std::vector<Shortcut> fShortcuts;

  // Update state.
  BRect fDirty;  // window coordinates, invalid when clean
  bool fUpdatePosted = false;
  bool fInUpdate = false;
  _cairo_surface* fSurface = nullptr;
  int32 fSurfaceWidth = 0, fSurfaceHeight = 0;

  // Pulse.
  bigtime_t fPulseRate = 500000;
  int32 fPulseTimer = 0;

  // Pointer events posted but not yet dispatched, for GetMouse. A tracking
  // loop inside MouseDown reads them (and takes the moves out, so they are
  // not delivered again); the posted message of a taken event is dropped.
  struct PointerEvent {
    int64 seq;
    uint32 what;
    BPoint where;  // window coordinates
    uint32 buttons;
    uint32 modifiers;
    bool taken = false;
  };
  std::mutex fPointerLock;
  std::condition_variable fPointerCv;
  std::deque<PointerEvent> fPending;
  int64 fNextSeq = 1;
  // The pointer as the window thread last saw it (window coordinates).
  BPoint fPointerWhere;
  uint32 fPointerButtons = 0;
  int64 fPointerSeq = 0;
  // Inside a mouse hook: the event's own state not yet reported by GetMouse.
  bool fHookStateFresh = false;
  bool fInMouseDown = false;
};

namespace fq_window {
// Every live window of the process (for the modal rule and the harness).
// The pointers may be stale by the time they are used: touch a window only
// through calls that are safe on a looper that is gone (Lock, PostMessage,
// BLooper::IsValid), or use LiveWindowInfo.
std::vector<BWindow*> LiveWindows();
struct LiveWindow {
  BWindow* window;
  display::WindowId id;  // kNoWindow before the first Show()
  bool running;          // its thread has started
};
// A snapshot taken under the list's lock, so the fields are consistent.
std::vector<LiveWindow> LiveWindowInfo();
// The live window whose display window is `id`, or null.
BWindow* WindowForDisplayId(display::WindowId id);
// Waits until `window` has handled every message posted to it before this
// call (it posts a marker and waits for it). False when the deadline passed
// first or the window went away.
bool SyncWindow(BWindow* window, bigtime_t timeout);
// The two halves of SyncWindow, to wait for several windows at once: post
// the marker (0 when the window is gone), then wait for it.
int64 PostSyncMarker(BWindow* window);
// Posts a marker to every window whose thread runs; pairs of window, token.
std::vector<std::pair<BWindow*, int64>> PostSyncMarkers();
bool WaitSyncMarker(BWindow* window, int64 token, bigtime_t timeout);
}  // namespace fq_window
