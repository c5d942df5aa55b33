// How a command line splits into note words and documents, and what a second
// launch hands over.
#include <gtest/gtest.h>

#include "LaunchArguments.h"

namespace {

std::vector<std::string> Paths(const LaunchArguments& launch) {
  std::vector<std::string> out;
  for (const entry_ref& ref : launch.refs) out.push_back(ref.path);
  return out;
}

}  // namespace

TEST(LaunchArguments, SplitsWordsFromDocuments) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> argv;
    std::vector<std::string> refs;
  };
  const Case cases[] = {
      {{}, {""}, {}},
      {{"fq"}, {"fq"}, {}},
      {{"fq", "buy milk", "", "-x"}, {"fq", "buy milk", "", "-x"}, {}},
      // Everything after --open is a document, made absolute; empty names are dropped.
      {{"fq", "a", "--open", "n.txt", "", "/abs", "b"},
       {"fq", "a"},
       {"/home/u/n.txt", "/abs", "/home/u/b"}},
      // file: URIs anywhere, decoded; another host's URI makes nothing.
      {{"fq", "file:///tmp/a%20b", "FILE://localhost/x", "file://elsewhere/y", "w"},
       {"fq", "w"},
       {"/tmp/a b", "/x"}},
      {{"fq", "file:///bad%2", "file:///nul%00x", "file:///q?x#y"}, {"fq"}, {"/q"}},
  };
  for (const Case& c : cases) {
    LaunchArguments launch = SplitLaunchArguments(c.words, "/home/u");
    EXPECT_EQ(launch.argv, c.argv);
    EXPECT_EQ(Paths(launch), c.refs);
  }
}

TEST(LaunchArguments, NormalizedLineSplitsTheSameInAnotherFolder) {
  std::vector<std::string> line = {"fq", "note", "--open", "rel/doc", "file:///tmp/x"};
  std::vector<std::string> normal = NormalizeLaunchArguments(line, "/home/u");
  EXPECT_EQ(normal,
            (std::vector<std::string>{"fq", "note", "--open", "/home/u/rel/doc", "/tmp/x"}));
  LaunchArguments there = SplitLaunchArguments(normal, "/elsewhere");
  EXPECT_EQ(there.argv, (std::vector<std::string>{"fq", "note"}));
  EXPECT_EQ(Paths(there), (std::vector<std::string>{"/home/u/rel/doc", "/tmp/x"}));
}

// "--" ends the special words: what follows is a note's text, even "--open"
// or a URI; a second launch hands such words over so that they arrive as
// they were given.
TEST(LaunchArguments, WordsAfterTheEndOfOptionsAreNotes) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> argv;
    std::vector<std::string> refs;
  };
  const Case cases[] = {
      {{"fq", "--", "--open", "file:///tmp/x", "-x", "--"},
       {"fq", "--open", "file:///tmp/x", "-x", "--"},
       {}},
      {{"fq", "a", "--open", "d", "--", "e"}, {"fq", "a", "e"}, {"/home/u/d"}},
      {{"fq", "--"}, {"fq"}, {}},
  };
  for (const Case& c : cases) {
    LaunchArguments launch = SplitLaunchArguments(c.words, "/home/u");
    EXPECT_EQ(launch.argv, c.argv);
    EXPECT_EQ(Paths(launch), c.refs);
    std::vector<std::string> normal = NormalizeLaunchArguments(c.words, "/home/u");
    LaunchArguments there = SplitLaunchArguments(normal, "/elsewhere");
    EXPECT_EQ(there.argv, c.argv);
    EXPECT_EQ(Paths(there), c.refs);
  }
  // A handed-over line with dash words.
  std::vector<std::string> dashed = {"fq", "-note", "--open", "d"};
  LaunchArguments there = SplitLaunchArguments(NormalizeLaunchArguments(dashed, "/h"), "/e");
  EXPECT_EQ(there.argv, (std::vector<std::string>{"fq", "-note"}));
  EXPECT_EQ(Paths(there), (std::vector<std::string>{"/h/d"}));
}

TEST(LaunchArguments, URIsOfAnotherMachineAreKeptApart) {
  LaunchArguments launch =
      SplitLaunchArguments({"fq", "file://elsewhere/y", "file:///z", "w"}, "/home/u");
  EXPECT_EQ(launch.foreign, (std::vector<std::string>{"file://elsewhere/y"}));
  EXPECT_EQ(Paths(launch), (std::vector<std::string>{"/z"}));
}
