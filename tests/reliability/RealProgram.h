// The real flipquill binary for the reliability tests: a private Xvfb
// (no window manager: nothing moves the notes), a fresh HOME and runtime
// folder, the program started and killed by the test, and the notes file
// parsed back exactly as the program reads it. Every wait has a deadline and
// waits for a condition.
#pragma once

#include "DisplayNumber.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "notes/F2Qstruct.h"
#include "settings/FileNames.h"
#include "settings/ProcessStruct.h"

extern char** environ;

namespace fqrel {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
                      std::chrono::microseconds step = 1ms) {
  auto end = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWhole(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

struct StoredNote {
  std::string record;  // the 96 bytes as stored
  std::string text;
};

// Parses a notes file the strict way: every byte must belong to a complete
// note (record, text, 0 byte). False for a file with a cut or stray tail.
inline bool ParseNotes(const std::string& bytes, std::vector<StoredNote>* notes) {
  notes->clear();
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < sizeof(F2Qstruct)) return false;
    size_t end = bytes.find('\0', at + sizeof(F2Qstruct));
    if (end == std::string::npos) return false;
    notes->push_back({bytes.substr(at, sizeof(F2Qstruct)),
                      bytes.substr(at + sizeof(F2Qstruct), end - at - sizeof(F2Qstruct))});
    at = end + 1;
  }
  return true;
}

inline std::string NotesBytes(const std::vector<StoredNote>& notes) {
  std::string bytes;
  for (const StoredNote& n : notes) {
    bytes += n.record;
    bytes += n.text;
    bytes.push_back('\0');
  }
  return bytes;
}

class RealProgram {
 public:
  RealProgram() {
    char pattern[] = "/tmp/fq-rel-XXXXXX";
    fRoot = mkdtemp(pattern) ? pattern : "";
    fHome = fRoot + "/home";
    fRuntime = fRoot + "/run";
    std::filesystem::create_directories(fHome);
    mkdir(fRuntime.c_str(), 0700);
  }
  ~RealProgram() {
    Kill(SIGKILL);
    if (fServer > 0) {
      kill(fServer, SIGTERM);
      waitpid(fServer, nullptr, 0);
    }
    std::error_code ignored;
    if (!fRoot.empty()) std::filesystem::remove_all(fRoot, ignored);
  }
  RealProgram(const RealProgram&) = delete;
  RealProgram& operator=(const RealProgram&) = delete;

  // Xvfb on a free display number; false when none could be started. Xvfb
  // picks the number itself and writes it to us once it accepts connections
  // (-displayfd): two tests starting at the same moment never take the same
  // number, nor one another's server.
  bool StartServer() {
    for (int attempt = 0; attempt < 3 && fServer < 0; attempt++) {
      int ready[2];
      if (pipe2(ready, O_CLOEXEC) != 0) break;
      pid_t pid = Spawn({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                         "1024x768x24"},
                        fRoot + "/xvfb.log", false, ready[1]);
      close(ready[1]);
      std::string number = fqtest::ReadDisplayNumber(ready[0], 30s);
      close(ready[0]);
      bool ended = pid <= 0 || Ended(pid);
      if (!number.empty() && !ended) {
        fServer = pid;
        fDisplay = ":" + number;
      } else if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    return fServer > 0;
  }

  // Starts the program with `args`; its output goes to `log` in the root.
  bool Launch(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {FLIPQUILL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    fProgram = Spawn(argv, fRoot + "/flipquill.log", true);
    return fProgram > 0;
  }
  pid_t Program() const { return fProgram; }
  bool Running() { return fProgram > 0 && !Ended(fProgram); }

  // Sends `signal` and waits for the end; the exit status as waitpid gives it.
  int Kill(int signal) {
    if (fProgram <= 0) return -1;
    kill(fProgram, signal);
    int status = 0;
    waitpid(fProgram, &status, 0);
    fProgram = -1;
    return status;
  }

  std::string SettingsFolder() const { return fHome + "/.config/" + FILENAME_DIR_PREFS; }
  std::string SettingsFile(const char* name) const { return SettingsFolder() + "/" + name; }
  const std::string& Root() const { return fRoot; }

  // True while a replacement of the notes file is being written (its
  // temporary file exists).
  bool SaveUnderWay() const { return TemporaryFiles() > 0; }
  // The file behind the notes file's name and its change time: a save
  // replaces the file, so this changes with every save.
  std::pair<ino_t, long> NotesFileId() const {
    struct stat st;
    if (stat(SettingsFile(FILENAME_CHILD).c_str(), &st) != 0) return {0, 0};
    return {st.st_ino, st.st_ctim.tv_nsec};
  }
  int TemporaryFiles() const {
    std::error_code ec;
    std::string prefix = std::string(".") + FILENAME_CHILD + ".tmp.";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SettingsFolder(), ec))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) count++;
    return count;
  }

  void WriteSettings(const ProcessStruct& settings) {
    WriteWhole(SettingsFile(FILENAME_PREFS),
               std::string(reinterpret_cast<const char*>(&settings), sizeof settings));
  }

 private:
  bool Ended(pid_t pid) {
    int status;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid && pid == fProgram) fProgram = -1;
    return done == pid || (done < 0 && errno == ECHILD);
  }

  // Starts `argv` with stdout and stderr to `log`, stdin from /dev/null and
  // `fd3` (when given) as its fd 3.
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, bool session,
              int fd3 = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; e++) {
      std::string entry = *e;
      std::string key = entry.substr(0, entry.find('='));
      if (key == "DISPLAY" || key == "HOME" || key.rfind("XDG_", 0) == 0) continue;
      env.push_back(entry);
    }
    if (session) {
      env.push_back("DISPLAY=" + fDisplay);
      env.push_back("HOME=" + fHome);
      env.push_back("XDG_RUNTIME_DIR=" + fRuntime);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::string fRoot, fHome, fRuntime, fDisplay;
  pid_t fServer = -1;
  pid_t fProgram = -1;
};

}  // namespace fqrel
