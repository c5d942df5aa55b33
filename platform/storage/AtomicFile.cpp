#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "StorageErrors.h"

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name nobody else uses in the folder: pid, a per-process counter and
// random bits, created with O_EXCL so an existing file is never reused.
int CreateUnique(const std::string& base, std::string* name) {
  static std::atomic<uint32> counter{0};
  for (int attempt = 0; attempt < 32; ++attempt) {
    uint32 noise = 0;
    if (getrandom(&noise, sizeof(noise), GRND_NONBLOCK) != ssize_t(sizeof(noise)))
      noise = uint32(std::rand());
    *name = base + "." + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
            std::to_string(noise);
    int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

status_t WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return StatusFromErrno(errno);
    bytes += put;
    size -= size_t(put);
  }
  return B_OK;
}

status_t CopyFile(const std::string& from, int to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return StatusFromErrno(errno);
  char buffer[65536];
  status_t status = B_OK;
  for (;;) {
    ssize_t got = read(in, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      status = StatusFromErrno(errno);
      break;
    }
    if (got == 0) break;
    if ((status = WriteAll(to, buffer, size_t(got))) != B_OK) break;
  }
  close(in);
  return status;
}

// Temporary files of `base` left by a process that died while writing (a
// crash, SIGKILL): their names carry the writer's pid. Files of a process
// that still runs are left alone, whoever it is.
void RemoveStaleTemporaries(const std::string& base) {
  std::string folder = FolderOf(base);
  std::string prefix = LeafOf(base) + ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || end == nullptr || *end != '-' || pid == long(getpid())) continue;
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
}

