// AtomicFile: a replacement lands whole or not at all. A failed write (the
// file-size limit stands in for a full disk), an unwritable folder or an
// abandoned replacement leave the old file as it was and no temporary file;
// a writer killed mid-write leaves the old file too, and its temporary is
// cleared by the next writer. The backup keeps the previous generation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Files.h"
#include "Fixtures.h"
#include "AtomicFile.h"

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public fqtest::TempFolderTest {
 protected:
  AtomicFileTest() : TempFolderTest("fq-atomic") {}
  void SetUp() override {
    TempFolderTest::SetUp();
    fTarget = fDir + "/notes";
  }
  void TearDown() override { chmod(fDir.c_str(), 0700); }

  static void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static status_t Replace(const std::string& path, const std::string& content,
                          AtomicFile::Backup backup = AtomicFile::Backup::None) {
    AtomicFile file(path.c_str(), backup);
    status_t status = file.Begin();
    if (status != B_OK) return status;
    if (std::fwrite(content.data(), 1, content.size(), file.Stream()) != content.size()) {
      // the error is Commit's to report
    }
    return file.Commit();
  }
  // Entries of the folder besides the ones named.
  int Others(std::initializer_list<const char*> known) const {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(fDir)) {
      bool listed = false;
      for (const char* name : known) listed = listed || entry.path().filename() == name;
      n += listed ? 0 : 1;
    }
    return n;
  }

  std::string fTarget;
};

}  // namespace

