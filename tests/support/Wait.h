// Waiting for something another thread or process does: poll a condition
// until it holds or a generous deadline passes, so that a test fails with a
// message instead of hanging, and never sleeps for a fixed time.
#pragma once

#include <chrono>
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

}  // namespace fqtest
