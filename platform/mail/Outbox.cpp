/*
 * Keeps outgoing mail on disk as an envelope, a message and an optional status file per id, all
 * inside one folder. Store picks a new id and hands over to Rewrite, which writes through
 * WriteFile; List then finds the id, Load reads the entry back, and Delivered, RecordFailure,
 * Release or SetAside decides what becomes of it. The .eml file is what makes an entry visible, so
 * it is written last and the order of renames and removals matters throughout. No method takes the
 * lock itself: a submission run has to hold a Lock around its calls.
 */
#include "Outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "MimeComposer.h"

namespace {

// An empty HOME counts as unset; the password database comes next, then the root, so callers can
// append to the result without testing it.
std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// A failed open leaves out untouched, while a read error can leave the part read so far in it; use
// the text only when this returns true.
bool ReadFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[16384];
  bool ok = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  close(fd);
  return ok;
}

// A rename or unlink is durable only once the directory itself is flushed. Errors are ignored, as
// the change has already been made by then.
void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

status_t FromErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return B_DEVICE_FULL;
    case EACCES:
    case EPERM:
      return B_PERMISSION_DENIED;
    case EROFS:
      return B_READ_ONLY_DEVICE;
    default:
      return B_IO_ERROR;
  }
}

// The time is UTC and each field has a fixed width, so sorting ids as text sorts them by time.
// With 250000 nanoseconds and random 42, 07:05:00 on 1 July 2025 gives
// 20250701T070500.000250Z-0000002a. Every character used must also pass ValidId.
std::string NewId() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  gmtime_r(&now.tv_sec, &tm);
  unsigned random = 0;
  if (getrandom(&random, sizeof random, 0) != sizeof random) random = unsigned(now.tv_nsec);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d.%06ldZ-%08x", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                long(now.tv_nsec / 1000), random);
  return buf;
}

// Ids come from this folder's own listing or from Store; refusing anything
// else keeps a name from ever leaving the folder.
bool ValidId(const std::string& id) {
  // The slash is not in the allowed set, but dots are, so "." and ".." are stopped by the test of
  // the first character.
  return !id.empty() && id[0] != '.' &&
         id.find_first_not_of("0123456789TZ.-abcdef") == std::string::npos;
}

}  // namespace

Outbox::Outbox(std::string folder) : fFolder(std::move(folder)) {}

std::string Outbox::DefaultPath() {
  std::string base;
  // The XDG rules accept absolute paths only, so a relative value is treated as if it were unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    base = xdg;
  else
    base = HomeDir() + "/.local/share";
  return base + "/Flipquill/outbox";
}

// Swaps the last path component: /data/outbox gives /data/sent, and a bare name without a slash
// gives ./sent.
std::string Outbox::SentPath() const {
  size_t slash = fFolder.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : fFolder.substr(0, slash)) + "/sent";
}

status_t Outbox::EnsureFolder(const std::string& folder, std::string& error) const {
  // Mail is private: every folder made on the way is for the user only
  // (as the XDG base directory rules ask for the data folder itself).
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    // Acts only at a slash or at the end: /a/b makes /a at position 2 and /a/b at position 4.
    // Starting at 1 skips the leading slash, which would give an empty name.
    if (pos != folder.size() && folder[pos] != '/') continue;
    std::string part = folder.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "The folder " + part + " cannot be made: " + std::strerror(errno) + ".";
      return FromErrno(errno);
    }
  }
  // EEXIST was accepted above and also occurs when a plain file has the name, so the final path
  // still has to prove to be a directory.
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = folder + " is not a folder.";
    return B_NOT_A_DIRECTORY;
  }
  return B_OK;
}

status_t Outbox::WriteFile(const std::string& name, const std::string& data,
                           std::string& error) const {
  const std::string target = fFolder + "/" + name;
  // The temporary file sits in the same folder because rename replaces a file atomically only
  // within one file system. Its .tmp ending keeps List from taking a leftover for an entry.
  const std::string temp = fFolder + "/." + name + ".tmp";
  // O_TRUNC empties a leftover from an interrupted run, and O_NOFOLLOW makes the open fail if the
  // name is a symbolic link.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "Cannot write " + temp + ": " + std::strerror(errno) + ".";
    return FromErrno(errno);
  }
  size_t done = 0;
  int err = 0;
  // write may take fewer bytes than asked, so the loop goes on from done until all are written.
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    done += size_t(n);
  }
  // A failed fsync or close is a failed write (NFS and full disks report late).
  if (err == 0 && fsync(fd) != 0) err = errno;
  // The descriptor is closed even after an error, but the first error is the one reported.
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    error = "Cannot write " + target + ": " + std::strerror(err) + ".";
    return FromErrno(err);
  }
  SyncFolder(fFolder);
  return B_OK;
}

