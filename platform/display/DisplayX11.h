// X11Display: the Display back end for a real X server.
//
// One X connection, owned by one display thread. Only that thread calls Xlib
// (so XInitThreads is not needed): every Display method called from another
// thread puts a task on a queue and wakes the display thread through an
// eventfd; methods that need an answer wait for the task's result. Called on
// the display thread itself (from a client's HandleDisplayEvent) they run at
// once, so they never deadlock. The display thread poll()s the X socket, the
// wake descriptor and Xlib's internal connections, and drains XPending (and
// the task queue) before it sleeps.
//
// Events are translated on the display thread and handed to each window's
// Client there. Window pixels arrive by Present into a per-window shadow
// buffer (any thread, under that window's own lock); the display thread copies
// the damaged part to the server, with MIT-SHM when the server offers it.
//
// Windows whose traits ask for it get the toolkit's own border, drawn
// here around the content: pressing in it moves or resizes the window
// (_NET_WM_MOVERESIZE when the window manager offers it, our own tracking
// otherwise).
//
// The implementation is split by concern: DisplayX11.cpp (connection, thread,
// event dispatch, X errors), DisplayX11Windows.cpp (creation, window-manager
// hints and properties), DisplayX11Mapping.cpp (showing, hiding, the window
// manager's watch), DisplayX11Geometry.cpp (frames, the toolkit border and its
// move and resize), DisplayX11Pixels.cpp (presented pixels, expose),
// DisplayX11Input.cpp (mouse, keys, XIM, grabs), DisplayX11Clipboard.cpp
// (selections), DisplayX11Screens.cpp (monitors and workspaces).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XShm.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "display/Display.h"

namespace display {

// The atoms the back end uses, interned in one round trip at start.
#define FQ_X11_ATOMS(X)                                                                           \
  X(WM_PROTOCOLS)                                                                                 \
  X(WM_DELETE_WINDOW)                                                                             \
  X(WM_CLIENT_LEADER) X(_NET_WM_PING) X(_NET_WM_NAME) X(_NET_WM_ICON_NAME) X(UTF8_STRING)         \
      X(_NET_WM_PID) X(_NET_WM_WINDOW_TYPE) X(_NET_WM_WINDOW_TYPE_NORMAL)                         \
          X(_NET_WM_WINDOW_TYPE_UTILITY) X(_NET_WM_WINDOW_TYPE_DIALOG)                            \
              X(_NET_WM_WINDOW_TYPE_POPUP_MENU) X(_NET_WM_STATE) X(_NET_WM_STATE_MODAL)           \
                  X(_NET_WM_STATE_ABOVE) X(_MOTIF_WM_HINTS) X(_NET_WM_MOVERESIZE)                 \
                      X(_NET_WM_DESKTOP) X(_NET_CURRENT_DESKTOP) X(_NET_NUMBER_OF_DESKTOPS)       \
                          X(_NET_SUPPORTED) X(_NET_ACTIVE_WINDOW) X(_NET_SUPPORTING_WM_CHECK)     \
                              X(_NET_WM_USER_TIME) X(CLIPBOARD) X(TARGETS) X(MULTIPLE)            \
                                  X(ATOM_PAIR) X(TEXT) X(COMPOUND_TEXT) X(INCR) X(TIMESTAMP)      \
                                      X(CLIPBOARD_MANAGER) X(SAVE_TARGETS) X(_FLIPQUILL_TIME)     \
                                          X(_FLIPQUILL_SELECTION) X(_FLIPQUILL_SAVE) X(WM_STATE)  \
                                              X(_NET_REQUEST_FRAME_EXTENTS) X(_NET_FRAME_EXTENTS) \
                                                  X(MANAGER) X(_NET_WM_ICON)

struct X11Atoms {
#define FQ_DECLARE_ATOM(name) Atom name = 0;
  FQ_X11_ATOMS(FQ_DECLARE_ATOM)
#undef FQ_DECLARE_ATOM
};

class X11Display final : public Display {
 public:
  // Connects to `name` (DISPLAY when null) on the calling thread and starts
  // the display thread; null when no X server answers.
  static std::unique_ptr<X11Display> Open(const char* name);
  // Stop() and release.
  ~X11Display() override;
  // Hands the clipboard to a clipboard manager when one runs, destroys the
  // windows, releases grabs, closes the connection and ends the display
  // thread. Afterwards every call does nothing and answers a neutral value.
  // Called once, from any thread but the display thread.
  void Stop();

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
  bigtime_t DoubleClickInterval() override { return 400000; }
  float Scale() override { return fScale.load(); }

