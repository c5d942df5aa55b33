/*
 * Builds and parses the text formats of the desktop's type registry, encodes icons as PNG, and
 * does the file and process work around them. The text functions take and return strings, so a
 * caller reads a file, edits its content and hands the result to WriteWholeFile, which makes the
 * folders and replaces the file through AtomicFile. QuoteExecArgument and ExecProgram are two
 * directions of one encoding and must change together. No state is kept between calls; the search
 * paths are read from the environment on each call.
 */
#include "MimeRegistry.h"

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AtomicFile.h"
#include "Bitmap.h"
#include "FindDirectory.h"
#include "StorageDefs.h"
#include "StorageErrors.h"

extern char** environ;

namespace mime_registry {

namespace {

// Maps ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Works in a single pass over the input, so the '&' of an entity just added is not escaped again.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The value of a magic "string" match: update-mime-database reads C escapes,
// so every byte but letters, digits and the space goes as \xHH, which also
// keeps the attribute free of XML specials.
std::string MagicValue(const std::string& bytes) {
  std::string out;
  char hex[8];
  // The unsigned type matters: a byte such as 0x89 prints as \x89, where a negative char would be
  // widened to a long run of f digits.
  for (unsigned char c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') {
      out += char(c);
    } else {
      std::snprintf(hex, sizeof(hex), "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

status_t MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    // An existing file also gives EEXIST; the stat after the loop turns that into
    // B_NOT_A_DIRECTORY.
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return StatusFromErrno(errno);
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return StatusFromErrno(errno);
  return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}

// Cairo calls this repeatedly with successive pieces of the PNG; `closure` is the string that
// collects them.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string BaseName(const std::string& type) {
  std::string out;
  for (char c : type) out += (c == '/') ? '-' : Lower(c);
  return out;
}

std::string DesktopId(const std::string& signature) {
  size_t slash = signature.find('/');
  // Without a slash, or with nothing after it as in "application/", there is no name to build and
  // the result is empty.
  if (slash == std::string::npos || slash + 1 >= signature.size()) return "";
  return signature.substr(slash + 1) + ".desktop";
}

std::string ApplicationName(const std::string& signature) {
  size_t slash = signature.find('/');
  std::string name = slash == std::string::npos ? signature : signature.substr(slash + 1);
  const char prefix[] = "x-vnd.";
  // The prefix is matched without regard to case, and sizeof counts its terminator, hence the -1.
  // The name must be longer than the prefix, so a bare "x-vnd." is kept instead of becoming an
  // empty name.
  if (name.size() > sizeof(prefix) - 1 && EqualNoCase(name.substr(0, sizeof(prefix) - 1), prefix))
    name = name.substr(sizeof(prefix) - 1);
  return name;
}

std::string PackageXml(const Package& p) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  xml += "  <mime-type type=\"" + XmlEscape(p.type) + "\">\n";
  if (!p.comment.empty()) xml += "    <comment>" + XmlEscape(p.comment) + "</comment>\n";
  xml += "    <icon name=\"" + XmlEscape(BaseName(p.type)) + "\"/>\n";
  // The magic bytes go through MagicValue and not XmlEscape: its output holds only letters,
  // digits, spaces and \xHH, so the attribute needs no further escaping.
  if (!p.magic.empty()) {
    xml += "    <magic priority=\"" + std::to_string(p.magicPriority) + "\">\n";
    xml += "      <match type=\"string\" offset=\"" + std::to_string(p.magicOffset) +
           "\" value=\"" + MagicValue(p.magic) + "\"/>\n";
    xml += "    </magic>\n";
  }
  for (const std::string& ext : p.extensions)
    xml += "    <glob pattern=\"*." + XmlEscape(ext) + "\"/>\n";
  xml += "  </mime-type>\n</mime-info>\n";
  return xml;
}

// The result is built in two layers, quoting first and the string escape second. The argument
// /opt/a b/$x becomes "/opt/a b/\$x" with its quotes, and then "/opt/a b/\\$x" in the file. A
// percent sign doubles whether or not quotes are needed: 100% gives 100%%. On false, `quoted` is
// left as it was.
bool QuoteExecArgument(const std::string& argument, std::string* quoted) {
  // Desktop Entry Specification, "The Exec key": an argument with a reserved character
  // must be quoted; one without stays bare, which simple launchers (the
  // generic xdg-open among them) rely on.
  bool reserved = argument.empty();
  for (unsigned char c : argument) {
    // This test must come before strchr, which would take a zero byte for the terminator of its
    // list and report a match. Bytes above 0x7f pass, so UTF-8 paths work.
    if (c < 0x20 || c == 0x7f) return false;
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr) reserved = true;
  }
  std::string arg;
  if (reserved) arg += '"';
  for (unsigned char c : argument) {
    if (reserved && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    if (c == '%') arg += '%';
    arg += char(c);
  }
  if (reserved) arg += '"';
  // The string escape comes on top of the quoting: every backslash doubles.
  quoted->clear();
  for (char c : arg) {
    if (c == '\\') *quoted += '\\';
    *quoted += c;
  }
  return true;
}

bool DesktopEntry(const std::string& signature, const std::string& program, const std::string& type,
                  const std::string& icon, std::string* entry) {
  std::string exec;
  // The only way to fail, and it comes before `entry` is assigned, so the caller's string is
  // unchanged on false.
  if (!QuoteExecArgument(program, &exec)) return false;
  *entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      ApplicationName(signature) +
      "\n"
      "Exec=" +
      exec +
      " --open %F\n"
      "Icon=" +
      icon +
      "\n"
      "Terminal=false\n"
      // Panels match the windows (WM_CLASS) to this entry.
      "StartupWMClass=" +
      ApplicationName(signature) +
      "\n"
      "Categories=Utility;\n"
      "MimeType=" +
      type + ";\n";
  return true;
}

// Undoes QuoteExecArgument in reverse order: string escapes, then quotes and their backslashes,
// then doubled percent signs. The file text "/opt/a b/\\$x" turns into "/opt/a b/\$x" and then
// into /opt/a b/$x. Only the first argument is taken; what follows it, such as --open %F, is
// ignored.
bool ExecProgram(const std::string& entry, std::string* program) {
  std::string value;
  bool inGroup = false, found = false;
  size_t start = 0;
  while (start < entry.size() && !found) {
    size_t end = entry.find('\n', start);
    if (end == std::string::npos) end = entry.size();
    std::string line = entry.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line[0] == '[') {
      // Every header line sets this anew, so an Exec key in a later group, such as one for a
      // desktop action, is not taken.
      inGroup = line == "[Desktop Entry]";
    } else if (inGroup && line.compare(0, 4, "Exec") == 0) {
      size_t at = 4;
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) at++;
      if (at >= line.size() || line[at] != '=') continue;  // Exec[xx]= or ExecFoo=
      value = line.substr(at + 1);
      found = true;
    }
  }
  if (!found) return false;
  // Desktop Entry Specification: first the string escapes of the file, then the
  // quoting of the Exec key.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); i++) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      switch (next) {
        case 's':
          unescaped += ' ';
          break;
        case 'n':
          unescaped += '\n';
          break;
        case 't':
          unescaped += '\t';
          break;
        case 'r':
          unescaped += '\r';
          break;
        default:
          // Covers the doubled backslash, which becomes one; an unknown escape just loses its
          // backslash.
          unescaped += next;
          break;
      }
    } else {
      unescaped += value[i];
    }
  }
  size_t i = 0;
  while (i < unescaped.size() && (unescaped[i] == ' ' || unescaped[i] == '\t')) i++;
  std::string arg;
  if (i < unescaped.size() && unescaped[i] == '"') {
    // A value without a closing quote is read to its end. A backslash inside the quotes makes the
    // next character literal, so an escaped quote does not end the argument.
    for (i++; i < unescaped.size() && unescaped[i] != '"'; i++) {
      if (unescaped[i] == '\\' && i + 1 < unescaped.size()) i++;
      arg += unescaped[i];
    }
  } else {
    for (; i < unescaped.size() && unescaped[i] != ' ' && unescaped[i] != '\t'; i++)
      arg += unescaped[i];
  }
  program->clear();
  // Only a doubled percent sign is reduced; a field code such as %F stays as it is.
  for (size_t k = 0; k < arg.size(); k++) {
    if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') k++;
    *program += arg[k];
  }
  // An Exec key with an empty value counts as no program.
  return !program->empty();
}

