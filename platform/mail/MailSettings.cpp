/*
 * Reads the user's mail account from a small key = value text file and turns it into a server
 * address, a security mode, a login and a sender. Load opens the file, reads it whole and hands
 * the text to Parse, which passes the server value on to SetServer and settles security and port
 * only after the last line. Load then checks the file's mode if a password was found, and resets
 * the object on a parse or mode error, so a caller never sees half-read settings. Url depends on
 * the values Parse settled, so it is meaningful only after a successful Load.
 */
#include "MailSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The carriage return is in the set so that files with CRLF line ends parse the same as others. A
// string of blanks alone comes back empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string HomeDir() {
  // A HOME that is set but empty counts as unset and the user database is asked instead.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

bool ReadAll(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any byte arrives; that is no error, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, size_t(n));
    // The size is tested after each append, so exactly 65536 bytes still pass and out can
    // overshoot the limit by at most one buffer.
    if (out.size() > 64 * 1024) return false;  // not a settings file
  }
}

// A host name or address as it may appear in a URL; anything else (user
// info, paths, spaces) is not a server name and would change the URL.
bool ValidHost(const std::string& host) {
  if (host.empty()) return false;
  // A bracketed IPv6 address passes when the first character outside the address set is the
  // closing bracket at the very end, as in [::1].
  if (host.front() == '[')
    return host.back() == ']' &&
           host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
  return host.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") ==
         std::string::npos;
}

bool ParsePort(const std::string& s, int& port) {
  // Five digits at most keep atoi far from overflow: 99999 converts and then fails the range test.
  // Signs and blanks are refused because only digits pass.
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::atoi(s.c_str());
  return port >= 1 && port <= 65535;
}

}  // namespace

std::string MailSettings::DefaultPath() {
  std::string base;
  // A relative or empty XDG_CONFIG_HOME is ignored, so the path never depends on the working
  // directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
    base = xdg;
  else
    base = HomeDir() + "/.config";
  return base + "/Flipquill/mail_settings";
}

std::string MailSettings::SetupHelp(const std::string& path) {
  return "Mail is not set up yet. Create the file " + path +
         " (readable only by you: chmod 600) with lines like these:\n"
         "  server = smtp://mail.example.org\n"
         "  port = 587\n"
         "  security = starttls\n"
         "  user = you@example.org\n"
         "  password = your-password\n"
         "  from = Your Name <you@example.org>\n"
         "security is starttls, tls (for smtps://) or none.";
}

status_t MailSettings::Load(std::string& why, const std::string& givenPath) {
  const std::string path = givenPath.empty() ? DefaultPath() : givenPath;
  *this = MailSettings();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Only a missing file or directory means mail was never set up and earns the help text; every
    // other failure to open reports the system's reason.
    if (errno == ENOENT || errno == ENOTDIR) {
      why = SetupHelp(path);
      return B_ENTRY_NOT_FOUND;
    }
    why = "The mail settings file " + path + " cannot be read: " + std::strerror(errno) + ".";
    return B_PERMISSION_DENIED;
  }
  // fstat on the descriptor we read from, so the mode checked is the mode of
  // the very file whose contents we use.
  struct stat st {};
  std::string text;
  // The file type is tested before reading, so a directory or device is never read from.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, text);
  close(fd);
  if (!ok) {
    why = "The mail settings file " + path + " is not a readable settings file.";
    return B_BAD_DATA;
  }
  bool hasPassword = false;
  status_t status = Parse(text, why, hasPassword);
  // Any permission bit for group or others counts: 0644 & 077 is 044 and is refused, 0600 gives 0
  // and passes. A file without a password line may have any mode.
  if (status == B_OK && hasPassword && (st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    why = "The mail settings file " + path +
          " holds a password but other users may read it (mode " + mode +
          "). Mail is not sent until it is private: chmod 600 " + path;
    status = B_PERMISSION_DENIED;
  }
  if (status != B_OK) {
    // The same length is assigned so that the zeros go over the password's characters before the
    // reset drops them.
    fPassword.assign(fPassword.size(), '\0');
    *this = MailSettings();
  }
  return status;
}

