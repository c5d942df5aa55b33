// BAppFileInfo: the application information of an executable file. Linux
// executables carry no such resource, so the version information is the
// program's own: its name and the version it was built as. Reads only; the
// BFile stays the caller's.
#pragma once

#include "SupportDefs.h"

class BFile;

enum version_kind : uint32 {
  B_APP_VERSION_KIND = 0,
  B_SYSTEM_VERSION_KIND = 1,
};

struct version_info {
  uint32 major;
  uint32 middle;
  uint32 minor;
  uint32 variety;
  uint32 internal;
  char short_info[64];
  char long_info[256];
};

class BAppFileInfo {
 public:
  BAppFileInfo();
  explicit BAppFileInfo(BFile* file);

  status_t SetTo(BFile* file);
  status_t InitCheck() const { return fStatus; }

  // short_info is the program's name, long_info its name and version; the
  // numbers are the version's three parts.
  status_t GetVersionInfo(version_info* info, version_kind kind) const;

 private:
  BFile* fFile;
  status_t fStatus;
};
