// Other programs started by a test — the real flipquill binary, an X
// server, the X tools, a shell pipeline — without a shell unless asked:
// start one, wait for its end with a deadline, read what it printed, stop
// or kill it. Every wait has a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace fqtest {

using namespace std::chrono_literals;

// Our environment without what decides which display, home and runtime
// folder a program uses (DISPLAY, HOME, XDG_*) or how it reaches the
// display (FLIPQUILL_NO_SHM, XMODIFIERS): add those of the test's own.
std::vector<std::string> CleanEnvironment();

struct SpawnOptions {
  std::vector<std::string> env;  // the whole environment; empty: ours
  std::string log;               // stdout and stderr appended here ("": /dev/null)
  int outFd = -1;                // stdout to this instead (stderr to /dev/null)
  int errFd = -1;                // with outFd: stderr to this
  int fd3 = -1;                  // given to the program as its fd 3
  int inFd = -1;                 // its stdin (/dev/null when not given)
};

// Starts `argv` (argv[0] searched in PATH); -1
// when it cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Whether `pid` has ended (it is then reaped); `status` gets what waitpid
// gave.
bool Ended(pid_t pid, int* status = nullptr);
// Waits for `pid` to end: its exit code (128 + the signal when a signal
// ended it), or -1 when it still runs at the deadline.
int WaitExit(pid_t pid, std::chrono::milliseconds deadline = 10s);
// Sends `signal` and waits for the end; the status as waitpid gives it.
int Kill(pid_t pid, int signal);
// Asks `pid` to end (SIGTERM) and kills it when it has not by the deadline.
void Stop(pid_t pid, std::chrono::milliseconds deadline = 3s);

struct RunResult {
  int status = -1;  // exit code (128 + signal); -1 when killed at the deadline
  std::string out;
  std::string err;  // empty with mergeErrors: it is in `out`
};

struct RunOptions {
  std::vector<std::string> env;  // the whole environment; empty: ours
  std::chrono::milliseconds deadline = 60s;
  bool mergeErrors = false;  // stderr into `out`, in order
};

// Runs `argv` to its end and collects what it printed.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});
// A shell pipeline of fixed tools (no outside input in `command`).
RunResult Shell(const std::string& command, const RunOptions& options = {});
// What the pipeline printed on its standard output, without the line ends
// and spaces at its end.
std::string ShellOutput(const std::string& command);

// Runs the real flipquill binary to its end with `args` split as a shell
// splits them, in an environment of nothing but PATH, HOME = `home` and
// (when given) XDG_RUNTIME_DIR = `runtime`: no display.
RunResult RunFlipquill(const std::string& args, const std::string& home,
                       const std::string& runtime = "", bool mergeErrors = false);

// The start of a shell command that runs the desktop's own tools (xdg-mime,
// update-desktop-database...) in `home` alone: HOME, XDG_DATA_HOME and
// XDG_CONFIG_HOME in it, no system data folders, no desktop name.
std::string DesktopToolsEnv(const std::string& home);

}  // namespace fqtest
