#include "Looper.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "AppDefs.h"
#include "Debug.h"

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: immune to clock changes

namespace {

// Window threads draw and lay out text, but a program may hold a thousand
// notes: a small stack each keeps the address space and the memory touched
// modest. Sanitizers need room for their own bookkeeping.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kLooperStackSize = 1024 * 1024;
#else
constexpr size_t kLooperStackSize = 256 * 1024;
#endif

pid_t CurrentThreadId() {
  thread_local pid_t tid = pid_t(syscall(SYS_gettid));
  return tid;
}

}  // namespace

// The part of a looper that must outlive it: whoever still holds a pointer to
// a deleted looper reaches this through the registry, never through the
// object, and learns that the looper is gone.
struct BLooper::State {
  // The looper lock, recursive per thread.
  std::mutex lockMutex;
  std::condition_variable lockCv;
  pid_t owner = 0;
  int32 count = 0;
  bool dying = false;  // being deleted: lock attempts by other threads fail

  // The queue, the timers and the loop's state.
  std::mutex queueMutex;
  std::condition_variable queueCv;
  std::deque<std::unique_ptr<Posted>> queue;
  bool quitting = false;
  struct Timer {
    int32 id;
    bigtime_t period;
    Clock::time_point next;
    std::function<void()> fn;
  };
  std::vector<Timer> timers;
  int32 nextTimerId = 1;

  // The thread from Run(); joinable until joined by a Quit from another thread
  // or detached by the looper deleting itself.
  pthread_t thread{};
  bool hasThread = false;
  std::atomic<pid_t> threadId{0};

  // Handlers of this looper, the looper first. Guarded by the looper lock.
  std::vector<BHandler*> handlers;
};

struct BLooper::Posted {
  enum class Target { Looper, Preferred, Handler };
  std::unique_ptr<BMessage> message;
  Target target = Target::Looper;
  BHandler* handler = nullptr;
};

namespace {

// Live loopers by address. Never destroyed: window threads may still look a
// looper up while static destructors run at exit.
struct Registry {
  std::mutex mutex;
  std::unordered_map<const BLooper*, std::shared_ptr<BLooper::State>> loopers;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

// Kept outside the anonymous namespace so the private State type can be named.
static std::shared_ptr<BLooper::State> LookUp(const BLooper* looper) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  auto it = r.loopers.find(looper);
  return it == r.loopers.end() ? nullptr : it->second;
}

// Takes the lock of `s` for the calling thread; timeout < 0 waits forever.
static status_t AcquireLock(BLooper::State& s, bigtime_t timeout) {
  pid_t me = CurrentThreadId();
  std::unique_lock<std::mutex> l(s.lockMutex);
  if (s.owner == me) {
    s.count++;
    return B_OK;
  }
  auto free = [&s] { return s.owner == 0 || s.dying; };
  if (timeout < 0) {
    s.lockCv.wait(l, free);
  } else {
    s.lockCv.wait_until(l, Clock::now() + std::chrono::microseconds(timeout), free);
  }
  if (s.dying) return B_BAD_VALUE;
  if (s.owner != 0) return B_TIMED_OUT;
  s.owner = me;
  s.count = 1;
  return B_OK;
}

static void ReleaseLock(BLooper::State& s) {
  std::lock_guard<std::mutex> l(s.lockMutex);
  if (s.owner != CurrentThreadId() || s.count <= 0) return;
  if (--s.count == 0) {
    s.owner = 0;
    s.lockCv.notify_one();
  }
}

BLooper::BLooper(const char* name) : BHandler(name), fState(std::make_shared<State>()) {
  fLooper = this;
  fState->handlers.push_back(this);
  fState->owner = CurrentThreadId();
  fState->count = 1;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.loopers[this] = fState;
}

BLooper::~BLooper() {
  State& s = *fState;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.loopers.erase(this);
  }
  {
    // Nobody else may be inside a locked section while the looper goes away.
    pid_t me = CurrentThreadId();
    std::unique_lock<std::mutex> l(s.lockMutex);
    s.lockCv.wait(l, [&] { return s.owner == 0 || s.owner == me || s.dying; });
    s.owner = me;
    s.count = std::max(s.count, 1);
    s.dying = true;
    s.lockCv.notify_all();
  }
  bool join = false;
  {
    std::lock_guard<std::mutex> l(s.queueMutex);
    s.quitting = true;
    s.queue.clear();
    s.timers.clear();
    join = s.hasThread && !pthread_equal(s.thread, pthread_self());
    s.hasThread = false;
    s.queueCv.notify_all();
  }
  // Only reached when a running looper was deleted directly instead of
  // through Quit(); its loop ends at the next lock attempt.
  if (join) pthread_join(s.thread, nullptr);
  for (BHandler* h : s.handlers) {
    if (h == this) continue;
    h->fLooper = nullptr;
    if (h->fNextHandler == this) h->fNextHandler = nullptr;
  }
  s.handlers.clear();
  fLooper = nullptr;
}

