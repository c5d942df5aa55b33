/*
 * Starts child programs with posix_spawnp and follows them by pid until they end. Spawn sets up
 * the child's descriptors and environment; Run adds pipes to it, drains them until they close or
 * the deadline passes, then takes the exit code through WaitExit and falls back on Stop. Shell,
 * ShellOutput and RunFlipquill hand Run a command line for sh. A child can be reaped once, so a
 * pid that one of the waiting functions has reported as ended must not be signalled or waited for
 * again.
 */
#include "Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Wait.h"

extern char** environ;

namespace fqtest {

using Clock = std::chrono::steady_clock;

std::vector<std::string> CleanEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; e++) {
    std::string entry = *e;
    // An entry without '=' counts as a key as a whole, since substr then takes everything.
    std::string key = entry.substr(0, entry.find('='));
    if (key == "DISPLAY" || key == "HOME" || key.rfind("XDG_", 0) == 0 ||
        key == "FLIPQUILL_NO_SHM" || key == "XMODIFIERS")
      continue;
    env.push_back(entry);
  }
  return env;
}

pid_t Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.inFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.inFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 does not inherit close-on-exec, so a pipe end opened with O_CLOEXEC
  // reaches the program under this number alone.
  if (options.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.fd3, 3);
  if (options.outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.outFd, 1);
    if (options.errFd >= 0)
      posix_spawn_file_actions_adddup2(&actions, options.errFd, 2);
    else
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else {
    std::string target = options.log.empty() ? "/dev/null" : options.log;
    posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // Has to follow the open of 1: the actions run in the order added, and this one copies the
    // log's descriptor.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env = options.env;
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // The result is an error number, not -1 with errno, and pid is unspecified after a failure,
  // hence the reset.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                   options.env.empty() ? environ : envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// ECHILD counts as ended, because the child was then reaped earlier; `status` stays untouched in
// that case.
bool Ended(pid_t pid, int* status) {
  int got = 0;
  pid_t done = waitpid(pid, &got, WNOHANG);
  if (done == pid && status != nullptr) *status = got;
  return done == pid || (done < 0 && errno == ECHILD);
}

// Works for a child not yet reaped: for any other pid waitpid fails, so the polling lasts until
// the deadline and gives -1.
int WaitExit(pid_t pid, std::chrono::milliseconds deadline) {
  if (pid <= 0) return -1;
  int code = -1;
  WaitFor(
      [&] {
        int status;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        // A program ended by SIGKILL (9) gives 137, one that returned 3 gives 3.
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      deadline, 20ms);
  return code;
}

// The wait here blocks, so `signal` has to be one that ends the program.
int Kill(pid_t pid, int signal) {
  if (pid <= 0) return -1;
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void Stop(pid_t pid, std::chrono::milliseconds deadline) {
  if (pid <= 0) return;
  if (kill(pid, SIGTERM) != 0) return;
  // An ended but unreaped child still answers kill(pid, 0), so it is Ended that notices the end
  // and reaps it.
  if (WaitFor([&] { return Ended(pid) || kill(pid, 0) != 0; }, deadline, 20ms)) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  int outPipe[2], errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (!options.mergeErrors && pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  SpawnOptions spawn;
  spawn.env = options.env;
  spawn.outFd = outPipe[1];
  spawn.errFd = options.mergeErrors ? outPipe[1] : errPipe[1];
  pid_t pid = Spawn(argv, spawn);
  // Our copies of the write ends must go, or the reads below would never see end of file.
  close(outPipe[1]);
  if (errPipe[1] >= 0) close(errPipe[1]);
  auto end = Clock::now() + options.deadline;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  int open = errPipe[0] >= 0 ? 2 : 1;
  char buffer[65536];
  while (pid > 0 && open > 0) {
    int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (left <= 0) break;
    // A timeout or an interrupted poll goes back to the deadline check above.
    if (poll(fds, 2, left) <= 0) continue;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, size_t(n));
      } else {
        fds[i].fd = -1;  // poll passes over a negative fd
        open--;
      }
    }
  }
  close(outPipe[0]);
  if (errPipe[0] >= 0) close(errPipe[0]);
  if (pid <= 0) return result;
  // Even with the deadline used up, the child gets 100 ms to be reaped after closing its output.
  result.status = WaitExit(pid, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::max(end - Clock::now(), Clock::duration(100ms))));
  if (result.status < 0) Stop(pid);
  return result;
}

RunResult Shell(const std::string& command, const RunOptions& options) {
  return Run({"sh", "-c", command}, options);
}

std::string ShellOutput(const std::string& command) {
  std::string out = Shell(command).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

RunResult RunFlipquill(const std::string& args, const std::string& home, const std::string& runtime,
                       bool mergeErrors) {
  RunOptions options;
  options.env = {"PATH=/usr/bin:/bin", "HOME=" + home};
  if (!runtime.empty()) options.env.push_back("XDG_RUNTIME_DIR=" + runtime);
  options.mergeErrors = mergeErrors;
  // With exec the program takes the shell's place and pid, so the status and any signal from Stop
  // are its own.
  return Shell("exec '" FLIPQUILL_BINARY "' " + args, options);
}

std::string DesktopToolsEnv(const std::string& home) {
  return "env -u XDG_DATA_DIRS -u XDG_CURRENT_DESKTOP HOME='" + home + "' XDG_DATA_HOME='" + home +
         "/.local/share' XDG_CONFIG_HOME='" + home + "/.config' ";
}

}  // namespace fqtest
