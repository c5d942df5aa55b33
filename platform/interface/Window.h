// BWindow: a window on the display with its own thread and message loop (from
// the first Show()) and a tree of views. It is not locked after construction:
// whoever configures it before Show() may Lock() it; Show() starts the thread.
// The display window itself is made at the first Show(): a window that is
// never shown (printing uses one) still holds and lays out its views.
// Show() and Hide() do not nest: Show() on a shown window and Hide() on a
// hidden one do nothing.
//
// The window caches its frame, workspaces, visibility and activation, updated
// from the display's notifications, so Frame() and Workspaces() never wait on
// the display server and may be called from any thread. Every other call
// expects the window's lock (the window's own thread holds it while it handles
// a message).
//
// Input arrives as messages (B_MOUSE_DOWN, B_KEY_DOWN, ...) that the window
// dispatches to the view under the pointer or to the focus view. The standard
// shortcuts (command key = Ctrl): W posts B_QUIT_REQUESTED to the window, Q to
// the application, X C V Z A (and Shift+Z = redo) act on the focused text view.
// Tab and Shift+Tab move the focus through B_NAVIGABLE views; Enter and
// Escape press a dialog's default and escape buttons. While a window
// of B_MODAL_APP_WINDOW_FEEL is shown, the application's other windows refuse
// input. B_AVOID_FOCUS windows never take the focus.
//
// Each window draws into its own cairo image buffer on its own thread; after
// an update pass it hands the damaged region to the display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "InterfaceDefs.h"
#include "Looper.h"

class BButton;
class BView;

// Plugs the interface kit into the kits below it, which know no windows:
// be_clipboard becomes the display's CLIPBOARD selection, the end of
// BApplication::Run closes the windows still open, and a lost display
// connection reaches the application as B_DISPLAY_LOST. Once per process;
// later calls do nothing. main calls it before it builds the application
// object, the test harness when it installs its display; every BWindow
// constructor calls it too.
void connect_interface_kit();

class BWindow : public BLooper {
 public:
  BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
          uint32 workspaces = B_CURRENT_WORKSPACE);
  BWindow(BRect frame, const char* title, window_type type, uint32 flags,
          uint32 workspaces = B_CURRENT_WORKSPACE);
  ~BWindow() override;

  void Show();
  void Hide();
  bool IsHidden() const;
  bool IsActive() const;
  void Activate(bool active = true);
  void Quit() override;
  bool QuitRequested() override;
  void DispatchMessage(BMessage* message, BHandler* handler) override;
  void MessageReceived(BMessage* message) override;

  // Hooks.
  virtual void FrameMoved(BPoint newPosition);
  virtual void FrameResized(float newWidth, float newHeight);
  virtual void WorkspacesChanged(uint32 oldWorkspaces, uint32 newWorkspaces);
  virtual void WindowActivated(bool active);
  // The screen's scale changed (after every view heard of it through
  // BView::ScreenScaleChanged); the window then redraws whole.
  virtual void ScreenScaleChanged(float scale);

  // Geometry (screen coordinates; the frame is the content area).
  BRect Frame() const;
  BRect Bounds() const;
  void MoveTo(float x, float y);
  void MoveTo(BPoint where) { MoveTo(where.x, where.y); }
  void MoveBy(float dx, float dy);
  void ResizeTo(float width, float height);
  void ResizeBy(float dw, float dh);
  void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
  void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const;
  BPoint ConvertToScreen(BPoint p) const;
  BRect ConvertToScreen(BRect r) const;
  BPoint ConvertFromScreen(BPoint p) const;
  BRect ConvertFromScreen(BRect r) const;

  void SetWorkspaces(uint32 workspaces);
  uint32 Workspaces() const;

  const char* Title() const;
  void SetTitle(const char* title);
  window_look Look() const;
  window_feel Feel() const;
  uint32 Flags() const;
  status_t SetLook(window_look look);
  status_t SetFeel(window_feel feel);
  status_t SetFlags(uint32 flags);

  // Shortcuts: Ctrl + key (+ the extra modifiers) sends `message` (owned by
  // the window) to `target` (the window when null).
  void AddShortcut(uint32 key, uint32 modifiers, BMessage* message);
  void AddShortcut(uint32 key, uint32 modifiers, BMessage* message, BHandler* target);
  void RemoveShortcut(uint32 key, uint32 modifiers);
  bool HasShortcut(uint32 key, uint32 modifiers);

  // Views.
  void AddChild(BView* view, BView* before = nullptr);
  bool RemoveChild(BView* view);
  int32 CountChildren() const;
  BView* ChildAt(int32 index) const;
  BView* FindView(const char* name) const;
  BView* FindView(BPoint windowPoint) const;
  BView* CurrentFocus() const;

  // The keys of a dialog. Enter presses the default button (a button made
  // default with BButton::MakeDefault is it) and Escape the escape button,
  // when the focus view has no use for the key: a focused button presses
  // itself, an editable multi-line text view keeps Enter, and a one-line
  // field first commits its text. Null for none; a button leaving the
  // window stops being either.
  void SetDefaultButton(BButton* button);
  BButton* DefaultButton() const;
  void SetEscapeButton(BButton* button);
  BButton* EscapeButton() const;

  // Runs an update pass now if anything is invalid.
  void UpdateIfNeeded();
  void Flush();
  void Sync();

  // Pulse() of the views with B_PULSE_NEEDED, every `rate` microseconds
  // (500000 by default; 0 stops it).
  void SetPulseRate(bigtime_t rate);
  bigtime_t PulseRate() const;

  // Toolkit-internal. A pop-up (menu) window has no decorations, stays above
  // everything and never takes the focus; set before the first Show().
  void SetPopup(bool popup);
  // The display window, kNoWindow (0) before the first Show().
  uint64 DisplayId() const;
  struct Private;
  Private* GetPrivate() const { return fPrivate.get(); }

 private:
  friend class BView;
  std::unique_ptr<Private> fPrivate;
};