void* BLooper::ThreadEntry(void* arg) {
  auto* self = static_cast<BLooper*>(arg);
  std::shared_ptr<State> s = self->fState;
  s->threadId.store(CurrentThreadId());
  {
    std::lock_guard<std::mutex> l(s->queueMutex);
    s->queueCv.notify_all();
  }
  if (self->Loop()) {
    // Quit() on this thread: the loop ended holding the lock; the looper
    // deletes itself here, after its last message.
    {
      std::lock_guard<std::mutex> l(s->queueMutex);
      s->hasThread = false;
    }
    pthread_detach(pthread_self());
    {
      std::lock_guard<std::mutex> l(s->lockMutex);
      s->dying = true;
      s->lockCv.notify_all();
    }
    delete self;
  }
  return nullptr;
}

thread_id BLooper::Run() {
  State& s = *fState;
  {
    std::unique_lock<std::mutex> l(s.queueMutex);
    if (s.hasThread || s.threadId.load() != 0) return s.threadId.load();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::max<size_t>(kLooperStackSize, PTHREAD_STACK_MIN));
    int err = pthread_create(&s.thread, &attr, &BLooper::ThreadEntry, this);
    pthread_attr_destroy(&attr);
    if (err != 0) return B_NO_MEMORY;
    s.hasThread = true;
    s.queueCv.wait(l, [&s] { return s.threadId.load() != 0; });
  }
  // Once unlocked, the looper may handle a quit request and delete itself
  // (an alert answered at once): nothing of it is touched afterwards.
  thread_id id = s.threadId.load();
  if (IsLocked()) Unlock();
  return id;
}

void BLooper::RunLoopOnCallingThread() {
  State& s = *fState;
  s.threadId.store(CurrentThreadId());
  if (IsLocked()) Unlock();
  if (Loop()) Unlock();
}

void BLooper::BindToCallingThread() { fState->threadId.store(CurrentThreadId()); }

void BLooper::EndLoop() {
  State& s = *fState;
  std::lock_guard<std::mutex> l(s.queueMutex);
  s.quitting = true;
  s.queueCv.notify_all();
}

void BLooper::Quit() {
  State& s = *fState;
  if (Thread() == CurrentThreadId()) {
    // The loop notices after the current message and deletes the looper.
    EndLoop();
    return;
  }
  if (!IsLocked() && !Lock()) return;
  // The caller holds the lock, so the loop is between messages: marking the
  // looper as dying makes its next lock attempt fail and the loop end.
  {
    std::lock_guard<std::mutex> l(s.lockMutex);
    s.dying = true;
    s.lockCv.notify_all();
  }
  bool join = false;
  pthread_t thread{};
  {
    std::lock_guard<std::mutex> l(s.queueMutex);
    s.quitting = true;
    s.queueCv.notify_all();
    join = s.hasThread;
    thread = s.thread;
    s.hasThread = false;
  }
  if (join) pthread_join(thread, nullptr);
  delete this;
}

bool BLooper::QuitRequested() { return true; }

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
  if (message->what == B_QUIT_REQUESTED && handler == this) {
    if (QuitRequested()) Quit();
    return;
  }
  handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message) { BHandler::MessageReceived(message); }

