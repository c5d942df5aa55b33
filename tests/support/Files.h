// Files and folders of a test's own: a temporary folder that removes
// itself, a temporary home (HOME, runtime folder and the program's settings
// folder in it), reading and writing whole files, and a disk that is full
// after a few bytes.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "settings/FileNames.h"

namespace fqtest {

// The whole file, or "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole file into `out`; false when it cannot be opened.
inline bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Writes `bytes` as the whole file, making the folders above it.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The same, with the file's permission bits set to `mode` afterwards.
inline void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  WriteFile(path, bytes);
  chmod(path.c_str(), mode);
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The permission bits of `path` itself (a link is not followed), or 07777
// when there is nothing there.
inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// Names in a folder, hidden ones included.
inline std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

// A new folder under /tmp named after `prefix`, removed with all it holds
// when the object goes (unless Keep() was called). Path() is empty when it
// could not be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "fq-test") {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) fPath = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!fPath.empty() && !fKeep) std::filesystem::remove_all(fPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return fPath; }
  std::string operator/(const std::string& name) const { return fPath + "/" + name; }
  void Keep() { fKeep = true; }
  // Removes the folder now; false when it or something in it stays.
  bool Remove() {
    std::error_code error;
    if (!fPath.empty()) std::filesystem::remove_all(fPath, error);
    fKeep = true;  // nothing left to remove at the end
    return !error && !std::filesystem::exists(fPath);
  }

 private:
  std::string fPath;
  bool fKeep = false;
};

// A home of the test's own for a program started by the test: Root()/home
// as HOME, Root()/run (private, as a runtime folder must be) as
// XDG_RUNTIME_DIR, and the program's settings folder in the home.
class TempHome {
 public:
  explicit TempHome(const std::string& prefix = "fq-home") : fRoot(prefix) {
    std::filesystem::create_directories(Home());
    mkdir(RuntimeFolder().c_str(), 0700);
  }

  const std::string& Root() const { return fRoot.Path(); }
  std::string Home() const { return fRoot / "home"; }
  std::string RuntimeFolder() const { return fRoot / "run"; }
  std::string SettingsFolder() const { return Home() + "/.config/" + FILENAME_DIR_PREFS; }
  std::string SettingsFile(const std::string& name) const { return SettingsFolder() + "/" + name; }
  // Keeps the folder (logs, files) for a look after the test.
  void Keep() { fRoot.Keep(); }

 private:
  TempFolder fRoot;
};

// While it lives, no file of this process grows past `bytes`: a write
// beyond fails as on a full disk (RLIMIT_FSIZE, with SIGXFSZ ignored). The
// old limit comes back with Lift() or the end of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);
    if (getrlimit(RLIMIT_FSIZE, &fSaved) != 0) return;
    struct rlimit small = fSaved;
    small.rlim_cur = bytes;
    fHolds = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() { Lift(); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // Whether the limit was set.
  bool Holds() const { return fHolds; }
  void Lift() {
    if (fHolds) setrlimit(RLIMIT_FSIZE, &fSaved);
    fHolds = false;
  }

 private:
  struct rlimit fSaved {};
  bool fHolds = false;
};

}  // namespace fqtest
