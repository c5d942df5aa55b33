// Waiting for something another thread or process does: poll a condition
// until it holds or a generous deadline passes, so that a test fails with a
// message instead of hanging, and never sleeps for a fixed time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace fqtest {

using namespace std::chrono_literals;

// Polls `condition` every `step` until it holds (true) or `deadline` has
// passed (false).
template <typename Condition>
bool WaitFor(Condition&& condition, std::chrono::milliseconds deadline = 20s,
             std::chrono::microseconds step = 1ms) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// Runs `work` on a thread of its own and waits for it; past `deadline` the
// whole process ends with `what` and the step `work` last named in `step`
// (a thread stuck in a blocking call can be neither joined nor left safely).
inline void RunWithDeadline(const char* what, std::chrono::seconds deadline,
                            const std::function<void(std::atomic<const char*>& step)>& work) {
  std::atomic<const char*> step{"starting"};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work(step);
    done = true;
  });
  if (!WaitFor([&] { return done.load(); }, deadline)) {
    std::fprintf(stderr, "%s: stuck for %llds in: %s\n", what, (long long)deadline.count(),
                 step.load());
    std::fflush(stderr);
    std::_Exit(1);
  }
  worker.join();
}

// The same for work without steps of its own.
inline void RunWithDeadline(const char* what, std::chrono::seconds deadline,
                            const std::function<void()>& work) {
  RunWithDeadline(what, deadline, [&](std::atomic<const char*>& step) {
    step = "its work";
    work();
  });
}

}  // namespace fqtest
