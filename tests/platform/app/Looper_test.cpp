// BLooper: arrival order under concurrent posters, the recursive lock, Lock()
// on a looper that is gone, the quit protocol and handler targeting.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Looper.h"
#include "Wait.h"

using fqtest::WaitFor;

namespace {

// Runs real BLooper threads and checks what they did from the test thread. Most tests create a
// Recorder on the heap, start it with Run, post messages and poll with WaitFor until the recorded
// state matches. The looper thread fills the recording vectors under the Recorder's own mutex,
// while the quit flags and counters are atomics. No test deletes a looper itself: it ends through
// Quit with its lock held, or by accepting B_QUIT_REQUESTED, and from then on its pointer serves
// only to check that calls are refused.
constexpr uint32 kRecord = FourCC("RECD");

// Records (poster, sequence) pairs and what reached MessageReceived; tells
// the test when it is deleted.
class Recorder : public BLooper {
 public:
  explicit Recorder(std::atomic<bool>* deleted = nullptr)
      : BLooper("recorder"), fDeleted(deleted) {}
  ~Recorder() override {
    // The flag lives in the test, outside the looper, so it can still be polled once this object
    // is gone.
    if (fDeleted) fDeleted->store(true);
  }
  bool QuitRequested() override {
    // Counts refusals as well as acceptances; allowQuit starts out false, so a Recorder refuses
    // until a test says otherwise.
    quitAsked++;
    return allowQuit.load();
  }
  void MessageReceived(BMessage* message) override {
    std::lock_guard<std::mutex> l(mutex);
    if (message->what == kRecord) {
      seen.emplace_back(message->GetInt32("poster"), message->GetInt32("seq"));
      // Sticky: a single dispatch without the looper lock leaves this false for the rest of the
      // run.
      lockedDuringDispatch = lockedDuringDispatch && IsLocked();
    } else {
      other.push_back(message->what);
    }
  }
  size_t Seen() {
    std::lock_guard<std::mutex> l(mutex);
    return seen.size();
  }
  size_t Other() {
    std::lock_guard<std::mutex> l(mutex);
    return other.size();
  }

  std::mutex mutex;
  std::vector<std::pair<int32, int32>> seen;
  std::vector<uint32> other;
  bool lockedDuringDispatch = true;
  std::atomic<int> quitAsked{0};
  std::atomic<bool> allowQuit{false};

 private:
  std::atomic<bool>* fDeleted;
};

// Ends a looper that a test left running (it must hold no lock on it).
void QuitAndWait(BLooper* looper) {
  ASSERT_TRUE(looper->Lock());
  // No Unlock follows, because the looper no longer exists when Quit returns.
  looper->Quit();
}

}  // namespace

TEST(Looper, MessagesArriveInOrderFromConcurrentPosters) {
  auto* looper = new Recorder;
  looper->Run();
  constexpr int kPosters = 4, kEach = 2000;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; p++) {
    posters.emplace_back([looper, p] {
      for (int i = 0; i < kEach; i++) {
        BMessage m(kRecord);
        m.AddInt32("poster", p);
        m.AddInt32("seq", i);
        EXPECT_EQ(looper->PostMessage(&m), B_OK);
      }
    });
  }
  // After the joins all 8000 messages are posted, so the wait below is for delivery alone.
  for (auto& t : posters) t.join();
  ASSERT_TRUE(WaitFor([&] { return looper->Seen() == size_t(kPosters * kEach); }))
      << "only " << looper->Seen() << " messages arrived";
  std::vector<int32> next(kPosters, 0);
  {
    std::lock_guard<std::mutex> l(looper->mutex);
    // next[p] is the sequence number due from poster p. The pairs (2,0), (0,0), (2,1) pass, as
    // posters may interleave freely, but (2,1) before (2,0) fails because 0 was due.
    for (auto [poster, seq] : looper->seen) EXPECT_EQ(seq, next[size_t(poster)]++) << poster;
    EXPECT_TRUE(looper->lockedDuringDispatch);
  }
  QuitAndWait(looper);
}

TEST(Looper, LockIsRecursivePerThread) {
  auto* looper = new Recorder;
  looper->Run();
  ASSERT_TRUE(looper->Lock());
  // The second Lock needs its own Unlock: after the first one below the lock is still held, after
  // the second it is free.
  ASSERT_TRUE(looper->Lock());
  EXPECT_TRUE(looper->IsLocked());
  std::thread([looper] {
    EXPECT_FALSE(looper->IsLocked());
    // The timeout is in microseconds, so this gives up after 1 ms. It cannot succeed, since the
    // thread holding the lock is waiting in join.
    EXPECT_EQ(looper->LockWithTimeout(1000), B_TIMED_OUT);
  }).join();
  looper->Unlock();
  EXPECT_TRUE(looper->IsLocked());
  looper->Unlock();
  EXPECT_FALSE(looper->IsLocked());
  std::thread([looper] {
    EXPECT_EQ(looper->LockWithTimeout(10000000), B_OK);
    looper->Unlock();
  }).join();
  QuitAndWait(looper);
}

TEST(Looper, LockOnDeletedLooperFails) {
  std::atomic<bool> deleted{false};
  auto* looper = new Recorder(&deleted);
  looper->allowQuit = true;
  looper->Run();
  ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);
  ASSERT_TRUE(WaitFor([&] { return deleted.load(); })) << "the looper was not deleted";
  EXPECT_FALSE(BLooper::IsValid(looper));
  EXPECT_FALSE(looper->Lock());
  EXPECT_NE(looper->LockWithTimeout(0), B_OK);
  EXPECT_NE(looper->PostMessage(kRecord), B_OK);
}

