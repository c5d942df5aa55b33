/*
 * Runs an application on a second thread against a virtual display, while the test thread plays
 * the user. Construction redirects the environment and installs the display; StartApp then builds
 * the application on its thread and blocks until its message loop answers. Input goes through the
 * display to the windows, whose threads handle it later, so Settle or WaitFor must come between an
 * input and a look at its result. The two sides share an AppState, which tells when the loop runs
 * and when the application is gone. The destructor undoes it all: application, windows, display,
 * environment.
 */
#include "Desktop.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "AppDefs.h"
#include "Wait.h"
#include "WindowPrivate.h"

namespace fqtest {

// Held through shared_ptr by the Desktop, the application thread and the probe, so a thread
// detached after a missed deadline can still lock it once the Desktop is gone. The mutex guards
// both flags.
struct AppState {
  std::mutex mutex;
  std::condition_variable cv;
  bool running = false;
  bool ended = false;
};

TestApp::TestApp(std::function<void()> ready)
    : BApplication("application/x-vnd.Flipquill-test"), fReady(std::move(ready)) {}

void TestApp::ReadyToRun() {
  // The default is an empty function, and calling that would throw std::bad_function_call.
  if (fReady) fReady();
}

namespace {

// Announces the start of Run()'s loop: posted before Run(), so it is handled
// right after ReadyToRun.
constexpr uint32 kMsgAppRunning = FourCC("_tRN");

// Lives in the application's looper as a handler. The arrival of its message proves that the loop
// is dispatching, which a flag set before Run() could not.
class RunningProbe : public BHandler {
 public:
  explicit RunningProbe(std::shared_ptr<AppState> state)
      : BHandler("probe"), fState(std::move(state)) {}
  void MessageReceived(BMessage* message) override {
    if (message->what != kMsgAppRunning) return BHandler::MessageReceived(message);
    std::lock_guard<std::mutex> l(fState->mutex);
    fState->running = true;
    fState->cv.notify_all();
  }

