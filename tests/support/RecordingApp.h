// An application that writes down what its launch hooks receive, in order:
// "argv|word|word..." for words, "refs|path|path..." for documents and
// "ready" for ReadyToRun; other events a test adds with Record().
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Application.h"
#include "Message.h"

namespace fqtest {

class RecordingApp : public BApplication {
 public:
  explicit RecordingApp(const char* signature) : BApplication(signature) {}

  void ArgvReceived(int32 argc, char** argv) override {
    std::string line = "argv";
    for (int32 i = 0; i < argc; i++) line += std::string("|") + argv[i];
    EXPECT_EQ(argv[argc], nullptr);
    Record(line);
    if (onArgv) onArgv(argc, argv);
  }
  void RefsReceived(BMessage* message) override {
    std::string line = "refs";
    entry_ref ref;
    for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) line += "|" + ref.path;
    Record(line);
  }
  void ReadyToRun() override {
    Record("ready");
    if (onReady) onReady();
  }

  void Record(const std::string& event) {
    std::lock_guard<std::mutex> l(fMutex);
    fEvents.push_back(event);
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> l(fMutex);
    return fEvents;
  }

  // Called after the words are written down, and at the end of ReadyToRun.
  std::function<void(int32 argc, char** argv)> onArgv;
  std::function<void()> onReady;

 private:
  std::mutex fMutex;
  std::vector<std::string> fEvents;
};

}  // namespace fqtest
