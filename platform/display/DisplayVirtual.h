// VirtualDisplay: the Display interface in memory, for tests and the desktop
// harness. It models what an X server plus a plain click-to-focus window
// manager would do: a screen (1024 x 768 unless the caller says otherwise),
// workspaces, a stacking order, the keyboard focus, the CLIPBOARD and PRIMARY
// selections, and each window's presented pixels.
//
// Input is injected at screen coordinates and routed as an X server routes it:
// to the pointer grab when there is one (GrabPointer), else to the window that
// got the button press while any button is held (the implicit grab: motion and
// release go where the press went), else to the topmost visible window on the
// current workspace under the pointer. Keys go to the grab window, else to the
// focused window. A press focuses and raises its window (click-to-focus)
// unless the window does not take the focus (WindowTraits::takesFocus, menus).
// Windows are framed, stacked, focused, moved and resized as their traits
// (Display.h) ask, as X11 does with the same traits.
//
// Threads. Every call may be made from any thread. Events are delivered to the
// windows' clients on the calling thread before the call returns, never with
// the display's state lock held; DestroyWindow waits for a delivery to that
// window in progress on another thread. The harness owns the object and
// installs it with display::SetDisplay before any window exists.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "GraphicsDefs.h"
#include "display/Display.h"

namespace display {

class VirtualDisplay : public Display {
 public:
  explicit VirtualDisplay(int32 width = 1024, int32 height = 768);
  ~VirtualDisplay() override;

  // The Display interface.
  WindowId CreateWindow(const WindowParams& params, Client* client) override;
  void DestroyWindow(WindowId id) override;
  void ShowWindow(WindowId id) override;
  void HideWindow(WindowId id) override;
  void SetFrame(WindowId id, BRect frame) override;
  void SetSizeLimits(WindowId id, float minWidth, float maxWidth, float minHeight,
                     float maxHeight) override;
  void SetTitle(WindowId id, const std::string& title) override;
  void SetTraits(WindowId id, const WindowTraits& traits) override;
  void SetWorkspaces(WindowId id, uint32 mask) override;
  void Activate(WindowId id) override;
  void Raise(WindowId id) override;
  void Present(WindowId id, const uint32* pixels, int32 width, int32 height, int32 stride,
               BRect damage) override;
  void BeginMoveResize(WindowId id, BPoint screenWhere, MoveResize where, uint32 button) override;
  bool GrabPointer(WindowId id) override;
  void UngrabPointer(WindowId id) override;
  BPoint PointerPosition(uint32* buttons) override;
  int32 CountScreens() override;
  BRect ScreenFrame(int32 index) override;
  int32 ScreenFor(BRect frame) override;
  int32 CurrentWorkspace() override;
  int32 CountWorkspaces() override;
  void SetSelectionText(Selection which, const std::string& text) override;
  std::string SelectionText(Selection which) override;
  void SetTextInputSpot(WindowId id, BRect caret) override;
  void Beep() override;

  // Configuration. SetScreens replaces the monitors (index 0 is the main one);
  // windows keep their frames, as when a monitor is unplugged.
  void SetScreenSize(int32 width, int32 height);
  void SetScreens(const std::vector<BRect>& screens);
  void SetWorkspaceCount(int32 count);
  // The screen's scale (1 = 96 dpi, 2 = 192 dpi); every window hears of a
  // change, as on X11 when Xft.dpi is set anew.
  void SetScale(float scale);
  float Scale() override;
  // Switches the desktop to `index`: windows not on it disappear from view,
  // and the focus moves to the topmost focusable window there (or to none).
  void SetCurrentWorkspace(int32 index);

  // Input. Every call delivers its events before it returns. `clicks` 0 counts
  // clicks from timing and distance like a desktop does; tests that need a
  // double click pass 2.
  void MovePointer(BPoint screenWhere, uint32 modifiers = 0);
  void PressButton(uint32 button, uint32 modifiers = 0, int32 clicks = 0);
  void ReleaseButton(uint32 button, uint32 modifiers = 0);
  // Move there, press, release.
  void Click(BPoint screenWhere, uint32 button = 1, int32 clicks = 1, uint32 modifiers = 0);
  // Move to `from`, press, move in `steps` steps to `to`, release.
  void Drag(BPoint from, BPoint to, uint32 button = 1, int32 steps = 4, uint32 modifiers = 0);
  void Wheel(float dx, float dy, uint32 modifiers = 0);
  // `bytes` is UTF-8 text or one key byte (kKeyLeft...). KeyDown and KeyUp
  // both reach the key target; PressKey sends both.
  void KeyDown(const std::string& bytes, uint32 modifiers = 0, uint32 rawKey = 0);
  void KeyUp(const std::string& bytes, uint32 modifiers = 0, uint32 rawKey = 0);
  void PressKey(const std::string& bytes, uint32 modifiers = 0, uint32 rawKey = 0);
  // The user clicked the close box (WM_DELETE_WINDOW).
  void RequestClose(WindowId id);
  // The user moved or resized the window (through the window manager): the
  // size limits apply and the client hears of the new frame.
  void UserSetFrame(WindowId id, BRect frame);

