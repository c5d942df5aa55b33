/*
 * Works out the defaults for a print job and checks whether chosen settings can make one. The
 * default PDF path is built in stages: the home folder leads to the documents folder, the cleaned
 * job name is added, and FreeName() looks for a path not yet in use. The file system is only read
 * here, so a free name is an answer for the moment of the check and nothing is reserved.
 */
#include "JobSettings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// HOME counts only as an absolute path; next comes the user's entry in the password database, and
// last "/".
std::string HomeFolder() {
  if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (struct passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "/";
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// xdg-user-dirs writes lines of the form XDG_DOCUMENTS_DIR="$HOME/Documents"
// (a path relative to $HOME, or an absolute one); nothing else is expanded.
std::string XdgDocumentsFolder(const std::string& home) {
  std::string config;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    config = xdg;
  else
    config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() < 2 || value.front() != '"') continue;
    size_t close = value.find('"', 1);
    if (close == std::string::npos) continue;
    // For the value "$HOME/Documents" in quotes, close is 16, so the 15 characters between the
    // quotes remain. The code below then joins the home folder and "/Documents".
    value = value.substr(1, close - 1);
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      if (!rest.empty() && rest[0] != '/') continue;  // "$HOMEx" is no folder of ours
      return home + rest;
    }
    if (!value.empty() && value[0] == '/') return value;
  }
  // Also reached when the file cannot be opened. IsFolder() refuses the empty string, so
  // DocumentsFolder() moves on to its next choice.
  return "";
}

std::string FileNameFor(const std::string& jobName) {
  std::string name;
  // A slash would be read as a folder separator, so "a/b" becomes "a-b.pdf".
  for (char c : jobName) name += (c == '/' || c == '\0') ? '-' : c;
  // A leading dot would hide the file; an empty name would make ".pdf".
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  if (name.empty()) name = "Untitled";
  return name + ".pdf";
}

}  // namespace

int32 JobSettings::FirstPage() const { return allPages ? 0 : fromPage - 1; }

int32 JobSettings::LastPage() const { return allPages ? kAllPages : toPage - 1; }

status_t JobSettings::Validate() const {
  if (destination == PrintDestination::PdfFile) {
    if (pdfPath.empty() || pdfPath.back() == '/') return B_BAD_VALUE;
  } else {
    if (printer.empty()) return B_BAD_VALUE;
    if (copies < 1 || copies > kMaxCopies) return B_BAD_VALUE;
  }
  // Together these tests also keep toPage at 1 or more, so neither 0-based index can be negative.
  if (!allPages && (fromPage < 1 || toPage < fromPage)) return B_BAD_VALUE;
  return B_OK;
}

std::string JobSettings::DocumentsFolder() {
  std::string home = HomeFolder();
  if (std::string xdg = XdgDocumentsFolder(home); IsFolder(xdg)) return xdg;
  if (IsFolder(home + "/Documents")) return home + "/Documents";
  return home;
}

std::string JobSettings::DefaultPdfPath(const std::string& jobName) {
  std::string folder = DocumentsFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return FreeName(folder + FileNameFor(jobName));
}

bool JobSettings::Exists(const std::string& path) {
  struct stat st;
  // lstat: a dangling symbolic link still occupies the name.
  return lstat(path.c_str(), &st) == 0;
}

std::string JobSettings::FreeName(const std::string& path) {
  if (!Exists(path)) return path;
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/c" has no extension and continues as
  // "/a.b/c 2".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
  std::string stem = path.substr(0, dot);
  std::string extension = path.substr(dot);
  for (int n = 2; n < 10000; n++) {
    std::string candidate = stem + " " + std::to_string(n) + extension;
    if (!Exists(candidate)) return candidate;
  }
  // Validate() refuses an empty path for a PDF job.
  return "";
}
