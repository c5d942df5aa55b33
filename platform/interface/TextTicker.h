// TextTicker: repeating ticks for the text views (the caret's blink, the
// auto-scroll of a drag past the view's edge). One thread serves the whole
// process: it posts a message with the tick's code to the view, through its
// window's queue, at the tick's period, so the tick is handled on the
// window's thread with the window locked like any other message. A view
// that is gone never receives a tick: its window drops messages for handlers
// it no longer holds, and Stop() guarantees that nothing more is posted.
//
// Start/Stop may be called from any thread; the views call them with their
// window locked. The service lives for the whole process (its thread sleeps
// when no tick is running).
#pragma once

#include "SupportDefs.h"

class BHandler;
class BLooper;

namespace fq_text {

class Ticker {
 public:
  static Ticker& Shared();

  // (Re)starts the tick `what` of `handler`: the first after one period.
  void Start(BLooper* looper, BHandler* handler, uint32 what, bigtime_t period);
  // After Stop returns, no further message of that tick is posted.
  void Stop(BHandler* handler, uint32 what);
  // Stops every tick of `handler`.
  void StopAll(BHandler* handler);
  bool IsRunning(BHandler* handler, uint32 what);

 private:
  Ticker();
  struct State;
  State* fState;
};

// How long the caret blinks after the last input before it stays shown
// (10 s, as GTK's gtk-cursor-blink-timeout); tests shorten it.
bigtime_t CaretBlinkTimeout();
void SetCaretBlinkTimeout(bigtime_t timeout);

}  // namespace fq_text
