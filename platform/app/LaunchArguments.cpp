#include "LaunchArguments.h"

#include <strings.h>

namespace {

constexpr const char* kOpen = "--open";
constexpr const char* kEndOfOptions = "--";

bool IsFileUri(const std::string& word) { return strncasecmp(word.c_str(), "file://", 7) == 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Absolute(const std::string& path, const std::string& cwd) {
  if (path.empty() || path[0] == '/' || cwd.empty()) return path;
  return cwd.back() == '/' ? cwd + path : cwd + "/" + path;
}

}  // namespace

bool FileUriToPath(const std::string& uri, std::string* path) {
  if (!IsFileUri(uri)) return false;
  std::string rest = uri.substr(7);
  // A query or fragment is not part of the file's name.
  size_t end = rest.find_first_of("?#");
  if (end != std::string::npos) rest.resize(end);
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  std::string host = rest.substr(0, slash);
  if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0) return false;
  std::string decoded;
  for (size_t i = slash; i < rest.size(); i++) {
    char c = rest[i];
    if (c == '%') {
      if (i + 2 >= rest.size()) return false;
      int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = char(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return false;
    decoded += c;
  }
  *path = decoded;
  return true;
}

LaunchArguments SplitLaunchArguments(const std::vector<std::string>& words,
                                     const std::string& cwd) {
  LaunchArguments out;
  out.argv.push_back(words.empty() ? std::string() : words[0]);
  bool documents = false;
  for (size_t i = 1; i < words.size(); i++) {
    const std::string& word = words[i];
    if (word == kEndOfOptions) {
      // Every later word is a note's text, even "--open" or a URI.
      out.argv.insert(out.argv.end(), words.begin() + long(i) + 1, words.end());
      break;
    }
    if (word == kOpen) {
      documents = true;
      continue;
    }
    if (IsFileUri(word)) {
      // A URI of another machine names no file here; it is not a note's text either.
      std::string path;
      if (FileUriToPath(word, &path)) {
        out.refs.emplace_back(path);
      } else {
        out.foreign.push_back(word);
      }
    } else if (documents) {
      if (!word.empty()) out.refs.emplace_back(Absolute(word, cwd));
    } else {
      out.argv.push_back(word);
    }
  }
  return out;
}

std::vector<std::string> NormalizeLaunchArguments(const std::vector<std::string>& words,
                                                  const std::string& cwd) {
  LaunchArguments split = SplitLaunchArguments(words, cwd);
  // A word that would read as something else ("--open", "--", a URI, any
  // option) goes after "--"; so do all words when documents come first.
  bool guard = false;
  for (size_t i = 1; i < split.argv.size(); i++) {
    const std::string& word = split.argv[i];
    if (!word.empty() && (word[0] == '-' || IsFileUri(word))) guard = true;
  }
  std::vector<std::string> out = {split.argv[0]};
  if (!guard) out.insert(out.end(), split.argv.begin() + 1, split.argv.end());
  if (!split.refs.empty()) {
    out.push_back(kOpen);
    for (const entry_ref& ref : split.refs) out.push_back(ref.path);
  }
  if (guard) {
    out.push_back(kEndOfOptions);
    out.insert(out.end(), split.argv.begin() + 1, split.argv.end());
  }
  return out;
}