  // How long a paste waits for the selection's owner (3 s), and the end of
  // the program for a clipboard manager to take the clipboard (2 s). Both
  // waits end as soon as the answer is there; call before the first paste.
  void SetSelectionTimeouts(bigtime_t paste, bigtime_t handOver) {
    fConvertTimeout = paste;
    fHandOverTimeout = handOver;
  }

  // Whether the input method has been opened (or tried): after the first
  // window's first paint, or at the first key, never before.
  bool InputMethodTried() {
    return Call<bool>([this] { return fIMTried; }, false);
  }

  // Whether window pixels travel through MIT-SHM (for the start-up figures).
  bool UsesSharedMemory() const { return fHasShm; }

  // The X window of `id`, once every request made before this call has
  // reached the server (0 for an unknown window): for tools that read its
  // properties with a connection of their own.
  ::Window XWindowOf(WindowId id);

  // Width of the toolkit's border around windows without a title tab, and the
  // length of its corner zones (resize diagonally) along each edge.
  // Both at a 96-dpi scale: a window gets them times Scale() when it is made.
  static constexpr int kBorder = 5;
  static constexpr int kCorner = 16;
  int ScaledBorder() const { return std::max(1, int(std::lround(float(kBorder) * fScale.load()))); }

 private:
  // Border zones: where a press in the toolkit's border lands.
  static constexpr int kZoneContent = -1;  // not in the border
  static constexpr int kZoneInert = -2;    // border of a window that neither moves nor resizes

  // One top-level window. Fields without a note are touched by the display
  // thread only.
  struct Win {
    WindowId id = kNoWindow;
    ::Window xid = 0;
    ::Window parent = 0;  // the window manager's frame when reparented
    WindowTraits traits;
    bool popup = false;  // made with Stacking::Menu: override-redirect
    WindowId transientFor = kNoWindow;
    std::string title;
    int border = 0;  // width of the toolkit's own border around the content
    int width = 0;   // size of the X window (content plus border)
    int height = 0;
    bool mapped = false;  // MapNotify seen
    bool shown = false;   // ShowWindow asked for (the map may still be under way)
    // ICCCM 4.1.4: after a withdrawal the window is not mapped again until the
    // window manager has finished with it (WM_STATE gone or Withdrawn), or
    // until the deadline for window managers that never say so.
    bool withdrawing = false;
    bool mapWanted = false;  // shown again while withdrawing: map once done
    bigtime_t withdrawDeadline = 0;
    // A map nobody has acted on yet (no MapNotify, no reparenting, no
    // WM_STATE): asked again at mapRetryAt, a few times, each wait longer.
    bool mapWaiting = false;
    int mapTries = 0;
    bigtime_t mapRetryAt = 0;
    // The first map: the frame the program asked for (made with or set
    // before it), checked until the window manager has put the window
    // there; asked for once more if it put it elsewhere. Later maps keep
    // where the user and the window manager have put the window since.
    bool everMapped = false;
    bool placing = false;
    bool placeAsked = false;
    BRect placeFrame;
    bool focused = false;
    bool frameKnown = false;
    BRect frame;  // last content frame told to the client
    float minWidth = 0, maxWidth = 1e9f, minHeight = 0, maxHeight = 1e9f;
    uint32 workspaces = 0;   // last mask told to the client (or asked for)
    long askedDesktop = -2;  // _NET_WM_DESKTOP value we asked for, -2 = none
    XIC xic = nullptr;
    BRect inputSpot;               // the caret of the focused text view (content coordinates)
    int hoverZone = kZoneContent;  // border zone under the pointer

    Client* client = nullptr;  // guarded by fDeliverLock

    // Pixels handed over by Present, guarded by pixelLock.
    std::mutex pixelLock;
    std::vector<uint32> pixels;
    int32 pixelWidth = 0, pixelHeight = 0;
    BRect damage;  // window (content) coordinates, invalid = none
    bool flushQueued = false;
    bool exposed = false;  // the server has asked for pixels (mapped once)

    // The image that carries pixels to the server.
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shmBusy = false;  // the server still reads the segment
  };

  // The toolkit's own move/resize, for window managers without _NET_WM_MOVERESIZE.
  struct Drag {
    WindowId id = kNoWindow;
    MoveResize where = MoveResize::Move;
    int startX = 0, startY = 0;  // pointer, root coordinates
    BRect startFrame;            // content frame at the start
  };

  struct Monitor {
    BRect frame;
    bool primary = false;
  };

