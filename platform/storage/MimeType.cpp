/*
 * Describes one MIME type and registers it, its icon and its preferred application in the user's
 * data and settings folders. SetTo must succeed first, since the setters and installers return
 * fStatus otherwise. Most setters only check and store their values, and Install later writes them
 * as a package, refreshes the database and then sets up the application; SetIcon writes its file
 * at once. Lookups go through DataFolders, so the user's folder is searched before the system's.
 */
#include "MimeType.h"

#include <unistd.h>

#include <cstring>

#include "Bitmap.h"
#include "Entry.h"
#include "FindDirectory.h"
#include "StorageDefs.h"
#include "Message.h"
#include "MimeRegistry.h"

using namespace mime_registry;

namespace {

// RFC 6838 4.2: restricted-name = first letter or digit, then up to 126 of
// letters, digits and ! # $ & - ^ _ . +
bool IsNameChar(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return !first && std::strchr("!#$&-^_.+", c) != nullptr;
}

bool IsName(const std::string& name) {
  // 127 is the first character plus up to 126 more.
  if (name.empty() || name.size() > 127) return false;
  for (size_t i = 0; i < name.size(); i++)
    if (!IsNameChar(name[i], i == 0)) return false;
  return true;
}

std::string UserDataFolder(bool create) {
  char path[B_PATH_NAME_LENGTH];
  if (find_directory(B_USER_DATA_DIRECTORY, 0, create, path, sizeof(path)) != B_OK) return "";
  return path;
}

// The running program, as a desktop entry can start it again; empty when its
// file is gone (a build deleted while it runs reads "... (deleted)").
std::string ProgramPath() {
  char path[B_PATH_NAME_LENGTH];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "";
  // readlink does not terminate its result, so the string is built from the returned length.
  std::string program(path, size_t(n));
  return ProgramExists(program) ? program : "";
}

// Both sides go through BaseName, which makes the comparison ignore case: "Text/Plain" and
// "text/plain" both become "text-plain". A missing or unreadable list counts as not listing the
// type.
bool ListsType(const std::string& typesFile, const std::string& type) {
  std::string content;
  if (!ReadWholeFile(typesFile, &content)) return false;
  std::string wanted = BaseName(type);  // lower case; '/' became '-'
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    if (BaseName(content.substr(start, end - start)) == wanted) return true;
    start = end + 1;
  }
  return false;
}

// Makes `desktopId` the default application for `type` in the user's
// mimeapps.list (XDG MIME Applications specification), the file every desktop reads
// first; the rest of the file stays as it is.
void MakeDefault(const std::string& type, const std::string& desktopId) {
  char config[B_PATH_NAME_LENGTH];
  if (find_directory(B_USER_SETTINGS_DIRECTORY, 0, true, config, sizeof(config)) != B_OK) return;
  std::string path = std::string(config) + "/mimeapps.list";
  std::string content;
  bool exists = access(path.c_str(), F_OK) == 0;
  // Never write over a list that is there but cannot be read.
  if (exists && !ReadWholeFile(path, &content)) return;
  std::string edited = SetDefaultApplication(content, type, desktopId);
  // An unchanged list is not rewritten. The result of the write is not passed on, so a failure
  // here does not show in the status of Install.
  if (!exists || edited != content) WriteWholeFile(path, edited);
}

// The user's desktop entry for `signature`, opening `type` with the running
// program; the desktop database is refreshed where its tool is installed.
bool WriteAppEntry(const std::string& folder, const std::string& signature,
                   const std::string& type) {
  std::string program = ProgramPath();
  std::string entry;
  // DesktopEntry fails for a program path with control characters; like a missing program, that
  // means no entry is written.
  if (program.empty() || !DesktopEntry(signature, program, type, BaseName(type), &entry))
    return false;
  // The signature must have a usable DesktopId, which SetPreferredApp checks before storing it.
  if (WriteWholeFile(folder + "/applications/" + DesktopId(signature), entry) != B_OK) return false;
  // The exit status is ignored on purpose of the return value: true means the entry was written,
  // whether or not the tool ran.
  RunTool({"update-desktop-database", folder + "/applications"});
  return true;
}

}  // namespace

