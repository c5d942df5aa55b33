// GoogleTest fixtures on the toolkit's temporary folders: a folder of the
// test's own (TempFolderTest), and private runtime and settings folders for
// the tests of the launch socket (XdgFoldersTest: XDG_RUNTIME_DIR and
// XDG_CONFIG_HOME point into them).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Files.h"

namespace fqtest {

// A folder of the test's own, fDir, removed at the end; the test fails
// when it cannot be made. A fixture's own SetUp calls this one first.
class TempFolderTest : public ::testing::Test {
 protected:
  explicit TempFolderTest(const std::string& prefix = "fq-test")
      : fFolder(prefix), fDir(fFolder.Path()) {}
  void SetUp() override { ASSERT_FALSE(fDir.empty()) << "no temporary folder"; }

  TempFolder fFolder;
  std::string fDir;
};

// A runtime folder and a settings folder of the test's own, named in
// XDG_RUNTIME_DIR and XDG_CONFIG_HOME from its construction on: the launch
// socket and the settings go there.
class XdgFolders {
 public:
  explicit XdgFolders(const std::string& prefix = "fq-launch") : fRuntime(prefix), fConfig(prefix) {
    setenv("XDG_RUNTIME_DIR", fRuntime.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", fConfig.Path().c_str(), 1);
  }
  bool Made() const { return !fRuntime.Path().empty() && !fConfig.Path().empty(); }
  const std::string& Runtime() const { return fRuntime.Path(); }
  const std::string& Config() const { return fConfig.Path(); }
  // Removes both now; false when anything stays.
  bool Remove() { return fRuntime.Remove() & fConfig.Remove(); }

 private:
  TempFolder fRuntime, fConfig;
};

// A test fixture on XdgFolders: fRuntime and fConfig are the folders; the
// test fails when they cannot be made or removed.
class XdgFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_TRUE(fFolders.Made());
    fRuntime = fFolders.Runtime();
    fConfig = fFolders.Config();
  }
  void TearDown() override { EXPECT_TRUE(fFolders.Remove()); }

  XdgFolders fFolders;
  std::string fRuntime, fConfig;
};

}  // namespace fqtest