// Returns true when the loop ended through Quit() or EndLoop() seen between
// messages on this thread; the lock is then held. False when the looper is
// being deleted by another thread or ended while idle (lock not held).
bool BLooper::Loop() {
  State& s = *fState;
  for (;;) {
    std::deque<std::unique_ptr<Posted>> batch;
    bool timersDue = false;
    {
      std::unique_lock<std::mutex> l(s.queueMutex);
      for (;;) {
        if (s.quitting) return false;
        if (!s.queue.empty()) {
          batch.swap(s.queue);
          break;
        }
        auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (const auto& t : s.timers) next = std::min(next, t.next);
        if (next <= now) {
          timersDue = true;
          break;
        }
        if (next == Clock::time_point::max())
          s.queueCv.wait(l);
        else
          s.queueCv.wait_until(l, next);
      }
    }
    // Dispatch without the queue mutex: handlers may post to this looper.
    while (!batch.empty()) {
      std::unique_ptr<Posted> posted = std::move(batch.front());
      batch.pop_front();
      if (AcquireLock(s, -1) != B_OK) return false;
      DispatchPosted(*posted);
      posted.reset();
      {
        std::lock_guard<std::mutex> l(s.queueMutex);
        if (s.quitting) return true;
      }
      ReleaseLock(s);
    }
    if (!timersDue) {
      std::lock_guard<std::mutex> l(s.queueMutex);
      auto now = Clock::now();
      for (const auto& t : s.timers) timersDue = timersDue || t.next <= now;
    }
    if (timersDue) {
      if (AcquireLock(s, -1) != B_OK) return false;
      if (RunDueTimers()) return true;
      ReleaseLock(s);
    }
  }
}

void BLooper::DispatchPosted(Posted& posted) {
  State& s = *fState;
  BHandler* target = this;
  if (posted.target == Posted::Target::Preferred && fPreferred != nullptr) target = fPreferred;
  if (posted.target == Posted::Target::Handler) target = posted.handler;
  // A handler removed (or deleted) since the post no longer receives anything.
  if (std::find(s.handlers.begin(), s.handlers.end(), target) == s.handlers.end()) return;
  BMessage* previous = fCurrent;
  fCurrent = posted.message.get();
  DispatchMessage(fCurrent, target);
  fCurrent = previous;
}

// Runs every timer that is due once, in deadline order, with the lock held.
// A timer that fell behind skips the periods it missed: the next deadline
// stays on its grid (previous deadline + n periods) and lies in the future.
// Returns true when a timer ended the loop.
bool BLooper::RunDueTimers() {
  State& s = *fState;
  std::vector<int32> due;
  {
    std::lock_guard<std::mutex> l(s.queueMutex);
    auto now = Clock::now();
    std::vector<const State::Timer*> ready;
    for (const auto& t : s.timers)
      if (t.next <= now) ready.push_back(&t);
    std::sort(ready.begin(), ready.end(),
              [](const State::Timer* a, const State::Timer* b) { return a->next < b->next; });
    for (auto* t : ready) due.push_back(t->id);
  }
  for (int32 id : due) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> l(s.queueMutex);
      if (s.quitting) return true;
      auto it = std::find_if(s.timers.begin(), s.timers.end(),
                             [id](const State::Timer& t) { return t.id == id; });
      if (it == s.timers.end()) continue;  // stopped by an earlier timer
      auto now = Clock::now();
      if (it->next > now) continue;  // re-armed by an earlier timer
      auto period = std::chrono::microseconds(it->period);
      it->next += period;
      if (it->next <= now) it->next += period * ((now - it->next) / period + 1);
      fn = it->fn;
    }
    fn();
  }
  std::lock_guard<std::mutex> l(s.queueMutex);
  return s.quitting;
}

int32 BLooper::StartTimer(bigtime_t period, std::function<void()> fn) {
  if (period <= 0 || !fn) return 0;
  State& s = *fState;
  std::lock_guard<std::mutex> l(s.queueMutex);
  int32 id = s.nextTimerId++;
  s.timers.push_back({id, period, Clock::now() + std::chrono::microseconds(period), std::move(fn)});
  s.queueCv.notify_all();
  return id;
}

