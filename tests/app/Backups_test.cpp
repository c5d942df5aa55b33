// test-label: app
// The way back to earlier notes, as a user types it: "flipquill --backups"
// lists the kept generations, "flipquill --restore N" puts one back (the
// notes it replaces become a generation), and refuses while Flipquill runs.
// The real binary, with a HOME of the test's own and no display.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Files.h"
#include "Spawn.h"
#include "SingleLaunch.h"
#include "app/Process.h"
#include "notes/F2Qstruct.h"
#include "settings/FileNames.h"

namespace {

namespace fs = std::filesystem;

using fqtest::RunResult;

class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fHome.Root().empty());
    fFolder = fHome.SettingsFolder();
    fs::create_directories(fFolder);
    fNotes = fHome.SettingsFile(FILENAME_CHILD);
  }

  // The program's answer on its standard output and error together.
  RunResult Run(const std::string& args) {
    return fqtest::RunFlipquill(args, fHome.Home(), fHome.RuntimeFolder(), true);
  }
  static std::string Notes(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& t : texts) {
      bytes += std::string(sizeof(F2Qstruct), '\0');
      bytes += t;
      bytes.push_back('\0');
    }
    return bytes;
  }
  fqtest::TempHome fHome{"fq-backups"};
  std::string fFolder, fNotes;
};

TEST_F(Backups, ListsTheGenerationsAndRestoresOneTheReplacedNotesBecomingTheNewest) {
  RunResult none = Run("--backups");
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.out.find("No earlier notes are kept yet."), std::string::npos) << none.out;

  const std::string now = Notes({""});  // one empty note: a restart after a mistake
  const std::string lost = Notes({"Dentist on Tuesday\nat ten", "milk", ""});
  const std::string older = Notes({"an older set"});
  fqtest::WriteFile(fNotes, now);
  fqtest::WriteFile(fNotes + ".bak", lost);
  fqtest::WriteFile(fNotes + ".bak.2", older);

  RunResult list = Run("--backups");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("  1  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("3 notes  \"Dentist on Tuesday at ten\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  2  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("1 note   \"an older set\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("--restore N"), std::string::npos) << list.out;

  RunResult restored = Run("--restore 1");
  EXPECT_EQ(restored.status, 0) << restored.out;
  EXPECT_EQ(fqtest::ReadFile(fNotes), lost);
  // The one empty note held no text: it is not worth a generation.
  EXPECT_EQ(fqtest::ReadFile(fNotes + ".bak"), lost);
  EXPECT_EQ(fqtest::ReadFile(fNotes + ".bak.2"), older);

  // Restoring the older set: the notes it replaces (with text) are kept.
  restored = Run("--restore 2");
  EXPECT_EQ(restored.status, 0) << restored.out;
  EXPECT_NE(restored.out.find("now generation 1"), std::string::npos) << restored.out;
  EXPECT_EQ(fqtest::ReadFile(fNotes), older);
  EXPECT_EQ(fqtest::ReadFile(fNotes + ".bak"), lost);
}

TEST_F(Backups, RestoreRefusesWhileFlipquillRunsAndWhatItCannotDo) {
  const std::string current = Notes({"today"});
  fqtest::WriteFile(fNotes, current);
  fqtest::WriteFile(fNotes + ".bak", Notes({"yesterday"}));

  for (const char* bad : {"--restore", "--restore 0", "--restore 6", "--restore two", "--restore 3",
                          "--restore 1 2"}) {
    SCOPED_TRACE(bad);
    RunResult r = Run(bad);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("flipquill"), std::string::npos) << "no word on what is wrong";
    EXPECT_EQ(fqtest::ReadFile(fNotes), current);
  }

  // A running Flipquill holds the single-launch lock beside its socket.
  setenv("XDG_RUNTIME_DIR", fHome.RuntimeFolder().c_str(), 1);
  setenv("HOME", fHome.Home().c_str(), 1);
  std::string lock = SingleLaunch::SocketPath(APP_SIGNATURE) + ".lock";
  ASSERT_FALSE(lock.empty());
  int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  RunResult running = Run("--restore 1");
  EXPECT_EQ(running.status, 1);
  EXPECT_NE(running.out.find("Flipquill is running"), std::string::npos) << running.out;
  EXPECT_EQ(fqtest::ReadFile(fNotes), current);
  close(fd);

  RunResult r = Run("--restore 1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fqtest::ReadFile(fNotes), Notes({"yesterday"}));
  EXPECT_EQ(fqtest::ReadFile(fNotes + ".bak"), current);
}

}  // namespace
