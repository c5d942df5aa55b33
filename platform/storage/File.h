// BFile: an open regular file, read and written through a descriptor.
// Read and Write go on through short transfers and EINTR, so a call moves
// everything asked for unless the file ends or an error occurs. Owns its
// descriptor (closed by Unset or the destructor); one thread at a time.
#pragma once

#include <string>

#include "EntryRef.h"
#include "StorageDefs.h"

class BEntry;

class BFile {
 public:
  BFile();
  BFile(const char* path, uint32 openMode);
  BFile(const entry_ref* ref, uint32 openMode);
  BFile(const BFile&) = delete;
  BFile& operator=(const BFile&) = delete;
  ~BFile();

  // openMode: B_READ_ONLY, B_WRITE_ONLY or B_READ_WRITE, with B_CREATE_FILE,
  // B_ERASE_FILE, B_FAIL_IF_EXISTS, B_OPEN_AT_END as wanted. A folder is
  // refused (B_IS_A_DIRECTORY).
  status_t SetTo(const char* path, uint32 openMode);
  status_t SetTo(const entry_ref* ref, uint32 openMode);
  status_t SetTo(const BEntry* entry, uint32 openMode);
  void Unset();
  status_t InitCheck() const { return fStatus; }

  bool IsReadable() const;
  bool IsWritable() const;
  bool IsFile() const { return fStatus == B_OK; }

  // Bytes moved, or a negative status.
  ssize_t Read(void* buffer, size_t size);
  ssize_t Write(const void* buffer, size_t size);
  ssize_t ReadAt(off_t position, void* buffer, size_t size);
  ssize_t WriteAt(off_t position, const void* buffer, size_t size);

  // Returns the new position, or a negative status.
  off_t Seek(off_t position, uint32 seekMode);
  off_t Position() const;

  status_t GetSize(off_t* size) const;
  status_t SetSize(off_t size);
  // Flushes the file's data to the disk (fsync).
  status_t Sync();

  int FileDescriptor() const { return fFd; }

 private:
  int fFd;
  uint32 fMode;
  status_t fStatus;
};
