#include "Application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "AppDefs.h"
#include "display/Display.h"
#include "LaunchArguments.h"
#include "SingleLaunch.h"

BApplication* be_app = nullptr;

namespace {

BApplication::Hooks gHooks;

std::mutex gLaunchMutex;
std::optional<std::vector<std::string>> gLaunchArguments;

std::vector<std::string> ProcessCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// SIGTERM, SIGHUP and SIGINT: the handler only writes a byte to a pipe (the
// one thing a handler may safely do); a watcher thread turns it into the end
// of the session for the application that is running.
int gSignalPipe[2] = {-1, -1};
std::atomic<BApplication*> gSignalTarget{nullptr};
std::atomic<BApplication*> gSignalOwner{nullptr};  // installed the handlers
std::once_flag gSignalOnce;
struct sigaction gOldTerm, gOldInt, gOldHup;

void OnSignal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

void WatchSignals() {
  for (;;) {
    char byte;
    ssize_t n = read(gSignalPipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // PostMessage reaches the looper through the registry of live loopers, so
    // an application that has just ended only makes it fail.
    if (BApplication* app = gSignalTarget.load()) app->PostMessage(B_SESSION_ENDING);
  }
}

bool InstallSignalHandlers(BApplication* app) {
  std::call_once(gSignalOnce, [] {
    if (pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
    fcntl(gSignalPipe[1], F_SETFL, O_NONBLOCK);  // a full pipe already means "quit"
    std::thread(WatchSignals).detach();
  });
  if (gSignalPipe[0] < 0) return false;
  gSignalTarget.store(app);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &gOldTerm);
  sigaction(SIGINT, &action, &gOldInt);
  sigaction(SIGHUP, &action, &gOldHup);
  return true;
}

void RemoveSignalHandlers() {
  sigaction(SIGTERM, &gOldTerm, nullptr);
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGHUP, &gOldHup, nullptr);
  gSignalTarget.store(nullptr);
}

// The messages a launch (or a second launch) brings: words, then documents.
std::vector<BMessage> LaunchMessages(const LaunchArguments& launch) {
  std::vector<BMessage> messages;
  if (launch.argv.size() > 1) {
    BMessage& argv = messages.emplace_back(B_ARGV_RECEIVED);
    argv.AddInt32("argc", int32(launch.argv.size()));
    for (const auto& word : launch.argv) argv.AddString("argv", word);
  }
  if (!launch.refs.empty()) {
    BMessage& refs = messages.emplace_back(B_REFS_RECEIVED);
    for (const auto& ref : launch.refs) refs.AddRef("refs", &ref);
  }
  return messages;
}

}  // namespace

BApplication::BApplication(const char* signature) : BApplication(signature, nullptr) {}

BApplication::BApplication(const char* signature, status_t* error)
    : BLooper("application"), fSignature(signature ? signature : "") {
  if (error) *error = fSignature.empty() ? B_BAD_VALUE : B_OK;
  be_app = this;
  {
    std::lock_guard<std::mutex> l(gLaunchMutex);
    if (gLaunchArguments) {
      fLaunchArgs = std::move(*gLaunchArguments);
      gLaunchArguments.reset();
    }
  }
  if (fLaunchArgs.empty()) fLaunchArgs = ProcessCommandLine();
  fPulseTimer = StartTimer(fPulseRate, [this] { Pulse(); });
}

BApplication::~BApplication() {
  // The handlers stay through the end of the run (the windows' choices and
  // the settings are stored by then) and go with the application.
  if (gSignalOwner.load() == this) {
    RemoveSignalHandlers();
    gSignalOwner.store(nullptr);
  }
  if (be_app == this) be_app = nullptr;
}

thread_id BApplication::Run() {
  if (gHooks.beforeRun) gHooks.beforeRun(this);
  if (InstallSignalHandlers(this)) gSignalOwner.store(this);
  // Later starts' command lines come to this loop.
  SingleLaunch::Attach(this,
                       [this](const std::vector<std::string>& words) { DeliverArguments(words); });
  // The launch: words, then documents, then ReadyToRun, before any message
  // that was posted while the program was being built.
  LaunchArguments launch = SplitLaunchArguments(fLaunchArgs, CurrentFolder());
  BindToCallingThread();
  Lock();
  for (BMessage& message : LaunchMessages(launch)) DispatchMessage(&message, this);
  BMessage ready(B_READY_TO_RUN);
  DispatchMessage(&ready, this);
  Unlock();
  RunLoopOnCallingThread();
  SingleLaunch::Detach(this);
  // The run is ending: a SIGTERM from now on (a logout while the user quits)
  // must not kill the program before it has stored what it stores at the
  // end, so the handlers stay and the signal goes to no application.
  gSignalTarget.store(nullptr);
  RunEnding();
  if (gHooks.afterRun) gHooks.afterRun(this);
  return Thread();
}

