// The single-launch socket against senders it must not believe, with the
// program's loop running: another user's connection (a child process that
// became "nobody" and reaches the socket through loosened permissions),
// hand-overs of the wrong size or form, and a sender that stalls. None of them
// reaches the application; a well-formed hand-over of the same user that
// comes after them still does. The other way round, a start does not hand its
// command line to a listener of another user. The users part needs root
// (to become another user); without it that part is skipped with a message.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppDefs.h"
#include "Application.h"
#include "SingleLaunch.h"
#include "app/Process.h"
#include "Files.h"
#include "Fixtures.h"
#include "LaunchSocketClient.h"
#include "RecordingApp.h"
#include "Spawn.h"
#include "Wait.h"

using fqtest::ConnectLaunchSocket;
using fqtest::SendToLaunchSocket;
using fqtest::WaitFor;

namespace {

constexpr const char* kSignature = "application/x-vnd.Flipquill-reliability";
constexpr uid_t kNobody = 65534;

// Runs SendToLaunchSocket as another user in a child process; its answer, or 'E' when the
// child could not become that user.
char SendAs(uid_t user, const std::string& path, const std::string& bytes) {
  pid_t child = fork();
  if (child == 0) {
    if (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0) _exit('E');
    _exit(SendToLaunchSocket(path.c_str(), bytes.data(), bytes.size(), true));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? char(WEXITSTATUS(status)) : 'E';
}

using LaunchSocket = fqtest::XdgFoldersTest;

TEST_F(LaunchSocket, ForeignAndMalformedSendersReachNothing) {
  char name[] = "flipquill";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(SingleLaunch::Claim(kSignature, 1, argv), SingleLaunch::kFirst);
  const std::string path = SingleLaunch::SocketPath(kSignature);
  ASSERT_LT(path.size(), sizeof(sockaddr_un::sun_path));

  std::string good = SingleLaunch::Encode({"flipquill", "note"});
  std::string header = good.substr(0, 8);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"three bytes", "FQL"},
      {"other magic", "FQL2" + good.substr(4)},
      {"no words", SingleLaunch::Encode({})},
      {"a word cut short", good.substr(0, good.size() - 2)},
      {"a byte after the last word", good + "!"},
      {"length past the end", header + std::string("\xff\xff\xff\xff", 4) + "note"},
      {"a NUL inside a word", SingleLaunch::Encode({"flipquill", std::string("no\0te", 5)})},
      {"more words than allowed", "FQL1" + std::string("\x01\x00\x01\x00", 4)},
      {"over the size limit", "FQL1" + std::string(SingleLaunch::kMaxMessage, 'x')},
      {"plain text", "flipquill --open /etc/shadow\n"},
  };

  BApplication::SetLaunchArguments({"flipquill"});
  fqtest::RecordingApp app(kSignature);
  std::vector<std::string> outcomes;
  char foreign = 0, stalledThenGood = 0;
  std::atomic<bool> done{false};
  std::thread sender;
  app.onReady = [&] {
    sender = std::thread([&] {
      for (const Case& c : cases)
        outcomes.push_back(std::string(c.name) + ": " +
                           SendToLaunchSocket(path.c_str(), c.bytes.data(), c.bytes.size(), true));
      // A sender that never finishes holds the listener only for its time
      // limit; the next one is served.
      int stalled = ConnectLaunchSocket(path.c_str());
      if (stalled >= 0) send(stalled, good.data(), 6, MSG_NOSIGNAL);
      std::string last = SingleLaunch::Encode({"flipquill", "after the stall"});
      stalledThenGood = SendToLaunchSocket(path.c_str(), last.data(), last.size(), true);
      if (stalled >= 0) close(stalled);
      // Another user, let through by loosened permissions, is still refused
      // by its credentials.
      if (geteuid() == 0) {
        chmod(fRuntime.c_str(), 0711);
        chmod(path.c_str(), 0666);
        foreign = SendAs(kNobody, path, SingleLaunch::Encode({"flipquill", "from nobody"}));
        chmod(fRuntime.c_str(), 0700);
      }
      done = true;
      app.PostMessage(B_QUIT_REQUESTED);
    });
  };
  std::thread reaper([&] {
    if (!WaitFor([&] { return done.load(); }, std::chrono::seconds(30)))
      app.PostMessage(B_QUIT_REQUESTED);
  });
  app.Run();
  sender.join();
  reaper.join();
  ASSERT_TRUE(done);

  for (const std::string& outcome : outcomes) EXPECT_EQ(outcome.back(), 'R') << outcome;
  EXPECT_EQ(stalledThenGood, 'A');
  std::vector<std::string> expected = {"ready", "argv|flipquill|after the stall"};
  EXPECT_EQ(app.Events(), expected) << "only the well-formed hand-over may arrive";
  if (geteuid() == 0) {
    EXPECT_EQ(foreign, 'R') << "another user's hand-over was taken";
  } else {
    std::printf("another user's connection: not tried (needs root to become another user)\n");
  }
}

