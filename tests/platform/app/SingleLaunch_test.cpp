// SingleLaunch: the hand-over format and its refusals, hand-overs reaching
// the running application as a launch would (before and during Run, none
// after), a listener that survives malformed senders, and the folder rule
// (a shared runtime folder is not trusted). Two real processes are covered by
// the x11 tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "SingleLaunch.h"
#include "Files.h"
#include "Fixtures.h"
#include "LaunchSocketClient.h"
#include "RecordingApp.h"
#include "Wait.h"

using fqtest::WaitFor;

namespace {

constexpr const char* kSignature = "application/x-vnd.Flipquill-launch-test";

// A private runtime folder and settings folder for one test.
using SingleLaunchTest = fqtest::XdgFoldersTest;

// Sends raw bytes and reports whether the listener answered that it took them.
bool SendRaw(const std::string& path, const std::string& bytes) {
  return fqtest::SendToLaunchSocket(path.c_str(), bytes.data(), bytes.size(), true) == 'A';
}

// Ends its run at the word "stop".
class Recording : public fqtest::RecordingApp {
 public:
  Recording() : RecordingApp(kSignature) {
    onArgv = [this](int32 argc, char** argv) {
      if (std::string(argv[argc - 1]) == "stop") PostMessage(B_QUIT_REQUESTED);
    };
  }
};

TEST(SingleLaunchFormat, RoundTripAndRefusals) {
  std::vector<std::string> words = {"flipquill", "", "Grüße", "--open", "/tmp/a b.txt"};
  std::vector<std::string> back;
  ASSERT_TRUE(SingleLaunch::Decode(SingleLaunch::Encode(words), &back));
  EXPECT_EQ(back, words);

  std::string good = SingleLaunch::Encode({"flipquill", "note"});
  std::string withNul = SingleLaunch::Encode({"flipquill", std::string("a\0b", 3)});
  std::string tooMany = good.substr(0, 4) + std::string("\x01\x00\x01\x00", 4);  // 65537 words
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"bad magic", "FQL2" + good.substr(4)},
      {"no words", SingleLaunch::Encode({})},
      {"truncated word", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"length past the end", good.substr(0, 8) + std::string("\xff\xff\xff\x7f", 4)},
      {"NUL inside a word", withNul},
      {"word count over the limit", tooMany},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(SingleLaunch::Decode(c.bytes, &back)) << c.name;
  }
}

TEST_F(SingleLaunchTest, HandOversArriveAsALaunchWouldAndStopWithTheRun) {
  char name[] = "flipquill";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(SingleLaunch::Claim(kSignature, 1, argv), SingleLaunch::kFirst);
  std::string path = SingleLaunch::SocketPath(kSignature);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.rfind(fRuntime + "/", 0), 0u);

  // Before the application runs: kept and delivered once it does.
  EXPECT_EQ(SingleLaunch::HandOver(path, {"flipquill", "hello", "--open", "/tmp/a b.txt"}, 5000000),
            B_OK);

  BApplication::SetLaunchArguments({"flipquill"});
  Recording app;
  std::thread sender;
  std::atomic<status_t> during{B_ERROR}, stop{B_ERROR};
  app.onReady = [&] {
    sender = std::thread([&] {
      during =
          SingleLaunch::HandOver(path, {"flipquill", "file:///tmp/c%20d.txt", "world"}, 5000000);
      stop = SingleLaunch::HandOver(path, {"flipquill", "stop"}, 5000000);
    });
  };
  std::thread reaper([&] {
    // A run that hangs ends here and fails below.
    if (!WaitFor([&] { return stop.load() == B_OK; }, std::chrono::seconds(20)))
      app.PostMessage(B_QUIT_REQUESTED);
  });
  app.Run();
  sender.join();
  reaper.join();
  EXPECT_EQ(during.load(), B_OK);
  EXPECT_EQ(stop.load(), B_OK);
  std::vector<std::string> expected = {"ready",
                                       "argv|flipquill|hello",
                                       "refs|/tmp/a b.txt",
                                       "argv|flipquill|world",
                                       "refs|/tmp/c d.txt",
                                       "argv|flipquill|stop"};
  EXPECT_EQ(app.Events(), expected);

  // The run is over: nobody listens any more.
  EXPECT_EQ(SingleLaunch::HandOver(path, {"flipquill", "late"}, 1000000), B_ENTRY_NOT_FOUND);
}

TEST_F(SingleLaunchTest, ListenerRefusesMalformedSendersAndServesTheNext) {
  char name[] = "flipquill";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(SingleLaunch::Claim(kSignature, 1, argv), SingleLaunch::kFirst);
  std::string path = SingleLaunch::SocketPath(kSignature);
  ASSERT_LT(path.size(), sizeof(sockaddr_un::sun_path));

  EXPECT_FALSE(SendRaw(path, "not a launch at all"));
  EXPECT_FALSE(SendRaw(path, SingleLaunch::Encode({"flipquill", "x"}) + "junk"));
  EXPECT_FALSE(SendRaw(path, "FQL1" + std::string(SingleLaunch::kMaxMessage + 16, 'x')));
  EXPECT_TRUE(SendRaw(path, SingleLaunch::Encode({"flipquill", "fine"})));
  EXPECT_EQ(SingleLaunch::HandOver(path, {"flipquill", "also fine"}, 5000000), B_OK);

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(SingleLaunchTest, SharedRuntimeFolderIsNotTrusted) {
  // A runtime folder others may write to (or one that is missing) could hold
  // a socket planted by another user: the private settings folder is used.
  ASSERT_EQ(chmod(fRuntime.c_str(), 0777), 0);
  std::string path = SingleLaunch::SocketPath(kSignature);
  std::string fallback = fConfig + "/.flipquill-launch";
  EXPECT_EQ(path.rfind(fallback + "/", 0), 0u) << path;
  struct stat st;
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SingleLaunch::SocketPath(kSignature).rfind(fallback + "/", 0), 0u);
}

TEST_F(SingleLaunchTest, LongFolderNamesStillWork) {
  // sun_path holds 108 bytes; deeper settings folders go through the
  // folder's descriptor.
  std::string deep = fConfig;
  while (deep.size() < 200) deep += "/a-rather-long-folder-name";
  ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
  setenv("XDG_CONFIG_HOME", deep.c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  char name[] = "flipquill";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(SingleLaunch::Claim(kSignature, 1, argv), SingleLaunch::kFirst);
  std::string path = SingleLaunch::SocketPath(kSignature);
  ASSERT_GT(path.size(), sizeof(sockaddr_un::sun_path));
  EXPECT_EQ(SingleLaunch::HandOver(path, {"flipquill", "deep"}, 5000000), B_OK);
}

}  // namespace
