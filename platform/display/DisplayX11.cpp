// X11Display: the connection, the display thread and its queue, event
// dispatch and the X error policy. See DisplayX11.h for the threading rules.
#include "display/DisplayX11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shmproto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace display {

namespace {

// Set while a request that may fail on purpose (attaching a shared-memory
// segment to a remote server) is being tried; the handler records the error
// instead of reporting it. Only one thread talks to X at a time: the opening
// thread before the display thread starts, then the display thread.
bool gTrapping = false;
bool gTrapped = false;
// The display whose connection an Xlib IO error is about (one per process).
std::atomic<X11Display*> gIoErrorTarget{nullptr};

// Where a largest single property write stays well inside any server's
// request limit, and where INCR takes over for larger selections.
constexpr size_t kIncrChunk = 256 * 1024;

// How long after the first window's first paint the input method waits to
// be opened, unless a key comes first.
constexpr bigtime_t kInputMethodDelay = 100000;

}  // namespace

std::unique_ptr<X11Display> X11Display::Open(const char* name) {
  ::Display* x = XOpenDisplay(name);
  if (x == nullptr) return nullptr;
  std::unique_ptr<X11Display> display(new X11Display(x));
  if (display->fWakeFd < 0) return nullptr;
  X11Display* self = display.get();
  display->fThread = std::thread([self] { self->ThreadMain(); });
  display->fThreadId = display->fThread.get_id();
  return display;
}

