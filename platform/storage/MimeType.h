// BMimeType: a file type in the desktop's type registry. On this desktop the
// registry is the freedesktop one, in the user's data folder
// (find_directory(B_USER_DATA_DIRECTORY), i.e. $XDG_DATA_HOME or
// ~/.local/share):
//   - the type itself is a shared-mime-info package, mime/packages/<name>.xml,
//     holding the description, the icon name, a magic rule and file-name
//     globs; update-mime-database compiles it where that tool is present;
//   - its icons are PNG files of the hicolor theme,
//     icons/hicolor/<n>x<n>/mimetypes/<name>.png;
//   - the preferred application is a desktop entry, applications/<id>.desktop,
//     named after the application's signature ("application/x-vnd.Foo" gives
//     "x-vnd.Foo.desktop"), that opens documents with "<program> --open %F",
//     and is made the type's default handler in the user's mimeapps.list.
// <name> is the type in lower case with '/' turned into '-': MIME type names
// compare without regard to case (RFC 2045 5.1), so "message/Flipquill" and
// "MESSAGE/flipquill" are one type.
//
// The Set* calls record what Install() writes; SetIcon writes its PNG file at
// once, so that its status tells whether the icon is there. Install() writes
// the package and the desktop entry (each replaced whole, never half-written)
// and runs the compiled refresh tools (update-mime-database,
// update-desktop-database) directly, without a shell, waiting for each; a
// missing tool is not an error.
// IsInstalled() asks the registry itself, in the user's and the system's data
// folders. One thread at a time per object.
#pragma once

#include <string>
#include <vector>

#include "InterfaceDefs.h"  // icon_size
#include "SupportDefs.h"

class BBitmap;
class BMessage;

enum app_verb : int32 {
  B_OPEN = 0,
};

// The longest type name, terminator included.
constexpr int32 B_MIME_TYPE_LENGTH = 256;

class BMimeType {
 public:
  BMimeType();
  explicit BMimeType(const char* type);
  BMimeType(const BMimeType&) = default;
  BMimeType& operator=(const BMimeType&) = default;
  ~BMimeType();

  // B_BAD_VALUE unless `type` is "media/subtype" made of the characters
  // RFC 6838 4.2 allows in names (letters, digits and ! # $ & - ^ _ . +).
  status_t SetTo(const char* type);
  void Unset();
  status_t InitCheck() const { return fStatus; }
  const char* Type() const { return fType.c_str(); }
  static bool IsValid(const char* type);

  // True when the registry knows the type: a package of ours for it in one of
  // the data folders, or the type listed in a compiled database (mime/types).
  bool IsInstalled() const;
  // Writes the package (and, with a preferred application, its desktop entry
  // and the default-handler choice), then refreshes the databases.
  status_t Install();

  // True when the desktop entry of the application `signature` (the first
  // one along the data folders) starts a program that exists.
  static bool AppEntryRuns(const char* signature);
  // Writes the user's desktop entry of the preferred application (set with
  // SetPreferredApp) so that it starts the running program, leaving the
  // type's package and the user's default-handler choices alone.
  status_t InstallAppEntry();

  // `signature` is the application's own MIME type.
  status_t SetPreferredApp(const char* signature, app_verb verb = B_OPEN);
  status_t SetLongDescription(const char* description);
  // The file name extensions (without the dot) in the string field
  // "extensions" of `extensions`: each becomes a glob "*.<ext>".
  status_t SetFileExtensions(const BMessage* extensions);
  // A magic rule: files holding `pattern` at `offset` are of this type, with
  // the given priority (0..100; 50 is the registry's usual weight).
  status_t SetMagic(int32 priority, const void* pattern, size_t length, int32 offset = 0);
  // A B_CMAP8 bitmap of exactly `size` x `size` pixels (system_colors(), the
  // index B_TRANSPARENT_MAGIC_CMAP8 transparent), written as the type's PNG
  // icon of that size.
  status_t SetIcon(const BBitmap* icon, icon_size size);

 private:
  std::string fType;
  status_t fStatus;
  std::string fPreferredApp;
  std::string fDescription;
  std::vector<std::string> fExtensions;
  int32 fMagicPriority = 0;
  int32 fMagicOffset = 0;
  std::string fMagic;
};