status_t MailSettings::SetServer(const std::string& value, std::string& why) {
  std::string rest = value;
  if (rest.rfind("smtps://", 0) == 0) {
    fImplicitTls = true;
    rest.erase(0, 8);
  } else if (rest.rfind("smtp://", 0) == 0) {
    rest.erase(0, 7);
  } else if (rest.find("://") != std::string::npos) {
    why = "server must start with smtp:// or smtps://";
    return B_BAD_DATA;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host = rest;
  std::string port;
  if (!rest.empty() && rest.front() == '[') {  // [v6 address], then :port
    size_t close = rest.find(']');
    if (close != std::string::npos) {
      host = rest.substr(0, close + 1);
      if (close + 1 < rest.size()) {
        if (rest[close + 1] != ':')
          host = rest;
        else
          port = rest.substr(close + 2);
      }
    }
  } else if (size_t colon = rest.find(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  // host differs from rest only when something was split off, so "host:" with nothing after the
  // colon is an error, while a plain host leaves fPort alone.
  if (host != rest && !ParsePort(port, fPort)) {
    why = "server has a port that is not a number from 1 to 65535";
    return B_BAD_DATA;
  }
  if (!ValidHost(host)) {
    why = "server must be smtp://host or smtps://host (a host name, nothing more)";
    return B_BAD_DATA;
  }
  fHost = host;
  return B_OK;
}

status_t MailSettings::Parse(const std::string& text, std::string& why, bool& hasPassword) {
  size_t start = 0;
  int lineNo = 0;
  // Kept as text until the loop ends, because the server line it must agree with may come later;
  // empty then means that no security line was given.
  std::string security;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    // Splitting at the first equals sign lets a value, such as a password, contain more of them.
    size_t eq = line.find('=');
    std::string problem;
    if (eq == std::string::npos) {
      problem = "expected \"key = value\"";
    } else {
      std::string key = Trim(line.substr(0, eq));
      std::string value = Trim(line.substr(eq + 1));
      if (key == "server") {
        // The status is not needed here: SetServer fills problem whenever it fails, and that is
        // tested below.
        SetServer(value, problem);
      } else if (key == "port") {
        if (!ParsePort(value, fPort)) problem = "port must be a number from 1 to 65535";
      } else if (key == "security") {
        if (value != "starttls" && value != "tls" && value != "none")
          problem = "security must be starttls, tls or none";
        security = value;
      } else if (key == "user") {
        fUser = value;
      } else if (key == "password") {
        fPassword = value;
        hasPassword = true;
      } else if (key == "from") {
        fFrom = value;
      } else {
        // Shows the key only: a mistyped line may hold a secret in its value.
        problem = "unknown key \"" + key + "\"";
      }
    }
    if (!problem.empty()) {
      why = "Mail settings, line " + std::to_string(lineNo) + ": " + problem + ".";
      return B_BAD_DATA;
    }
  }
  if (fHost.empty()) {
    why = "The mail settings name no server (a line \"server = smtp://host\").";
    return B_BAD_DATA;
  }
  if (fFrom.empty()) {
    why = "The mail settings name no sender (a line \"from = Your Name <you@example.org>\").";
    return B_BAD_DATA;
  }
  if (security.empty()) {
    fSecurity = fImplicitTls ? Security::Tls : Security::StartTls;
  } else {
    fSecurity = security == "tls"    ? Security::Tls
                : security == "none" ? Security::None
                                     : Security::StartTls;
    if (fImplicitTls && fSecurity != Security::Tls) {
      why = "The mail settings say smtps:// (TLS from the start) but security = " + security + ".";
      return B_BAD_DATA;
    }
  }
  // 0 means that neither the server nor a port line gave a port, since ParsePort refuses 0.
  if (fPort == 0)
    fPort = fSecurity == Security::Tls ? 465 : fSecurity == Security::StartTls ? 587 : 25;
  return B_OK;
}

std::string MailSettings::Url() const {
  return std::string(fSecurity == Security::Tls ? "smtps://" : "smtp://") + fHost + ":" +
         std::to_string(fPort);
}