TEST_F(AtomicFileTest, ReplacesWholeAndKeepsPermissions) {
  Write(fTarget, "old");
  chmod(fTarget.c_str(), 0640);
  ASSERT_EQ(Replace(fTarget, std::string(100000, 'n')), B_OK);
  EXPECT_EQ(fqtest::ReadFile(fTarget), std::string(100000, 'n'));
  struct stat st;
  ASSERT_EQ(stat(fTarget.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Others({"notes"}), 0);

  // Through Write() as well as through the stream; an empty replacement too.
  AtomicFile file(fTarget.c_str());
  ASSERT_EQ(file.Begin(), B_OK);
  ASSERT_EQ(file.Write("ab", 2), B_OK);
  ASSERT_EQ(file.Commit(), B_OK);
  EXPECT_EQ(fqtest::ReadFile(fTarget), "ab");
  ASSERT_EQ(Replace(fTarget, ""), B_OK);
  EXPECT_TRUE(fs::exists(fTarget));
  EXPECT_EQ(fs::file_size(fTarget), 0u);
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
  Write(fTarget, "the only copy");
  // Files may grow to 4 KiB: a bigger write fails as on a full disk.
  fqtest::FileSizeLimit full(4096);
  ASSERT_TRUE(full.Holds());
  status_t viaStream = Replace(fTarget, std::string(64 * 1024, 'x'));
  AtomicFile direct(fTarget.c_str());
  ASSERT_EQ(direct.Begin(), B_OK);
  status_t write = direct.Write(std::string(64 * 1024, 'y').data(), 64 * 1024);
  status_t commit = direct.Commit();
  full.Lift();

  EXPECT_NE(viaStream, B_OK);
  EXPECT_NE(write, B_OK);
  EXPECT_NE(commit, B_OK);
  EXPECT_EQ(fqtest::ReadFile(fTarget), "the only copy");
  EXPECT_EQ(Others({"notes"}), 0);
}

TEST_F(AtomicFileTest, UnwritableFolderFailsAtBegin) {
  AtomicFile missing((fDir + "/no/such/folder/f").c_str());
  EXPECT_NE(missing.Begin(), B_OK);
  EXPECT_NE(missing.Commit(), B_OK);
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Write(fTarget, "kept");
  chmod(fDir.c_str(), 0500);
  AtomicFile file(fTarget.c_str());
  EXPECT_NE(file.Begin(), B_OK);
  EXPECT_EQ(file.Stream(), nullptr);
  EXPECT_NE(file.Commit(), B_OK);
  EXPECT_EQ(fqtest::ReadFile(fTarget), "kept");
}

TEST_F(AtomicFileTest, AbandonedReplacementChangesNothing) {
  Write(fTarget, "before");
  {
    AtomicFile file(fTarget.c_str());
    ASSERT_EQ(file.Begin(), B_OK);
    std::fputs("half of it", file.Stream());
  }
  EXPECT_EQ(fqtest::ReadFile(fTarget), "before");
  EXPECT_EQ(Others({"notes"}), 0);
}

TEST_F(AtomicFileTest, KilledWriterLeavesTheOldFileAndItsLitterIsCleared) {
  Write(fTarget, "before");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AtomicFile file(fTarget.c_str());
    if (file.Begin() != B_OK) _exit(1);
    file.Write("partial", 7);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(fqtest::ReadFile(fTarget), "before");
  EXPECT_EQ(Others({"notes"}), 1) << "the dead writer's temporary file";

  ASSERT_EQ(Replace(fTarget, "after"), B_OK);
  EXPECT_EQ(fqtest::ReadFile(fTarget), "after");
  EXPECT_EQ(Others({"notes"}), 0);
}

TEST_F(AtomicFileTest, LinkedTargetIsReplacedWhereItLives) {
  std::string real = fDir + "/real";
  Write(real, "old");
  fs::create_symlink(real, fTarget);
  ASSERT_EQ(Replace(fTarget, "new"), B_OK);
  EXPECT_TRUE(fs::is_symlink(fTarget));
  EXPECT_EQ(fqtest::ReadFile(real), "new");
}

TEST_F(AtomicFileTest, BackupHoldsThePreviousGenerationButNeverAnEmptyOne) {
  const std::string backup = AtomicFile::BackupPathFor(fTarget);
  const auto keep = AtomicFile::Backup::KeepPrevious;
  ASSERT_EQ(Replace(fTarget, "one", keep), B_OK);
  EXPECT_FALSE(fs::exists(backup)) << "nothing to keep on the first write";
  ASSERT_EQ(Replace(fTarget, "two", keep), B_OK);
  EXPECT_EQ(fqtest::ReadFile(backup), "one");
  ASSERT_EQ(Replace(fTarget, "", keep), B_OK);
  EXPECT_EQ(fqtest::ReadFile(backup), "two");
  // The emptied file is no generation worth keeping: "two" stays.
  ASSERT_EQ(Replace(fTarget, "three", keep), B_OK);
  EXPECT_EQ(fqtest::ReadFile(backup), "two");
  ASSERT_EQ(Replace(fTarget, "four", keep), B_OK);
  EXPECT_EQ(fqtest::ReadFile(backup), "three");
  EXPECT_EQ(fqtest::ReadFile(fTarget), "four");
  EXPECT_EQ(Others({"notes", "notes.bak"}), 0);
}

// What a link at the target may name: a regular file (kept elsewhere, a
// synced folder) is replaced beside itself and the link stays; a file not
// made yet is made in the link's target folder; anything that is not a
// regular file is refused and left as it was.
TEST_F(AtomicFileTest, LinksAreFollowedToRegularFilesOnlyAndNewFilesAreTheUsersAlone) {
  const std::string synced = fDir + "/synced";
  fs::create_directories(synced);
  mode_t saved = umask(0);  // as loose as a session can be
  struct Case {
    const char* name;
    std::function<void()> make;  // puts something at fTarget
    status_t begin;              // what Begin() answers
    const char* written;         // where the new bytes land (B_OK cases)
  } cases[] = {
      {"link to a regular file",
       [&] {
         Write(synced + "/notes", "old");
         fs::create_symlink(synced + "/notes", fTarget);
       },
       B_OK, "synced/notes"},
      {"relative link to a file not made yet",
       [&] { fs::create_symlink("synced/new-notes", fTarget); }, B_OK, "synced/new-notes"},
      {"link to a FIFO",
       [&] {
         ASSERT_EQ(mkfifo((synced + "/pipe").c_str(), 0600), 0);
         fs::create_symlink(synced + "/pipe", fTarget);
       },
       B_NOT_ALLOWED, nullptr},
      {"a FIFO itself", [&] { ASSERT_EQ(mkfifo(fTarget.c_str(), 0600), 0); }, B_NOT_ALLOWED,
       nullptr},
      {"link to a folder", [&] { fs::create_symlink(synced, fTarget); }, B_NOT_ALLOWED, nullptr},
      {"link to a link to nowhere",
       [&] {
         fs::create_symlink("/nonexistent/x", synced + "/dangling");
         fs::create_symlink(synced + "/dangling", fTarget);
       },
       B_ENTRY_NOT_FOUND, nullptr},
      {"link into a folder that does not exist",
       [&] { fs::create_symlink("/nonexistent/folder/notes", fTarget); }, B_ENTRY_NOT_FOUND,
       nullptr},
      {"nothing yet", [] {}, B_OK, "notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fTarget);
    for (const auto& entry : fs::directory_iterator(synced)) fs::remove_all(entry.path());
    c.make();
    struct stat before;
    bool existed = lstat(fTarget.c_str(), &before) == 0;
    AtomicFile file(fTarget.c_str());
    EXPECT_EQ(file.Begin(), c.begin);
    if (c.begin == B_OK) {
      ASSERT_EQ(file.Write("new", 3), B_OK);
      ASSERT_EQ(file.Commit(), B_OK);
      const std::string landed = fDir + "/" + c.written;
      EXPECT_EQ(fqtest::ReadFile(landed), "new");
      struct stat st;
      ASSERT_EQ(stat(landed.c_str(), &st), 0);
      if (std::string(c.name) != "link to a regular file") {
        EXPECT_EQ(st.st_mode & 0777, 0600u);
      }
    }
    // A link stays a link, whatever it names; a refused target is untouched.
    struct stat after;
    if (existed) {
      ASSERT_EQ(lstat(fTarget.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(Others({"notes", "synced"}), 0);
  }
  umask(saved);
}

// A device behind the link (root may make one anywhere): refused, untouched.
TEST_F(AtomicFileTest, ALinkToADeviceIsRefused) {
  const std::string device = fDir + "/null-device";
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here (needs root): " << std::strerror(errno);
  fs::create_symlink(device, fTarget);
  AtomicFile file(fTarget.c_str());
  EXPECT_EQ(file.Begin(), B_NOT_ALLOWED);
  struct stat st;
  ASSERT_EQ(lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(Others({"notes", "null-device"}), 0);
}