  // A running conversion of another client's selection (paste).
  struct Conversion {
    Atom selection = 0;
    Atom target = 0;
    Atom property = 0;
    Atom type = 0;  // the property's type: how the bytes are encoded
    bool done = false;
    bool answered = false;  // the owner replied (with data or a refusal)
    bool ok = false;
    bool incr = false;
    std::string data;
  };
  // A running INCR transfer of our selection to another client (ICCCM 2.7.2).
  struct Outgoing {
    ::Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    std::string data;
    size_t sent = 0;
    bool finished = false;  // the final zero-length piece is written
    bigtime_t started = 0;
  };

  explicit X11Display(::Display* x);

  // Thread and queue (DisplayX11.cpp).
  bool OnDisplayThread() const { return std::this_thread::get_id() == fThreadId.load(); }
  bool Post(std::function<void()> task);
  template <typename R>
  R Call(std::function<R()> fn, R fallback);
  void ThreadMain();
  // Runs tasks and events, then sleeps up to `timeoutMs` (-1: no limit) when
  // nothing is left. With `done`, returns as soon as it holds, checked after
  // every event and every batch of tasks.
  void RunOnce(int timeoutMs, const std::function<bool()>* done = nullptr);
  // Runs the loop (tasks and events) until `done` or the deadline; false on timeout.
  bool RunUntil(const std::function<bool()>& done, bigtime_t deadline);
  void RunTasks();
  void HandleEvent(XEvent& event);
  void Deliver(Win& win, Event& event);
  std::shared_ptr<Win> Find(WindowId id);
  std::shared_ptr<Win> FindX(::Window xid);
  Time Now();         // the last user event's time, for requests that need one
  Time ServerTime();  // the server's time now (a round trip)
  static void WatchConnection(::Display* x, XPointer self, int fd, Bool opening, XPointer*);
  static int HandleXError(::Display* x, XErrorEvent* error);
  static int HandleIOError(::Display* x);
  void Shutdown();

  // Windows (DisplayX11Windows.cpp, DisplayX11Mapping.cpp, DisplayX11Geometry.cpp,
  // DisplayX11Pixels.cpp).
  // Whole pixels of a content extent (a frame's Width() is one less).
  static int PixelSize(float extent) { return std::max(1, int(std::lround(extent)) + 1); }
  void DoCreate(const std::shared_ptr<Win>& win, const WindowParams& params);
  void DoDestroy(const std::shared_ptr<Win>& win);
  void DoShow(Win& win);
  void DoHide(Win& win);
  void MapNow(Win& win);
  void CheckWithdrawn(Win& win);
  // ICCCM 4.1.3.1: WM_STATE is there and not WithdrawnState.
  bool HasWmState(Win& win);
  void FinishWithdrawal(Win& win);
  // Ends the withdrawals whose deadline passed; the milliseconds until the
  // next one ends, -1 when none is waiting.
  int ExpireWithdrawals();
  // The map has been acted on (or is no longer wanted): no more asking again.
  void MapSettled(Win& win);
  // Maps again the windows whose map nobody acted on in time; the
  // milliseconds until the next one is due, -1 when none is waiting.
  int RetryMaps();
  // Withdrawals and map retries due now; the milliseconds until the next, -1 for none.
  int RunTimers();
  // Where the window manager put a window just mapped (`frame`, its
  // content): elsewhere than asked, asked once more (CheckPlacement).
  void CheckPlacement(Win& win, BRect frame);
  void CheckPlacementAtMap(Win& win);
  // A window manager has taken WM_S<screen> (ICCCM 2.8 MANAGER message).
  void OnWmStarted();
  // Without a window manager, a window being mapped takes the keyboard focus
  // while nobody has it.
  void FocusWithoutWm(Win& win);
  void DoSetFrame(Win& win, BRect frame);
  // The toolkit's border as the traits ask (the content keeps its place).
  void ApplyBorder(Win& win);
  // Type, decorations, WM_HINTS, transience and state from the traits.
  void ApplyTraits(Win& win);
  void ApplyNormalHints(Win& win);
  void ApplyTitle(Win& win);
  // _NET_WM_ICON from ApplicationIcon(), on `w` (and the group leader once).
  void ApplyIcon(::Window w);
  void SetNetState(Win& win, Atom state, bool on);
  void SetUtf8Property(::Window w, Atom property, const std::string& text);
  void SetAtomsProperty(::Window w, Atom property, const std::vector<Atom>& atoms);
  void SetCardinalProperty(::Window w, Atom property, unsigned long value);
  bool ReadCardinal(::Window w, Atom property, unsigned long* value);
  bool ReadWindowProperty(::Window w, Atom property, ::Window* value);
  void SendRootMessage(::Window w, Atom type, long a0, long a1 = 0, long a2 = 0, long a3 = 0,
                       long a4 = 0);
  BRect ClampFrame(const Win& win, BRect frame, bool keepRight, bool keepBottom) const;
  void OnConfigure(Win& win, const XConfigureEvent& event);
  void OnExpose(Win& win, const XExposeEvent& event);
  void Flush(Win& win);
  bool EnsureImage(Win& win, int w, int h);
  void DropImage(Win& win);
  void DrawBorder(Win& win);
  int BorderZone(const Win& win, int x, int y) const;
  void ShowZoneCursor(Win& win, int zone);
  unsigned long Pixel(uint32 rgb) const;
  void StartMoveResize(Win& win, int rootX, int rootY, MoveResize where, uint32 button);
  void ContinueDrag(int rootX, int rootY);
  void FinishWmMove(Win& win, int rootX, int rootY);
  bool WmSupports(Atom feature);
  bool WmRunning();

