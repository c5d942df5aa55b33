// BClipboard: the system clipboard as a message of MIME-typed raw data
// ("text/plain"). Lock, Clear, change Data(), Commit; Data() of a fresh lock
// holds what the system clipboard holds now. The connection to the real
// clipboard is installed by the interface layer (the display's selection).
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "Message.h"

class BClipboard {
 public:
  explicit BClipboard(const char* name);
  ~BClipboard();

  bool Lock();
  void Unlock();
  status_t Clear();
  status_t Commit();
  BMessage* Data();

  // Convenience for text, used by the text views.
  void SetText(const std::string& text);
  std::string Text();

  struct Backend {
    std::function<void(const std::string&)> setText;
    std::function<std::string()> getText;
  };
  static void SetBackend(Backend backend);

 private:
  std::recursive_mutex fLock;
  BMessage fData;
};

extern BClipboard* be_clipboard;
