// DialogResult: how a print dialog hands its answer to the thread that opened
// it. The opener blocks in Wait(); the dialog's window thread calls Finish()
// once, after it has stored the user's choices, and touches the opener's data
// no more afterwards. Shared by both sides (std::shared_ptr) so that neither
// outlives the other's use of it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "SupportDefs.h"

class DialogResult {
 public:
  void Finish(status_t status) {
    std::lock_guard<std::mutex> lock(fLock);
    if (fDone) return;
    fDone = true;
    fStatus = status;
    fChanged.notify_all();
  }

  status_t Wait() {
    std::unique_lock<std::mutex> lock(fLock);
    fChanged.wait(lock, [this] { return fDone; });
    return fStatus;
  }

  bool IsDone() {
    std::lock_guard<std::mutex> lock(fLock);
    return fDone;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fDone = false;
  status_t fStatus = B_CANCELED;
};