// The file a link at `path` names, through any chain of links; for a link to
// a file not made yet, that name in its (existing) folder.
status_t ResolveLink(std::string* path) {
  if (char* real = realpath(path->c_str(), nullptr)) {
    *path = real;
    std::free(real);
    return B_OK;
  }
  if (errno != ENOENT) return StatusFromErrno(errno);
  char target[4096];
  ssize_t n = readlink(path->c_str(), target, sizeof target - 1);
  if (n <= 0) return B_ENTRY_NOT_FOUND;
  target[n] = '\0';
  std::string named = target[0] == '/' ? std::string(target) : FolderOf(*path) + "/" + target;
  char* folder = realpath(FolderOf(named).c_str(), nullptr);
  if (folder == nullptr) return B_ENTRY_NOT_FOUND;
  std::string leaf = LeafOf(named);
  *path = std::string(folder) + "/" + leaf;
  std::free(folder);
  struct stat st;
  // Still a link (a chain that ends nowhere): not followed further.
  if (leaf.empty() || (lstat(path->c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
    return B_ENTRY_NOT_FOUND;
  return B_OK;
}

// The rename is durable only once the folder's entry list is on disk.
// Best effort: some file systems refuse fsync on a folder (EINVAL), and the
// new file is in place by now whatever the answer.
void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

AtomicFile::AtomicFile(const char* targetPath, Backup backup)
    : fTarget(targetPath != nullptr ? targetPath : ""),
      fBackup(backup),
      fFd(-1),
      fStream(nullptr),
      fWriteFailed(false),
      fBackupStatus(B_OK) {}

AtomicFile::AtomicFile(const char* targetPath, Keeper keeper)
    : AtomicFile(targetPath, Backup::None) {
  fKeeper = keeper;
}

AtomicFile::~AtomicFile() { Abort(); }

status_t AtomicFile::Failed(int error) {
  if (fError == 0) fError = error;
  return StatusFromErrno(error);
}

void AtomicFile::RecordError(int error) {
  fWriteFailed = true;
  if (fError == 0) fError = error;
}

status_t AtomicFile::Begin() {
  Abort();
  fWriteFailed = false;
  fBackupStatus = B_OK;
  fError = 0;
  if (fTarget.empty() || LeafOf(fTarget).empty()) return B_BAD_VALUE;
  // Replace what a link points at, not the link: a file kept elsewhere (a
  // synced folder) and linked in stays where the user put it, and is
  // replaced atomically beside itself. A link to a file not made yet names
  // it in the link's target folder.
  struct stat st;
  if (lstat(fTarget.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    status_t resolved = ResolveLink(&fTarget);
    if (resolved != B_OK) {
      fError = ENOENT;
      return resolved;
    }
  }
  // Only a regular file is replaced: renaming over a device, a FIFO or a
  // socket would put a file in its place (a link to /dev/zero made the
  // device a file of notes).
  if (stat(fTarget.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fError = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
    return B_NOT_ALLOWED;
  }
  std::string base = FolderOf(fTarget) + "/." + LeafOf(fTarget) + ".tmp";
  RemoveStaleTemporaries(base);
  int fd = CreateUnique(base, &fTemporary);
  if (fd < 0) {
    status_t status = Failed(errno);
    fTemporary.clear();
    return status;
  }
  fFd = fd;
  // The replacement keeps the permissions the user gave the old file; a
  // first file is the user's alone (0600), whatever the umask: the notes and
  // settings are private.
  if (stat(fTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    fchmod(fFd, st.st_mode & 07777);
  else
    fchmod(fFd, 0600);
  return B_OK;
}

FILE* AtomicFile::Stream() {
  if (fStream == nullptr && fFd >= 0) {
    fStream = fdopen(fFd, "wb");
    if (fStream == nullptr) fWriteFailed = true;
  }
  return fStream;
}

status_t AtomicFile::Write(const void* data, size_t size) {
  if (fFd < 0) return B_NO_INIT;
  if (size == 0) return B_OK;
  if (data == nullptr) return B_BAD_VALUE;
  status_t status = B_OK;
  if (fStream != nullptr) {
    if (std::fwrite(data, 1, size, fStream) != size) status = Failed(errno);
  } else {
    status = WriteAll(fFd, data, size);
  }
  if (status != B_OK) fWriteFailed = true;
  return status;
}

status_t AtomicFile::Commit() {
  if (fFd < 0) return B_NO_INIT;
  status_t status = fWriteFailed ? Failed(fError != 0 ? fError : EIO) : B_OK;
  if (fStream != nullptr) {
    // A write error may have been met by any fwrite through the stream.
    if (std::ferror(fStream) && status == B_OK) status = Failed(fError != 0 ? fError : EIO);
    if (std::fflush(fStream) != 0 && status == B_OK) status = Failed(errno);
    if (fsync(fileno(fStream)) != 0 && status == B_OK) status = Failed(errno);
    if (std::fclose(fStream) != 0 && status == B_OK) status = Failed(errno);
    fStream = nullptr;
  } else {
    if (fsync(fFd) != 0 && status == B_OK) status = Failed(errno);
    if (close(fFd) != 0 && status == B_OK) status = Failed(errno);
  }
  fFd = -1;
  if (status != B_OK) {
    RemoveTemporary();
    return status;
  }
  if (fBackup == Backup::KeepPrevious) fBackupStatus = KeepBackup();
  if (fKeeper != nullptr) {
    fBackupStatus = fKeeper(fTarget);
    if (fBackupStatus == B_NOT_ALLOWED) {
      RemoveTemporary();
      return fBackupStatus;
    }
  }
  if (rename(fTemporary.c_str(), fTarget.c_str()) != 0) {
    status = Failed(errno);
    RemoveTemporary();
    return status;
  }
  fTemporary.clear();
  SyncFolder(FolderOf(fTarget));
  return B_OK;
}

void AtomicFile::Abort() {
  if (fStream != nullptr) {
    std::fclose(fStream);
    fStream = nullptr;
    fFd = -1;
  } else if (fFd >= 0) {
    close(fFd);
    fFd = -1;
  }
  RemoveTemporary();
}

void AtomicFile::RemoveTemporary() {
  if (!fTemporary.empty()) unlink(fTemporary.c_str());
  fTemporary.clear();
}

status_t AtomicFile::KeepBackup() {
  struct stat st;
  if (lstat(fTarget.c_str(), &st) != 0) return errno == ENOENT ? B_OK : StatusFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return B_OK;
  // An emptied file holds nothing worth keeping, and keeping it would
  // overwrite the generation that still holds the user's notes.
  if (st.st_size == 0) return B_OK;
  return KeepCopy(fTarget, BackupPathFor(fTarget));
}

status_t AtomicFile::KeepCopy(const std::string& from, const std::string& to) {
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return B_BAD_VALUE;
  std::string staging;
  std::string base = FolderOf(to) + "/." + LeafOf(to) + ".tmp";
  RemoveStaleTemporaries(base);
  // A hard link keeps the old file whole at no cost; where links are not
  // allowed (some FUSE and FAT mounts, or another file system) fall back to
  // a copy.
  int fd = CreateUnique(base, &staging);
  if (fd < 0) return StatusFromErrno(errno);
  close(fd);
  unlink(staging.c_str());
  status_t status = B_OK;
  if (link(from.c_str(), staging.c_str()) != 0) {
    fd = open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return StatusFromErrno(errno);
    status = CopyFile(from, fd);
    if (status == B_OK && fsync(fd) != 0) status = StatusFromErrno(errno);
    if (close(fd) != 0 && status == B_OK) status = StatusFromErrno(errno);
  }
  if (status == B_OK && rename(staging.c_str(), to.c_str()) != 0) status = StatusFromErrno(errno);
  if (status != B_OK) unlink(staging.c_str());
  return status;
}
