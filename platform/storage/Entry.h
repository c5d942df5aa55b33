// BEntry: a named place in the file system, which may or may not exist yet.
// With `traverse` a link given to SetTo is followed to what it names (through
// every link in the chain); without it the entry is the link itself, so
// IsSymLink answers true and IsFile false. The node-kind and size queries
// look at the entry each time they are asked (nothing is cached). One thread
// at a time per object.
#pragma once

#include <string>

#include "EntryRef.h"
#include "SupportDefs.h"

class BPath;

class BEntry {
 public:
  BEntry();
  explicit BEntry(const char* path, bool traverse = false);
  explicit BEntry(const entry_ref* ref, bool traverse = false);
  BEntry(const BEntry&) = default;
  BEntry& operator=(const BEntry&) = default;

  status_t SetTo(const char* path, bool traverse = false);
  status_t SetTo(const entry_ref* ref, bool traverse = false);
  void Unset();
  status_t InitCheck() const { return fStatus; }

  bool Exists() const;
  bool IsFile() const;  // a regular file (a link to one is not, unless traversed)
  bool IsDirectory() const;
  bool IsSymLink() const;
  status_t GetSize(off_t* size) const;

  status_t GetPath(BPath* path) const;
  status_t GetRef(entry_ref* ref) const;
  status_t GetParent(BEntry* parent) const;
  // Copies the leaf name into a buffer of B_FILE_NAME_LENGTH bytes.
  status_t GetName(char* buffer) const;

  // Removes the entry (a file, a link or an empty folder).
  status_t Remove();

 private:
  std::string fPath;
  status_t fStatus;
};
