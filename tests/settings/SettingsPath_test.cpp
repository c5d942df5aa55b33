// Paths in the program's folder of the settings directory, and the two
// helpers about the program's executable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Files.h"
#include "Fixtures.h"
#include "Application.h"
#include "settings/FileNames.h"
#include "settings/SettingsPath.h"

namespace fs = std::filesystem;

namespace {

// Points XDG_CONFIG_HOME at a "config" folder below the temporary one. SetUp only names that
// folder and does not make it, so a test can tell which folders the call under test created.
class SettingsPathTest : public fqtest::TempFolderTest {
 protected:
  SettingsPathTest() : TempFolderTest("fq-settings") {}
  void SetUp() override {
    TempFolderTest::SetUp();
    fConfig = fDir + "/config";
    setenv("XDG_CONFIG_HOME", fConfig.c_str(), 1);
  }

  std::string Build(const char* folder, const char* file, bool create, int* result) {
    char path[PATH_BUFFER_SIZE];
    // The fill holds no terminating zero, so GetUserSettingsPath must write one in each case,
    // failures included, before the buffer can become a string.
    std::memset(path, 'x', sizeof path);
    *result = GetUserSettingsPath(folder, file, path, create);
    return path;
  }

  std::string fConfig;
};

}  // namespace

TEST_F(SettingsPathTest, FolderIsMadeOrLeftOut) {
  int result = 1;
  // Without create a missing folder is left out of the path.
  EXPECT_EQ(Build(FILENAME_DIR_PREFS, FILENAME_PREFS, false, &result),
            fConfig + "/Flipquill_settings");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::is_directory(fConfig)) << "the settings directory itself is always made";
  EXPECT_FALSE(fs::exists(fConfig + "/Flipquill"));

  // This call makes the Flipquill folder. The call after it passes create as false and still gets
  // the folder in its path, because the folder now exists.
  EXPECT_EQ(Build(FILENAME_DIR_PREFS, FILENAME_CHILD, true, &result),
            fConfig + "/Flipquill/Flipquill_Notes_settings");
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::is_directory(fConfig + "/Flipquill"));
  EXPECT_EQ(Build(FILENAME_DIR_PREFS, FILENAME_LOCAL, false, &result),
            fConfig + "/Flipquill/Flipquill_language");

  // An empty folder name adds no part of its own, so the file sits directly in the settings
  // directory with a single slash.
  EXPECT_EQ(Build("", "file", true, &result), fConfig + "/file");
  EXPECT_EQ(result, 0);
}

TEST_F(SettingsPathTest, FolderThatCannotBeMadeStaysInThePath) {
  fs::create_directories(fConfig);
  // A plain file takes the folder's name, so no directory can be made there.
  std::FILE* f = std::fopen((fConfig + "/Flipquill").c_str(), "w");
  std::fclose(f);
  int result = 1;
  // Not reported: the opens that follow fail instead.
  EXPECT_EQ(Build(FILENAME_DIR_PREFS, FILENAME_PREFS, true, &result),
            fConfig + "/Flipquill/Flipquill_settings");
  EXPECT_EQ(result, 0);
}

TEST_F(SettingsPathTest, NoSettingsDirectoryOrTooLongGivesAnEmptyPath) {
  int result = 0;
  std::string longName(1300, 'n');
  EXPECT_EQ(Build(FILENAME_DIR_PREFS, longName.c_str(), true, &result), "");
  EXPECT_EQ(result, -1);

  // With a plain file as the parent, "plain/config" cannot be created, so the settings directory
  // itself is what fails here.
  std::FILE* f = std::fopen((fDir + "/plain").c_str(), "w");
  std::fclose(f);
  setenv("XDG_CONFIG_HOME", (fDir + "/plain/config").c_str(), 1);
  EXPECT_EQ(Build(FILENAME_DIR_PREFS, FILENAME_PREFS, true, &result), "");
  EXPECT_EQ(result, -1);
}

TEST(ApplicationFiles, CurrentPathAndName) {
  BApplication::SetLaunchArguments({"test"});
  BApplication app("application/x-vnd.Flipquill-test");
  char path[PATH_BUFFER_SIZE];
  ASSERT_EQ(GetCurrentPath(&app, path), 0);
  std::string self = fs::canonical("/proc/self/exe").string();
  // The expected folder keeps its last slash: "/a/b/test" is cut to "/a/b/".
  EXPECT_EQ(std::string(path), self.substr(0, self.rfind('/') + 1));
  char name[64];
  ASSERT_EQ(GetApplicationName(&app, name), 0);
  EXPECT_STREQ(name, "Flipquill");
  // Without an application the call must fail and also empty the path that the earlier call
  // filled.
  EXPECT_EQ(GetCurrentPath(nullptr, path), -1);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(GetApplicationName(nullptr, name), -1);
}
