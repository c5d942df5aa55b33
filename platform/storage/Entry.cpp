/*
 * Stores a cleaned path and asks the file system about it anew on each query, through Lstat. B_OK
 * in fStatus means the path was accepted, not that something is there; Exists tells that. A link
 * at the end of the path is followed in SetTo alone, so later calls work on the name it stored.
 */
#include "Entry.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Path.h"
#include "StorageDefs.h"
#include "StorageErrors.h"

namespace {

// On failure errno is still lstat's, and GetSize and Remove turn it into their status.
bool Lstat(const std::string& path, struct stat* st) { return lstat(path.c_str(), st) == 0; }

}  // namespace

BEntry::BEntry() : fStatus(B_NO_INIT) {}

BEntry::BEntry(const char* path, bool traverse) : fStatus(B_NO_INIT) { SetTo(path, traverse); }

BEntry::BEntry(const entry_ref* ref, bool traverse) : fStatus(B_NO_INIT) { SetTo(ref, traverse); }

status_t BEntry::SetTo(const char* path, bool traverse) {
  Unset();
  BPath clean;
  status_t status = clean.SetTo(path);
  if (status != B_OK) return fStatus = status;
  std::string resolved = clean.Path();
  if (traverse) {
    // realpath follows every link in the chain. A dangling link or a missing
    // entry cannot be resolved; the entry then stays as named.
    char* real = realpath(resolved.c_str(), nullptr);
    if (real != nullptr) {
      resolved = real;
      // Given a null buffer, realpath allocates the result with malloc, so it is the caller's to
      // free.
      std::free(real);
    }
  }
  fPath = resolved;
  return fStatus = B_OK;
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse) {
  if (ref == nullptr) {
    Unset();
    return fStatus = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str(), traverse);
}

void BEntry::Unset() {
  fPath.clear();
  fStatus = B_NO_INIT;
}

bool BEntry::Exists() const {
  struct stat st;
  return fStatus == B_OK && Lstat(fPath, &st);
}

bool BEntry::IsFile() const {
  struct stat st;
  return fStatus == B_OK && Lstat(fPath, &st) && S_ISREG(st.st_mode);
}

bool BEntry::IsDirectory() const {
  struct stat st;
  return fStatus == B_OK && Lstat(fPath, &st) && S_ISDIR(st.st_mode);
}

bool BEntry::IsSymLink() const {
  struct stat st;
  return fStatus == B_OK && Lstat(fPath, &st) && S_ISLNK(st.st_mode);
}

// For a link that was not traversed this is the size of the link itself, not of the file it names.
status_t BEntry::GetSize(off_t* size) const {
  if (size == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  struct stat st;
  if (!Lstat(fPath, &st)) return StatusFromErrno(errno);
  *size = st.st_size;
  return B_OK;
}

status_t BEntry::GetPath(BPath* path) const {
  if (path == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) {
    path->Unset();
    return fStatus;
  }
  return path->SetTo(fPath.c_str());
}

status_t BEntry::GetRef(entry_ref* ref) const {
  if (ref == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  ref->path = fPath;
  return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const {
  if (parent == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  BPath self(fPath.c_str());
  BPath up;
  status_t status = self.GetParent(&up);
  if (status != B_OK) return status;
  // The parent's path sits in up by now, so parent may be this same entry.
  return parent->SetTo(up.Path());
}

status_t BEntry::GetName(char* buffer) const {
  if (buffer == nullptr) return B_BAD_VALUE;
  buffer[0] = '\0';
  if (fStatus != B_OK) return fStatus;
  // "/home/a.txt" has its last slash at 5, so the leaf starts at 6. For "/" the leaf is empty and
  // the call still succeeds.
  std::string leaf = fPath.substr(fPath.rfind('/') + 1);
  // The extra one is for the terminating zero. A name that does not fit is refused, not cut, and
  // buffer stays an empty string.
  if (leaf.size() + 1 > size_t(B_FILE_NAME_LENGTH)) return B_BAD_VALUE;
  std::memcpy(buffer, leaf.c_str(), leaf.size() + 1);
  return B_OK;
}

status_t BEntry::Remove() {
  if (fStatus != B_OK) return fStatus;
  struct stat st;
  if (!Lstat(fPath, &st)) return StatusFromErrno(errno);
  // Lstat does not follow links, so a link to a folder goes to unlink and the folder survives.
  // fPath and fStatus are kept, so the entry still names the place afterwards.
  int result = S_ISDIR(st.st_mode) ? rmdir(fPath.c_str()) : unlink(fPath.c_str());
  return result == 0 ? B_OK : StatusFromErrno(errno);
}
