// The command line: options are read before anything starts, an unknown one
// is an error and never a note, "--" lets a note start with "-", and the
// rest of the line reaches the launch as it was given. Also the real binary:
// help, version and errors end it at once with the usual exit statuses,
// without a display and without touching the settings folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Files.h"
#include "Spawn.h"
#include "app/CommandLine.h"

namespace {

using Words = std::vector<std::string>;
using Options = std::vector<std::pair<std::string, std::string>>;

TEST(CommandLine, OptionsNotesAndDocuments) {
  setenv("XDG_CONFIG_HOME", "/nonexistent-config", 1);
  struct Case {
    Words words;
    bool error;
    Options options;
    Words launch;
  };
  const Case cases[] = {
      {{}, false, {}, {"flipquill"}},
      {{"fq"}, false, {}, {"fq"}},
      {{"fq", "buy milk", "-", ""}, false, {}, {"fq", "buy milk", "-", ""}},
      {{"fq", "--help"}, false, {{"--help", ""}}, {"fq"}},
      {{"fq", "-h"}, false, {{"--help", ""}}, {"fq"}},
      {{"fq", "note", "--version"}, false, {{"--version", ""}}, {"fq", "note"}},
      // Unknown options are errors, wherever they stand, never notes.
      {{"fq", "--foo"}, true, {}, {}},
      {{"fq", "-x"}, true, {}, {}},
      {{"fq", "-5"}, true, {}, {}},
      {{"fq", "note", "--foo", "--help"}, true, {}, {}},
      {{"fq", "--open", "a.txt", "--bogus"}, true, {}, {}},
      {{"fq", "--help=yes"}, true, {}, {}},
      {{"fq", "--open=a.txt"}, true, {}, {}},
      // After "--" every word is a note's text, as it is.
      {{"fq", "--", "-x", "--open", "--help", "--"},
       false,
       {},
       {"fq", "--", "-x", "--open", "--help", "--"}},
      {{"fq", "a", "--", "--foo"}, false, {}, {"fq", "a", "--", "--foo"}},
      // The desktop entry's "--open %F", with files and without.
      {{"fq", "--open"}, false, {}, {"fq", "--open"}},
      {{"fq", "--open", "/a b.txt", "rel", "file:///x"},
       false,
       {},
       {"fq", "--open", "/a b.txt", "rel", "file:///x"}},
      {{"fq", "--open", "a", "--version"}, false, {{"--version", ""}}, {"fq", "--open", "a"}},
      {{"fq", "file:///tmp/n.flipquill"}, false, {}, {"fq", "file:///tmp/n.flipquill"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += "[" + w + "]";
    SCOPED_TRACE(shown);
    CommandLine line = ParseCommandLine(c.words);
    EXPECT_EQ(!line.error.empty(), c.error) << line.error;
    if (c.error) continue;
    EXPECT_EQ(line.options, c.options);
    EXPECT_EQ(line.launch, c.launch);
  }
  CommandLine bad = ParseCommandLine({"fq", "--foo=1"});
  EXPECT_NE(bad.error.find("'--foo'"), std::string::npos) << bad.error;
}

TEST(CommandLine, HelpListsEveryOption) {
  setenv("XDG_CONFIG_HOME", "/nonexistent-config", 1);
  std::string usage = CommandLineUsage();
  for (const CommandOption& option : kCommandOptions)
    EXPECT_NE(usage.find(option.name), std::string::npos) << option.name;
  EXPECT_NE(usage.find("WORD"), std::string::npos);
  EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandLine, TheProgramEndsAtOnceForHelpVersionAndErrors) {
  fqtest::TempFolder home("fq-cmdline");
  ASSERT_FALSE(home.Path().empty());
  struct Case {
    const char* args;
    int status;
    const char* out;  // found in standard output
    const char* err;  // found in standard error ("" : nothing there)
  };
  const Case cases[] = {
      {"--help", 0, "--open FILE", ""},
      {"-h", 0, "--version", ""},
      {"--version", 0, "Flipquill " FLIPQUILL_VERSION "\n", ""},
      {"--foo", 2, "", "unknown option '--foo'"},
      {"'buy milk' -x", 2, "", "'-x'"},
      {"--help=1", 2, "", "'--help'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fqtest::RunResult ran = fqtest::RunFlipquill(c.args, home.Path());
    EXPECT_EQ(ran.status, c.status);
    EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
    if (*c.err == '\0') {
      EXPECT_EQ(ran.err, "");
    } else {
      EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
      EXPECT_NE(ran.err.find("--help"), std::string::npos) << ran.err;
      EXPECT_EQ(ran.out, "");
    }
  }
  // None of them made the settings folder or anything else.
  EXPECT_TRUE(std::filesystem::is_empty(home.Path()));
}

}  // namespace
