// find_directory: the XDG rules for the settings folder (absolute
// XDG_CONFIG_HOME, else $HOME/.config), creation on request, and the limits
// of the caller's buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Files.h"
#include "Fixtures.h"
#include "FindDirectory.h"
#include "Path.h"

namespace fs = std::filesystem;

namespace {

// Points HOME at the temporary folder and clears XDG_CONFIG_HOME before each test, so lookups stay
// away from the real user's settings. The environment belongs to the whole process, and SetUp is
// also what undoes a value set by an earlier test.
class FindDirectoryTest : public fqtest::TempFolderTest {
 protected:
  FindDirectoryTest() : TempFolderTest("fq-find") {}
  void SetUp() override {
    TempFolderTest::SetUp();
    setenv("HOME", fDir.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }

  // Returns the path, or an empty string on failure; pass `status` to learn which error it was.
  std::string Find(bool create, status_t* status = nullptr) {
    char path[1280];
    status_t s = find_directory(B_USER_SETTINGS_DIRECTORY, 0, create, path, sizeof(path));
    if (status) *status = s;
    return s == B_OK ? path : "";
  }
};

}  // namespace

TEST_F(FindDirectoryTest, SettingsFolderFollowsXdgRules) {
  struct Case {
    const char* xdg;  // null: unset
    std::string expected;
  };
  // The last case also expects a tidied path: the double slash collapses and the trailing one
  // goes. It lies outside the temporary folder, which is harmless because the loop looks up
  // without creating.
  const Case cases[] = {
      {nullptr, fDir + "/.config"},
      {"", fDir + "/.config"},
      {"relative/conf", fDir + "/.config"},  // relative values are ignored
      {"/tmp//fq-find-elsewhere/", "/tmp/fq-find-elsewhere"},
  };
  for (const Case& c : cases) {
    if (c.xdg)
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Find(false), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST_F(FindDirectoryTest, CreatesTheFolderOnlyWhenAsked) {
  std::string expected = fDir + "/.config";
  // The lookup succeeds and names the folder even though it does not exist yet.
  EXPECT_EQ(Find(false), expected);
  EXPECT_FALSE(fs::exists(expected));
  EXPECT_EQ(Find(true), expected);
  struct stat st;
  ASSERT_EQ(stat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A created settings folder is open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A file where the folder should be cannot be made into one.
  setenv("XDG_CONFIG_HOME", (fDir + "/plain").c_str(), 1);
  FILE* f = std::fopen((fDir + "/plain").c_str(), "w");
  std::fclose(f);
  // Begins as B_OK so that the check below passes only if Find stores a real error.
  status_t status = B_OK;
  Find(true, &status);
  EXPECT_NE(status, B_OK);
}

TEST_F(FindDirectoryTest, BufferTooSmallIsRefusedWithAnEmptyPath) {
  // "garbage" and its terminator fill all eight bytes, so the empty string afterwards proves that
  // the call cleared the buffer instead of leaving old or cut-off text in it.
  char path[8] = "garbage";
  EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, 0, false, path, sizeof(path)), B_BAD_VALUE);
  EXPECT_STREQ(path, "");
  // A null buffer is refused whatever size is claimed for it.
  EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, 0, false, nullptr, 100), B_BAD_VALUE);
  EXPECT_EQ(find_directory(directory_which(1), 0, false, path, sizeof(path)), B_BAD_VALUE);
  BPath asPath;
  // The BPath form takes no buffer size from the caller and must agree with the buffer form on the
  // same folder.
  ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &asPath), B_OK);
  EXPECT_EQ(std::string(asPath.Path()), fDir + "/.config");
}
