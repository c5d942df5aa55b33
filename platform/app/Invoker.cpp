/*
 * Keeps one owned message and a target it does not own, and posts a stamped copy on each
 * invocation. SetTarget stores the pair in a normal form that Target later resolves: a looper
 * without a handler means the looper itself receives the message.
 */
#include "Invoker.h"

#include "SupportDefs.h"

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : fMessage(message) {
  SetTarget(handler, looper);
}

BInvoker::~BInvoker() { delete fMessage; }

status_t BInvoker::SetMessage(BMessage* message) {
  // Setting the same pointer again must not delete it, or the invoker would keep a dangling
  // message.
  if (message == fMessage) return B_OK;
  delete fMessage;
  fMessage = message;
  return B_OK;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper) {
  fHandler = const_cast<BHandler*>(handler);
  fLooper = const_cast<BLooper*>(looper);
  // A looper given as the handler is the looper itself.
  if (fLooper == nullptr && fHandler != nullptr) fLooper = dynamic_cast<BLooper*>(fHandler);
  if (fLooper != nullptr && fHandler == fLooper) fHandler = nullptr;
  return B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const {
  BLooper* l = fLooper;
  // A handler given without a looper is asked at each call, so it may join or change loopers after
  // SetTarget.
  if (l == nullptr && fHandler != nullptr) l = fHandler->Looper();
  if (looper) *looper = l;
  return fHandler != nullptr ? fHandler : l;
}

status_t BInvoker::Invoke(BMessage* message) {
  BMessage* m = message != nullptr ? message : fMessage;
  if (m == nullptr) return B_BAD_VALUE;
  BLooper* looper = nullptr;
  BHandler* handler = Target(&looper);
  if (looper == nullptr) return B_BAD_HANDLER;
  // The copy that is posted says when and by whom it was sent.
  BMessage copy(*m);
  copy.RemoveName("when");
  copy.AddInt64("when", system_time());
  copy.RemoveName("source");
  copy.AddPointer("source", this);
  return looper->PostMessage(&copy, handler == looper ? static_cast<BHandler*>(looper) : handler);
}
