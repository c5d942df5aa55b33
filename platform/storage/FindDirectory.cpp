/*
 * Turns a folder constant into an absolute path taken from the environment, the user database and
 * user-dirs.dirs, and can make the folder. The buffer form of find_directory does the work and the
 * BPath form wraps it with a stack buffer. Resolve picks the path, BPath normalizes it, and the
 * length is checked before MakeFolders runs, so a buffer that is too short leaves the disk
 * untouched.
 */
#include "FindDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Path.h"
#include "StorageDefs.h"
#include "StorageErrors.h"

namespace {

// XDG Base Directory: "If an implementation encounters a relative path in any
// of these variables it should consider the path invalid and ignore it."
const char* AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] == '/') ? value : nullptr;
}

bool HomeFolder(std::string* home) {
  if (const char* env = AbsoluteEnv("HOME")) {
    *home = env;
    return true;
  }
  // No usable HOME (a service started without one): ask the user database.
  struct passwd entry;
  struct passwd* result = nullptr;
  char buffer[4096];
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
  // strings of the entry lie in the local buffer, hence the copy before returning.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    *home = result->pw_dir;
    return true;
  }
  return false;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/..."
// or an absolute path in quotes, as xdg-user-dirs writes it.
bool DocumentsFromUserDirs(const std::string& config, const std::string& home, std::string* out) {
  FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "r");
  if (file == nullptr) return false;
  bool found = false;
  char line[2048];
  while (!found && std::fgets(line, sizeof(line), file) != nullptr) {
    const char* key = "XDG_DOCUMENTS_DIR=\"";
    if (std::strncmp(line, key, std::strlen(key)) != 0) continue;
    std::string value(line + std::strlen(key));
    size_t quote = value.find('"');
    if (quote == std::string::npos) continue;
    value.resize(quote);
    // With home "/home/u", the value "$HOME/Docs" loses its first five characters and becomes
    // "/home/u/Docs". A value of neither form is skipped and the search goes on with the next
    // line.
    if (value.rfind("$HOME", 0) == 0) {
      *out = home + value.substr(5);
      found = true;
    } else if (!value.empty() && value[0] == '/') {
      *out = value;
      found = true;
    }
  }
  std::fclose(file);
  return found;
}

status_t MakeFolders(const std::string& path) {
  // mkdir -p, one part at a time; an existing folder is fine.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    // For "/a/b" the loop stops at pos 2 and at pos 4, the end, and makes "/a" and then "/a/b".
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return StatusFromErrno(errno);
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so only this stat tells
  // whether the path ended up as a folder.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return StatusFromErrno(errno);
  return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

status_t Resolve(directory_which which, std::string* out) {
  std::string home;
  bool haveHome = HomeFolder(&home);
  auto fromEnv = [&](const char* variable, const char* fallback) -> status_t {
    if (const char* env = AbsoluteEnv(variable)) {
      *out = env;
      return B_OK;
    }
    // The home folder matters only for the fallback: an absolute XDG variable is enough for a user
    // without one.
    if (!haveHome) return B_ENTRY_NOT_FOUND;
    *out = home + fallback;
    return B_OK;
  };
  switch (which) {
    case B_USER_DIRECTORY:
      if (!haveHome) return B_ENTRY_NOT_FOUND;
      *out = home;
      return B_OK;
    case B_USER_SETTINGS_DIRECTORY:
      return fromEnv("XDG_CONFIG_HOME", "/.config");
    case B_USER_DATA_DIRECTORY:
      return fromEnv("XDG_DATA_HOME", "/.local/share");
    case B_USER_CACHE_DIRECTORY:
      return fromEnv("XDG_CACHE_HOME", "/.cache");
    case B_USER_DOCUMENTS_DIRECTORY: {
      if (!haveHome) return B_ENTRY_NOT_FOUND;
      std::string config;
      // The recursion is one level deep, since the settings case does not call Resolve again.
      if (Resolve(B_USER_SETTINGS_DIRECTORY, &config) == B_OK &&
          DocumentsFromUserDirs(config, home, out))
        return B_OK;
      *out = home + "/Documents";
      return B_OK;
    }
  }
  return B_BAD_VALUE;
}

}  // namespace

status_t find_directory(directory_which which, dev_t, bool create, char* path, int32 length) {
  if (path == nullptr || length <= 0) return B_BAD_VALUE;
  // From here on, every error return leaves an empty string in the buffer.
  path[0] = '\0';
  BPath clean;
  std::string found;
  status_t status = Resolve(which, &found);
  if (status != B_OK) return status;
  if ((status = clean.SetTo(found.c_str())) != B_OK) return status;
  found = clean.Path();
  // The terminator needs a byte too: a path of 5 characters wants a length of at least 6.
  if (found.size() + 1 > size_t(length)) return B_BAD_VALUE;
  if (create && (status = MakeFolders(found)) != B_OK) return status;
  std::memcpy(path, found.c_str(), found.size() + 1);
  return B_OK;
}

status_t find_directory(directory_which which, BPath* path, bool create) {
  if (path == nullptr) return B_BAD_VALUE;
  char buffer[B_PATH_NAME_LENGTH];
  status_t status = find_directory(which, 0, create, buffer, sizeof(buffer));
  if (status != B_OK) {
    path->Unset();
    return status;
  }
  return path->SetTo(buffer);
}
