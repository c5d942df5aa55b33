// CommandLine: what the words after "flipquill" ask for, read once by main
// before anything else starts.
//
// Words become notes; "--open FILE..." opens files as notes; "--" ends the
// options, so that a note may start with "-". Every other word that starts
// with "-" must be an option of kCommandOptions: an unknown one is an error
// (exit status 2), never a note. An option that ends the run without
// starting the program (help, version, and the like) is looked for by main
// with Has(); the rest of the line, without the program's own options, is
// what the program takes as its launch (or hands to the running one).
//
// To add an option: add a row to kCommandOptions (its help line is a
// catalog text) and act on it in main.
//
// Pure functions, any thread; the texts come from the catalog `Msg`, which
// LoadCommandLineCatalog makes when nothing has yet.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "SupportDefs.h"

struct CommandOption {
  const char* name;       // "--help"
  const char* shortName;  // "-h", or null
  const char* value;      // the name of its value in the help ("N"), or null for none
  int32 help;             // catalog number of its help line
};

// The program's options, in the order --help lists them. "--open" is read
// by the launch itself (platform/app/LaunchArguments); it is listed here for
// the help and so that it is not taken for an unknown option.
inline constexpr char kOpenOption[] = "--open";
inline constexpr CommandOption kCommandOptions[] = {
    {kOpenOption, nullptr, "FILE...", 802}, {"--help", "-h", nullptr, 803},
    {"--version", nullptr, nullptr, 804},   {"--backups", nullptr, nullptr, 764},
    {"--restore", nullptr, "N", 765},
};

struct CommandLine {
  // Empty when the line is sound; else one line saying what is wrong.
  std::string error;
  // The options given (by their long name) and their values ("" without one),
  // in the order given, "--open" not included.
  std::vector<std::pair<std::string, std::string>> options;
  // The program name, the note words and the documents, as the launch takes
  // them ("--open" and "--" kept where they stand).
  std::vector<std::string> launch;

  bool Has(const char* name) const;
  // The value of the option's last occurrence, or "" when it was not given.
  std::string Value(const char* name) const;
};

// `words` is the whole command line, the program name first.
CommandLine ParseCommandLine(const std::vector<std::string>& words);

// The --help text, ending in a newline.
std::string CommandLineUsage();
// The --version text, ending in a newline.
std::string CommandLineVersion();
// The two lines for an error of ParseCommandLine, ending in a newline.
std::string CommandLineErrorText(const std::string& error);

// Makes the catalog (built-in texts and the user's language file) when none
// exists yet, without making the settings folder.
void LoadCommandLineCatalog();
