// Helpers for the mail tests: a private folder that removes itself, and a
// real SMTP server on loopback (tests/platform/mail/smtp_capture.py, aiosmtpd
// under /usr/bin/python3) that keeps every message it accepts together with
// what Python's email package reads in it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mailtest {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/flipquill-mail-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) fPath = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, ignored);
  }
  const std::string& Path() const { return fPath; }
  std::string operator/(const std::string& name) const { return fPath + "/" + name; }

 private:
  std::string fPath;
};

inline bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

inline void WriteWhole(const std::string& path, const std::string& data, mode_t mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << data; }
  chmod(path.c_str(), mode);
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// What the server read in one message: every fact by key, in arrival order
// ("rcpt" and "header.<name>" may repeat).
struct Facts {
  std::multimap<std::string, std::string> values;

  bool Has(const std::string& key) const { return values.count(key) > 0; }
  std::string Get(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string("<none>") : it->second;
  }
  std::vector<std::string> All(const std::string& key) const {
    std::vector<std::string> out;
    auto [begin, end] = values.equal_range(key);
    for (auto it = begin; it != end; ++it) out.push_back(it->second);
    return out;
  }
};

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

class SmtpCapture {
 public:
  enum class Mode { Accept, Refuse, Auth, Defer, DropOnce };

  explicit SmtpCapture(Mode mode = Mode::Accept) {
    const char* name = mode == Mode::Refuse     ? "refuse"
                       : mode == Mode::Auth     ? "auth"
                       : mode == Mode::Defer    ? "defer"
                       : mode == Mode::DropOnce ? "drop-once"
                                                : "accept";
    const std::string script =
        std::string(FLIPQUILL_SOURCE_DIR) + "/tests/platform/mail/smtp_capture.py";
    const std::string log = fFolder / "server.log";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    fPid = fork();
    if (fPid == 0) {
      dup2(fds[0], 0);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      // The system's python3 has aiosmtpd; a python3 found on PATH may not.
      execl("/usr/bin/python3", "python3", script.c_str(), fFolder.Path().c_str(), name,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    fStdin = fds[1];
    std::string text;
    if (WaitUntil([&] { return ReadWhole(fFolder / "port", text) && !text.empty(); }))
      fPort = std::atoi(text.c_str());
  }
  ~SmtpCapture() { Stop(); }
  SmtpCapture(const SmtpCapture&) = delete;
  SmtpCapture& operator=(const SmtpCapture&) = delete;

  // 0 when the server did not come up (see Log()).
  int Port() const { return fPort; }
  std::string Log() const {
    std::string text;
    ReadWhole(fFolder / "server.log", text);
    return text;
  }

  // Ends the server: closing its standard input stops it; it is killed if
  // it has not gone within the deadline. Its port is free afterwards.
  void Stop() {
    if (fStdin >= 0) close(fStdin);
    fStdin = -1;
    if (fPid <= 0) return;
    int status = 0;
    if (!WaitUntil([&] { return waitpid(fPid, &status, WNOHANG) == fPid; },
                   std::chrono::seconds(10))) {
      kill(fPid, SIGKILL);
      waitpid(fPid, &status, 0);
    }
    fPid = -1;
  }

  size_t Count() const {
    size_t n = 0;
    while (std::filesystem::exists(fFolder / (std::to_string(n + 1) + ".facts"))) ++n;
    return n;
  }
  bool WaitForCount(size_t n) const { return WaitUntil([&] { return Count() >= n; }); }
  // How many connections the server has taken so far.
  size_t Connections() const {
    std::string text;
    return ReadWhole(fFolder / "connections", text) ? size_t(std::atoi(text.c_str())) : 0;
  }

  // Message `n`, counted from 1.
  Facts MessageFacts(size_t n) const {
    Facts facts;
    std::ifstream in(fFolder / (std::to_string(n) + ".facts"));
    std::string key, hex;
    while (in >> key) {
      hex.clear();
      if (in.peek() == ' ') in.get();
      if (in.peek() != '\n') in >> hex;
      facts.values.emplace(key, FromHex(hex));
    }
    return facts;
  }
  std::string Raw(size_t n) const {
    std::string text;
    ReadWhole(fFolder / (std::to_string(n) + ".eml"), text);
    return text;
  }

 private:
  TempDir fFolder;
  pid_t fPid = -1;
  int fStdin = -1;
  int fPort = 0;
};

}  // namespace mailtest
