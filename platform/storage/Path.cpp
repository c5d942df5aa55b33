/*
 * Joins a folder and an optional leaf into one absolute path and answers questions about it from
 * the text alone; the system is asked only for the current folder. SetTo and Append pass the
 * joined text through Clean, so a stored path starts with a slash and, except for the root, never
 * ends in one. Leaf and GetParent rely on that form, and check fStatus before they read fPath.
 */
#include "Path.h"

#include <unistd.h>

#include <vector>

namespace {

// Splits on '/', dropping empty and "." parts; with `normalize` a ".." part
// removes the part before it (".." above the root stays at the root).
std::string Clean(const std::string& absolute, bool normalize) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= absolute.size()) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    std::string part = absolute.substr(start, end - start);
    if (part.empty() || part == ".") {
      // nothing
    } else if (normalize && part == "..") {
      // With `normalize`, "/a/../../b" pushes "a", pops it, finds nothing to pop for the second
      // "..", and ends as "/b".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  // No parts left means the root, which the joining loop cannot produce.
  return out.empty() ? "/" : out;
}

bool CurrentFolder(std::string* out) {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE means the buffer was too small; it then doubles from 4096 bytes, and the search
    // gives up once a buffer above 1 MiB has failed too.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
  *out = buffer.data();
  return true;
}

}  // namespace

BPath::BPath() : fStatus(B_NO_INIT) {}

BPath::BPath(const char* dir, const char* leaf, bool normalize) : fStatus(B_NO_INIT) {
  SetTo(dir, leaf, normalize);
}

BPath::BPath(const entry_ref* ref) : fStatus(B_NO_INIT) { SetTo(ref); }

status_t BPath::SetTo(const char* dir, const char* leaf, bool normalize) {
  // Clearing first means a failed SetTo leaves no old path behind.
  Unset();
  if (dir == nullptr || dir[0] == '\0') return fStatus = B_BAD_VALUE;
  if (leaf != nullptr && leaf[0] == '/') return fStatus = B_BAD_VALUE;
  std::string full = dir;
  if (full[0] != '/') {
    std::string cwd;
    if (!CurrentFolder(&cwd)) return fStatus = B_ENTRY_NOT_FOUND;
    full = cwd + "/" + full;
  }
  if (leaf != nullptr && leaf[0] != '\0') full += "/" + std::string(leaf);
  fPath = Clean(full, normalize);
  return fStatus = B_OK;
}

status_t BPath::SetTo(const entry_ref* ref) {
  if (ref == nullptr) {
    Unset();
    return fStatus = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str());
}

void BPath::Unset() {
  fPath.clear();
  fStatus = B_NO_INIT;
}

status_t BPath::Append(const char* path, bool normalize) {
  if (fStatus != B_OK) return fStatus;
  if (path == nullptr || path[0] == '/') return B_BAD_VALUE;
  if (path[0] == '\0') return B_OK;
  // A doubled slash, as when appending to the root, is dropped by Clean. The refusals above leave
  // the path and its status as they were.
  fPath = Clean(fPath + "/" + path, normalize);
  return B_OK;
}

const char* BPath::Path() const { return fStatus == B_OK ? fPath.c_str() : nullptr; }

const char* BPath::Leaf() const {
  if (fStatus != B_OK) return nullptr;
  // For "/" this points at the terminator, giving "". The pointer goes into fPath, so it lasts
  // only until the path changes.
  return fPath.c_str() + fPath.rfind('/') + 1;
}

status_t BPath::GetParent(BPath* parent) const {
  if (parent == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  if (fPath == "/") {
    parent->Unset();
    return B_ENTRY_NOT_FOUND;
  }
  size_t slash = fPath.rfind('/');
  // A slash at index 0 is the root itself and must be kept: "/a" gives "/", while "/a/b" gives
  // "/a".
  std::string up = slash == 0 ? "/" : fPath.substr(0, slash);
  return parent->SetTo(up.c_str());
}

bool BPath::operator==(const BPath& other) const {
  return fStatus == other.fStatus && fPath == other.fPath;
}
