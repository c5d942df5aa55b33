// Display: what a window asks of the display server and what the server tells
// a window. Two back ends implement it: VirtualDisplay (in memory, for tests and
// for the harness) and X11Display (a real X server, one connection owned by one
// display thread). Only platform/interface and the test harness use this file.
//
// Threads. Every request below may be called from any thread; a back end
// serialises them itself (X11: a request queue drained by the display thread).
// Events are delivered by calling Client::HandleDisplayEvent on the display's
// own thread (X11) or on the thread that injects input (virtual). A client must
// not block there: it records what it must (the cached frame) and posts a
// message to its window's looper. A client may call the requests above from
// inside HandleDisplayEvent (a back end must not deadlock on that), and a back
// end may deliver an event while another thread is inside a request.
//
// Coordinates. A window's frame is its content area in screen coordinates,
// right/bottom inclusive (a 100 x 50 content is left..left+99). Decorations
// (title bars, the toolkit's own border) lie outside the frame.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Rect.h"
#include "SupportDefs.h"

namespace display {

using WindowId = uint64;
constexpr WindowId kNoWindow = 0;

// Mouse buttons (Event::buttons, bits; a button argument is one of them).
constexpr uint32 kPrimaryButton = 0x01;
constexpr uint32 kSecondaryButton = 0x02;
constexpr uint32 kTertiaryButton = 0x04;  // the middle one

// Modifier keys (Event::modifiers, bits). The command key is Ctrl on this
// desktop, the option key Alt.
constexpr uint32 kShiftKey = 0x01;
constexpr uint32 kCommandKey = 0x02;
constexpr uint32 kCapsLock = 0x08;
constexpr uint32 kOptionKey = 0x40;

// The one key byte of a key without text (Event::bytes).
constexpr uint8 kKeyHome = 0x01;
constexpr uint8 kKeyEnd = 0x04;
constexpr uint8 kKeyInsert = 0x05;
constexpr uint8 kKeyBackspace = 0x08;
constexpr uint8 kKeyTab = 0x09;
constexpr uint8 kKeyReturn = 0x0a;
constexpr uint8 kKeyPageUp = 0x0b;
constexpr uint8 kKeyPageDown = 0x0c;
constexpr uint8 kKeyFunction = 0x10;  // F1..F35; rawKey tells which
constexpr uint8 kKeyEscape = 0x1b;
constexpr uint8 kKeyLeft = 0x1c;
constexpr uint8 kKeyRight = 0x1d;
constexpr uint8 kKeyUp = 0x1e;
constexpr uint8 kKeyDown = 0x1f;
constexpr uint8 kKeyDelete = 0x7f;

// Workspace masks: bit n is workspace n.
constexpr uint32 kCurrentWorkspace = 0;
constexpr uint32 kAllWorkspaces = 0xffffffff;

// The interface kit hands these values on in its messages and calls as they
// are: its own constants (InterfaceDefs.h) are checked equal to them there.

enum class EventKind {
  MouseDown,
  MouseUp,
  MouseMoved,
  MouseWheel,
  MouseExited,
  KeyDown,
  KeyUp,
  FrameChanged,  // moved and/or resized; `frame` holds the new frame
  Activated,     // the window got the keyboard focus
  Deactivated,
  CloseRequested,     // the close box / WM_DELETE_WINDOW
  WorkspacesChanged,  // `workspaces` holds the window's new mask
  Exposed,            // `frame` (window coordinates) needs presenting again
  GrabBroken,         // a pointer grab ended without our asking
  ScaleChanged,       // the display's Scale() changed (Xft.dpi set anew)
};

struct Event {
  EventKind kind = EventKind::MouseMoved;
  BPoint where;          // window coordinates (content origin 0,0)
  BPoint screenWhere;    // screen coordinates
  uint32 buttons = 0;    // kPrimaryButton... held after the event
  uint32 modifiers = 0;  // kShiftKey, kCommandKey (Ctrl), kOptionKey (Alt)...
  int32 clicks = 1;      // 1, 2, 3 for single, double, triple clicks
  // KeyDown/KeyUp: UTF-8 text, or one key byte (kKeyLeft, kKeyTab...). With
  // Ctrl held it is the character the key gives without Ctrl ("w", not 0x17;
  // "Z" with Shift), so that shortcuts can be matched; Shift+Tab is "\t" with
  // kShiftKey.
  std::string bytes;
  uint32 rawKey = 0;  // back-end key code (X keysym), 0 when unknown
  BRect frame;        // FrameChanged: new frame; Exposed: damaged area
  uint32 workspaces = 0;
  float wheelX = 0;  // MouseWheel: steps, positive = right / down
  float wheelY = 0;
  bigtime_t when = 0;
};

class Client {
 public:
  virtual ~Client() = default;
  virtual void HandleDisplayEvent(const Event& event) = 0;
};

// What a window asks of the window manager and of the back end. The interface
// kit's window policy (platform/interface/WindowPolicy.h) decides it once from
// a window's look, feel and flags; a back end applies it as it stands and
// knows no looks, feels or flags. The defaults are a plain document window.
enum class Stacking {
  Normal,            // among every program's windows
  AboveApplication,  // kept above the application's other windows: transient
                     // for them (X11: WM_TRANSIENT_FOR the group, or transientFor)
  AboveAll,          // as AboveApplication, and above every other program's
                     // windows too (X11: _NET_WM_STATE_ABOVE)
  Menu,              // a pop-up menu: above everything, no window manager
                     // (X11: override-redirect); fixed when the window is made
};

// Modality as the window manager is told of it (X11: _NET_WM_STATE_MODAL).
// The interface kit itself keeps input from the windows a modal one blocks.
enum class Modality { Modeless, Subset, Application };

// What kind of window it is to the window manager (X11: _NET_WM_WINDOW_TYPE).
enum class WindowType { Normal, Dialog, Utility, PopupMenu };

struct WindowTraits {
  bool decorated = true;   // the window manager's title bar and frame (X11: _MOTIF_WM_HINTS)
  bool ownBorder = false;  // the toolkit's border around the content, drawn by the
                           // back end: pressing in it moves or resizes the window
  Stacking stacking = Stacking::Normal;
  Modality modality = Modality::Modeless;
  // Clicks, activation and the first map give it the keyboard focus (X11:
  // WM_HINTS input, _NET_WM_USER_TIME 0 at map when not).
  bool takesFocus = true;
  // What the user may do through the toolkit's border and the window manager:
  // fixed directions keep min = max size hints (X11: WM_NORMAL_HINTS).
  bool userMoves = true;
  bool userResizesWidth = true;
  bool userResizesHeight = true;
  // Activating the window while it is on another workspace switches there;
  // when not, activation leaves it alone.
  bool activationSwitchesWorkspace = true;
  // In order of preference: window managers take the first they know.
  std::vector<WindowType> types = {WindowType::Normal};

