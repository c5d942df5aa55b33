// BLooper: a message loop with a FIFO queue, a recursive lock and (from Run())
// a thread of its own. PostMessage may be called from any thread and returns at
// once; messages are handled one at a time on the looper's thread with the
// looper's lock held. B_QUIT_REQUESTED asks QuitRequested(); true ends the loop
// and deletes the looper (Quit()).
//
// Lock() is safe against a looper that is being deleted or is gone: it answers
// false instead of touching freed memory (the lock state lives apart from the
// object and outlives it).
//
// Threads: PostMessage, Lock, LockWithTimeout, IsValid and Quit may be called
// from any thread; everything else wants the lock held. A looper is created
// locked by the creating thread; Run() hands that lock over to the loop.
#pragma once

#include <functional>
#include <memory>

#include "Handler.h"

using thread_id = int32;

class BLooper : public BHandler {
 public:
  explicit BLooper(const char* name = nullptr);
  ~BLooper() override;

  // Starts the looper's own thread (the calling thread must hold the lock it
  // got at construction, as in any looper; Run releases it). Returns a thread id.
  virtual thread_id Run();
  // Ends the loop and deletes the looper. From the looper's own thread it takes
  // effect after the current message; from another thread (which must hold the
  // lock) it waits for the loop to end.
  virtual void Quit();
  virtual bool QuitRequested();

  virtual void DispatchMessage(BMessage* message, BHandler* handler);
  void MessageReceived(BMessage* message) override;

  status_t PostMessage(uint32 command);
  status_t PostMessage(const BMessage* message);
  status_t PostMessage(uint32 command, BHandler* handler, BHandler* replyTo = nullptr);
  status_t PostMessage(const BMessage* message, BHandler* handler, BHandler* replyTo = nullptr);

  bool Lock();
  void Unlock();
  status_t LockWithTimeout(bigtime_t timeout);
  // True when the calling thread holds the lock.
  bool IsLocked() const;
  thread_id Thread() const;
  thread_id LockingThread() const;

  void AddHandler(BHandler* handler);
  bool RemoveHandler(BHandler* handler);
  int32 CountHandlers() const;
  BHandler* PreferredHandler() const { return fPreferred; }
  void SetPreferredHandler(BHandler* handler) { fPreferred = handler; }

  // The message being dispatched, or null between messages.
  BMessage* CurrentMessage() const { return fCurrent; }
  // Number of messages waiting.
  int32 CountQueued() const;
  // Timers running (StartTimer), for tests.
  int32 CountTimers() const;

  // True while `looper` is a live looper of this process (not yet deleted).
  static bool IsValid(const BLooper* looper);

  // The lock state and queue, kept apart from the object so that they outlive
  // it (defined in Looper.cpp).
  struct State;

 protected:
  // Repeating timers run on the looper's thread with the lock held, between
  // messages. A period of 0 or less stops the timer. Returns an id > 0.
  int32 StartTimer(bigtime_t period, std::function<void()> fn);
  void SetTimerPeriod(int32 id, bigtime_t period);
  void StopTimer(int32 id);

  // Runs the loop on the calling thread until the looper quits (BApplication::Run).
  void RunLoopOnCallingThread();
  // Makes the calling thread the looper's thread (Thread()) before its loop
  // starts, for work done on it ahead of the loop (BApplication's launch).
  void BindToCallingThread();
  // Makes the loop end after the current message without deleting the looper
  // (BApplication, whose object lives on main's stack). Any thread.
  void EndLoop();

 private:
  struct Posted;
  static void* ThreadEntry(void* looper);
  bool Loop();
  void DispatchPosted(Posted& posted);
  bool RunDueTimers();

  std::shared_ptr<State> fState;
  BHandler* fPreferred = nullptr;
  BMessage* fCurrent = nullptr;
  friend class BHandler;
};