BMimeType::BMimeType() : fStatus(B_NO_INIT) {}

BMimeType::BMimeType(const char* type) : fStatus(B_NO_INIT) { SetTo(type); }

BMimeType::~BMimeType() = default;

bool BMimeType::IsValid(const char* type) {
  if (type == nullptr) return false;
  std::string t(type);
  size_t slash = t.find('/');
  if (slash == std::string::npos) return false;
  // The split is at the first slash, so "a/b/c" fails: its second part "b/c" contains a slash,
  // which no name may have.
  return IsName(t.substr(0, slash)) && IsName(t.substr(slash + 1));
}

status_t BMimeType::SetTo(const char* type) {
  // Comes before the check, so an invalid type also drops the previous type and all values set for
  // it.
  Unset();
  if (!IsValid(type)) return fStatus = B_BAD_VALUE;
  fType = type;
  return fStatus = B_OK;
}

void BMimeType::Unset() {
  fType.clear();
  fStatus = B_NO_INIT;
  fPreferredApp.clear();
  fDescription.clear();
  fExtensions.clear();
  fMagicPriority = 0;
  fMagicOffset = 0;
  fMagic.clear();
}

bool BMimeType::IsInstalled() const {
  if (fStatus != B_OK) return false;
  // Either sign is enough in any data folder: the package file named as Install writes it, or a
  // line in the types list of the MIME database, which also covers types whose package has another
  // name.
  std::string package = "/mime/packages/" + BaseName(fType) + ".xml";
  for (const std::string& folder : DataFolders()) {
    if (access((folder + package).c_str(), F_OK) == 0) return true;
    if (ListsType(folder + "/mime/types", fType)) return true;
  }
  return false;
}

status_t BMimeType::SetPreferredApp(const char* signature, app_verb verb) {
  if (fStatus != B_OK) return fStatus;
  // IsValid also rejects a null signature. A refused call leaves the earlier application in place.
  if (verb != B_OPEN || !IsValid(signature) || DesktopId(signature).empty()) return B_BAD_VALUE;
  fPreferredApp = signature;
  return B_OK;
}

status_t BMimeType::SetLongDescription(const char* description) {
  if (fStatus != B_OK) return fStatus;
  if (description == nullptr || std::strlen(description) >= B_MIME_TYPE_LENGTH) return B_BAD_VALUE;
  // Control characters, including newlines and tabs, are refused; bytes from 0x80 up pass, so
  // UTF-8 text is accepted.
  for (const char* p = description; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20) return B_BAD_VALUE;
  fDescription = description;
  return B_OK;
}

status_t BMimeType::SetFileExtensions(const BMessage* extensions) {
  if (fStatus != B_OK) return fStatus;
  // The list is built aside and moved in at the end, so one bad extension leaves the old list as
  // it was. A null message gives an empty list and so clears the extensions.
  std::vector<std::string> list;
  if (extensions != nullptr) {
    std::string ext;
    for (int32 i = 0; extensions->FindString("extensions", i, &ext) == B_OK; i++) {
      // One leading dot is optional: ".txt" and "txt" both store "txt", which PackageXml writes as
      // *.txt.
      if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
      // A glob names the end of a file name: no folders, no wildcards, no
      // control characters.
      if (ext.empty() || ext.find_first_of("/*?[]") != std::string::npos) return B_BAD_VALUE;
      for (unsigned char c : ext)
        if (c < 0x20) return B_BAD_VALUE;
      list.push_back(ext);
    }
  }
  fExtensions = std::move(list);
  return B_OK;
}

status_t BMimeType::SetMagic(int32 priority, const void* pattern, size_t length, int32 offset) {
  if (fStatus != B_OK) return fStatus;
  if (priority < 0 || priority > 100 || offset < 0 || pattern == nullptr || length == 0 ||
      length > 256)
    return B_BAD_VALUE;
  fMagicPriority = priority;
  fMagicOffset = offset;
  // The length is given explicitly, so zero bytes inside the pattern are kept.
  fMagic.assign(static_cast<const char*>(pattern), length);
  return B_OK;
}