  bool operator==(const WindowTraits&) const = default;
};

struct WindowParams {
  BRect frame;        // content frame, screen coordinates
  std::string title;  // UTF-8
  WindowTraits traits;
  uint32 workspaces = 0;  // mask; 0 = the current workspace
  WindowId transientFor = kNoWindow;
};

// Where a user-started move or resize grabs the window (the toolkit's border).
enum class MoveResize {
  Move,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};

enum class Selection { Clipboard, Primary };

// Whether a move or resize from `where` drags the left (top) edge, the
// opposite one staying where it is.
inline bool DragsLeftEdge(MoveResize where) {
  return where == MoveResize::Left || where == MoveResize::TopLeft ||
         where == MoveResize::BottomLeft;
}
inline bool DragsTopEdge(MoveResize where) {
  return where == MoveResize::Top || where == MoveResize::TopLeft || where == MoveResize::TopRight;
}

// The frame a window started a move or resize from `where` with, once the
// pointer has gone (dx, dy) from where it was pressed: a move offsets it,
// a resize moves the dragged edges.
inline BRect DraggedFrame(BRect f, MoveResize where, float dx, float dy) {
  switch (where) {
    case MoveResize::Move:
      f.OffsetBy(dx, dy);
      break;
    case MoveResize::Top:
      f.top += dy;
      break;
    case MoveResize::Bottom:
      f.bottom += dy;
      break;
    case MoveResize::Left:
      f.left += dx;
      break;
    case MoveResize::Right:
      f.right += dx;
      break;
    case MoveResize::TopLeft:
      f.top += dy;
      f.left += dx;
      break;
    case MoveResize::TopRight:
      f.top += dy;
      f.right += dx;
      break;
    case MoveResize::BottomLeft:
      f.bottom += dy;
      f.left += dx;
      break;
    case MoveResize::BottomRight:
      f.bottom += dy;
      f.right += dx;
      break;
  }
  return f;
}

// `frame` with its size brought within the window's limits (a maximum below
// the minimum counts as the minimum): the right and bottom edges move, or the
// left and top ones when `keepRight` and `keepBottom` (a resize from there).
// Both displays size every frame they apply with it.
inline BRect ClampSize(BRect frame, float minWidth, float maxWidth, float minHeight,
                       float maxHeight, bool keepRight = false, bool keepBottom = false) {
  float width = std::clamp(frame.Width(), minWidth, std::max(minWidth, maxWidth));
  float height = std::clamp(frame.Height(), minHeight, std::max(minHeight, maxHeight));
  if (keepRight)
    frame.left = frame.right - width;
  else
    frame.right = frame.left + width;
  if (keepBottom)
    frame.top = frame.bottom - height;
  else
    frame.bottom = frame.top + height;
  return frame;
}

class Display {
 public:
  virtual ~Display() = default;