X11Display::X11Display(::Display* x) : fX(x) {
  gIoErrorTarget.store(this);
  XSetErrorHandler(HandleXError);
  XSetIOErrorHandler(HandleIOError);
  fScreen = DefaultScreen(fX);
  fRoot = RootWindow(fX, fScreen);
  fVisual = DefaultVisual(fX, fScreen);
  fDepth = DefaultDepth(fX, fScreen);

  std::vector<const char*> names;
#define FQ_NAME_ATOM(name) names.push_back(#name);
  FQ_X11_ATOMS(FQ_NAME_ATOM)
#undef FQ_NAME_ATOM
  // The MIME names GTK programs offer text under (no macro names).
  names.push_back("text/plain;charset=utf-8");
  names.push_back("text/plain");
  std::vector<Atom> atoms(names.size());
  XInternAtoms(fX, const_cast<char**>(names.data()), int(names.size()), False, atoms.data());
  size_t next = 0;
#define FQ_STORE_ATOM(name) fA.name = atoms[next++];
  FQ_X11_ATOMS(FQ_STORE_ATOM)
#undef FQ_STORE_ATOM
  fTextPlainUtf8 = atoms[next++];
  fTextPlain = atoms[next++];

  // Pixels go to the server unconverted when the visual is the usual 24-bit
  // TrueColor one stored in 32-bit words, as cairo's ARGB32 is.
  int formatCount = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(fX, &formatCount);
  int bitsPerPixel = 0;
  for (int i = 0; i < formatCount; i++) {
    if (formats[i].depth == fDepth) bitsPerPixel = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  fDirectPixels = fVisual->c_class == TrueColor && (fDepth == 24 || fDepth == 32) &&
                  bitsPerPixel == 32 && fVisual->red_mask == 0xff0000 &&
                  fVisual->green_mask == 0xff00 && fVisual->blue_mask == 0xff &&
                  ImageByteOrder(fX) == LSBFirst;

  // The group leader: never mapped, it names the application for the window
  // manager (ICCCM 4.1.11) and owns our selections.
  fLeader = XCreateSimpleWindow(fX, fRoot, -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(fX, fLeader, PropertyChangeMask);
  XClassHint classHint{const_cast<char*>("flipquill"), const_cast<char*>("Flipquill")};
  XSetClassHint(fX, fLeader, &classHint);
  SetCardinalProperty(fLeader, fA._NET_WM_PID, (unsigned long)getpid());
  XChangeProperty(fX, fLeader, fA.WM_CLIENT_LEADER, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&fLeader), 1);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) fHost = host;
  if (!fHost.empty()) {
    XTextProperty machine;
    char* list[] = {fHost.data()};
    if (XStringListToTextProperty(list, 1, &machine) != 0) {
      XSetWMClientMachine(fX, fLeader, &machine);
      XFree(machine.value);
    }
  }
  fGC = XCreateGC(fX, fRoot, 0, nullptr);

  // StructureNotify on the root brings the MANAGER message of a window
  // manager that starts after us (ICCCM 2.8).
  XSelectInput(fX, fRoot, PropertyChangeMask | StructureNotifyMask);
  char wmSelection[32];
  std::snprintf(wmSelection, sizeof wmSelection, "WM_S%d", fScreen);
  fWmSelection = XInternAtom(fX, wmSelection, False);

  // MIT-SHM only works when the server can see our memory: try to attach a
  // small segment and fall back to plain images if the server refuses.
  if (XShmQueryExtension(fX)) {
    XShmSegmentInfo probe{};
    probe.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (probe.shmid >= 0) {
      probe.shmaddr = static_cast<char*>(shmat(probe.shmid, nullptr, 0));
      if (probe.shmaddr != reinterpret_cast<char*>(-1)) {
        gTrapping = true;
        gTrapped = false;
        XShmAttach(fX, &probe);
        XSync(fX, False);
        gTrapping = false;
        fHasShm = !gTrapped;
        if (fHasShm) XShmDetach(fX, &probe);
        XSync(fX, False);
        shmdt(probe.shmaddr);
      }
      shmctl(probe.shmid, IPC_RMID, nullptr);
    }
  }
  // For measuring and testing the plain-image path on a local server.
  if (getenv("FLIPQUILL_NO_SHM") != nullptr) fHasShm = false;
  if (fHasShm) fShmCompletion = XShmGetEventBase(fX) + ShmCompletion;

  int randrError = 0;
  if (XRRQueryExtension(fX, &fRandrEvent, &randrError)) {
    int major = 0, minor = 0;
    XRRQueryVersion(fX, &major, &minor);
    fRandrMonitors = major > 1 || (major == 1 && minor >= 5);
    XRRSelectInput(fX, fRoot,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    fRandrEvent = -1;
  }

  // Key releases of a held key are not followed by fake presses/releases.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(fX, True, &detectable);

  long maxRequest = XExtendedMaxRequestSize(fX);
  if (maxRequest == 0) maxRequest = XMaxRequestSize(fX);
  fMaxChunk = std::min(kIncrChunk, size_t(maxRequest) * 4 - 1024);

  XAddConnectionWatch(fX, WatchConnection, reinterpret_cast<XPointer>(this));
  PrepareLocale();
  ReadMonitors();
  ReadDesktops();
  ReadScale();
  XFlush(fX);

  fWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

X11Display::~X11Display() {
  Stop();
  if (fWakeFd >= 0) close(fWakeFd);
}

void X11Display::Stop() {
  std::call_once(fStopOnce, [this] {
    if (fThread.joinable()) {
      Post([this] { fQuit = true; });
      if (OnDisplayThread()) {
        fThread.detach();  // a client ended the program from its handler
      } else {
        fThread.join();
      }
    } else if (fX != nullptr) {
      XCloseDisplay(fX);
      fX = nullptr;
    }
  });
}

bool X11Display::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(fQueueLock);
    if (fStopped) return false;
    fTasks.push_back(std::move(task));
  }
  uint64_t one = 1;
  // EAGAIN means the counter is already non-zero: the thread wakes anyway.
  while (write(fWakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  return true;
}

void X11Display::RunTasks() {
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(fQueueLock);
      tasks.swap(fTasks);
    }
    if (tasks.empty()) return;
    for (auto& task : tasks) task();
  }
}

void X11Display::ThreadMain() {
  fThreadId = std::this_thread::get_id();
  while (!fQuit) RunOnce(-1);
  Shutdown();
}