bool ProgramExists(const std::string& program) {
  auto runnable = [](const std::string& path) {
    struct stat st;
    // access() alone says yes to root for any file with an execute bit.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 &&
           access(path.c_str(), X_OK) == 0;
  };
  if (program.empty()) return false;
  // A name with a slash is a path and is not looked up in PATH, as in a shell.
  if (program.find('/') != std::string::npos) return runnable(program);
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The <= lets an empty last item count: "/usr/bin:" gives "/usr/bin" and then "", which stands
  // for the current folder. After the last item start is size + 1, which ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (runnable(dir + "/" + program)) return true;
    start = end + 1;
  }
  return false;
}

// Works on whole lines: the content is split, copied to `out` with one line replaced or added, and
// joined again. `done` makes sure the new line goes in once, whichever of the three places takes
// it: over the old key, at the end of the group, or in a new group at the end of the file.
std::string SetDefaultApplication(const std::string& content, const std::string& type,
                                  const std::string& desktopId) {
  const std::string group = "[Default Applications]";
  const std::string line = type + "=" + desktopId + ";";
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }

  bool inGroup = false;
  bool done = false;
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    bool header = !l.empty() && l[0] == '[';
    if (header && inGroup && !done) {
      // End of our group without the key: add it before the next group,
      // after the group's own lines (blank lines stay with the next group).
      size_t at = out.size();
      while (at > 0 && out[at - 1].empty()) at--;
      // With the group header, "a/b=c;" and a blank line in `out`, `at` drops from 3 to 2, so the
      // new line lands right after "a/b=c;" and the blank line still separates the groups.
      out.insert(out.begin() + long(at), line);
      done = true;
    }
    if (header) {
      inGroup = (l == group);
    } else if (inGroup && !done) {
      size_t eq = l.find('=');
      // Blanks before the '=' are trimmed, so "text/plain =x" is found as the key text/plain. A
      // line without '=' gives an empty key, which does not match a type.
      std::string key = eq == std::string::npos ? "" : l.substr(0, eq);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
      if (EqualNoCase(key, type)) {
        out.push_back(line);
        done = true;
        // Skips the copy below, so the old line is dropped. Later lines with the same key are
        // copied, because `done` is now set.
        continue;
      }
    }
    out.push_back(l);
  }
  if (!done) {
    // The content ended while still inside the group, so no following header triggered the
    // insertion in the loop.
    if (inGroup) {
      size_t at = out.size();
      while (at > 0 && out[at - 1].empty()) at--;
      out.insert(out.begin() + long(at), line);
    } else {
      if (!out.empty() && !out.back().empty()) out.push_back("");
      out.push_back(group);  // only reached when the file had no such group
      out.push_back(line);
    }
  }
  std::string result;
  // Each line gets a newline, so content whose last line had none comes back one byte longer even
  // if nothing else changed.
  for (const std::string& l : out) result += l + "\n";
  return result;
}