  // Windows. CreateWindow does not map the window.
  virtual WindowId CreateWindow(const WindowParams& params, Client* client) = 0;
  // After DestroyWindow returns no event reaches the client any more.
  virtual void DestroyWindow(WindowId id) = 0;
  virtual void ShowWindow(WindowId id) = 0;
  virtual void HideWindow(WindowId id) = 0;
  virtual void SetFrame(WindowId id, BRect frame) = 0;
  // Limits of the content size; equal min and max make a fixed size.
  virtual void SetSizeLimits(WindowId id, float minWidth, float maxWidth, float minHeight,
                             float maxHeight) = 0;
  virtual void SetTitle(WindowId id, const std::string& title) = 0;
  // New traits; a window made with Stacking::Menu keeps it, and no other window gets it.
  virtual void SetTraits(WindowId id, const WindowTraits& traits) = 0;
  virtual void SetWorkspaces(WindowId id, uint32 mask) = 0;
  virtual void Activate(WindowId id) = 0;
  virtual void Raise(WindowId id) = 0;
  // Copies the `damage` part (window coordinates) of a premultiplied ARGB32
  // buffer of width x height pixels to the window. The caller keeps the buffer.
  virtual void Present(WindowId id, const uint32* pixels, int32 width, int32 height, int32 stride,
                       BRect damage) = 0;
  // The user pressed in the toolkit's border: let the window manager (or the
  // back end itself) move or resize the window from there.
  virtual void BeginMoveResize(WindowId id, BPoint screenWhere, MoveResize where,
                               uint32 button) = 0;

  // Pointer grab for pop-up menus: every pointer and key event goes to `id`
  // until UngrabPointer. Returns false when the grab could not be had.
  virtual bool GrabPointer(WindowId id) = 0;
  virtual void UngrabPointer(WindowId id) = 0;
  // The pointer position in screen coordinates and the buttons held now.
  virtual BPoint PointerPosition(uint32* buttons) = 0;

  // Screens: index 0 is the main screen (the primary monitor).
  virtual int32 CountScreens() = 0;
  virtual BRect ScreenFrame(int32 index) = 0;
  // The screen that holds most of `frame`; the main screen when none does.
  virtual int32 ScreenFor(BRect frame) = 0;

  // Workspaces: numbered from 0; one workspace when the desktop has none.
  virtual int32 CurrentWorkspace() = 0;
  virtual int32 CountWorkspaces() = 0;

  // Selections (UTF-8 text).
  virtual void SetSelectionText(Selection which, const std::string& text) = 0;
  virtual std::string SelectionText(Selection which) = 0;

  // Where the focused text view's caret is (window coordinates, the line's
  // height): an input method shows its pre-edit and candidates there.
  virtual void SetTextInputSpot(WindowId id, BRect caret) {}

  virtual void Beep() = 0;
  virtual bigtime_t DoubleClickInterval() { return 400000; }

  // The screen's scale: how many screen pixels one pixel of a 96-dpi screen
  // takes (X11: the Xft.dpi resource / 96, as GTK and Qt programs read it).
  // The toolkit scales fonts and its own measures by it; frames stay in
  // screen pixels. When it changes every window hears ScaleChanged. Any
  // thread; never waits on the server.
  virtual float Scale() { return 1.0f; }
};

// The display installed or connected so far, without connecting (null when
// none is yet).
Display* InstalledDisplay();
// The display the toolkit uses. The first call without an installed display
// connects to X11 when DISPLAY is set; it returns null when no display can be
// had (the interface layer then says so in one line and exits).
Display* CurrentDisplay();
// Installs a display before the application object is built (tests install a
// VirtualDisplay). The caller keeps ownership; pass null to uninstall.
void SetDisplay(Display* display);

// The program's icon for its windows (taskbars, window switchers), laid out
// as _NET_WM_ICON: for each size its width, its height and width x height
// ARGB pixels (alpha in the high byte, not premultiplied), rows from the top.
// Any thread; windows made afterwards carry it.
void SetApplicationIcon(std::vector<uint32> icon);
std::vector<uint32> ApplicationIcon();

// Called once, on the display's own thread, when the connection to the
// display server is lost for good (the server ended, the session closed).
// From then on no call reaches the server and every call answers a neutral
// value at once. The handler tells the program, which may save what it keeps
// in memory and ends the process itself; if it has not within a few seconds,
// the display ends it (status 1). Without a handler the process ends at once.
using ConnectionLostHandler = void (*)();
void SetConnectionLostHandler(ConnectionLostHandler handler);
ConnectionLostHandler CurrentConnectionLostHandler();

}  // namespace display
