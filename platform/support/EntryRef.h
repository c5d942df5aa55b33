// A reference to a file system entry, as documents are handed to the program
// ("refs" fields). It names the entry by its absolute path.
#pragma once

#include <string>

struct entry_ref {
  std::string path;

  entry_ref() = default;
  explicit entry_ref(std::string p) : path(std::move(p)) {}
  bool operator==(const entry_ref& o) const { return path == o.path; }
  bool operator!=(const entry_ref& o) const { return !(*this == o); }
};
