/*
 * Keeps an open folder as a descriptor with its cleaned path beside it, since some calls need one
 * and some the other. Contains, CreateDirectory and CountEntries go through fFd, while FindEntry,
 * GetEntry and GetNextEntry build entries from fPath. A successful SetTo has to come first, and
 * its outcome stays in fStatus. The walk's state is fIterator, made by the first GetNextEntry and
 * dropped by Rewind or Unset.
 */
#include "Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Entry.h"
#include "Path.h"
#include "StorageErrors.h"

BDirectory::BDirectory() : fFd(-1), fIterator(nullptr), fStatus(B_NO_INIT) {}

BDirectory::BDirectory(const char* path) : BDirectory() { SetTo(path); }

BDirectory::BDirectory(const entry_ref* ref) : BDirectory() { SetTo(ref); }

BDirectory::~BDirectory() { Unset(); }

status_t BDirectory::SetTo(const char* path) {
  Unset();
  BPath clean;
  status_t status = clean.SetTo(path);
  if (status != B_OK) return fStatus = status;
  int fd = open(clean.Path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fStatus = StatusFromErrno(errno);
  fFd = fd;
  fPath = clean.Path();
  return fStatus = B_OK;
}

status_t BDirectory::SetTo(const entry_ref* ref) {
  if (ref == nullptr) {
    Unset();
    return fStatus = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str());
}

void BDirectory::Unset() {
  if (fIterator != nullptr) {
    closedir(static_cast<DIR*>(fIterator));
    fIterator = nullptr;
  }
  if (fFd >= 0) close(fFd);
  fFd = -1;
  fPath.clear();
  fStatus = B_NO_INIT;
}

bool BDirectory::Contains(const char* path, int32 nodeFlags) const {
  if (fStatus != B_OK || path == nullptr || path[0] == '\0') return false;
  std::string relative = path;
  if (relative[0] == '/') {
    // An absolute path is inside this folder only below its own path.
    std::string prefix = fPath == "/" ? "/" : fPath + "/";
    // The slash ending the prefix keeps siblings out: for a folder "/a/b", "/a/bc" fails the
    // comparison, "/a/b/c" goes on as "c", and "/a/b/" is refused because nothing is left to look
    // up.
    if (relative.compare(0, prefix.size(), prefix) != 0 || relative.size() == prefix.size())
      return false;
    relative = relative.substr(prefix.size());
  }
  struct stat st;
  if (fstatat(fFd, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // Whatever is neither a link nor a folder counts as B_FILE_NODE, devices and FIFOs included.
  int32 kind = S_ISLNK(st.st_mode)   ? B_SYMLINK_NODE
               : S_ISDIR(st.st_mode) ? B_DIRECTORY_NODE
                                     : B_FILE_NODE;
  return (kind & nodeFlags) != 0;
}

status_t BDirectory::CreateDirectory(const char* path, BDirectory* dir) {
  if (fStatus != B_OK) return fStatus;
  if (path == nullptr || path[0] == '\0') return B_BAD_VALUE;
  // One level only is made: a missing parent or a name already taken is an error. mkdirat ignores
  // fFd for an absolute path, which is why full below takes such a path unchanged.
  if (mkdirat(fFd, path, 0777) != 0) return StatusFromErrno(errno);
  if (dir == nullptr) return B_OK;
  std::string full = path[0] == '/' ? std::string(path) : fPath + "/" + path;
  return dir->SetTo(full.c_str());
}

status_t BDirectory::FindEntry(const char* path, BEntry* entry, bool traverse) const {
  if (entry == nullptr || path == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  std::string full = path[0] == '/' ? std::string(path) : fPath + "/" + path;
  struct stat st;
  // BEntry::SetTo accepts names that do not exist, so existence is tested here. lstat lets a
  // dangling link count as found.
  if (lstat(full.c_str(), &st) != 0) {
    entry->Unset();
    return StatusFromErrno(errno);
  }
  return entry->SetTo(full.c_str(), traverse);
}

status_t BDirectory::GetEntry(BEntry* entry) const {
  if (entry == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  return entry->SetTo(fPath.c_str());
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool traverse) {
  if (entry == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  if (fIterator == nullptr) {
    // A second descriptor: closedir closes the one it is given.
    int fd = dup(fFd);
    if (fd < 0) return StatusFromErrno(errno);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      return StatusFromErrno(errno);
    }
    // The duplicate shares its read offset with fFd, so an earlier walk may have left it at the
    // end; without this a walk after Rewind could find nothing.
    rewinddir(dir);
    fIterator = dir;
  }
  while (struct dirent* item = readdir(static_cast<DIR*>(fIterator))) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    std::string full = fPath == "/" ? "/" + std::string(item->d_name) : fPath + "/" + item->d_name;
    return entry->SetTo(full.c_str(), traverse);
  }
  entry->Unset();
  return B_ENTRY_NOT_FOUND;
}

status_t BDirectory::Rewind() {
  if (fStatus != B_OK) return fStatus;
  if (fIterator != nullptr) {
    closedir(static_cast<DIR*>(fIterator));
    fIterator = nullptr;
  }
  return B_OK;
}

int32 BDirectory::CountEntries() const {
  if (fStatus != B_OK) return 0;
  // Opening "." anew gives a separate read offset, which dup would not, so counting in the middle
  // of a GetNextEntry walk does not disturb it.
  int fd = openat(fFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return 0;
  }
  int32 count = 0;
  while (struct dirent* item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) ++count;
  }
  closedir(dir);
  return count;
}
