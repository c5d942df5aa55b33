// A real SMTP server on loopback for the mail tests (smtp_capture.py beside
// this file, aiosmtpd under /usr/bin/python3) that keeps every message it
// accepts together with what Python's email package reads in it; the mail
// settings that name it, and a fixture for the mail service's tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Files.h"
#include "MailMessage.h"
#include "MailSettings.h"
#include "Spawn.h"
#include "Wait.h"

namespace fqtest {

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
    const std::string script = std::string(FLIPQUILL_SOURCE_DIR) + "/tests/support/smtp_capture.py";
    const std::string log = fFolder / "server.log";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    SpawnOptions options;
    options.inFd = fds[0];
    options.log = fFolder / "server.log";
    // The system's python3 has aiosmtpd; a python3 found on PATH may not.
    fPid = Spawn({"/usr/bin/python3", script, fFolder.Path(), name}, options);
    close(fds[0]);
    fStdin = fds[1];
    std::string text;
    if (WaitFor([&] { return ReadFile(fFolder / "port", text) && !text.empty(); }))
      fPort = std::atoi(text.c_str());
  }
  ~SmtpCapture() { Stop(); }
  SmtpCapture(const SmtpCapture&) = delete;
  SmtpCapture& operator=(const SmtpCapture&) = delete;

  // 0 when the server did not come up (see Log()).
  int Port() const { return fPort; }
  // A loopback port where nothing listens: one a server had a moment ago
  // (0 when none came up).
  static int UnusedPort() {
    SmtpCapture gone;
    return gone.Port();
  }
  std::string Log() const {
    std::string text;
    ReadFile(fFolder / "server.log", text);
    return text;
  }

  // Ends the server: closing its standard input stops it; it is killed if
  // it has not gone within the deadline. Its port is free afterwards.
  void Stop() {
    if (fStdin >= 0) close(fStdin);
    fStdin = -1;
    if (fPid <= 0) return;
    if (WaitExit(fPid, std::chrono::seconds(10)) < 0) Kill(fPid, SIGKILL);
    fPid = -1;
  }

  size_t Count() const {
    size_t n = 0;
    while (std::filesystem::exists(fFolder / (std::to_string(n + 1) + ".facts"))) ++n;
    return n;
  }
  bool WaitForCount(size_t n) const {
    return WaitFor([&] { return Count() >= n; });
  }
  // How many connections the server has taken so far.
  size_t Connections() const {
    std::string text;
    return ReadFile(fFolder / "connections", text) ? size_t(std::atoi(text.c_str())) : 0;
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
    ReadFile(fFolder / (std::to_string(n) + ".eml"), text);
    return text;
  }

 private:
  TempFolder fFolder{"flipquill-mail-test"};
  pid_t fPid = -1;
  int fStdin = -1;
  int fPort = 0;
};

// Writes the mail settings file (MailSettings::DefaultPath()) for the
// server at `port` on loopback, plain SMTP, with the sender `from`.
inline void WriteMailSettings(int port, const std::string& from, mode_t mode = 0600,
                              const std::string& extra = "") {
  WriteFile(MailSettings::DefaultPath(),
            "# test account\nserver = smtp://127.0.0.1:" + std::to_string(port) +
                "\nsecurity = none\nfrom = " + from + "\n" + extra,
            mode);
}

// A fixture for the mail service's tests: the settings and the outbox in a
// folder of the test's own (XDG_CONFIG_HOME, XDG_DATA_HOME), and what the
// service tells the user kept in order instead of shown.
class MailServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fHome.Path().empty());
    setenv("XDG_CONFIG_HOME", (fHome / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (fHome / "data").c_str(), 1);
    BMailMessage::SetNotifier([this](const std::string& text) {
      std::lock_guard<std::mutex> guard(fLock);
      fTold.push_back(text);
    });
  }
  void TearDown() override {
    BMailMessage::StopService();
    BMailMessage::SetNotifier({});
    BMailMessage::SetFirstRetryWait(60);
  }

  // Hands the service a note mail as the mail window builds it: to `to`,
  // the subject "Flipquill Note", `text` as its body (none when `body` is
  // false) and `enclosure` as the message/Flipquill enclosure; sent now or
  // queued (`sendNow`).
  status_t SendNoteMail(const std::string& text, const std::string& enclosure, bool sendNow,
                        bool body = true, const char* to = "ann@example.org") {
    BMailMessage mail;
    mail.AddHeaderField("To: ", to, true);
    mail.AddHeaderField("Subject: ", "Flipquill Note", true);
    if (body) mail.AddContent(text.data(), int32(text.size()), B_ISO1_CONVERSION, false);
    mail.AddEnclosure("message/Flipquill", enclosure.data(), int32(enclosure.size()), false);
    return mail.Send(sendNow, false);
  }

  std::vector<std::string> Told() {
    std::lock_guard<std::mutex> guard(fLock);
    return fTold;
  }
  std::string AllTold() {
    std::string all;
    for (const std::string& t : Told()) all += t + "\n";
    return all;
  }
  // How many of the texts told hold `part`.
  size_t ToldWith(const std::string& part) {
    size_t n = 0;
    for (const std::string& t : Told()) n += t.find(part) != std::string::npos;
    return n;
  }

  TempFolder fHome;
  std::mutex fLock;
  std::vector<std::string> fTold;
};

}  // namespace fqtest
