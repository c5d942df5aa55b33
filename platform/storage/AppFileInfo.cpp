/*
 * Answers version queries from the compiled-in FLIPQUILL_VERSION and kProgramName, with the file
 * serving only as a precondition. SetTo records in fStatus whether a usable BFile was given, and
 * GetVersionInfo returns that status before it touches info.
 */
#include "AppFileInfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "File.h"

namespace {

constexpr char kProgramName[] = "Flipquill";

}  // namespace

BAppFileInfo::BAppFileInfo() : fFile(nullptr), fStatus(B_NO_INIT) {}

BAppFileInfo::BAppFileInfo(BFile* file) : BAppFileInfo() { SetTo(file); }

status_t BAppFileInfo::SetTo(BFile* file) {
  fFile = nullptr;
  if (file == nullptr) return fStatus = B_BAD_VALUE;
  if (file->InitCheck() != B_OK) return fStatus = file->InitCheck();
  fFile = file;
  return fStatus = B_OK;
}

status_t BAppFileInfo::GetVersionInfo(version_info* info, version_kind kind) const {
  if (info == nullptr) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  if (kind != B_APP_VERSION_KIND && kind != B_SYSTEM_VERSION_KIND) return B_BAD_VALUE;
  std::memset(info, 0, sizeof(*info));
  // FLIPQUILL_VERSION is "major.middle.minor".
  const char* version = FLIPQUILL_VERSION;
  char* end = nullptr;
  // Each strtoul leaves end at the first character it could not use, and the next part is read
  // only after a dot: "1.4" gives major 1 and middle 4, and minor keeps the zero from memset.
  info->major = uint32(std::strtoul(version, &end, 10));
  if (end != nullptr && *end == '.') info->middle = uint32(std::strtoul(end + 1, &end, 10));
  if (end != nullptr && *end == '.') info->minor = uint32(std::strtoul(end + 1, &end, 10));
  std::snprintf(info->short_info, sizeof(info->short_info), "%s", kProgramName);
  std::snprintf(info->long_info, sizeof(info->long_info), "%s %s", kProgramName, version);
  return B_OK;
}
