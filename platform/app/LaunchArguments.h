// How a command line splits into words and documents. Words after "--open"
// and "file://" words are documents (the desktop entry starts the program as
// "flipquill --open %F"); every word after "--" and every other word after
// the program name is handed to ArgvReceived. Pure functions, any thread.
#pragma once

#include <string>
#include <vector>

#include "EntryRef.h"

struct LaunchArguments {
  std::vector<std::string> argv;     // program name first, then the plain words
  std::vector<entry_ref> refs;       // documents, as absolute paths
  std::vector<std::string> foreign;  // file: URIs that name no file of this machine
};

// `cwd` makes relative document paths absolute.
LaunchArguments SplitLaunchArguments(const std::vector<std::string>& words, const std::string& cwd);

// The same command line with every document as an absolute path after one
// "--open" (and the words after "--" when one of them starts with "-" or is a
// URI): what a second launch hands to the running program, whose working
// folder is not its own.
std::vector<std::string> NormalizeLaunchArguments(const std::vector<std::string>& words,
                                                  const std::string& cwd);

// The local path of a "file:" URI (RFC 8089): empty or "localhost"
// authority, percent-decoded. False for other hosts, bad escapes or NULs.
bool FileUriToPath(const std::string& uri, std::string* path);
