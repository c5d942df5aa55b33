// The file formats and tools behind BMimeType, as pure functions where they
// can be: the shared-mime-info package, the desktop entry, the
// mimeapps.list edit, the PNG icons, and running a refresh tool. Internal to
// platform/storage (and its tests); any thread.
#pragma once

#include <string>
#include <vector>

#include "SupportDefs.h"

namespace mime_registry {

// "message/Flipquill" -> "message-flipquill": the package, icon and file name.
std::string BaseName(const std::string& type);
// "application/x-vnd.Flipquill" -> "x-vnd.Flipquill.desktop"; empty when the
// signature has no usable subtype.
std::string DesktopId(const std::string& signature);
// "application/x-vnd.Flipquill" -> "Flipquill".
std::string ApplicationName(const std::string& signature);

struct Package {
  std::string type;
  std::string comment;
  std::vector<std::string> extensions;
  int32 magicPriority = 0;
  int32 magicOffset = 0;
  std::string magic;  // raw bytes; empty for none
};
// The package XML (shared-mime-info specification, "Adding a new MIME type").
std::string PackageXml(const Package& package);

// One argument of a desktop entry's Exec key (Desktop Entry Specification, "The Exec
// key"): %% for %; an argument with a reserved character goes in double
// quotes with a backslash before " ` $ \; then the string escape doubles
// every backslash. False for a value with control characters, which no Exec
// line can carry.
bool QuoteExecArgument(const std::string& argument, std::string* quoted);
// The desktop entry that opens documents of `type` with `program`. False when
// the program's path cannot be written into an Exec line.
bool DesktopEntry(const std::string& signature, const std::string& program, const std::string& type,
                  const std::string& icon, std::string* entry);

// The program a desktop entry starts: the first argument of its Exec key in
// the [Desktop Entry] group, unquoted and unescaped. False when the entry has
// no such key.
bool ExecProgram(const std::string& entry, std::string* program);
// True when `program` can be run: a path to an executable file, or a bare
// name found as one in PATH.
bool ProgramExists(const std::string& program);

// `content` (a mimeapps.list) with `desktopId` as the default application for
// `type` in [Default Applications]; other groups and keys are kept as they are.
std::string SetDefaultApplication(const std::string& content, const std::string& type,
                                  const std::string& desktopId);

// A PNG image of `size` x `size` B_CMAP8 pixels (rows of `bytesPerRow` bytes)
// through system_colors(), B_TRANSPARENT_MAGIC_CMAP8 transparent.
status_t Cmap8ToPng(const uint8* bits, int32 size, int32 bytesPerRow, std::string* png);

// The data folders of the registry, the user's first ($XDG_DATA_HOME, else
// ~/.local/share; then $XDG_DATA_DIRS, else /usr/local/share:/usr/share).
std::vector<std::string> DataFolders();

// Writes `content` to `path` as a whole (through AtomicFile), making the
// missing folders on the way.
status_t WriteWholeFile(const std::string& path, const std::string& content);
bool ReadWholeFile(const std::string& path, std::string* content);

// Runs `argv[0]` (looked up in PATH) with `argv`, without a shell, standard
// input and output on /dev/null, and waits for it at most `timeoutMs`.
// Returns its exit status, or -1 when it could not be started (not
// installed), was killed, or took too long.
int RunTool(const std::vector<std::string>& argv, int timeoutMs = 20000);

}  // namespace mime_registry