TEST_F(LaunchSocket, AStartDoesNotHandOverToAnotherUsersListener) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user; not run";
  // Another user's program listens on a socket the start can reach.
  fqtest::TempFolder planted("fq-rel-launch");
  EXPECT_FALSE(planted.Path().empty());
  const std::string folder = planted.Path();
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  std::string path = folder + "/planted.launch";
  int ready[2], report[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0)
      _exit(1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    for (size_t i = 0; i < path.size(); i++) address.sun_path[i] = path[i];
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0)
      _exit(1);
    chmod(path.c_str(), 0666);
    char one = 1;
    if (write(ready[1], &one, 1) != 1) _exit(1);
    int client = accept(fd, nullptr, nullptr);
    char buffer[4096];
    int total = 0;
    for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;) total += int(n);
    if (write(report[1], &total, sizeof total) != sizeof total) _exit(1);
    _exit(0);
  }
  close(ready[1]);
  close(report[1]);
  char one = 0;
  ASSERT_EQ(read(ready[0], &one, 1), 1) << "the other user's listener did not start";
  EXPECT_EQ(SingleLaunch::HandOver(path, {"flipquill", "secret words"}, 3000000),
            B_PERMISSION_DENIED);
  int received = -1;
  EXPECT_EQ(read(report[0], &received, sizeof received), ssize_t(sizeof received));
  EXPECT_EQ(received, 0) << "words went to another user's program";
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(report[0]);
  EXPECT_TRUE(planted.Remove());
}

// Connections that send nothing hold up no hand-over, and a hand-over sent
// again with the same id (its start gave up waiting for the answer and
// tried again) is taken once. Before, the listener served one sender at a
// time and gave each 2 s: with three idle ones a start gave up (3 s) and its
// words still arrived, twice.
TEST_F(LaunchSocket, IdleSendersHoldUpNothingAndARepeatIsTakenOnce) {
  char name[] = "flipquill";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(SingleLaunch::Claim(kSignature, 1, argv), SingleLaunch::kFirst);
  const std::string path = SingleLaunch::SocketPath(kSignature);
  BApplication::SetLaunchArguments({"flipquill"});
  fqtest::RecordingApp app(kSignature);
  status_t first = B_ERROR, again = B_ERROR, other = B_ERROR;
  bigtime_t took = 0;
  std::thread sender;
  app.onReady = [&] {
    sender = std::thread([&] {
      std::vector<int> idle;
      for (int i = 0; i < 3; i++) idle.push_back(ConnectLaunchSocket(path.c_str()));
      const std::string id = SingleLaunch::NewId();
      bigtime_t start = system_time();
      first = SingleLaunch::HandOver(path, {"flipquill", "once"}, 3000000, id);
      took = system_time() - start;
      again = SingleLaunch::HandOver(path, {"flipquill", "once"}, 3000000, id);
      other = SingleLaunch::HandOver(path, {"flipquill", "once"}, 3000000);
      for (int fd : idle) close(fd);
      app.PostMessage(B_QUIT_REQUESTED);
    });
  };
  app.Run();
  sender.join();
  EXPECT_EQ(first, B_OK);
  EXPECT_LT(took, 2000000) << "the hand-over waited for the idle senders";
  EXPECT_EQ(again, B_OK) << "a repeat is answered as taken";
  EXPECT_EQ(other, B_OK);
  // The repeat is not delivered; another start with the same words is.
  std::vector<std::string> expected = {"ready", "argv|flipquill|once", "argv|flipquill|once"};
  EXPECT_EQ(app.Events(), expected);
}

// 50 starts of the real program at once, while idle connections are held
// open: every one hands its words over and ends with 0, and each word
// arrives exactly once.
TEST_F(LaunchSocket, FiftyConcurrentStartsArriveExactlyOnce) {
  char name[] = "flipquill";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(SingleLaunch::Claim(APP_SIGNATURE, 1, argv), SingleLaunch::kFirst);
  const std::string path = SingleLaunch::SocketPath(APP_SIGNATURE);
  BApplication::SetLaunchArguments({"flipquill"});
  fqtest::RecordingApp app(APP_SIGNATURE);
  constexpr int kStarts = 50;
  std::vector<int> statuses;
  std::thread sender;
  app.onReady = [&] {
    sender = std::thread([&] {
      std::vector<int> idle;
      for (int i = 0; i < 3; i++) idle.push_back(ConnectLaunchSocket(path.c_str()));
      std::vector<pid_t> children;
      for (int i = 0; i < kStarts; i++) {
        std::string word = "start-" + std::to_string(i);
        pid_t child = fqtest::Spawn({FLIPQUILL_BINARY, word});
        if (child > 0) children.push_back(child);
      }
      for (pid_t child : children)
        statuses.push_back(fqtest::WaitExit(child, std::chrono::seconds(30)));
      WaitFor([&] { return app.Events().size() >= size_t(kStarts) + 1; }, std::chrono::seconds(20));
      for (int fd : idle) close(fd);
      app.PostMessage(B_QUIT_REQUESTED);
    });
  };
  app.Run();
  sender.join();
  ASSERT_EQ(statuses.size(), size_t(kStarts));
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 0), kStarts);
  std::map<std::string, int> arrived;
  // After "ready", "argv|" and the program as the start names it; the
  // word last.
  std::vector<std::string> events = app.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "ready");
  for (size_t i = 1; i < events.size(); i++) arrived[events[i].substr(events[i].rfind('|') + 1)]++;
  int lost = 0, doubled = 0;
  for (int i = 0; i < kStarts; i++) {
    int n = arrived["start-" + std::to_string(i)];
    lost += n == 0;
    doubled += n > 1;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(events.size(), size_t(kStarts) + 1) << events.back();
}

}  // namespace
