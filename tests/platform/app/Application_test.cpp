// BApplication: the launch order (words, documents, ReadyToRun, then what was
// posted before Run), the hooks for their codes, the quit protocol with a
// refusal and a signal, and pulses: on the application thread, on a grid that
// does not drift, a new rate applied at once, 0 and absurd rates giving none.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingApp.h"
#include "AppDefs.h"
#include "Application.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32 kEarly = FourCC("EARL");
constexpr uint32 kLast = FourCC("LAST");
constexpr uint32 kCloseAll = FourCC("CCPR");

// Ends Run() if a test hangs: after the deadline the quit request is forced
// through, and the test fails.
class Reaper {
 public:
  explicit Reaper(BApplication* app, std::atomic<bool>* force,
                  std::chrono::seconds deadline = std::chrono::seconds(20))
      : fThread([=, this] {
          std::unique_lock<std::mutex> l(fMutex);
          if (!fCv.wait_for(l, deadline, [this] { return fDone; })) {
            fFired = true;
            force->store(true);
            app->PostMessage(B_QUIT_REQUESTED);
          }
        }) {}
  ~Reaper() { Stop(); }
  // True when the deadline ended the run.
  bool Stop() {
    {
      std::lock_guard<std::mutex> l(fMutex);
      fDone = true;
    }
    fCv.notify_all();
    if (fThread.joinable()) fThread.join();
    return fFired;
  }

 private:
  std::mutex fMutex;
  std::condition_variable fCv;
  bool fDone = false;
  bool fFired = false;
  std::thread fThread;
};

class Recording : public fqtest::RecordingApp {
 public:
  Recording() : RecordingApp("application/x-vnd.Flipquill-test") {
    onReady = [this] {
      PostMessage(B_ABOUT_REQUESTED);
      PostMessage(kLast);
    };
  }
  void AboutRequested() override { Record("about"); }
  void MessageReceived(BMessage* message) override {
    if (message->what == kEarly) Record("early");
    if (message->what == kLast) PostMessage(B_QUIT_REQUESTED);
  }
  bool QuitRequested() override { return true; }
};

std::string Cwd() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

TEST(Application, LaunchDeliversWordsAndDocumentsBeforeReadyToRun) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> expected;  // before "ready"
  };
  const Case cases[] = {
      {{"flipquill"}, {}},
      {{"flipquill", "buy milk", "call Ann"}, {"argv|flipquill|buy milk|call Ann"}},
      {{"flipquill", "file:///tmp/a%20note", "word", "--open", "rel/doc", "/abs/doc"},
       {"argv|flipquill|word", "refs|/tmp/a note|" + Cwd() + "/rel/doc|/abs/doc"}},
      {{"flipquill", "--open", "/only/doc"}, {"refs|/only/doc"}},
  };
  for (const Case& c : cases) {
    BApplication::SetLaunchArguments(c.command);
    Recording app;
    std::atomic<bool> force{false};
    // Posted before Run: handled only after the launch hooks.
    app.PostMessage(kEarly);
    Reaper reaper(&app, &force);
    app.Run();
    EXPECT_FALSE(reaper.Stop()) << "Run() did not end";
    std::vector<std::string> expected = c.expected;
    for (const char* e : {"ready", "early", "about"}) expected.push_back(e);
    EXPECT_EQ(app.Events(), expected) << c.command.size() << " words";
  }
}

namespace {

// Answers the first quit request with no and a close-all, as the notes
// program does; the close-all asks again.
class Quitting : public BApplication {
 public:
  Quitting() : BApplication("application/x-vnd.Flipquill-test") {}
  void ReadyToRun() override {
    // The first request comes from a signal, as from `kill` or Ctrl+C.
    kill(getpid(), SIGTERM);
  }
  bool QuitRequested() override {
    asked++;
    if (force.load()) return true;
    if (asked == 1) {
      PostMessage(kCloseAll);
      return false;
    }
    return true;
  }
  void MessageReceived(BMessage* message) override {
    if (message->what == kCloseAll) {
      closeAll++;
      PostMessage(B_QUIT_REQUESTED);
    }
  }
  int asked = 0;
  int closeAll = 0;
  std::atomic<bool> force{false};
};

}  // namespace

TEST(Application, RunEndsOnlyWhenQuitRequestedAgrees) {
  BApplication::SetLaunchArguments({"flipquill"});
  Quitting app;
  Reaper reaper(&app, &app.force);
  app.Run();
  EXPECT_FALSE(reaper.Stop()) << "Run() did not end";
  EXPECT_EQ(app.asked, 2);
  EXPECT_EQ(app.closeAll, 1);
  // The loop is over: nothing more is taken.
  EXPECT_NE(app.PostMessage(kCloseAll), B_OK);
  EXPECT_EQ(be_app, &app);
}

