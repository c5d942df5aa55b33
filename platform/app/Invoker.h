// BInvoker: a message plus the handler/looper it is sent to (menu items,
// controls). Invoke() posts a copy of the message to the target.
#pragma once

#include "Looper.h"

class BInvoker {
 public:
  BInvoker();
  BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
  virtual ~BInvoker();

  // Takes ownership of `message` (may be null).
  virtual status_t SetMessage(BMessage* message);
  BMessage* Message() const { return fMessage; }
  uint32 Command() const { return fMessage ? fMessage->what : 0; }

  virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
  BHandler* Target(BLooper** looper = nullptr) const;
  bool IsTargetLocal() const { return true; }

  virtual status_t Invoke(BMessage* message = nullptr);

 private:
  BMessage* fMessage = nullptr;
  BHandler* fHandler = nullptr;
  BLooper* fLooper = nullptr;
};