void BApplication::RunEnding() {}

void BApplication::Quit() {
  // The object belongs to main: end Run() and leave it alive.
  EndLoop();
}

bool BApplication::QuitRequested() { return true; }

void BApplication::DispatchMessage(BMessage* message, BHandler* handler) {
  if (handler == this) {
    switch (message->what) {
      case B_ARGV_RECEIVED:
        DeliverArgv(message);
        return;
      case B_REFS_RECEIVED:
        RefsReceived(message);
        return;
      case B_READY_TO_RUN:
        ReadyToRun();
        return;
      case B_ABOUT_REQUESTED:
        AboutRequested();
        return;
      case B_PULSE:
        Pulse();
        return;
      case B_FIRST_WINDOW_DRAWN:
        FirstWindowDrawn();
        return;
      case B_SESSION_ENDING:
        SessionEnding();
        if (QuitRequested()) Quit();
        return;
      case B_DISPLAY_LOST:
        DisplayLost();
        // Nothing may wait for the display now: end here, as Xlib would.
        std::fflush(nullptr);
        _exit(1);
      default:
        break;
    }
  }
  BLooper::DispatchMessage(message, handler);
}

void BApplication::DeliverArgv(BMessage* message) {
  std::vector<std::string> words;
  std::string word;
  for (int32 i = 0; message->FindString("argv", i, &word) == B_OK; i++) words.push_back(word);
  if (words.size() < 2) return;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ArgvReceived(int32(words.size()), argv.data());
}

void BApplication::MessageReceived(BMessage* message) { BLooper::MessageReceived(message); }

void BApplication::SessionEnding() {}

void BApplication::DisplayLost() {}

void BApplication::ReadyToRun() {}
void BApplication::ArgvReceived(int32 argc, char** argv) {}
void BApplication::RefsReceived(BMessage* message) {}
void BApplication::AboutRequested() {}
void BApplication::Pulse() {}
void BApplication::FirstWindowDrawn() {}

void BApplication::WindowDrawn() {
  if (!fWindowDrawn.exchange(true)) PostMessage(B_FIRST_WINDOW_DRAWN);
}

void BApplication::SetPulseRate(bigtime_t rate) {
  fPulseRate = rate > 0 ? std::min(rate, kMaxPulseRate) : 0;
  if (fPulseRate == 0) {
    StopTimer(fPulseTimer);
    fPulseTimer = 0;
  } else if (fPulseTimer != 0) {
    SetTimerPeriod(fPulseTimer, fPulseRate);
  } else {
    fPulseTimer = StartTimer(fPulseRate, [this] { Pulse(); });
  }
}

status_t BApplication::GetAppInfo(app_info* info) const {
  if (info == nullptr) return B_BAD_VALUE;
  // The kernel's link names the executable that was started (links followed).
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
  if (length <= 0 || size_t(length) >= sizeof(path)) return B_ERROR;
  info->thread = Thread();
  info->team = getpid();
  info->ref = entry_ref(std::string(path, size_t(length)));
  std::snprintf(info->signature, sizeof(info->signature), "%s", fSignature.c_str());
  return B_OK;
}

void BApplication::SetWindowIcon(const std::vector<std::vector<uint32>>& pictures) {
  std::vector<uint32> icon;
  for (const std::vector<uint32>& picture : pictures) {
    uint32 size = uint32(std::lround(std::sqrt(double(picture.size()))));
    if (size == 0 || size * size != picture.size()) continue;  // not square
    icon.push_back(size);
    icon.push_back(size);
    icon.insert(icon.end(), picture.begin(), picture.end());
  }
  display::SetApplicationIcon(std::move(icon));
}

void BApplication::SetLaunchArguments(const std::vector<std::string>& argv) {
  std::lock_guard<std::mutex> l(gLaunchMutex);
  gLaunchArguments = argv;
}

void BApplication::DeliverArguments(const std::vector<std::string>& argv) {
  for (BMessage& message : LaunchMessages(SplitLaunchArguments(argv, CurrentFolder())))
    PostMessage(&message);
}

void BApplication::SetHooks(const Hooks& hooks) { gHooks = hooks; }
