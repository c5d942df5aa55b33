// What the C++ benchmark probes share: starting and stopping the program
// measured, a stopwatch, a process's processor time and memory as the kernel
// counts them (/proc), and waiting until a process has gone quiet (its
// start-up or its catching up done). Standard C++ and POSIX only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace probe {

using Clock = std::chrono::steady_clock;

// Starts the program `argv` (argv[0] looked up in PATH) in a child process:
// its output to /dev/null when `quiet`, in a session of its own when
// `ownSession`. Its pid, or -1.
inline pid_t StartProgram(char** argv, bool quiet, bool ownSession = false) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (quiet) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
    }
    if (ownSession) setsid();
    execvp(argv[0], argv);
    _exit(127);
  }
  return pid;
}

// Ends `pid` at once (SIGKILL) and reaps it.
inline void Stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

inline double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// User + system processor time of `pid` in clock ticks, or -1 once it is gone.
inline long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the command: state is field 3; utime and stime are 14 and 15.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; i++) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return utime + stime;
}

// A line of /proc/PID/status in KiB ("VmHWM", "VmRSS") or a count
// ("Threads"); -1 when there is none.
inline long StatusField(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  size_t length = std::strlen(name);
  while (std::getline(in, line))
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
      return std::atol(line.c_str() + length + 1);
  return -1;
}

// Waits until `pid` used no processor time for `quiet` (ticks are 10 ms;
// looked at every `step`): true, with the moment it went quiet in `since`
// and its ticks then in `ticks`; false at the deadline or once it is gone.
inline bool WaitQuiet(pid_t pid, Clock::time_point deadline, std::chrono::milliseconds quiet,
                      std::chrono::milliseconds step, Clock::time_point* since = nullptr,
                      long* ticks = nullptr) {
  long previous = CpuTicks(pid);
  auto quietSince = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(step);
    long now = CpuTicks(pid);
    if (now < 0) return false;
    if (now != previous) {
      previous = now;
      quietSince = Clock::now();
    } else if (Clock::now() - quietSince >= quiet) {
      if (since != nullptr) *since = quietSince;
      if (ticks != nullptr) *ticks = previous;
      return true;
    }
  }
  return false;
}

}  // namespace probe