status_t Cmap8ToPng(const uint8* bits, int32 size, int32 bytesPerRow, std::string* png) {
  // Rows may be padded: bytesPerRow can exceed size, and the extra bytes are skipped. The caller
  // must provide size rows of that length, as the length of `bits` is not known here.
  if (bits == nullptr || size <= 0 || bytesPerRow < size) return B_BAD_VALUE;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // Cairo returns an error surface and not null when creation fails, so it can be queried and
    // destroyed like a real one.
    cairo_surface_destroy(surface);
    return B_NO_MEMORY;
  }
  // Cairo wants a flush before its pixels are touched directly and mark_dirty afterwards; without
  // the pair it may work from stale contents.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const rgb_color* palette = system_colors();
  for (int32 y = 0; y < size; y++) {
    uint32* row = reinterpret_cast<uint32*>(data + y * stride);
    for (int32 x = 0; x < size; x++) {
      uint8 index = bits[y * bytesPerRow + x];
      if (index == B_TRANSPARENT_MAGIC_CMAP8) {
        // The format holds premultiplied colour, so a fully transparent pixel must have zero
        // colour channels as well.
        row[x] = 0;
      } else {
        // The palette's colours are opaque: premultiplying changes nothing.
        const rgb_color& c = palette[index];
        // One native-endian word per pixel, alpha on top: red 255, green 128, blue 0 gives
        // 0xffff8000.
        row[x] = 0xff000000u | (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
      }
    }
  }
  cairo_surface_mark_dirty(surface);
  // AppendToString only adds to the string, so old content would end up in front of the PNG.
  png->clear();
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, AppendToString, png);
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS ? B_OK : B_IO_ERROR;
}

