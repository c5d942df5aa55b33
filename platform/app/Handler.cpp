#include "Handler.h"

#include "Looper.h"

BHandler::BHandler(const char* name) : fName(name ? name : "") {}

BHandler::~BHandler() {
  // A looper detaches its handlers when it goes; a handler that goes first
  // takes itself off its looper's list (the caller holds the looper's lock).
  if (fLooper != nullptr && static_cast<BHandler*>(fLooper) != this) fLooper->RemoveHandler(this);
}

void BHandler::MessageReceived(BMessage* message) {
  if (fNextHandler != nullptr && fNextHandler != this) fNextHandler->MessageReceived(message);
}

bool BHandler::LockLooper() {
  BLooper* looper = fLooper;
  if (looper == nullptr || !looper->Lock()) return false;
  // The handler may have moved while we waited for the lock.
  if (fLooper != looper) {
    looper->Unlock();
    return false;
  }
  return true;
}

void BHandler::UnlockLooper() {
  if (fLooper != nullptr) fLooper->Unlock();
}
