// BHandler: an object that receives messages on its looper's thread. A handler
// belongs to at most one looper; a looper is itself a handler.
#pragma once

#include <string>

#include "Message.h"

class BLooper;

class BHandler {
 public:
  explicit BHandler(const char* name = nullptr);
  virtual ~BHandler();

  // The default passes the message to the next handler; at the end of the
  // chain an unhandled message is dropped.
  virtual void MessageReceived(BMessage* message);

  BLooper* Looper() const { return fLooper; }
  const char* Name() const { return fName.c_str(); }
  void SetName(const char* name) { fName = name ? name : ""; }
  void SetNextHandler(BHandler* handler) { fNextHandler = handler; }
  BHandler* NextHandler() const { return fNextHandler; }

  // Locks the looper this handler belongs to; false when it has none.
  bool LockLooper();
  void UnlockLooper();

 private:
  friend class BLooper;
  BLooper* fLooper = nullptr;
  std::string fName;
  BHandler* fNextHandler = nullptr;
};