  // Input (DisplayX11Input.cpp).
  void PrepareLocale();
  void OpenInputMethodWhenIdle();
  void OpenInputMethod();
  static void InputMethodDestroyed(XIM im, XPointer self, XPointer);
  static void InputMethodAvailable(::Display* x, XPointer self, XPointer);
  void CreateInputContext(Win& win);
  void ApplyInputSpot(Win& win);
  void OnButton(Win& win, const XButtonEvent& event);
  void OnMotion(Win& win, XMotionEvent& event);
  void OnCrossing(Win& win, const XCrossingEvent& event);
  void OnKey(Win& win, XKeyEvent& event);
  void OnFocus(Win& win, const XFocusChangeEvent& event);
  // The ASCII keysym `keycode` gives in the keymap's first Latin group, for
  // Ctrl shortcuts typed with another script's layout; NoSymbol if none.
  KeySym LatinKeysym(unsigned int keycode, unsigned int state);
  void ForgetKeymap();  // the keyboard mapping changed
  bool DoGrab(Win& win);
  void ReleaseGrab(WindowId id);
  static uint32 Modifiers(unsigned int state);
  static uint32 Buttons(unsigned int state);

  // Clipboard (DisplayX11Clipboard.cpp).
  Atom SelectionAtom(Selection which) const;
  int SelectionIndex(Atom selection) const;
  void DoSetSelection(int index, const std::string& text);
  std::string DoConvertSelection(Atom selection);
  bool RunConversion(Conversion& conversion);
  std::string DecodeText(const Conversion& conversion);
  void OnSelectionRequest(const XSelectionRequestEvent& request);
  void OnSelectionClear(const XSelectionClearEvent& event);
  void OnSelectionNotify(const XSelectionEvent& event);
  void OnPropertyNotify(const XPropertyEvent& event);
  bool AnswerTarget(::Window requestor, Atom target, Atom property, int index);
  void ContinueOutgoing(Outgoing& out);
  void HandOverClipboard();

  // Screens and workspaces (DisplayX11Screens.cpp).
  void ReadMonitors();
  void ReadDesktops();
  // Xft.dpi from the root window's RESOURCE_MANAGER; a change is told to
  // every window (ScaleChanged).
  void ReadScale();
  void ReadWindowDesktop(Win& win);
  long DesktopForMask(uint32 mask) const;
  static uint32 MaskForDesktop(long desktop);
  void DoSetWorkspaces(Win& win, uint32 mask);

  ::Display* fX;
  int fScreen = 0;
  ::Window fRoot = 0;
  ::Window fLeader = 0;  // unmapped group leader; also owns the selections
  X11Atoms fA;
  Visual* fVisual = nullptr;
  int fDepth = 0;
  bool fDirectPixels = false;  // the visual takes ARGB32 words as they are
  bool fHasShm = false;
  int fShmCompletion = -1;
  int fRandrEvent = -1;
  bool fRandrMonitors = false;  // RandR 1.5 monitors
  XIM fIM = nullptr;
  bool fIMTried = false;
  bigtime_t fIMOpenAt = 0;  // when the input method opens once idle (0: no paint yet)
  bool fPainted = false;    // some window's pixels went to the server
  bool fLocaleOk = false;
  XIMStyle fIMStyle = 0;
  GC fGC = nullptr;
  Cursor fCursors[9] = {};  // per MoveResize value, made on first use
  std::string fHost;