 private:
  std::shared_ptr<AppState> fState;
};

}  // namespace

Desktop::Desktop(int32 width, int32 height)
    : fDisplay(std::make_unique<display::VirtualDisplay>(width, height)) {
  fHome = fHomeFolder.Path();
  if (fHome.empty()) ADD_FAILURE() << "cannot make a temporary HOME";
  SetEnv("HOME", fHome);
  SetEnv("XDG_CONFIG_HOME", fHome + "/.config");
  SetEnv("XDG_DATA_HOME", fHome + "/.local/share");
  SetEnv("XDG_CACHE_HOME", fHome + "/.cache");
  std::string runtime = fHome + "/.run";
  mkdir(runtime.c_str(), 0700);
  SetEnv("XDG_RUNTIME_DIR", runtime);
  // The environment is already redirected at this point, and the display is installed before the
  // interface kit connects.
  display::SetDisplay(fDisplay.get());
  connect_interface_kit();
}

Desktop::~Desktop() {
  if (AppRunning()) QuitApp();
  // Still joinable if QuitApp timed out or the program quit by itself. Destroying a joinable
  // std::thread ends the process, so it is either joined or detached.
  if (fAppThread.joinable()) {
    if (WaitAppEnded(10s))
      fAppThread.join();
    else
      fAppThread.detach();
  }
  // Close what is left; a window busy in a loop of its own is left alone
  // rather than waited for.
  for (BWindow* w : fq_window::LiveWindows()) {
    // The wait is in microseconds, so 2 s for each window. Quit() needs the window locked.
    if (w->LockWithTimeout(2000000) == B_OK) w->Quit();
  }
  // Windows that were quitting on their own threads may still be inside
  // their destructors, talking to the display: it goes only after them.
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!fq_window::LiveWindows().empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(1ms);
  if (!fq_window::LiveWindows().empty()) {
    ADD_FAILURE() << fq_window::LiveWindows().size()
                  << " window(s) still alive at the end of the test; the display is kept";
    (void)fDisplay.release();  // leaked on purpose: a window may still use it
  }
  display::SetDisplay(nullptr);
  // Goes backwards so that a variable set twice ends with its oldest saved value, the one from
  // before the test.
  for (auto it = fSavedEnv.rbegin(); it != fSavedEnv.rend(); ++it) {
    if (it->had)
      setenv(it->name.c_str(), it->value.c_str(), 1);
    else
      unsetenv(it->name.c_str());
  }
}

void Desktop::SetEnv(const char* name, const std::string& value) {
  const char* old = getenv(name);
  // The old value is copied before setenv, which may invalidate the pointer from getenv. The flag
  // keeps an unset variable apart from an empty one, so the destructor knows whether to unset it.
  fSavedEnv.push_back(Env{name, old != nullptr, old != nullptr ? old : ""});
  setenv(name, value.c_str(), 1);
}

std::string Desktop::SettingsFolder() const { return fHome + "/.config/Flipquill"; }

std::string Desktop::SettingsFile(const std::string& name) const {
  return SettingsFolder() + "/" + name;
}

std::string Desktop::ReadFile(const std::string& path) { return fqtest::ReadFile(path); }

bool Desktop::FileExists(const std::string& path) { return fqtest::FileExists(path); }

// ---- The application ----

void Desktop::StartApp(std::function<BApplication*()> make, std::vector<std::string> argv) {
  // Also true after a program has quit by itself, until QuitApp joins the thread; call that before
  // starting another.
  if (fAppThread.joinable()) {
    ADD_FAILURE() << "an application is already running";
    return;
  }
  fAppState = std::make_shared<AppState>();
  auto state = fAppState;
  std::mutex madeMutex;
  std::condition_variable madeCv;
  bool made = false;
  BApplication::SetLaunchArguments(argv);
  // The locals for the "made" handshake are captured by reference, which works because StartApp
  // waits for made before it returns. The state and make are copied, as the thread goes on using
  // them after that.
  fAppThread = std::thread([&, state, make] {
    BApplication* app = make();
    auto* probe = new RunningProbe(state);
    app->AddHandler(probe);
    app->PostMessage(kMsgAppRunning, probe);
    {
      std::lock_guard<std::mutex> l(madeMutex);
      fApp = app;
      made = true;
      // Notifying with the mutex held keeps StartApp from waking and destroying the condition
      // variable during this call.
      madeCv.notify_all();
    }
    app->Run();
    app->RemoveHandler(probe);
    delete probe;
    delete app;
    std::lock_guard<std::mutex> l(state->mutex);
    // Set after the application object is deleted, so whoever waits for it knows that its
    // destructor has finished too.
    state->ended = true;
    state->running = false;
    state->cv.notify_all();
  });
  {
    std::unique_lock<std::mutex> l(madeMutex);
    madeCv.wait(l, [&] { return made; });
  }
  std::unique_lock<std::mutex> l(state->mutex);
  // An application may quit before it handles the probe's message; accepting ended as well avoids
  // waiting the full 10 s for it.
  if (!state->cv.wait_for(l, 10s, [&] { return state->running || state->ended; }))
    ADD_FAILURE() << "the application did not start running within 10 s";
}

bool Desktop::AppRunning() const {
  if (!fAppState) return false;
  std::lock_guard<std::mutex> l(fAppState->mutex);
  // QuitApp alone clears fApp, so after a program quits by itself the ended flag gives the answer.
  return !fAppState->ended && fApp != nullptr;
}

bool Desktop::QuitApp(std::chrono::milliseconds deadline) {
  // With nothing to quit this counts as success, so a second call does no harm. A program that
  // ended by itself gets no message and is just joined.
  if (!fAppState || !fAppThread.joinable()) return true;
  if (AppRunning()) fApp->PostMessage(B_QUIT_REQUESTED);
  if (!WaitAppEnded(deadline)) {
    ADD_FAILURE() << "the application did not quit within " << deadline.count() << " ms";
    return false;
  }
  fAppThread.join();
  fApp = nullptr;
  return true;
}

bool Desktop::WaitAppEnded(std::chrono::milliseconds deadline) {
  if (!fAppState) return true;
  std::unique_lock<std::mutex> l(fAppState->mutex);
  return fAppState->cv.wait_for(l, deadline, [&] { return fAppState->ended; });
}

// ---- Windows ----

std::vector<BWindow*> Desktop::Windows(const std::string& title) {
  std::vector<BWindow*> shown, hidden;
  auto infos = fDisplay->Windows();
  // Topmost first among the shown ones.
  for (auto it = infos.rbegin(); it != infos.rend(); ++it) {
    if (it->title != title || !it->visible) continue;
    if (BWindow* w = fq_window::WindowForDisplayId(it->id)) shown.push_back(w);
  }
  // The second pass adds live windows that the first did not list. One unknown to the display must
  // be asked for its title under its lock; if that takes over 1 s, it is left out.
  for (const fq_window::LiveWindow& live : fq_window::LiveWindowInfo()) {
    BWindow* w = live.window;
    if (std::find(shown.begin(), shown.end(), w) != shown.end()) continue;
    bool match = false;
    if (auto info = fDisplay->Info(live.id)) {
      // Shown once: the display knows its title, no lock needed (its thread
      // may be busy in an alert).
      match = info->title == title;
    } else if (w->LockWithTimeout(1000000) == B_OK) {
      match = title == w->Title();
      w->Unlock();
    }
    if (match) hidden.push_back(w);
  }
  shown.insert(shown.end(), hidden.begin(), hidden.end());
  return shown;
}

BWindow* Desktop::FindWindow(const std::string& title) {
  auto list = Windows(title);
  return list.empty() ? nullptr : list.front();
}

BWindow* Desktop::WaitForWindow(const std::string& title, std::chrono::milliseconds deadline) {
  BWindow* found = nullptr;
  WaitFor(
      [&] {
        auto info = fDisplay->FindWindow(title);
        if (!info || !info->visible) return false;
        found = fq_window::WindowForDisplayId(info->id);
        // Its thread must run too, or Settle() would pass it by.
        return found != nullptr && found->Thread() != 0;
      },
      "a shown window titled \"" + title + "\"", deadline);
  return found;
}

bool Desktop::WaitWindowGone(const std::string& title, std::chrono::milliseconds deadline) {
  return WaitFor(
      [&] {
        auto info = fDisplay->FindWindow(title);
        return !info || !info->visible;
      },
      "the window titled \"" + title + "\" to go away", deadline);
}

ViewSpot Desktop::FindView(BWindow* window, const std::string& name) {
  ViewSpot spot;
  // The spot is a snapshot: the lock is released before it is returned, so the frame goes stale if
  // the view moves. No lock within 5 s gives the same null spot as a missing view.
  if (window == nullptr || window->LockWithTimeout(5000000) != B_OK) return spot;
  if (BView* v = window->FindView(name.c_str())) {
    spot.window = window;
    spot.view = v;
    spot.screenFrame = v->ConvertToScreen(v->Bounds());
  }
  window->Unlock();
  return spot;
}

ViewSpot Desktop::FindView(const std::string& windowTitle, const std::string& name) {
  for (BWindow* w : Windows(windowTitle)) {
    ViewSpot spot = FindView(w, name);
    if (spot) return spot;
  }
  return ViewSpot();
}

// ---- Input ----

void Desktop::MoveTo(BPoint where) { fDisplay->MovePointer(where); }

void Desktop::Click(BPoint where, uint32 button, int32 clicks, uint32 modifiers) {
  fDisplay->Click(where, button, clicks, modifiers);
}

void Desktop::Press(BPoint where, uint32 button) {
  fDisplay->MovePointer(where);
  fDisplay->PressButton(button, 0, 1);
}

void Desktop::Release(uint32 button) { fDisplay->ReleaseButton(button); }

void Desktop::Drag(BPoint from, BPoint to, uint32 button, int32 steps) {
  fDisplay->Drag(from, to, button, steps);
}

bool Desktop::ClickView(const ViewSpot& spot, uint32 button, int32 clicks) {
  if (!spot) {
    ADD_FAILURE() << "no view to click";
    return false;
  }
  // Center() rounds down to whole pixels: a view from 10 to 21 across is clicked at x = 15.
  Click(spot.Center(), button, clicks);
  return true;
}

bool Desktop::ClickViewAt(const ViewSpot& spot, BPoint offset, uint32 button) {
  if (!spot) {
    ADD_FAILURE() << "no view to click";
    return false;
  }
  Click(BPoint(spot.screenFrame.left + offset.x, spot.screenFrame.top + offset.y), button);
  return true;
}

bool Desktop::ClickView(BWindow* window, const std::string& name) {
  ViewSpot spot = FindView(window, name);
  if (!spot) {
    ADD_FAILURE() << "no view " << name;
    return false;
  }
  return ClickView(spot);
}

bool Desktop::FillField(BWindow* window, const std::string& name, const std::string& text) {
  ViewSpot spot = FindView(window, name);
  if (!spot) {
    ADD_FAILURE() << "no field " << name;
    return false;
  }
  // The offset counts from the top-left corner, so a field 200 wide and 20 high is clicked at
  // (192, 10).
  ClickViewAt(spot, BPoint(spot.screenFrame.Width() - 8, spot.screenFrame.Height() / 2));
  Shortcut('a');
  Type(text);
  return true;
}

void Desktop::Type(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    uint8 c = uint8(text[i]);
    // The first byte gives the length of the UTF-8 character: "é" is C3 A9, and C3 is at least C0
    // but below E0, so both bytes go as one key press.
    size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    fDisplay->PressKey(text.substr(i, n));
    i += n;
  }
}

