#include "TextTicker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Looper.h"
#include "Message.h"

namespace fq_text {

struct Ticker::State {
  struct Tick {
    BLooper* looper;
    BHandler* handler;
    uint32 what;
    bigtime_t period;
    bigtime_t due;
  };

  std::mutex lock;
  std::condition_variable wake;
  std::vector<Tick> ticks;
  bool threadStarted = false;

  void Run() {
    std::unique_lock<std::mutex> l(lock);
    for (;;) {
      if (ticks.empty()) {
        wake.wait(l);
        continue;
      }
      bigtime_t now = system_time();
      // The earliest due time after this round's posts, so the thread sleeps
      // until then rather than waking once more for a tick just posted.
      bigtime_t next = INT64_MAX;
      for (Tick& tick : ticks) {
        if (tick.due <= now) {
          // Posted under the lock, so that Stop() returning means no more
          // posts; PostMessage only queues and never waits on the looper.
          // Lock order: settings/SettingsLock.h.
          BMessage message(tick.what);
          tick.looper->PostMessage(&message, tick.handler);
          // A late thread does not try to catch up with missed ticks.
          tick.due = std::max(tick.due + tick.period, now + tick.period / 2);
        }
        next = std::min(next, tick.due);
      }
      wake.wait_for(l, std::chrono::microseconds(std::max<bigtime_t>(next - system_time(), 0)));
    }
  }
};

Ticker::Ticker() : fState(new State) {}

Ticker& Ticker::Shared() {
  // Lives as long as the process: its thread may be asleep in it while the
  // process exits, so it is never destroyed.
  static Ticker* ticker = new Ticker;
  return *ticker;
}

void Ticker::Start(BLooper* looper, BHandler* handler, uint32 what, bigtime_t period) {
  if (looper == nullptr || handler == nullptr || period <= 0) return;
  std::lock_guard<std::mutex> l(fState->lock);
  if (!fState->threadStarted) {
    std::thread([state = fState] { state->Run(); }).detach();
    fState->threadStarted = true;
  }
  bigtime_t due = system_time() + period;
  // The thread sleeps until the earliest tick: it needs waking only when
  // this one comes sooner (a restarted blink, on every key, comes later).
  bigtime_t earliest = INT64_MAX;
  for (const State::Tick& tick : fState->ticks) earliest = std::min(earliest, tick.due);
  for (State::Tick& tick : fState->ticks) {
    if (tick.handler == handler && tick.what == what) {
      tick.looper = looper;
      tick.period = period;
      tick.due = due;
      if (due < earliest) fState->wake.notify_one();
      return;
    }
  }
  fState->ticks.push_back(State::Tick{looper, handler, what, period, due});
  if (due < earliest) fState->wake.notify_one();
}

void Ticker::Stop(BHandler* handler, uint32 what) {
  std::lock_guard<std::mutex> l(fState->lock);
  auto& ticks = fState->ticks;
  ticks.erase(
      std::remove_if(ticks.begin(), ticks.end(),
                     [&](const State::Tick& t) { return t.handler == handler && t.what == what; }),
      ticks.end());
}

void Ticker::StopAll(BHandler* handler) {
  std::lock_guard<std::mutex> l(fState->lock);
  auto& ticks = fState->ticks;
  ticks.erase(std::remove_if(ticks.begin(), ticks.end(),
                             [&](const State::Tick& t) { return t.handler == handler; }),
              ticks.end());
}

bool Ticker::IsRunning(BHandler* handler, uint32 what) {
  std::lock_guard<std::mutex> l(fState->lock);
  for (const State::Tick& tick : fState->ticks)
    if (tick.handler == handler && tick.what == what) return true;
  return false;
}

namespace {
std::atomic<bigtime_t> gCaretBlinkTimeout{10000000};
}  // namespace

bigtime_t CaretBlinkTimeout() { return gCaretBlinkTimeout.load(); }
void SetCaretBlinkTimeout(bigtime_t timeout) { gCaretBlinkTimeout.store(timeout); }

}  // namespace fq_text