status_t Outbox::Store(const std::string& message, const MailEnvelope& envelope, std::string& id,
                       std::string& error) {
  if (status_t status = EnsureFolder(fFolder, error); status != B_OK) return status;
  id = NewId();
  return Rewrite(id, message, envelope, error);
}

status_t Outbox::Rewrite(const std::string& id, const std::string& message,
                         const MailEnvelope& envelope, std::string& error) {
  if (!ValidId(id)) return B_BAD_VALUE;
  // An unknown sender is stored as "from " with nothing after it, which Load reads back as an
  // empty string.
  std::string env = "from " + envelope.from + "\n";
  for (const std::string& r : envelope.recipients) env += "rcpt " + r + "\n";
  if (envelope.keepWhenSent) env += "keep 1\n";
  // The envelope first: an .eml is only listed once its envelope is there.
  status_t status = WriteFile(id + ".envelope", env, error);
  if (status == B_OK) status = WriteFile(id + ".eml", message, error);
  if (status != B_OK) {
    unlink((fFolder + "/" + id + ".envelope").c_str());
    unlink((fFolder + "/" + id + ".eml").c_str());
  }
  return status;
}

std::vector<std::string> Outbox::List() const {
  std::vector<std::string> ids;
  DIR* dir = opendir(fFolder.c_str());
  if (!dir) return ids;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // The length test must come first: for a shorter name size() - 4 would wrap around and compare
    // would throw. It also drops a file called just ".eml", whose id would be empty.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0) {
      std::string id = name.substr(0, name.size() - 4);
      if (ValidId(id)) ids.push_back(id);
    }
  }
  closedir(dir);
  // readdir gives no particular order; the ids start with their time, so this puts the oldest
  // first.
  std::sort(ids.begin(), ids.end());
  return ids;
}

status_t Outbox::Load(const std::string& id, std::string& message, MailEnvelope& envelope,
                      std::string& error) const {
  std::string env;
  if (!ValidId(id)) return B_BAD_VALUE;
  for (const char* suffix : {".envelope", ".eml"}) {
    const std::string path = fFolder + "/" + id + suffix;
    // The third character tells the suffixes apart: 'n' in .envelope selects env, 'm' in .eml
    // selects message.
    if (!ReadFile(path, suffix[1] == 'e' && suffix[2] == 'n' ? env : message)) {
      error = errno == ENOENT ? path + " is missing" : path + ": " + std::strerror(errno);
      return B_IO_ERROR;
    }
  }
  // Clears what the caller passed in, since recipients are appended below. Until here a failure
  // leaves the envelope as it was.
  envelope = MailEnvelope();
  size_t start = 0;
  while (start < env.size()) {
    size_t end = env.find('\n', start);
    // A last line without a line break is still read; start then lies past the end and the loop
    // stops.
    if (end == std::string::npos) end = env.size();
    std::string line = env.substr(start, end - start);
    start = end + 1;
    if (line.rfind("from ", 0) == 0)
      envelope.from = line.substr(5);
    else if (line.rfind("rcpt ", 0) == 0)
      envelope.recipients.push_back(line.substr(5));
    else if (line == "keep 1")
      envelope.keepWhenSent = true;
  }
  if (envelope.recipients.empty()) {
    error = fFolder + "/" + id + ".envelope names no recipient";
    return B_BAD_DATA;
  }
  return B_OK;
}

status_t Outbox::Delivered(const std::string& id, bool keep) {
  if (!ValidId(id)) return B_BAD_VALUE;
  const std::string eml = fFolder + "/" + id + ".eml";
  bool moved = false;
  std::string ignored;
  if (keep && EnsureFolder(SentPath(), ignored) == B_OK)
    moved = rename(eml.c_str(), (SentPath() + "/" + id + ".eml").c_str()) == 0;
  // The message goes first: once it is gone the entry is no longer listed,
  // so it can never be submitted twice.
  status_t status = B_OK;
  // Also reached when the copy could not be moved to the sent folder: the message is then removed
  // without one, rather than left to be sent again. A file already gone counts as success.
  if (!moved && unlink(eml.c_str()) != 0 && errno != ENOENT) status = FromErrno(errno);
  unlink((fFolder + "/" + id + ".envelope").c_str());
  unlink((fFolder + "/" + id + ".status").c_str());
  SyncFolder(fFolder);
  return status;
}

