// The desktop test harness: a virtual display, a fresh HOME, an application
// object running on a thread of its own, and the calls a user makes — find a
// window by title and a view by name, click, drag, type, press shortcuts —
// plus waiting for a condition with a deadline and saving a screenshot.
//
// One Desktop per test (each test runs in its own process). Build it first:
// it installs the virtual display and the environment (HOME, XDG_*) before
// any window or application exists, and takes everything down at the end
// (quits the application, closes the windows left, removes HOME).
//
// Input is delivered to the windows' queues at once and handled on their
// threads: after input, call Settle() (every window has handled what was
// posted to it) or WaitFor(condition) before you look at the result.
// Reading a view's state needs its window's lock: use OnWindow().
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "Files.h"
#include "InterfaceDefs.h"
#include "View.h"
#include "Window.h"
#include "display/DisplayVirtual.h"

namespace fqtest {

using namespace std::chrono_literals;

// A small application for toolkit tests: runs `ready` in ReadyToRun.
class TestApp : public BApplication {
 public:
  explicit TestApp(std::function<void()> ready = nullptr);
  void ReadyToRun() override;

 private:
  std::function<void()> fReady;
};

// Where a view was, in screen coordinates, when it was looked up.
struct ViewSpot {
  BWindow* window = nullptr;
  BView* view = nullptr;
  BRect screenFrame;
  explicit operator bool() const { return view != nullptr; }
  BPoint Center() const {
    return BPoint(std::floor((screenFrame.left + screenFrame.right) / 2),
                  std::floor((screenFrame.top + screenFrame.bottom) / 2));
  }
};

// Runs `fn` with `looper` (a window, the application) locked and returns
// its result; when it cannot be locked (it is gone), the test fails and
// `fn` does not run.
template <typename Fn>
auto OnLocked(BLooper* looper, Fn fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (looper == nullptr || !looper->Lock()) {
    ADD_FAILURE() << "the window or application is gone";
    if constexpr (!std::is_void_v<R>)
      return R();
    else
      return;
  }
  if constexpr (std::is_void_v<R>) {
    fn();
    looper->Unlock();
  } else {
    R result = fn();
    looper->Unlock();
    return result;
  }
}

class Desktop {
 public:
  explicit Desktop(int32 width = 1024, int32 height = 768);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  display::VirtualDisplay& Display() { return *fDisplay; }
  const std::string& Home() const { return fHome; }
  // $HOME/.config/Flipquill, and a file in it.
  std::string SettingsFolder() const;
  std::string SettingsFile(const std::string& name) const;
  // The whole file, or "" when it cannot be read.
  static std::string ReadFile(const std::string& path);
  static bool FileExists(const std::string& path);

  // The application. `make` runs on the application's thread (the object
  // is built there and Run() called there); `argv` is its command line.
  // StartApp returns once Run() has begun (ReadyToRun has been called).
  void StartApp(std::function<BApplication*()> make, std::vector<std::string> argv = {"flipquill"});
  BApplication* App() const { return fApp; }
  bool AppRunning() const;
  // Posts B_QUIT_REQUESTED and waits for Run() to return; false (and a
  // test failure) when it does not by the deadline.
  bool QuitApp(std::chrono::milliseconds deadline = 10s);
  // Waits for Run() to return without asking (the program quits itself).
  bool WaitAppEnded(std::chrono::milliseconds deadline = 10s);

  // Windows. Titles are compared whole. Shown windows come first, the
  // topmost first.
  BWindow* FindWindow(const std::string& title);
  std::vector<BWindow*> Windows(const std::string& title);
  // Waits for a shown window with that title; fails the test at the deadline.
  BWindow* WaitForWindow(const std::string& title, std::chrono::milliseconds deadline = 10s);
  bool WaitWindowGone(const std::string& title, std::chrono::milliseconds deadline = 10s);
  // The view called `name` in `window` (null spot when there is none).
  ViewSpot FindView(BWindow* window, const std::string& name);
  ViewSpot FindView(const std::string& windowTitle, const std::string& name);

  // Runs `fn` with `window` locked and returns its result (OnLocked).
  template <typename Fn>
  auto OnWindow(BWindow* window, Fn fn) -> decltype(fn()) {
    return OnLocked(window, fn);
  }

  // Input at screen points. Buttons: B_PRIMARY_MOUSE_BUTTON (1),
  // B_SECONDARY_MOUSE_BUTTON (2), B_TERTIARY_MOUSE_BUTTON (4).
  void MoveTo(BPoint where);
  void Click(BPoint where, uint32 button = B_PRIMARY_MOUSE_BUTTON, int32 clicks = 1,
             uint32 modifiers = 0);
  void Press(BPoint where, uint32 button = B_PRIMARY_MOUSE_BUTTON);
  void Release(uint32 button = B_PRIMARY_MOUSE_BUTTON);
  void Drag(BPoint from, BPoint to, uint32 button = B_PRIMARY_MOUSE_BUTTON, int32 steps = 8);
  // Clicks the middle of a view (or `offset` from its top-left corner).
  bool ClickView(const ViewSpot& spot, uint32 button = B_PRIMARY_MOUSE_BUTTON, int32 clicks = 1);
  bool ClickViewAt(const ViewSpot& spot, BPoint offset, uint32 button = B_PRIMARY_MOUSE_BUTTON);
  // Clicks the middle of the view called `name` in `window`; false, with a
  // failure naming it, when there is none.
  bool ClickView(BWindow* window, const std::string& name);
  // Replaces the text of the text field called `name` in `window` as a user
  // does: a click near the right end of its box, Ctrl+A, the text typed.
  bool FillField(BWindow* window, const std::string& name, const std::string& text);
  // Types UTF-8 text, one character at a time, into the focused window.
  void Type(const std::string& text);
  // One key: a character or a key byte (B_TAB, B_ENTER, B_LEFT_ARROW...).
  void Key(const std::string& key, uint32 modifiers = 0);
  void Key(uint8 keyByte, uint32 modifiers = 0) { Key(std::string(1, char(keyByte)), modifiers); }
  // Ctrl + key (the command key), with extra modifiers.
  void Shortcut(char key, uint32 modifiers = 0);
  void Close(BWindow* window);  // the close box

  // Waits until every window has handled what was posted to it so far
  // (twice over, so that the redraw an input caused is done too). Windows
  // whose thread is busy (a menu or alert loop) can make it return false.
  bool Settle(std::chrono::milliseconds deadline = 5s);
  // Waits for `condition`; at the deadline fails the test with `what`.
  bool WaitFor(const std::function<bool()>& condition, const std::string& what,
               std::chrono::milliseconds deadline = 10s);

  // PNG of the whole screen, or of one window's content.
  bool SaveScreenshot(const std::string& path);
  bool SaveWindowShot(BWindow* window, const std::string& path);
  // A presented pixel of the screen (straight colour).
  rgb_color ScreenPixel(BPoint where);

 private:
  struct Env {
    std::string name;
    bool had;
    std::string value;
  };
  void SetEnv(const char* name, const std::string& value);

  std::unique_ptr<display::VirtualDisplay> fDisplay;
  TempFolder fHomeFolder{"flipquill-home"};
  std::string fHome;
  std::vector<Env> fSavedEnv;
  std::thread fAppThread;
  BApplication* fApp = nullptr;
  std::shared_ptr<struct AppState> fAppState;
};

}  // namespace fqtest