// Converts the bitmap and writes the PNG straight away, so the icon is in place without a call to
// Install. Its file name comes from BaseName, the same name that PackageXml puts in the icon
// element.
status_t BMimeType::SetIcon(const BBitmap* icon, icon_size size) {
  if (fStatus != B_OK) return fStatus;
  if (size != B_LARGE_ICON && size != B_MINI_ICON) return B_BAD_VALUE;
  if (icon == nullptr || icon->InitCheck() != B_OK || icon->ColorSpace() != B_CMAP8)
    return B_BAD_VALUE;
  BRect bounds = icon->Bounds();
  // BRect edges are inclusive: an icon 32 pixels wide has an IntegerWidth of 31. The length check
  // makes sure that Cmap8ToPng, which reads `size` full rows, stays within the bits.
  if (bounds.IntegerWidth() + 1 != size || bounds.IntegerHeight() + 1 != size ||
      icon->BitsLength() < icon->BytesPerRow() * size)
    return B_BAD_VALUE;

  std::string png;
  status_t status =
      Cmap8ToPng(static_cast<const uint8*>(icon->Bits()), size, icon->BytesPerRow(), &png);
  if (status != B_OK) return status;
  std::string folder = UserDataFolder(true);
  if (folder.empty()) return B_ENTRY_NOT_FOUND;
  std::string n = std::to_string(int32(size));
  return WriteWholeFile(
      folder + "/icons/hicolor/" + n + "x" + n + "/mimetypes/" + BaseName(fType) + ".png", png);
}

status_t BMimeType::Install() {
  if (fStatus != B_OK) return fStatus;
  std::string folder = UserDataFolder(true);
  if (folder.empty()) return B_ENTRY_NOT_FOUND;

  Package package;
  package.type = fType;
  package.comment = fDescription;
  package.extensions = fExtensions;
  package.magicPriority = fMagicPriority;
  package.magicOffset = fMagicOffset;
  package.magic = fMagic;
  // Written before the tool runs, because update-mime-database builds its database from the files
  // in mime/packages. A failure here ends Install, while a failing or absent tool does not.
  status_t status =
      WriteWholeFile(folder + "/mime/packages/" + BaseName(fType) + ".xml", PackageXml(package));
  if (status != B_OK) return status;
  RunTool({"update-mime-database", folder + "/mime"});

  // The application becomes the default only after its entry was written, so the list is not
  // pointed at an entry that failed. B_OK is returned even if this part fails; InstallAppEntry
  // reports it.
  if (!fPreferredApp.empty() && WriteAppEntry(folder, fPreferredApp, fType))
    MakeDefault(fType, DesktopId(fPreferredApp));
  return B_OK;
}

bool BMimeType::AppEntryRuns(const char* signature) {
  if (!IsValid(signature) || DesktopId(signature).empty()) return false;
  std::string id = DesktopId(signature);
  // The desktop takes the first entry of that name along the data folders.
  for (const std::string& folder : DataFolders()) {
    std::string entry;
    if (!ReadWholeFile(folder + "/applications/" + id, &entry)) continue;
    std::string program;
    // The first entry that can be read decides: if its program is gone the answer is false, even
    // when a later folder has an entry that would run.
    return ExecProgram(entry, &program) && ProgramExists(program);
  }
  return false;
}

status_t BMimeType::InstallAppEntry() {
  if (fStatus != B_OK) return fStatus;
  if (fPreferredApp.empty()) return B_BAD_VALUE;
  std::string folder = UserDataFolder(true);
  if (folder.empty()) return B_ENTRY_NOT_FOUND;
  // Writes only the desktop entry: the type's package and the default in mimeapps.list are left
  // alone.
  return WriteAppEntry(folder, fPreferredApp, fType) ? B_OK : B_ERROR;
}
