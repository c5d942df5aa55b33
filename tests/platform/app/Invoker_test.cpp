// BInvoker: a copy of its message goes to the target handler of the target
// looper, stamped with "when" and "source"; without a target nothing is sent.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "Invoker.h"
#include "Wait.h"

using fqtest::WaitFor;

namespace {

// Sends messages through invokers to a handler and to its looper, and notes who received what. The
// receivers run on the looper's thread and append to one shared list under its mutex, while the
// test's thread polls the count and reads the entries once both have arrived.
constexpr uint32 kPing = FourCC("PING");

struct Seen {
  std::mutex mutex;
  std::vector<std::pair<std::string, BMessage>> messages;
  size_t Count() {
    std::lock_guard<std::mutex> l(mutex);
    return messages.size();
  }
};

// Stores a copy of the message with the receiver's own name, which is how the test tells handler
// from looper. The list is borrowed and must outlive the receiver.
class Catcher : public BHandler {
 public:
  Catcher(const char* name, Seen* seen) : BHandler(name), fSeen(seen) {}
  void MessageReceived(BMessage* message) override {
    std::lock_guard<std::mutex> l(fSeen->mutex);
    fSeen->messages.emplace_back(Name(), *message);
  }

 private:
  Seen* fSeen;
};

class CatchingLooper : public BLooper {
 public:
  explicit CatchingLooper(Seen* seen) : BLooper("looper"), fSeen(seen) {}
  void MessageReceived(BMessage* message) override {
    std::lock_guard<std::mutex> l(fSeen->mutex);
    fSeen->messages.emplace_back(Name(), *message);
  }

 private:
  Seen* fSeen;
};

}  // namespace

TEST(Invoker, PostsAStampedCopyToItsTarget) {
  Seen seen;
  auto* looper = new CatchingLooper(&seen);
  Catcher handler("handler", &seen);
  looper->AddHandler(&handler);
  looper->Run();

  auto* message = new BMessage(kPing);
  message->AddInt32("n", 7);
  BInvoker toHandler(message, &handler);
  BInvoker toLooper(new BMessage(kPing), looper);
  BInvoker nowhere(new BMessage(kPing), nullptr);
  EXPECT_EQ(toHandler.Invoke(), B_OK);
  EXPECT_EQ(toLooper.Invoke(), B_OK);
  // A message without a target gives B_BAD_HANDLER; with neither, as below, the result is
  // B_BAD_VALUE.
  EXPECT_EQ(nowhere.Invoke(), B_BAD_HANDLER);
  BInvoker empty;
  EXPECT_EQ(empty.Invoke(), B_BAD_VALUE);

  ASSERT_TRUE(WaitFor([&] { return seen.Count() == 2; }));
  BLooper* targetLooper = nullptr;
  EXPECT_EQ(toHandler.Target(&targetLooper), &handler);
  EXPECT_EQ(targetLooper, looper);
  ASSERT_TRUE(looper->Lock());
  // The handler is a local of this test, so it is detached before the looper quits, both under the
  // looper's lock.
  looper->RemoveHandler(&handler);
  looper->Quit();

  std::lock_guard<std::mutex> l(seen.mutex);
  // Both messages went through one looper in the order of the Invoke() calls, so the handler's
  // comes first.
  EXPECT_EQ(seen.messages[0].first, "handler");
  EXPECT_EQ(seen.messages[0].second.GetInt32("n"), 7);
  EXPECT_GT(seen.messages[0].second.GetInt64("when"), 0);
  void* source = nullptr;
  EXPECT_EQ(seen.messages[0].second.FindPointer("source", &source), B_OK);
  // The source is the invoker itself, not its target.
  EXPECT_EQ(source, &toHandler);
  EXPECT_EQ(seen.messages[1].first, "looper");
  // The invoker keeps its own message unchanged.
  EXPECT_FALSE(toHandler.Message()->HasData("when"));
}
