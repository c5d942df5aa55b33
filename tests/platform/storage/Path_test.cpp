// BPath: absolute, cleaned paths; leaves, parents and appending.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Path.h"

TEST(Path, CleansAndSplits) {
  struct Case {
    const char* dir;
    const char* leaf;
    bool normalize;
    const char* path;  // null: refused
    const char* leafName;
  };
  // Double slashes, "." and a trailing slash go in either mode, but ".." is resolved only when
  // normalising, and never climbs above the root. An absolute leaf or an empty path is refused.
  const Case cases[] = {
      {"/a//b/./c/", nullptr, false, "/a/b/c", "c"},
      {"/a/b", "c", false, "/a/b/c", "c"},
      {"/a/b/../c", nullptr, false, "/a/b/../c", "c"},
      {"/a/b/../c", nullptr, true, "/a/c", "c"},
      {"/../..", nullptr, true, "/", ""},
      {"/", nullptr, false, "/", ""},
      {"/a", "/abs", false, nullptr, nullptr},
      {"", nullptr, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    BPath path(c.dir, c.leaf, c.normalize);
    // A refused path has no text, so the string comparisons below must be skipped for it.
    if (c.path == nullptr) {
      EXPECT_NE(path.InitCheck(), B_OK) << c.dir;
      EXPECT_EQ(path.Path(), nullptr);
      continue;
    }
    ASSERT_EQ(path.InitCheck(), B_OK) << c.dir;
    EXPECT_STREQ(path.Path(), c.path);
    EXPECT_STREQ(path.Leaf(), c.leafName);
  }
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(BPath("rel").Path()), std::string(cwd) + "/rel");
}

TEST(Path, ParentAndAppend) {
  BPath path("/x/y");
  BPath parent;
  ASSERT_EQ(path.GetParent(&parent), B_OK);
  EXPECT_STREQ(parent.Path(), "/x");
  // The object is its own output here, so GetParent must finish reading the path before it
  // overwrites it. At the root there is no parent left.
  ASSERT_EQ(parent.GetParent(&parent), B_OK);
  EXPECT_STREQ(parent.Path(), "/");
  EXPECT_EQ(parent.GetParent(&parent), B_ENTRY_NOT_FOUND);
  // The leaf is joined first, giving /x/y/z/../w, and then normalised to /x/y/w.
  EXPECT_EQ(path.Append("z/../w", true), B_OK);
  EXPECT_STREQ(path.Path(), "/x/y/w");
  EXPECT_EQ(path.Append("/abs"), B_BAD_VALUE);
  EXPECT_EQ(BPath("/a/b"), BPath("/a//b/"));
}
