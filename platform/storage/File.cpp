/*
 * Wraps one POSIX descriptor, with the outcome of opening it held in fStatus. The SetTo overloads
 * reduce a ref or an entry to a path and pass it to the path version, which closes the previous
 * file first. Read, Write and Seek share the descriptor's position, while ReadAt and WriteAt take
 * their own offset. Counts and offsets share the return value with error codes, so callers must
 * check for an error before using the number.
 */
#include "File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Entry.h"
#include "Path.h"
#include "StorageErrors.h"

BFile::BFile() : fFd(-1), fMode(0), fStatus(B_NO_INIT) {}

BFile::BFile(const char* path, uint32 openMode) : BFile() { SetTo(path, openMode); }

BFile::BFile(const entry_ref* ref, uint32 openMode) : BFile() { SetTo(ref, openMode); }

BFile::~BFile() { Unset(); }

status_t BFile::SetTo(const char* path, uint32 openMode) {
  Unset();
  if (path == nullptr || path[0] == '\0') return fStatus = B_BAD_VALUE;
  int flags = O_CLOEXEC;
  // The access mode is a single value under the mask, not a set of flags, so one case applies; the
  // remaining bits are tested one by one below.
  switch (openMode & B_ACCESS_MODE_MASK) {
    case B_READ_ONLY:
      flags |= O_RDONLY;
      break;
    case B_WRITE_ONLY:
      flags |= O_WRONLY;
      break;
    case B_READ_WRITE:
      flags |= O_RDWR;
      break;
    default:
      return fStatus = B_BAD_VALUE;
  }
  if (openMode & B_CREATE_FILE) flags |= O_CREAT;
  if (openMode & B_ERASE_FILE) flags |= O_TRUNC;
  // O_EXCL has a defined meaning only together with O_CREAT, so B_FAIL_IF_EXISTS creates the file
  // even without B_CREATE_FILE.
  if (openMode & B_FAIL_IF_EXISTS) flags |= O_CREAT | O_EXCL;
  // O_APPEND is more than a starting position: the system moves to the end before each write(), so
  // an earlier Seek does not decide where Write puts its data.
  if (openMode & B_OPEN_AT_END) flags |= O_APPEND;
  int fd;
  do {
    fd = open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fStatus = StatusFromErrno(errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Taken before close(), which may change errno.
    status_t status = StatusFromErrno(errno);
    close(fd);
    return fStatus = status;
  }
  // open() accepts a folder for reading, so the kind has to be checked on the descriptor.
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return fStatus = B_IS_A_DIRECTORY;
  }
  // Stored only after the checks have passed, so a failed SetTo leaves fFd at -1 and nothing for
  // Unset to close.
  fFd = fd;
  fMode = openMode;
  return fStatus = B_OK;
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode) {
  if (ref == nullptr) {
    Unset();
    return fStatus = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str(), openMode);
}

status_t BFile::SetTo(const BEntry* entry, uint32 openMode) {
  BPath path;
  if (entry == nullptr || entry->GetPath(&path) != B_OK) {
    Unset();
    return fStatus = B_BAD_VALUE;
  }
  return SetTo(path.Path(), openMode);
}

void BFile::Unset() {
  if (fFd >= 0) close(fFd);
  fFd = -1;
  fMode = 0;
  fStatus = B_NO_INIT;
}

bool BFile::IsReadable() const {
  uint32 access = fMode & B_ACCESS_MODE_MASK;
  return fStatus == B_OK && (access == B_READ_ONLY || access == B_READ_WRITE);
}

bool BFile::IsWritable() const {
  uint32 access = fMode & B_ACCESS_MODE_MASK;
  return fStatus == B_OK && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}

ssize_t BFile::Read(void* buffer, size_t size) {
  if (fStatus != B_OK) return fStatus;
  if (buffer == nullptr && size > 0) return B_BAD_VALUE;
  size_t done = 0;
  // A single read() may return less than asked, so this goes on until size bytes or the end of the
  // file. Asking for 100 with 60 left returns 60; at the end it returns 0.
  while (done < size) {
    ssize_t got = read(fFd, static_cast<char*>(buffer) + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? ssize_t(done) : StatusFromErrno(errno);
    if (got == 0) break;
    done += size_t(got);
  }
  return ssize_t(done);
}

ssize_t BFile::Write(const void* buffer, size_t size) {
  if (fStatus != B_OK) return fStatus;
  if (buffer == nullptr && size > 0) return B_BAD_VALUE;
  size_t done = 0;
  while (done < size) {
    ssize_t put = write(fFd, static_cast<const char*>(buffer) + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    // Bytes already written take precedence over the error: if 40 of 100 go out before the disk is
    // full, the result is 40. Callers must compare the result with size to notice a failed write.
    if (put < 0) return done > 0 ? ssize_t(done) : StatusFromErrno(errno);
    done += size_t(put);
  }
  return ssize_t(done);
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size) {
  if (fStatus != B_OK) return fStatus;
  if (position < 0 || (buffer == nullptr && size > 0)) return B_BAD_VALUE;
  size_t done = 0;
  while (done < size) {
    // The offset moves on with done: from position 1000, a first piece of 300 bytes makes the next
    // one start at 1300. The descriptor's own position stays where it was.
    ssize_t got =
        pread(fFd, static_cast<char*>(buffer) + done, size - done, position + off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? ssize_t(done) : StatusFromErrno(errno);
    if (got == 0) break;
    done += size_t(got);
  }
  return ssize_t(done);
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size) {
  if (fStatus != B_OK) return fStatus;
  if (position < 0 || (buffer == nullptr && size > 0)) return B_BAD_VALUE;
  size_t done = 0;
  while (done < size) {
    ssize_t put =
        pwrite(fFd, static_cast<const char*>(buffer) + done, size - done, position + off_t(done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return done > 0 ? ssize_t(done) : StatusFromErrno(errno);
    done += size_t(put);
  }
  return ssize_t(done);
}

off_t BFile::Seek(off_t position, uint32 seekMode) {
  if (fStatus != B_OK) return fStatus;
  // A seekMode other than the two named here counts from the start of the file.
  int whence = seekMode == SEEK_FROM_CURRENT ? SEEK_CUR
               : seekMode == SEEK_FROM_END   ? SEEK_END
                                             : SEEK_SET;
  off_t result = lseek(fFd, position, whence);
  return result < 0 ? StatusFromErrno(errno) : result;
}

off_t BFile::Position() const {
  if (fStatus != B_OK) return fStatus;
  // Moving by zero from the current place reports the offset without changing it.
  off_t result = lseek(fFd, 0, SEEK_CUR);
  return result < 0 ? StatusFromErrno(errno) : result;
}

status_t BFile::GetSize(off_t* size) const {
  if (size == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  struct stat st;
  if (fstat(fFd, &st) != 0) return StatusFromErrno(errno);
  *size = st.st_size;
  return B_OK;
}

status_t BFile::SetSize(off_t size) {
  if (fStatus != B_OK) return fStatus;
  if (size < 0) return B_BAD_VALUE;
  // Growing the file fills the new part with zeros. The position does not move, so after shrinking
  // it may lie beyond the end.
  return ftruncate(fFd, size) == 0 ? B_OK : StatusFromErrno(errno);
}

status_t BFile::Sync() {
  if (fStatus != B_OK) return fStatus;
  return fsync(fFd) == 0 ? B_OK : StatusFromErrno(errno);
}
