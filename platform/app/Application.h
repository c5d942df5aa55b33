// BApplication: the one application object of the process (be_app). Run() runs
// its loop on the calling thread: first ArgvReceived/RefsReceived for the
// launch arguments, then ReadyToRun, then messages and pulses until
// QuitRequested answers true. Launch arguments come from the process's command
// line (or from SetLaunchArguments, for tests): words after "--open" and
// "file://" words are documents (RefsReceived, field "refs"); the others arrive
// through ArgvReceived with the program name as argv[0].
//
// The object usually lives on main's stack: Quit() ends Run() and never deletes
// it. SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a closed terminal)
// arrive as B_SESSION_ENDING while Run() runs: SessionEnding(), then the quit
// of a B_QUIT_REQUESTED. A display connection lost for good arrives as
// B_DISPLAY_LOST: DisplayLost(), then the process ends (status 1). Calls
// other than PostMessage, Lock and DeliverArguments belong to the thread that
// runs Run() (or hold the lock).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "EntryRef.h"
#include "Looper.h"

// What the application knows about itself: its executable and signature.
struct app_info {
  thread_id thread = 0;  // the thread that runs (or will run) Run()
  pid_t team = 0;        // the process
  entry_ref ref;         // the executable, as the system names it
  char signature[256] = {};
};

class BApplication : public BLooper {
 public:
  explicit BApplication(const char* signature);
  BApplication(const char* signature, status_t* error);
  ~BApplication() override;

  thread_id Run() override;
  void Quit() override;
  bool QuitRequested() override;
  void DispatchMessage(BMessage* message, BHandler* handler) override;
  void MessageReceived(BMessage* message) override;

  virtual void ReadyToRun();
  virtual void ArgvReceived(int32 argc, char** argv);
  virtual void RefsReceived(BMessage* message);
  virtual void AboutRequested();
  virtual void Pulse();
  // Once per run, when the first window has been drawn and handed to the
  // display: work the first screen does not need waits for this.
  virtual void FirstWindowDrawn();
  // The session ends the program from outside; the quit request follows.
  // Nothing by default.
  virtual void SessionEnding();
  // The display is gone: no window can be shown or asked anything of the
  // server any more (window state kept in memory can still be read). Save
  // what must be saved; the process ends when this returns. Nothing by
  // default.
  virtual void DisplayLost();
  // Once, on the application's thread, when the loop has ended and before
  // the windows still open are closed (Run's end): the last moment at which
  // every window is still there, to take what the program keeps from them.
  virtual void RunEnding();

  // Pulse period in microseconds; 0 (or less) stops pulses. A new rate
  // applies at once: the next pulse comes one new period from now, the later
  // ones on that grid. Periods longer than kMaxPulseRate (a century) are
  // taken as that long, so that a damaged setting cannot overflow the clock.
  void SetPulseRate(bigtime_t rate);
  static constexpr bigtime_t kMaxPulseRate = 100LL * 365 * 24 * 3600 * 1000000;
  bigtime_t PulseRate() const { return fPulseRate; }
  const char* Signature() const { return fSignature.c_str(); }
  // B_OK, or B_ERROR when the executable cannot be found.
  status_t GetAppInfo(app_info* info) const;

  // For tests and the single-launch path: the words the next application
  // object takes as its command line (program name first).
  static void SetLaunchArguments(const std::vector<std::string>& argv);

  // The program's icon for every window it shows (taskbars, switchers):
  // square ARGB pictures (alpha in the high byte, not premultiplied, rows
  // from the top), one per size. Windows made afterwards carry it.
  static void SetWindowIcon(const std::vector<std::vector<uint32>>& pictures);

  // Hands a command line received from a second launch to this application,
  // exactly as a launch would (argv words and documents). Thread-safe.
  void DeliverArguments(const std::vector<std::string>& argv);

  // Hooks the interface layer installs (the app layer knows no windows).
  struct Hooks {
    void (*beforeRun)(BApplication*) = nullptr;  // e.g. single launch, display check
    void (*afterRun)(BApplication*) = nullptr;   // e.g. close remaining windows
  };
  static void SetHooks(const Hooks& hooks);

  // Called by a window after each update pass it hands to the display; the
  // first call of the run posts B_FIRST_WINDOW_DRAWN. Thread-safe.
  void WindowDrawn();

 private:
  void DeliverArgv(BMessage* message);

  std::string fSignature;
  std::vector<std::string> fLaunchArgs;
  bigtime_t fPulseRate = 500000;
  int32 fPulseTimer = 0;
  std::atomic<bool> fWindowDrawn{false};
};

extern BApplication* be_app;