void Desktop::Key(const std::string& key, uint32 modifiers) { fDisplay->PressKey(key, modifiers); }

void Desktop::Shortcut(char key, uint32 modifiers) {
  fDisplay->PressKey(std::string(1, key), modifiers | B_COMMAND_KEY);
}

void Desktop::Close(BWindow* window) {
  if (window != nullptr) fDisplay->RequestClose(window->DisplayId());
}

// ---- Waiting ----

bool Desktop::Settle(std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  bool all = true;
  // The first round may leave new work behind, such as a redraw, and the second waits for that.
  // Both share one deadline.
  for (int round = 0; round < 2; round++) {
    std::vector<std::pair<BWindow*, int64>> markers = fq_window::PostSyncMarkers();
    for (auto& [w, token] : markers) {
      if (token == 0) continue;  // quitting: nothing more to handle
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          end - std::chrono::steady_clock::now());
      // A window that goes away during the wait does not count as a failure. Once the time is used
      // up, the remaining markers get a zero wait.
      if (!fq_window::WaitSyncMarker(w, token, std::max<int64>(0, left.count())) &&
          BLooper::IsValid(w))
        all = false;
    }
  }
  return all;
}

bool Desktop::WaitFor(const std::function<bool()>& condition, const std::string& what,
                      std::chrono::milliseconds deadline) {
  // The namespace is needed here, or the name would find this member function instead of the free
  // one.
  if (fqtest::WaitFor(condition, deadline)) return true;
  ADD_FAILURE() << "timed out after " << deadline.count() << " ms waiting for " << what;
  return false;
}

// ---- Pictures ----

bool Desktop::SaveScreenshot(const std::string& path) {
  return fDisplay->SaveScreenPNG(path) == B_OK;
}

bool Desktop::SaveWindowShot(BWindow* window, const std::string& path) {
  // Null or a failed save only returns false; no test failure is recorded, so the caller must
  // check.
  return window != nullptr && fDisplay->SaveWindowPNG(window->DisplayId(), path) == B_OK;
}

rgb_color Desktop::ScreenPixel(BPoint where) {
  // Fractions are cut off, so 10.7 reads pixel 10.
  return fDisplay->ScreenPixel(int32(where.x), int32(where.y));
}

}  // namespace fqtest
