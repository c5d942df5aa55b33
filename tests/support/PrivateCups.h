// A CUPS scheduler of the test's own: cupsd started as root on a Unix socket
// in a private folder, with its own spool, logs and state, and one cups-pdf
// queue that writes its PDFs into that folder. cupsd runs in a mount
// namespace where the folder's configuration is bound over /etc/cups, so the
// cups-pdf backend reads our cups-pdf.conf and nothing of the machine's CUPS
// set-up is read or changed. The scheduler is stopped (and the folder
// removed) when the object goes.
//
// Needs root (cupsd, the namespace), the lp user, cupsd and cups-pdf;
// Available() is false, with the reason in SkipReason(), when any is missing.
#pragma once

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "Files.h"
#include "Pdf.h"
#include "Spawn.h"
#include "Wait.h"

namespace fqtest {

class PrivateCups {
 public:
  static constexpr const char* kQueue = "flipquill-pdf";

  PrivateCups() { fAvailable = _Start(); }

  ~PrivateCups() {
    if (fPid > 0) {
      kill(fPid, SIGTERM);
      int status;
      waitpid(fPid, &status, 0);
    }
  }

  bool Available() const { return fAvailable; }
  const std::string& SkipReason() const { return fReason; }
  // What CUPS_SERVER must name for libcups to talk to this scheduler.
  std::string Socket() const { return fDir / "cups.sock"; }
  // Where cups-pdf puts the PDFs.
  std::string OutFolder() const { return fDir / "out"; }
  std::string ErrorLog() const { return ReadFile(fDir / "log/error_log"); }

  // Asks the scheduler (CUPS_SERVER set to Socket()) for the queue's jobs,
  // `which` of them (CUPS_WHICHJOBS_...), until `done` holds for one, for
  // up to a minute; false at the deadline.
  template <typename Done>
  bool WaitForJob(Done done, int which = CUPS_WHICHJOBS_ALL) {
    return WaitFor(
        [&] {
          cups_job_t* jobs = nullptr;
          int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, which);
          bool found = false;
          for (int i = 0; i < count && !found; i++) found = done(jobs[i]);
          cupsFreeJobs(count, jobs);
          return found;
        },
        60s, 100ms);
  }

 private:
  bool _Fail(const std::string& reason) {
    fReason = reason;
    return false;
  }

  bool _Start() {
    if (geteuid() != 0) return _Fail("a private cupsd needs root");
    if (access("/usr/sbin/cupsd", X_OK) != 0) return _Fail("cupsd is not installed");
    if (access("/usr/lib/cups/backend/cups-pdf", F_OK) != 0)
      return _Fail("cups-pdf is not installed");
    const char* ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
    if (access(ppd, R_OK) != 0) return _Fail("the cups-pdf PPD is missing");
    struct passwd* lp = getpwnam("lp");
    if (lp == nullptr) return _Fail("there is no lp user for cupsd to run filters as");
    if (fDir.Path().empty()) return _Fail("no temporary folder");

    // cupsd runs filters as lp: they must reach the folder and use its tmp.
    chmod(fDir.Path().c_str(), 0755);
    for (const char* sub : {"etc", "spool", "cache", "state", "log", "out", "cpspool"})
      mkdir((fDir / sub).c_str(), 0755);
    mkdir((fDir / "tmp").c_str(), 01777);
    chmod((fDir / "tmp").c_str(), 01777);
    chmod((fDir / "cpspool").c_str(), 01777);

    const std::string d = fDir.Path();
    WriteFile(fDir / "etc/cupsd.conf",
              "Listen " + Socket() +
                  "\n"
                  "LogLevel debug\n"
                  "WebInterface No\n"
                  "Browsing No\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    WriteFile(fDir / "etc/cups-files.conf", "ServerRoot " + d +
                                                "/etc\n"
                                                "RequestRoot " +
                                                d +
                                                "/spool\n"
                                                "CacheDir " +
                                                d +
                                                "/cache\n"
                                                "StateDir " +
                                                d +
                                                "/state\n"
                                                "TempDir " +
                                                d +
                                                "/tmp\n"
                                                "AccessLog " +
                                                d +
                                                "/log/access_log\n"
                                                "ErrorLog " +
                                                d +
                                                "/log/error_log\n"
                                                "PageLog " +
                                                d +
                                                "/log/page_log\n"
                                                "User lp\nGroup lp\nSystemGroup root\n"
                                                "FileDevice No\nSandboxing Relaxed\n");
    // TitlePref 1: the file is named after the job's title, as CUPS got it.
    WriteFile(fDir / "etc/cups-pdf.conf", "Out " + d +
                                              "/out\n"
                                              "AnonDirName " +
                                              d +
                                              "/out\n"
                                              "Spool " +
                                              d +
                                              "/cpspool\n"
                                              "Log " +
                                              d +
                                              "/log\n"
                                              "Grp root\n"
                                              "TitlePref 1\n");

    fPid = fork();
    if (fPid < 0) return _Fail("fork failed");
    if (fPid == 0) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      // Our cups-pdf.conf over /etc/cups, seen by this cupsd and its children only.
      if (unshare(CLONE_NEWNS) != 0) _exit(120);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(121);
      if (mount((d + "/etc").c_str(), "/etc/cups", nullptr, MS_BIND, nullptr) != 0) _exit(122);
      std::string conf = d + "/etc/cupsd.conf";
      std::string files = d + "/etc/cups-files.conf";
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }

    // Wait until the scheduler accepts connections on its socket.
    int code = 0;
    bool up = WaitFor(
        [&] {
          int status;
          if (waitpid(fPid, &status, WNOHANG) != fPid) return _Accepts();
          fPid = -1;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          return true;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(20));
    if (fPid < 0) {
      if (code >= 120 && code <= 122)
        return _Fail("no private mount namespace here (needs CAP_SYS_ADMIN)");
      return _Fail("cupsd ended at start (exit " + std::to_string(code) + "): " + ErrorLog());
    }
    if (!up) return _Fail("cupsd did not start listening in time");

    RunResult added = _Admin({"lpadmin", "-p", kQueue, "-v", "cups-pdf:/", "-P", ppd, "-E"});
    if (added.status != 0) return _Fail("lpadmin could not add the queue");
    if (_Admin({"lpadmin", "-d", kQueue}).status != 0)
      return _Fail("lpadmin could not make it the default");
    return true;
  }

  bool _Accepts() const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = Socket();
    if (path.size() >= sizeof(address.sun_path)) {
      close(fd);
      return false;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
  }

  // The CUPS tools, told to talk to this scheduler only.
  RunResult _Admin(const std::vector<std::string>& args) const {
    std::string old = getenv("CUPS_SERVER") != nullptr ? getenv("CUPS_SERVER") : "";
    bool had = getenv("CUPS_SERVER") != nullptr;
    setenv("CUPS_SERVER", Socket().c_str(), 1);
    RunResult r = Run(args);
    if (had)
      setenv("CUPS_SERVER", old.c_str(), 1);
    else
      unsetenv("CUPS_SERVER");
    return r;
  }

  TempFolder fDir{"flipquill-print-test"};
  pid_t fPid = -1;
  bool fAvailable = false;
  std::string fReason;
};

}  // namespace fqtest