TEST(Looper, LockWaitingWhileLooperIsDeletedFails) {
  std::atomic<bool> deleted{false};
  auto* looper = new Recorder(&deleted);
  looper->Run();
  ASSERT_TRUE(looper->Lock());
  std::atomic<bool> started{false};
  std::thread waiter([&] {
    started = true;
    EXPECT_FALSE(looper->Lock());  // blocked behind us, or after the delete: false either way
  });
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  looper->Quit();  // from another thread with the lock held: waits for the loop, deletes
  EXPECT_TRUE(deleted.load());
  // Joining before Quit would deadlock: the waiter may be blocked on the lock this thread holds.
  waiter.join();
}

TEST(Looper, QuitRequestedDecidesWhetherTheLooperEnds) {
  std::atomic<bool> deleted{false};
  auto* looper = new Recorder(&deleted);
  looper->Run();
  looper->PostMessage(B_QUIT_REQUESTED);
  // Queued behind the quit request, so once it has been seen the refusal is already over and
  // quitAsked can be read without another wait.
  looper->PostMessage(kRecord);
  ASSERT_TRUE(WaitFor([&] { return looper->Seen() == 1; }))
      << "the looper stopped after a refused quit";
  EXPECT_EQ(looper->quitAsked.load(), 1);
  EXPECT_FALSE(deleted.load());
  EXPECT_TRUE(BLooper::IsValid(looper));

  looper->allowQuit = true;
  looper->PostMessage(B_QUIT_REQUESTED);
  ASSERT_TRUE(WaitFor([&] { return deleted.load(); })) << "an accepted quit did not end the looper";
}

TEST(Looper, MessagesReachTheirHandlerAndFallThroughTheChain) {
  struct Named : BHandler {
    explicit Named(std::atomic<int>* count) : BHandler("named"), fCount(count) {}
    void MessageReceived(BMessage* message) override {
      if (message->what == FourCC("MINE"))
        ++*fCount;
      else
        BHandler::MessageReceived(message);
    }
    std::atomic<int>* fCount;
  };
  std::atomic<int> mine{0};
  auto* looper = new Recorder;
  Named handler(&mine);
  BHandler plain("plain");
  looper->AddHandler(&handler);
  looper->AddHandler(&plain);
  // The looper counts as a handler itself, next to the two added here.
  EXPECT_EQ(looper->CountHandlers(), 3);
  EXPECT_EQ(handler.Looper(), looper);
  looper->Run();
  looper->PostMessage(FourCC("MINE"), &handler);
  looper->PostMessage(FourCC("NOTM"), &handler);  // not handled: falls through to the looper
  looper->PostMessage(FourCC("PLAN"), &plain);
  // Only NOTM and PLAN end up in the looper. MINE was posted before them, so its count is settled
  // by then too.
  ASSERT_TRUE(WaitFor([&] { return looper->Other() == 2; }));
  EXPECT_EQ(mine.load(), 1);
  {
    std::lock_guard<std::mutex> l(looper->mutex);
    EXPECT_EQ(looper->other, (std::vector<uint32>{FourCC("NOTM"), FourCC("PLAN")}));
  }
  ASSERT_TRUE(looper->Lock());
  // Both handlers are locals of this test, so they are detached under the lock before the looper
  // ends.
  EXPECT_TRUE(looper->RemoveHandler(&handler));
  EXPECT_TRUE(looper->RemoveHandler(&plain));
  looper->Quit();
}

TEST(Looper, TimersRunOnTheLooperThreadWithTheLock) {
  struct Ticker : BLooper {
    void Begin(bigtime_t period) {
      id = StartTimer(period, [this] {
        // A tick on the wrong thread or without the lock is not counted, so such a timer makes the
        // wait below run out.
        if (IsLocked() && Thread() == LockingThread()) ticks++;
      });
    }
    void End() { StopTimer(id); }
    int32 id = 0;
    std::atomic<int> ticks{0};
  };
  auto* looper = new Ticker;
  looper->Begin(1000);
  looper->Run();
  ASSERT_TRUE(WaitFor([&] { return looper->ticks.load() >= 5; }))
      << "ticks: " << looper->ticks.load();
  ASSERT_TRUE(looper->Lock());
  looper->End();
  looper->Quit();
}

// A looper whose quit request is already waiting when it starts (an alert
// answered at once) may be gone by the time Run returns: Run must not touch
// it after it let the thread go (ASan and TSan see it when it does).
TEST(Looper, RunReturnsSafelyWhenTheLooperQuitsAtOnce) {
  for (int i = 0; i < 100; i++) {
    std::atomic<bool> deleted{false};
    auto* looper = new Recorder(&deleted);
    looper->allowQuit = true;
    // Posted before Run, so the loop finds the request as soon as it starts; the rounds repeat
    // this because the outcome depends on thread timing.
    ASSERT_EQ(looper->PostMessage(B_QUIT_REQUESTED), B_OK);
    EXPECT_GT(looper->Run(), 0);
    ASSERT_TRUE(WaitFor([&] { return deleted.load(); })) << "the looper did not end";
  }
}
