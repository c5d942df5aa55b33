// BDirectory: an open folder. Lookups and creations below it are made
// relative to the folder itself (openat and friends), so they stay right even
// if the folder is renamed while it is open. Owns its descriptor; one thread
// at a time per object.
#pragma once

#include <string>

#include "EntryRef.h"
#include "StorageDefs.h"

class BEntry;

class BDirectory {
 public:
  BDirectory();
  explicit BDirectory(const char* path);
  explicit BDirectory(const entry_ref* ref);
  BDirectory(const BDirectory&) = delete;
  BDirectory& operator=(const BDirectory&) = delete;
  ~BDirectory();

  status_t SetTo(const char* path);
  status_t SetTo(const entry_ref* ref);
  void Unset();
  status_t InitCheck() const { return fStatus; }

  // True when `path` (relative to this folder, or absolute inside it) names an
  // entry of one of the kinds in `nodeFlags` (B_FILE_NODE, B_SYMLINK_NODE,
  // B_DIRECTORY_NODE or B_ANY_NODE). Links are not followed: a link counts as
  // B_SYMLINK_NODE whatever it points at.
  bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;

  // Makes a folder (mode 0777 less the umask) at `path` relative to this one;
  // on success and when `dir` is given, opens it there.
  status_t CreateDirectory(const char* path, BDirectory* dir);

  status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;
  status_t GetEntry(BEntry* entry) const;

  // Walks the folder's entries ("." and ".." left out), in the system's order.
  status_t GetNextEntry(BEntry* entry, bool traverse = false);
  status_t Rewind();
  int32 CountEntries() const;

  const char* Path() const { return fStatus == B_OK ? fPath.c_str() : nullptr; }

 private:
  std::string fPath;
  int fFd;
  void* fIterator;  // DIR* while walking
  status_t fStatus;
};
