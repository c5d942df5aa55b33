/*
 * Splits the command line into options to act on, words to launch with and at most one error, and
 * builds the help, version and error texts. ParseCommandLine walks the words once and stops at the
 * first fault, so a result with an error holds only what came before it. Option names come from
 * kCommandOptions, and most of the wording from Msg, which Text loads on first need.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <cstring>

#include "FindDirectory.h"

#include "app/Version.h"
#include "settings/EMsgLocalList.h"
#include "settings/FileNames.h"

namespace {

constexpr char kProgram[] = "flipquill";
constexpr char kEndOfOptions[] = "--";

const char* Text(int32 id) {
  LoadCommandLineCatalog();
  return Msg->ShowMsg(id);
}

const CommandOption* FindOption(const std::string& name) {
  for (const CommandOption& option : kCommandOptions) {
    // The null test must come first, since a std::string cannot be compared with a null pointer.
    if (name == option.name || (option.shortName != nullptr && name == option.shortName))
      return &option;
  }
  return nullptr;
}

std::string Quoted(const std::string& word) { return "'" + word + "'"; }

}  // namespace

bool CommandLine::Has(const char* name) const {
  for (const auto& [option, value] : options)
    if (option == name) return true;
  return false;
}

// With --restore 2 --restore 3 the result is "3". An option that takes no value also gives "", so
// Has must tell whether it was given.
std::string CommandLine::Value(const char* name) const {
  std::string out;
  for (const auto& [option, value] : options)
    if (option == name) out = value;
  return out;
}

CommandLine ParseCommandLine(const std::vector<std::string>& words) {
  CommandLine line;
  line.launch.push_back(words.empty() ? std::string(kProgram) : words[0]);
  for (size_t i = 1; i < words.size(); i++) {
    const std::string& word = words[i];
    if (word == kEndOfOptions) {
      // Everything after it is a note's text, whatever it looks like.
      line.launch.insert(line.launch.end(), words.begin() + long(i), words.end());
      break;
    }
    // A lone "-" and every word not starting with "-" are notes or documents.
    if (word.size() < 2 || word[0] != '-') {
      line.launch.push_back(word);
      continue;
    }
    std::string name = word;
    std::string value;
    bool inlineValue = false;
    size_t equals = word.find('=');
    // Only long names split, at the first "=": --restore=2 becomes --restore and 2, while -h=2
    // stays whole and is refused as unknown.
    if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
      inlineValue = true;
    }
    const CommandOption* option = FindOption(name);
    if (option == nullptr) {
      line.error = std::string(Text(806)) + " " + Quoted(name);
      return line;
    }
    if (std::strcmp(option->name, kOpenOption) == 0) {
      if (inlineValue) {
        line.error = Quoted(name) + " " + Text(809);
        return line;
      }
      // The files after it are taken by later turns as plain words, so they follow it in launch.
      line.launch.push_back(word);
      continue;
    }
    if (option->value == nullptr && inlineValue) {
      line.error = Quoted(name) + " " + Text(809);
      return line;
    }
    if (option->value != nullptr && !inlineValue) {
      if (i + 1 >= words.size()) {
        line.error = Quoted(name) + " " + Text(808);
        return line;
      }
      // The next word is taken whatever it looks like: --restore --help gives the value --help.
      // Moving i on keeps it from being read again.
      value = words[++i];
    }
    line.options.emplace_back(option->name, value);
  }
  return line;
}

std::string CommandLineUsage() {
  std::string out = std::string(Text(800)) + "\n" + Text(801) + " " + kProgram + " [WORD...] [" +
                    kOpenOption + " FILE...] [-- WORD...]\n\n";
  for (const CommandOption& option : kCommandOptions) {
    std::string left = "  ";
    if (option.shortName != nullptr) left += std::string(option.shortName) + ", ";
    left += option.name;
    if (option.value != nullptr) left += std::string(" ") + option.value;
    // "  --restore N" has 13 characters and gets 11 blanks; a left part of 24 or more still gets
    // two.
    if (left.size() < 24)
      left.resize(24, ' ');
    else
      left += "  ";
    out += left + Text(option.help) + "\n";
  }
  out += std::string("\n") + Text(805) + "\n";
  return out;
}

std::string CommandLineVersion() { return std::string("Flipquill ") + FlipquillVersion() + "\n"; }

std::string CommandLineErrorText(const std::string& error) {
  return std::string(kProgram) + ": " + error + "\n" + Text(807) + "\n";
}

void LoadCommandLineCatalog() {
  if (Msg != nullptr) return;
  // Without making the settings folder (nor the settings directory): asking
  // for help changes nothing.
  char path[PATH_BUFFER_SIZE];
  std::string language;
  if (find_directory(B_USER_SETTINGS_DIRECTORY, 0, false, path, sizeof path) == B_OK)
    language = std::string(path) + "/" + FILENAME_DIR_PREFS + "/" + FILENAME_LOCAL;
  // A path too long for the buffer becomes empty rather than cut short, as a cut path could name
  // another file.
  std::snprintf(path, sizeof path, "%s", language.size() < sizeof path ? language.c_str() : "");
  Msg = new EMsgLocalList(path, LocalDefault);
}
