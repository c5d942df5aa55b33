#include "settings/SettingsPath.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "AppFileInfo.h"
#include "Application.h"
#include "Directory.h"
#include "Entry.h"
#include "File.h"
#include "FindDirectory.h"
#include "Path.h"
#include "settings/FileNames.h"

namespace {

int Deliver(const std::string& value, char* out, size_t capacity) {
  if (value.size() + 1 > capacity) {
    out[0] = '\0';
    return -1;
  }
  std::memcpy(out, value.c_str(), value.size() + 1);
  return 0;
}

// The executable's entry, as the application object reports it.
bool ExecutableRef(BApplication* app, entry_ref* ref) {
  app_info info;
  if (app == nullptr || app->GetAppInfo(&info) != B_OK) return false;
  *ref = info.ref;
  return true;
}

// A folder others may read or write (made so by an earlier version under a
// loose umask, or by the user) is used as it is; say so once per run.
void WarnIfShared(const std::string& folder) {
  static std::atomic<bool> told{false};
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || (st.st_mode & 077) == 0 || told.exchange(true)) return;
  std::fprintf(stderr,
               "Flipquill: the settings folder %s can be reached by other users (mode %04o); "
               "chmod 700 it to keep the notes private.\n",
               folder.c_str(), unsigned(st.st_mode & 07777));
}

}  // namespace

int GetUserSettingsPath(const char* folder, const char* file, char* path, bool create) {
  if (path == nullptr) return -1;
  if (find_directory(B_USER_SETTINGS_DIRECTORY, 0, true, path, PATH_BUFFER_SIZE) != B_OK) {
    path[0] = '\0';
    return -1;
  }
  BDirectory settings(path);
  std::string result = path;
  result += "/";
  if (folder != nullptr && folder[0] != '\0') {
    bool include = true;
    std::string made = result + folder;
    if (!settings.Contains(folder, B_DIRECTORY_NODE)) {
      // The notes are private: the folder is the user's alone whatever the
      // umask. A failure to make it is not reported: the opens that follow
      // fail.
      if (create)
        mkdir(made.c_str(), 0700);
      else
        include = false;
    } else {
      WarnIfShared(made);
    }
    if (include) {
      result += folder;
      result += "/";
    }
  }
  if (file != nullptr) result += file;
  return Deliver(result, path, PATH_BUFFER_SIZE);
}

int GetCurrentPath(BApplication* app, char* path) {
  if (path == nullptr) return -1;
  path[0] = '\0';
  entry_ref executable;
  if (!ExecutableRef(app, &executable)) return -1;
  BEntry entry(&executable, false);
  BPath self;
  BPath folder;
  if (entry.GetPath(&self) != B_OK || self.GetParent(&folder) != B_OK) return -1;
  std::string result = folder.Path();
  if (result != "/") result += "/";
  return Deliver(result, path, PATH_BUFFER_SIZE);
}

int GetApplicationName(BApplication* app, char* name) {
  if (name == nullptr) return -1;
  name[0] = '\0';
  entry_ref executable;
  if (!ExecutableRef(app, &executable)) return -1;
  // Read-only: a running executable cannot be opened for writing (ETXTBSY),
  // and nothing is written to it.
  BFile file(&executable, B_READ_ONLY);
  BAppFileInfo info(&file);
  version_info version;
  if (info.GetVersionInfo(&version, B_APP_VERSION_KIND) != B_OK) return -1;
  return Deliver(version.short_info, name, sizeof(version.short_info));
}