void X11Display::RunOnce(int timeoutMs, const std::function<bool()>* done) {
  // A wait (a paste, the clipboard hand-over) ends with the event or task
  // that fulfils it, not when the poll below would time out: the owner that
  // answered may send nothing more.
  auto fulfilled = [&] { return done != nullptr && (*done)(); };
  if (fWithdrawing > 0 || fMapWaiting > 0) RunTimers();
  RunTasks();
  if (fulfilled()) {
    XFlush(fX);
    return;
  }
  // st: events already read into Xlib's queue do not make the socket readable.
  // One batch: the events there now, not those that keep arriving while it
  // is handled; under a stream of events (a client changing a root window
  // property without pause) the calls waiting for this thread would
  // otherwise never be served. The caller loops for the next batch. (A
  // handler may take events from the queue itself: never wait for one here.)
  for (int batch = XEventsQueued(fX, QueuedAfterFlush);
       batch > 0 && XEventsQueued(fX, QueuedAlready) > 0; batch--) {
    XEvent event;
    XNextEvent(fX, &event);
    HandleEvent(event);
    if (fQuit) return;
    if (fulfilled()) {
      XFlush(fX);
      return;
    }
  }
  RunTasks();
  XFlush(fX);
  if (fQuit || XPending(fX) > 0 || fulfilled()) return;
  if (!fIMTried && fPainted) {
    // Nothing else to do, and the first window's pixels are on their way.
    // Reading the compose table takes 10-20 ms of processor: it waits a
    // little longer still, leaving the processor to the server and the
    // window manager while they put the window on the screen (the first
    // key opens the input method at once).
    bigtime_t now = system_time();
    if (fIMOpenAt == 0) fIMOpenAt = now + kInputMethodDelay;
    if (now >= fIMOpenAt) {
      OpenInputMethodWhenIdle();
      return;
    }
    int wait = int((fIMOpenAt - now + 999) / 1000);
    if (timeoutMs < 0 || wait < timeoutMs) timeoutMs = wait;
  }
  if (fWithdrawing > 0 || fMapWaiting > 0) {
    int next = RunTimers();
    if (next >= 0 && (timeoutMs < 0 || next < timeoutMs)) timeoutMs = next;
  }
  std::vector<pollfd> fds = {{ConnectionNumber(fX), POLLIN, 0}, {fWakeFd, POLLIN, 0}};
  for (int fd : fInternalFds) fds.push_back({fd, POLLIN, 0});
  int ready = poll(fds.data(), nfds_t(fds.size()), timeoutMs);
  if (ready < 0) return;  // EINTR: the caller loops
  if (fds[1].revents & POLLIN) {
    uint64_t count;
    while (read(fWakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  // Xlib reads what arrived there and queues the events it makes of it.
  for (size_t i = 2; i < fds.size(); i++) {
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) XProcessInternalConnection(fX, fds[i].fd);
  }
}

void X11Display::WatchConnection(::Display*, XPointer self, int fd, Bool opening, XPointer*) {
  auto& fds = reinterpret_cast<X11Display*>(self)->fInternalFds;
  if (opening) {
    fds.push_back(fd);
  } else {
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
  }
}

bool X11Display::RunUntil(const std::function<bool()>& done, bigtime_t deadline) {
  while (!done()) {
    bigtime_t now = system_time();
    if (now >= deadline || fQuit) return done();
    RunOnce(int((deadline - now) / 1000) + 1, &done);
  }
  return true;
}

void X11Display::Shutdown() {
  // The loop runs once more while a clipboard manager takes the clipboard.
  fQuit = false;
  HandOverClipboard();
  fQuit = true;
  if (fGrab != kNoWindow) ReleaseGrab(fGrab);
  {
    std::lock_guard<std::mutex> lock(fQueueLock);
    fStopped = true;
  }
  RunTasks();  // calls that raced with the end still get their answer
  std::vector<std::shared_ptr<Win>> windows;
  {
    std::lock_guard<std::mutex> lock(fWindowsLock);
    for (auto& [id, win] : fWindows) windows.push_back(win);
    fWindows.clear();
  }
  for (auto& win : windows) {
    {
      std::lock_guard<std::recursive_mutex> lock(fDeliverLock);
      win->client = nullptr;
    }
    DoDestroy(win);
  }
  for (Cursor cursor : fCursors) {
    if (cursor != 0) XFreeCursor(fX, cursor);
  }
  if (fIM != nullptr) XCloseIM(fIM);
  fIM = nullptr;
  ForgetKeymap();
  XFreeGC(fX, fGC);
  XDestroyWindow(fX, fLeader);
  XCloseDisplay(fX);
  fX = nullptr;
}

std::shared_ptr<X11Display::Win> X11Display::Find(WindowId id) {
  std::lock_guard<std::mutex> lock(fWindowsLock);
  auto it = fWindows.find(id);
  return it == fWindows.end() ? nullptr : it->second;
}

std::shared_ptr<X11Display::Win> X11Display::FindX(::Window xid) {
  auto it = fByX.find(xid);
  return it == fByX.end() ? nullptr : it->second;
}

void X11Display::Deliver(Win& win, Event& event) {
  if (event.when == 0) event.when = system_time();
  // Lock order: settings/SettingsLock.h.
  std::lock_guard<std::recursive_mutex> lock(fDeliverLock);
  if (win.client != nullptr) win.client->HandleDisplayEvent(event);
}

Time X11Display::Now() {
  if (fLastTime != CurrentTime) return fLastTime;
  fLastTime = ServerTime();
  return fLastTime;
}

Time X11Display::ServerTime() {
  // ICCCM 2.1: a zero-length append to a property of ours makes the server
  // send a PropertyNotify that carries its current time.
  XChangeProperty(fX, fLeader, fA._FLIPQUILL_TIME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  auto isOurs = [](::Display*, XEvent* e, XPointer arg) -> Bool {
    auto* self = reinterpret_cast<X11Display*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == self->fLeader &&
           e->xproperty.atom == self->fA._FLIPQUILL_TIME;
  };
  XIfEvent(fX, &event, isOurs, reinterpret_cast<XPointer>(this));
  return event.xproperty.time;
}

void X11Display::HandleEvent(XEvent& event) {
  // A key before the input method is open opens it now, so that this very
  // key goes through it (a dead key starts its composition).
  if (event.type == KeyPress && !fIMTried) OpenInputMethodWhenIdle();
  // XIM first: the input method may take key events (compose, dead keys).
  if (XFilterEvent(&event, None)) return;

  if (fHasShm && event.type == fShmCompletion) {
    auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
    // A segment dropped since (the window was resized) says nothing about
    // the one the window uses now.
    auto win = FindX(done.drawable);
    if (win != nullptr && win->shm.shmaddr != nullptr && done.shmseg == win->shm.shmseg) {
      win->shmBusy = false;
      Flush(*win);
    }
    return;
  }
  if (fRandrEvent >= 0 &&
      (event.type == fRandrEvent + RRScreenChangeNotify || event.type == fRandrEvent + RRNotify)) {
    if (event.type == fRandrEvent + RRScreenChangeNotify) XRRUpdateConfiguration(&event);
    ReadMonitors();
    return;
  }

  switch (event.type) {
    case SelectionRequest:
      OnSelectionRequest(event.xselectionrequest);
      return;
    case SelectionClear:
      OnSelectionClear(event.xselectionclear);
      return;
    case SelectionNotify:
      OnSelectionNotify(event.xselection);
      return;
    case PropertyNotify:
      OnPropertyNotify(event.xproperty);
      if (event.xproperty.window != fRoot && event.xproperty.window != fLeader) break;
      return;
    case MappingNotify:
      XRefreshKeyboardMapping(&event.xmapping);
      if (event.xmapping.request == MappingKeyboard) ForgetKeymap();
      return;
    case ClientMessage:
      if (event.xclient.window == fRoot && event.xclient.message_type == fA.MANAGER &&
          event.xclient.format == 32 && Atom(event.xclient.data.l[1]) == fWmSelection) {
        OnWmStarted();
        return;
      }
      break;
    default:
      break;
  }

  auto win = FindX(event.xany.window);
  if (win == nullptr) return;
  switch (event.type) {
    case Expose:
      OnExpose(*win, event.xexpose);
      break;
    case ConfigureNotify:
      OnConfigure(*win, event.xconfigure);
      break;
    case ReparentNotify:
      win->parent = event.xreparent.parent;
      if (win->parent != fRoot) MapSettled(*win);  // a window manager has taken it
      CheckWithdrawn(*win);
      break;
    case MapNotify:
      win->mapped = true;
      MapSettled(*win);
      CheckPlacementAtMap(*win);
      win->everMapped = true;
      break;
    case UnmapNotify:
      win->mapped = false;
      win->focused = false;
      if (fGrab == win->id) {
        ReleaseGrab(win->id);
        Event broken;
        broken.kind = EventKind::GrabBroken;
        Deliver(*win, broken);
      }
      if (fDrag && fDrag->id == win->id) fDrag.reset();
      break;
    case PropertyNotify:
      if (event.xproperty.atom == fA._NET_WM_DESKTOP) ReadWindowDesktop(*win);
      // Managed, maybe iconic or on another desktop: its map was acted on.
      if (event.xproperty.atom == fA.WM_STATE && win->mapWaiting && HasWmState(*win))
        MapSettled(*win);
      if (event.xproperty.atom == fA.WM_STATE || event.xproperty.atom == fA._NET_FRAME_EXTENTS)
        CheckWithdrawn(*win);
      break;
    case ButtonPress:
    case ButtonRelease:
      fLastTime = event.xbutton.time;
      fUserTime = event.xbutton.time;  // a release chooses a menu item too
      OnButton(*win, event.xbutton);
      break;
    case MotionNotify:
      fLastTime = event.xmotion.time;
      OnMotion(*win, event.xmotion);
      break;
    case EnterNotify:
    case LeaveNotify:
      fLastTime = event.xcrossing.time;
      OnCrossing(*win, event.xcrossing);
      break;
    case KeyPress:
    case KeyRelease:
      if (event.xkey.time != CurrentTime) fLastTime = event.xkey.time;
      if (event.type == KeyPress && event.xkey.time != CurrentTime) fUserTime = event.xkey.time;
      OnKey(*win, event.xkey);
      break;
    case FocusIn:
    case FocusOut:
      OnFocus(*win, event.xfocus);
      break;
    case ClientMessage:
      if (event.xclient.message_type == fA.WM_PROTOCOLS && event.xclient.format == 32) {
        Atom protocol = Atom(event.xclient.data.l[0]);
        if (protocol == fA.WM_DELETE_WINDOW) {
          Event close;
          close.kind = EventKind::CloseRequested;
          Deliver(*win, close);
        } else if (protocol == fA._NET_WM_PING) {
          // EWMH: answer the window manager's "are you alive" on the root.
          XEvent reply = event;
          reply.xclient.window = fRoot;
          XSendEvent(fX, fRoot, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
        }
      }
      break;
    default:
      break;
  }
}

int X11Display::HandleXError(::Display* x, XErrorEvent* error) {
  if (gTrapping) {
    gTrapped = true;
    return 0;
  }
  // Errors that are expected in normal running (dwm keeps the same kind of list):
  // other clients' windows, and our own frames' window-manager parents, may be
  // destroyed at any moment between our learning of them and our request.
  const unsigned char request = error->request_code;
  const unsigned char code = error->error_code;
  if (code == BadWindow &&
      (request == X_ChangeProperty || request == X_GetProperty || request == X_DeleteProperty ||
       request == X_SendEvent || request == X_ChangeWindowAttributes ||
       request == X_TranslateCoords || request == X_ConfigureWindow)) {
    return 0;  // a selection requestor or a transient target went away
  }
  if (code == BadMatch && (request == X_SetInputFocus || request == X_ConfigureWindow)) {
    return 0;  // focus on a window not yet viewable; stacking against a gone sibling
  }
  char text[256] = {};
  XGetErrorText(x, code, text, sizeof text);
  fprintf(stderr, "flipquill: X error: %s (request %d.%d, resource 0x%lx)\n", text, request,
          error->minor_code, error->resourceid);
  return 0;
}

int X11Display::HandleIOError(::Display*) {
  // Xlib cannot go on after this, and this handler must not return (Xlib
  // would exit). The display thread is the one calling us: it stops serving
  // calls (they answer their fallback), tells the program, which saves from
  // memory and ends the process, and waits for that; it ends the process
  // itself if the program cannot, without running destructors that would
  // wait for this thread.
  fprintf(stderr, "flipquill: lost the connection to the X server\n");
  if (X11Display* self = gIoErrorTarget.load()) {
    {
      std::lock_guard<std::mutex> lock(self->fQueueLock);
      self->fStopped = true;
    }
    self->fLost.store(true);
  }
  if (ConnectionLostHandler handler = CurrentConnectionLostHandler()) {
    handler();
    std::this_thread::sleep_for(std::chrono::seconds(15));
  }
  _exit(1);
}

namespace {

// The process's display. It is stopped at exit (the clipboard goes to a
// clipboard manager then) but never deleted: window threads that are still
// ending may call it, and a stopped display answers them harmlessly.
X11Display* gX11 = nullptr;

void StopX11AtExit() {
  if (gX11 != nullptr) gX11->Stop();
}

}  // namespace

Display* ConnectX11Display() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* name = getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return;
    gX11 = X11Display::Open(name).release();
    if (gX11 != nullptr) atexit(StopX11AtExit);
  });
  return gX11;
}

}  // namespace display