namespace {

class Pulsing : public BApplication {
 public:
  explicit Pulsing(bigtime_t period, milliseconds work, milliseconds window)
      : BApplication("application/x-vnd.Flipquill-test"),
        fPeriod(period),
        fWork(work),
        fWindow(window) {
    SetPulseRate(0);
  }
  void ReadyToRun() override {
    runThread = Thread();
    origin = Clock::now();
    SetPulseRate(fPeriod);
  }
  void Pulse() override {
    auto now = Clock::now();
    count++;
    last = now;
    onRunThread = onRunThread && Thread() == runThread;
    locked = locked && IsLocked();
    // A pulse that takes a while must not push the later ones back.
    std::this_thread::sleep_for(fWork);
    if (now - origin >= fWindow) {
      SetPulseRate(0);
      PostMessage(B_QUIT_REQUESTED);
    }
  }
  bool QuitRequested() override { return true; }

  int count = 0;
  Clock::time_point origin, last;
  thread_id runThread = 0;
  bool onRunThread = true;
  bool locked = true;
  std::atomic<bool> force{false};

 private:
  bigtime_t fPeriod;
  milliseconds fWork;
  milliseconds fWindow;
};

}  // namespace

TEST(Application, PulsesKeepTheirPeriodWithoutDrift) {
  BApplication::SetLaunchArguments({"flipquill"});
  constexpr bigtime_t kPeriod = 30000;
  Pulsing app(kPeriod, milliseconds(15), milliseconds(1500));
  Reaper reaper(&app, &app.force);
  app.Run();
  ASSERT_FALSE(reaper.Stop()) << "no pulses";
  EXPECT_TRUE(app.onRunThread);
  EXPECT_TRUE(app.locked);
  // Pulse n is due one period after n - 1, the first one period after the
  // rate was set: never more than the periods that passed (no catching up
  // in bursts), and not far fewer (a timer re-armed after each 15 ms pulse
  // would give two thirds of them).
  double periods =
      std::chrono::duration<double, std::micro>(app.last - app.origin).count() / kPeriod;
  EXPECT_LE(app.count, int(periods));
  EXPECT_GE(app.count, int(0.85 * periods));
}

namespace {

constexpr uint32 kGo = FourCC("GO  ");
constexpr uint32 kIdle = FourCC("IDLE");

class Retiming : public BApplication {
 public:
  Retiming() : BApplication("application/x-vnd.Flipquill-test") {
    // A period no clock can hold (a damaged setting): no pulse, no overflow.
    SetPulseRate(INT64_MAX);
  }
  void ReadyToRun() override { PostMessage(kGo); }
  void MessageReceived(BMessage* message) override {
    if (message->what == kGo) {
      // Applies now, not after the century that was asked before.
      SetPulseRate(20000);
    } else if (message->what == kIdle) {
      if (Clock::now() - idleSince < milliseconds(300)) {
        std::this_thread::sleep_for(milliseconds(2));
        PostMessage(kIdle);
      } else {
        PostMessage(B_QUIT_REQUESTED);
      }
    }
  }
  void Pulse() override {
    if (++count == 3) {
      SetPulseRate(0);
      idleSince = Clock::now();
      PostMessage(kIdle);
    }
  }
  bool QuitRequested() override { return true; }

  int count = 0;
  Clock::time_point idleSince;
  std::atomic<bool> force{false};
};

}  // namespace

TEST(Application, NewPulseRateAppliesAtOnceAndZeroStopsPulses) {
  BApplication::SetLaunchArguments({"flipquill"});
  Retiming app;
  EXPECT_EQ(app.PulseRate(), BApplication::kMaxPulseRate);
  Reaper reaper(&app, &app.force);
  app.Run();
  ASSERT_FALSE(reaper.Stop()) << "the new rate did not apply";
  // Three pulses, then none while the loop stayed busy for 300 ms.
  EXPECT_EQ(app.count, 3);
  EXPECT_EQ(app.PulseRate(), 0);
}

TEST(Application, AppInfoNamesTheRunningExecutable) {
  BApplication::SetLaunchArguments({"flipquill"});
  Recording app;
  app_info info;
  ASSERT_EQ(app.GetAppInfo(&info), B_OK);
  EXPECT_EQ(info.team, getpid());
  EXPECT_STREQ(info.signature, "application/x-vnd.Flipquill-test");
  ASSERT_FALSE(info.ref.path.empty());
  EXPECT_EQ(info.ref.path[0], '/');
  EXPECT_EQ(access(info.ref.path.c_str(), X_OK), 0);
  EXPECT_EQ(app.GetAppInfo(nullptr), B_BAD_VALUE);
}
