// BEntry and BDirectory on a small tree with a file, a folder, a link to each
// and a dangling link: kinds with and without following links, Contains by
// kind, CreateDirectory, and walking a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Files.h"
#include "Fixtures.h"
#include "Directory.h"
#include "Entry.h"
#include "Path.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own five entries: "file", "folder", a link to each, and a link
// to nothing. Both tests rely on these exact names, and the entry count and the name set further
// down must change with them.
class EntryTest : public fqtest::TempFolderTest {
 protected:
  EntryTest() : TempFolderTest("fq-entry") {}
  void SetUp() override {
    TempFolderTest::SetUp();
    // Five bytes with no newline, which is the size GetSize has to report.
    std::ofstream(fDir + "/file") << "12345";
    fs::create_directory(fDir + "/folder");
    fs::create_symlink(fDir + "/file", fDir + "/file-link");
    fs::create_symlink(fDir + "/folder", fDir + "/folder-link");
    // Nothing creates "nowhere", so this link has no target to resolve to.
    fs::create_symlink(fDir + "/nowhere", fDir + "/dangling");
  }
};

}  // namespace

TEST_F(EntryTest, KindsWithAndWithoutFollowingLinks) {
  struct Case {
    const char* name;
    bool traverse;
    bool exists, file, directory, link;
  };
  // Columns after the name: traverse, then the expected exists, file, directory and link.
  // Following "file-link" turns link into file, but "dangling" gives the same answers either way:
  // with no target to move to, the entry stays on the link itself, which does exist.
  const Case cases[] = {
      {"file", false, true, true, false, false},
      {"folder", false, true, false, true, false},
      {"file-link", false, true, false, false, true},
      {"file-link", true, true, true, false, false},
      {"folder-link", false, true, false, false, true},
      {"folder-link", true, true, false, true, false},
      {"dangling", false, true, false, false, true},
      {"dangling", true, true, false, false, true},
      {"missing", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    BEntry entry((fDir + "/" + c.name).c_str(), c.traverse);
    // Holds for "missing" too: an entry may name something that is not there, and only Exists()
    // tells the difference.
    ASSERT_EQ(entry.InitCheck(), B_OK);
    SCOPED_TRACE(std::string(c.name) + (c.traverse ? " traversed" : ""));
    EXPECT_EQ(entry.Exists(), c.exists);
    EXPECT_EQ(entry.IsFile(), c.file);
    EXPECT_EQ(entry.IsDirectory(), c.directory);
    EXPECT_EQ(entry.IsSymLink(), c.link);
  }
  BEntry file((fDir + "/file").c_str());
  off_t size = 0;
  EXPECT_EQ(file.GetSize(&size), B_OK);
  EXPECT_EQ(size, 5);
  char name[B_FILE_NAME_LENGTH];
  EXPECT_EQ(file.GetName(name), B_OK);
  EXPECT_STREQ(name, "file");
  BEntry parent;
  ASSERT_EQ(file.GetParent(&parent), B_OK);
  BPath parentPath;
  ASSERT_EQ(parent.GetPath(&parentPath), B_OK);
  EXPECT_EQ(std::string(parentPath.Path()), fDir);
  entry_ref ref;
  // The ref taken after following the link carries the target's path, not that of "file-link".
  ASSERT_EQ(BEntry((fDir + "/file-link").c_str(), true).GetRef(&ref), B_OK);
  EXPECT_EQ(ref.path, fDir + "/file");
}

TEST_F(EntryTest, DirectoryContainsByKindAndCreatesFolders) {
  BDirectory dir(fDir.c_str());
  ASSERT_EQ(dir.InitCheck(), B_OK);
  EXPECT_TRUE(dir.Contains("file", B_FILE_NODE));
  EXPECT_FALSE(dir.Contains("file", B_DIRECTORY_NODE));
  EXPECT_TRUE(dir.Contains("folder", B_DIRECTORY_NODE));
  // A link is a link, whatever it names.
  EXPECT_FALSE(dir.Contains("folder-link", B_DIRECTORY_NODE));
  EXPECT_TRUE(dir.Contains("folder-link", B_SYMLINK_NODE));
  EXPECT_TRUE(dir.Contains("dangling"));
  EXPECT_FALSE(dir.Contains("missing"));
  // An absolute path is accepted when it lies inside the folder. The next check shows the limit:
  // /etc exists, yet it is not contained, even when any kind will do.
  EXPECT_TRUE(dir.Contains((fDir + "/folder").c_str(), B_DIRECTORY_NODE));
  EXPECT_FALSE(dir.Contains("/etc", B_ANY_NODE));

  BDirectory made;
  ASSERT_EQ(dir.CreateDirectory("new", &made), B_OK);
  EXPECT_EQ(made.InitCheck(), B_OK);
  EXPECT_TRUE(dir.Contains("new", B_DIRECTORY_NODE));
  // A second creation is refused rather than treated as success, and the out parameter may be
  // null.
  EXPECT_EQ(dir.CreateDirectory("new", nullptr), B_FILE_EXISTS);
  // The five entries from SetUp plus "new"; "." and ".." are not counted.
  EXPECT_EQ(dir.CountEntries(), 6);

  std::set<std::string> names;
  BEntry entry;
  // Any status but B_OK ends the walk. It must still deliver all six names although CountEntries
  // has just run on the same object. Names go into a set because a folder has no fixed order.
  while (dir.GetNextEntry(&entry) == B_OK) {
    char name[B_FILE_NAME_LENGTH];
    entry.GetName(name);
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"file", "folder", "file-link", "folder-link", "dangling",
                                          "new"}));
  EXPECT_NE(BDirectory((fDir + "/file").c_str()).InitCheck(), B_OK);
}