namespace {

// ReadStatus compares against "failed" and "unsure", so a change of these words must be made there
// too.
const char* StateName(OutboxStatus::State state) {
  switch (state) {
    case OutboxStatus::State::Failed:
      return "failed";
    case OutboxStatus::State::Unsure:
      return "unsure";
    default:
      return "waiting";
  }
}

}  // namespace

status_t Outbox::RecordFailure(const std::string& id, const std::string& error,
                               OutboxStatus::State state, std::time_t nextAttempt) {
  if (!ValidId(id)) return B_BAD_VALUE;
  // Read before the file is replaced. With no status file this is 0, so the first failure writes
  // attempts = 1.
  int attempts = ReadStatus(id).attempts;
  std::string oneLine = error;
  // The status file holds one field per line; a line break inside the error would cut it short or
  // start a false field.
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
  std::string text = "attempts = " + std::to_string(attempts + 1) + "\n" +
                     "last_attempt = " + MimeComposer::DateTime(std::time(nullptr)) + "\n" +
                     "error = " + oneLine + "\n" + "state = " + StateName(state) + "\n" +
                     "next_attempt = " + std::to_string(static_cast<long long>(nextAttempt)) + "\n";
  std::string ignored;
  return WriteFile(id + ".status", text, ignored);
}

// Missing fields keep the defaults of OutboxStatus, so an entry without a status file reads as
// waiting, due at once, with no attempts. "state = waiting" needs no branch for the same reason.
OutboxStatus Outbox::ReadStatus(const std::string& id) const {
  OutboxStatus status;
  std::string text = Status(id);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Splits at the first separator only, so "error = a = b" gives the key "error" and the value
    // "a = b".
    size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 3);
    if (key == "attempts")
      status.attempts = std::atoi(value.c_str());
    else if (key == "error")
      status.error = value;
    else if (key == "next_attempt")
      status.nextAttempt = std::time_t(std::atoll(value.c_str()));
    else if (key == "state" && value == "failed")
      status.state = OutboxStatus::State::Failed;
    else if (key == "state" && value == "unsure")
      status.state = OutboxStatus::State::Unsure;
  }
  return status;
}

status_t Outbox::Release(const std::string& id) {
  if (!ValidId(id)) return B_BAD_VALUE;
  OutboxStatus old = ReadStatus(id);
  // An entry without a recorded failure is already waiting, so no file is made for it.
  if (Status(id).empty()) return B_OK;
  std::string text = "attempts = " + std::to_string(old.attempts) + "\n" + "error = " + old.error +
                     "\n" + "state = waiting\nnext_attempt = 0\n";
  std::string ignored;
  return WriteFile(id + ".status", text, ignored);
}

status_t Outbox::SetAside(const std::string& id, std::string& error) {
  if (!ValidId(id)) return B_BAD_VALUE;
  const std::string aside = SetAsidePath();
  if (status_t status = EnsureFolder(aside, error); status != B_OK) return status;
  // The message last, so that the entry stays listed until all of it moved.
  for (const char* suffix : {".envelope", ".status", ".eml"}) {
    const std::string from = fFolder + "/" + id + suffix;
    // ENOENT is passed over because an entry may lack some of its files; this also lets a call
    // that stopped halfway be repeated.
    if (rename(from.c_str(), (aside + "/" + id + suffix).c_str()) != 0 && errno != ENOENT) {
      error = "Cannot move " + from + " to " + aside + ": " + std::strerror(errno) + ".";
      return FromErrno(errno);
    }
  }
  // Each rename changed two directories, so both are flushed.
  SyncFolder(fFolder);
  SyncFolder(aside);
  return B_OK;
}

// A bad id, an unreadable file and a missing one all give an empty text.
std::string Outbox::Status(const std::string& id) const {
  std::string text;
  if (!ValidId(id) || !ReadFile(fFolder + "/" + id + ".status", text)) return std::string();
  return text;
}

// Waits until any other holder lets go. Failures are not reported here: fFd stays or becomes -1,
// so the caller has to ask Held() before going on.
Outbox::Lock::Lock(const Outbox& outbox) {
  std::string ignored;
  if (outbox.EnsureFolder(outbox.fFolder, ignored) != B_OK) return;
  // Each Lock opens the file anew, and flock ties the lock to that open; a second Lock in the same
  // thread would therefore wait for the first forever.
  fFd = open((outbox.fFolder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fFd < 0) return;
  while (flock(fFd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;  // EINTR: a signal arrived, wait again
    close(fFd);
    fFd = -1;
    return;
  }
}

Outbox::Lock::~Lock() {
  // Closing the descriptor releases the lock. The .lock file stays, because deleting it could
  // leave two holders locking different files under one name.
  if (fFd >= 0) close(fFd);
}
