// BPath: an absolute path held by value. Relative paths given to SetTo are
// taken against the current folder; repeated and trailing slashes and "."
// parts are dropped; with `normalize` ".." parts are folded lexically too.
// The entry need not exist. A BPath is a plain value: one thread at a time.
#pragma once

#include <string>

#include "EntryRef.h"
#include "SupportDefs.h"

class BPath {
 public:
  BPath();
  explicit BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);
  explicit BPath(const entry_ref* ref);
  BPath(const BPath&) = default;
  BPath& operator=(const BPath&) = default;

  status_t SetTo(const char* dir, const char* leaf = nullptr, bool normalize = false);
  status_t SetTo(const entry_ref* ref);
  void Unset();
  status_t InitCheck() const { return fStatus; }

  // Appends a relative path; an absolute one is refused (B_BAD_VALUE).
  status_t Append(const char* path, bool normalize = false);

  // Null when not initialised.
  const char* Path() const;
  // The last part; "" for the root; null when not initialised.
  const char* Leaf() const;
  // The folder holding this entry; B_ENTRY_NOT_FOUND for the root.
  status_t GetParent(BPath* parent) const;

  bool operator==(const BPath& other) const;
  bool operator!=(const BPath& other) const { return !(*this == other); }

 private:
  std::string fPath;
  status_t fStatus;
};