  // Queries for tests.
  struct WindowInfo {
    WindowId id = kNoWindow;
    std::string title;
    BRect frame;
    bool visible = false;   // mapped (shown), whatever the workspace
    bool onScreen = false;  // mapped and on the current workspace
    uint32 workspaces = 0;
    WindowTraits traits;
    bool popup = false;  // made with Stacking::Menu
    bool focused = false;
    int32 presents = 0;  // Present calls so far
    BRect inputSpot;     // the last SetTextInputSpot, invalid before
  };
  // Bottom to top in stacking order.
  std::vector<WindowInfo> Windows();
  std::optional<WindowInfo> Info(WindowId id);
  // The topmost window with that title (shown ones before hidden ones).
  std::optional<WindowInfo> FindWindow(const std::string& title);
  WindowId WindowAt(BPoint screenWhere);
  WindowId FocusedWindow();
  WindowId GrabbingWindow();
  int32 BeepCount();
  // A presented pixel (window coordinates), as straight (not premultiplied)
  // colour; alpha 0 outside the window or before anything was presented.
  rgb_color WindowPixel(WindowId id, int32 x, int32 y);
  // The composited screen: desktop, then the visible windows bottom to top
  // with a simple frame (decorated or the toolkit's border) and a title tab
  // (decorated).
  rgb_color ScreenPixel(int32 x, int32 y);
  status_t SaveScreenPNG(const std::string& path);
  status_t SaveWindowPNG(WindowId id, const std::string& path);

 private:
  struct Window;
  struct Delivery {
    WindowId id;
    Event event;
  };
  enum class Focus { Take, Keep };

  Window* Find(WindowId id);
  bool OnScreen(const Window& w) const;
  bool CanFocus(const Window& w) const;
  int32 Layer(const Window& w) const;
  void RaiseLocked(WindowId id);
  WindowId TopmostAt(BPoint where) const;
  void SetFocusLocked(WindowId id, std::vector<Delivery>* out);
  void SetCurrentWorkspaceLocked(int32 index, std::vector<Delivery>* out);
  void FocusFallbackLocked(std::vector<Delivery>* out);
  void ApplyFrameLocked(Window& w, BRect frame, std::vector<Delivery>* out);
  Event PointerEvent(EventKind kind, const Window& w, uint32 modifiers) const;
  WindowId PointerTargetLocked() const;
  void Deliver(std::vector<Delivery>& events);
  void* Composite();  // cairo_surface_t*, caller destroys

  std::mutex fLock;
  std::recursive_mutex fDeliveryLock;
  std::map<WindowId, std::unique_ptr<Window>> fWindows;
  std::vector<WindowId> fStacking;  // bottom to top
  WindowId fNextId = 1;
  std::vector<BRect> fScreens;
  int32 fWorkspaceCount = 1;
  float fScale = 1.0f;
  int32 fCurrentWorkspace = 0;
  WindowId fFocus = kNoWindow;
  WindowId fGrab = kNoWindow;          // GrabPointer
  WindowId fImplicitGrab = kNoWindow;  // the window that got the press
  WindowId fUnderPointer = kNoWindow;
  BPoint fPointer;
  uint32 fButtons = 0;
  uint32 fLastButton = 0;
  BPoint fLastPressWhere;
  bigtime_t fLastPressTime = 0;
  int32 fLastClicks = 0;
  struct MoveResizeState {
    WindowId id = kNoWindow;
    MoveResize where = MoveResize::Move;
    BPoint start;
    BRect startFrame;
  } fMoveResize;
  std::string fClipboard;
  std::string fPrimary;
  int32 fBeeps = 0;
};

}  // namespace display