std::vector<std::string> DataFolders() {
  std::vector<std::string> folders;
  char path[B_PATH_NAME_LENGTH];
  if (find_directory(B_USER_DATA_DIRECTORY, 0, false, path, sizeof(path)) == B_OK)
    folders.push_back(path);
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // An empty XDG_DATA_DIRS counts as unset. The order of the list is the order of precedence, so
  // callers stop at the first match.
  std::string list = (dirs != nullptr && dirs[0] != '\0') ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    // Trailing slashes are cut, so "/usr/share/" gives "/usr/share" and callers can append
    // "/mime/..."; a lone "/" is kept.
    std::string dir = list.substr(start, end - start);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // XDG Base Directory: relative entries are invalid and ignored.
    if (!dir.empty() && dir[0] == '/') folders.push_back(dir);
    start = end + 1;
  }
  return folders;
}

status_t WriteWholeFile(const std::string& path, const std::string& content) {
  size_t slash = path.rfind('/');
  // The path needs a folder part: a bare name and a file directly under "/" are both refused.
  if (slash == std::string::npos || slash == 0) return B_BAD_VALUE;
  status_t status = MakeFolders(path.substr(0, slash));
  if (status != B_OK) return status;
  AtomicFile file(path.c_str());
  if ((status = file.Begin()) != B_OK) return status;
  if ((status = file.Write(content.data(), content.size())) != B_OK) return status;
  // Reached only when Begin and the whole Write succeeded, so a failed write is not committed.
  return file.Commit();
}

// When the file cannot be opened, `content` keeps its old value; after a read error it holds what
// was read so far, so it is only meaningful on true.
bool ReadWholeFile(const std::string& path, std::string* content) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  content->clear();
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) content->append(buffer, n);
  // fread returns 0 both at the end and on an error, and ferror tells them apart. A folder, which
  // fopen can open for reading on Linux, fails here.
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

int RunTool(const std::vector<std::string>& argv, int timeoutMs) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the spawn call; posix_spawnp takes
  // char* but does not modify them.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; fd++)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // The program may block signals in its threads (SIGTERM and SIGINT are
  // read by the application); the tool starts with a clean slate.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  // The empty mask unblocks every signal in the child. The defaults set is needed as well, because
  // an ignored signal stays ignored across exec while a handler does not.
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without these flags the mask and the defaults set above would have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // The error comes back as the return value and not in errno. `error` covers failures to start;
  // the tool's own result comes from waitpid.
  int error = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return -1;

  // The steady clock keeps the timeout right when the system time is changed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // WNOHANG gives 0 while the tool still runs. A tool ended by a signal has no exit status and
    // counts as -1.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // ECHILD ends up here, for example when the program ignores SIGCHLD and the kernel reaps the
    // child itself; the exit status is then lost.
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The blocking wait reaps the killed child, which would otherwise stay as a zombie. The pid
      // cannot be reused before that, so the kill hits the right process.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    // A refresh tool takes a few milliseconds; look again shortly.
    struct timespec pause = {0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace mime_registry