  std::thread fThread;
  std::atomic<std::thread::id> fThreadId{};
  std::once_flag fStopOnce;
  int fWakeFd = -1;
  // Xlib's own further connections (an input method's transport): their
  // data never makes the X socket readable, so the loop polls them too.
  std::vector<int> fInternalFds;  // display thread (and the opening thread before it)
  std::mutex fQueueLock;
  std::deque<std::function<void()>> fTasks;  // guarded by fQueueLock
  // The connection is gone (an Xlib IO error): calls answer their fallback.
  std::atomic<bool> fLost{false};
  bool fStopped = false;  // guarded by fQueueLock
  bool fQuit = false;

  std::mutex fWindowsLock;
  std::map<WindowId, std::shared_ptr<Win>> fWindows;  // guarded by fWindowsLock
  WindowId fNextId = 1;                               // guarded by fWindowsLock
  std::unordered_map<::Window, std::shared_ptr<Win>> fByX;
  int fWithdrawing = 0;   // windows waiting for the window manager to withdraw them
  int fMapWaiting = 0;    // windows whose map nobody has acted on yet
  Atom fWmSelection = 0;  // WM_S<screen>: owned by the running window manager (ICCCM 4.3)
  std::vector<unsigned long> fIcon;  // _NET_WM_ICON as Xlib takes 32-bit data: longs

  // Held while a client handles an event; recursive because a client may
  // make a call that runs the loop again (a paste) from its handler.
  std::recursive_mutex fDeliverLock;

  Time fLastTime = CurrentTime;  // timestamp of the last user event (or the server's, Now())
  Time fUserTime = CurrentTime;  // of the last key press or button: _NET_WM_USER_TIME
  std::vector<Atom> fWmSupported;
  bool fWmSupportedRead = false;
  bool fWmRunning = false;

  // Input state.
  WindowId fGrab = kNoWindow;
  std::optional<Drag> fDrag;
  std::optional<Drag> fWmMove;  // asked the window manager; it has not taken the pointer yet
  bool fBorderPress = false;    // a press in the border: swallow until release
  uint32 fLastButton = 0;
  Time fLastClickTime = 0;
  int fLastClickX = 0, fLastClickY = 0;
  int32 fClicks = 0;
  WindowId fLastClickWindow = kNoWindow;
  std::unordered_map<unsigned int, std::string> fKeyText;  // per key held: its press's bytes
  XkbDescPtr fKeymap = nullptr;  // read at the first Ctrl+key of another script
  int fLatinGroup = -1;

  // Cached server state, read by any thread.
  std::mutex fStateLock;
  std::vector<Monitor> fMonitors;  // guarded by fStateLock; primary first
  std::atomic<int32> fCurrentDesktop{0};
  std::atomic<int32> fDesktopCount{1};
  std::atomic<float> fScale{1.0f};

  // Selections: [0] CLIPBOARD, [1] PRIMARY. Display thread only.
  std::string fSelectionText[2];
  bool fOwnSelection[2] = {false, false};
  Time fSelectionTime[2] = {CurrentTime, CurrentTime};
  std::vector<std::unique_ptr<Outgoing>> fOutgoing;
  std::vector<Conversion*> fConversions;
  bool fHandingOver = false;
  bool fHandedOver = false;
  size_t fMaxChunk = 0;     // largest property we write in one request
  Atom fTextPlainUtf8 = 0;  // text/plain;charset=utf-8
  Atom fTextPlain = 0;      // text/plain
  bigtime_t fConvertTimeout = 3000000;
  bigtime_t fHandOverTimeout = 2000000;
};

template <typename R>
R X11Display::Call(std::function<R()> fn, R fallback) {
  if (OnDisplayThread()) return fn();
  struct Reply {
    std::mutex lock;
    std::condition_variable done;
    std::optional<R> value;
  };
  auto reply = std::make_shared<Reply>();
  // Posted tasks always run, even at shutdown, so the wait below ends.
  bool posted = Post([reply, fn = std::move(fn)]() {
    R value = fn();
    std::lock_guard<std::mutex> lock(reply->lock);
    reply->value = std::move(value);
    reply->done.notify_all();
  });
  if (!posted) return fallback;
  std::unique_lock<std::mutex> lock(reply->lock);
  // A task queued when the connection was lost never runs: the display
  // thread stays in the IO error handler. Look at that now and then.
  while (!reply->done.wait_for(lock, std::chrono::milliseconds(50),
                               [&] { return reply->value.has_value(); })) {
    if (fLost.load()) return fallback;
  }
  return std::move(*reply->value);
}

// The process-wide X display for CurrentDisplay(); null without an X server.
Display* ConnectX11Display();

}  // namespace display