void BLooper::SetTimerPeriod(int32 id, bigtime_t period) {
  if (period <= 0) {
    StopTimer(id);
    return;
  }
  State& s = *fState;
  std::lock_guard<std::mutex> l(s.queueMutex);
  for (auto& t : s.timers) {
    if (t.id != id) continue;
    t.period = period;
    t.next = Clock::now() + std::chrono::microseconds(period);
  }
  s.queueCv.notify_all();
}

void BLooper::StopTimer(int32 id) {
  State& s = *fState;
  std::lock_guard<std::mutex> l(s.queueMutex);
  s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(),
                                [id](const State::Timer& t) { return t.id == id; }),
                 s.timers.end());
  s.queueCv.notify_all();
}

status_t BLooper::PostMessage(uint32 command) {
  BMessage message(command);
  return PostMessage(&message);
}

status_t BLooper::PostMessage(const BMessage* message) { return PostMessage(message, this); }

status_t BLooper::PostMessage(uint32 command, BHandler* handler, BHandler* replyTo) {
  BMessage message(command);
  return PostMessage(&message, handler, replyTo);
}

// Reaches the looper through the registry only, so that a post to a looper
// that has just gone away fails instead of touching freed memory.
status_t BLooper::PostMessage(const BMessage* message, BHandler* handler, BHandler* replyTo) {
  if (message == nullptr) return B_BAD_VALUE;
  std::shared_ptr<State> s = LookUp(this);
  if (!s) return B_BAD_VALUE;
  auto posted = std::make_unique<Posted>();
  posted->message = std::make_unique<BMessage>(*message);
  if (handler == nullptr) {
    posted->target = Posted::Target::Preferred;
  } else if (handler != static_cast<BHandler*>(this)) {
    posted->target = Posted::Target::Handler;
    posted->handler = handler;
  }
  std::lock_guard<std::mutex> l(s->queueMutex);
  if (s->quitting) return B_ERROR;
  s->queue.push_back(std::move(posted));
  s->queueCv.notify_all();
  return B_OK;
}

bool BLooper::Lock() { return LockWithTimeout(-1) == B_OK; }

void BLooper::Unlock() { ReleaseLock(*fState); }

status_t BLooper::LockWithTimeout(bigtime_t timeout) {
  std::shared_ptr<State> s = LookUp(this);
  if (!s) return B_BAD_VALUE;
  return AcquireLock(*s, timeout == INT64_MAX ? -1 : timeout);
}

bool BLooper::IsLocked() const {
  std::lock_guard<std::mutex> l(fState->lockMutex);
  return fState->owner == CurrentThreadId();
}

thread_id BLooper::Thread() const { return fState->threadId.load(); }

thread_id BLooper::LockingThread() const {
  std::lock_guard<std::mutex> l(fState->lockMutex);
  return fState->owner;
}

void BLooper::AddHandler(BHandler* handler) {
  if (handler == nullptr || handler->fLooper != nullptr) return;
  handler->fLooper = this;
  if (handler->fNextHandler == nullptr) handler->fNextHandler = this;
  fState->handlers.push_back(handler);
}

bool BLooper::RemoveHandler(BHandler* handler) {
  if (handler == nullptr || handler == this || handler->fLooper != this) return false;
  auto& list = fState->handlers;
  list.erase(std::remove(list.begin(), list.end(), handler), list.end());
  handler->fLooper = nullptr;
  if (handler->fNextHandler == this) handler->fNextHandler = nullptr;
  if (fPreferred == handler) fPreferred = nullptr;
  return true;
}

int32 BLooper::CountHandlers() const { return int32(fState->handlers.size()); }

int32 BLooper::CountQueued() const {
  std::lock_guard<std::mutex> l(fState->queueMutex);
  return int32(fState->queue.size());
}

int32 BLooper::CountTimers() const {
  std::lock_guard<std::mutex> l(fState->queueMutex);
  return int32(fState->timers.size());
}

bool BLooper::IsValid(const BLooper* looper) {
  std::shared_ptr<State> s = LookUp(looper);
  if (!s) return false;
  std::lock_guard<std::mutex> l(s->lockMutex);
  return !s->dying;
}
