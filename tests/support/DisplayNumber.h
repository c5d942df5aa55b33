// The display number an X server started with -displayfd writes once it
// accepts connections; shared by the test sessions that start Xvfb.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace fqtest {

// Reads it from `fd`; empty when the server ends or says nothing by the
// deadline.
inline std::string ReadDisplayNumber(int fd, std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  std::string text;
  auto end = Clock::now() + deadline;
  while (text.find('\n') == std::string::npos && Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, size_t(got));
  }
  if (text.find('\n') == std::string::npos) return "";
  text.resize(text.find('\n'));
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return "";
  return text;
}

}  // namespace fqtest
