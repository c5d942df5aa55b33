// test-label: app
// A full disk and a read-only settings folder under the running program:
// autosave, "Save & Close All", closing the last note (which empties the
// notes file) and the settings save at the end all fail, and each of them
// keeps the previous notes file, its backup and the settings file as they
// were, crashes nothing and says what failed: autosave once on standard
// error, "Save & Close All" in an alert (the notes stay open), the settings
// save on standard output, the emptying on standard error. Once the disk has
// room again the next autosave writes the notes.
//
// The full disk is a small tmpfs over the settings folder, and the read-only
// folder a read-only bind mount of it, both in a mount namespace of the
// test's own; that needs root. Without root the full disk is skipped and the
// read-only folder is made by its permissions.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "Alert.h"
#include "TextView.h"
#include "app/MessageCodes.h"
#include "ProgramHelpers.h"
#include "settings/EMsgLocal.h"
#include "settings/EMsgLocalList.h"
#include "settings/EPrefs.h"

using namespace fqtest;

namespace fqapp {
namespace {

namespace fs = std::filesystem;

enum class Fault { FullDisk, ReadOnlyFolder };

std::string NameOf(Fault fault) { return fault == Fault::FullDisk ? "FullDisk" : "ReadOnlyFolder"; }

// Mounts made from here on are the test process's own and go with it.
bool PrivateMounts() {
  static bool made = false;  // an earlier test of this process made it
  if (made) return true;
  if (geteuid() != 0) return false;
  // A namespace is per thread until the process is single-threaded.
  size_t threads = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) (void)entry, threads++;
  if (threads != 1) return false;
  if (unshare(CLONE_NEWNS) != 0) return false;
  made = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return made;
}

// Fills the file system that holds `folder` to the last byte.
void FillUp(const std::string& folder) {
  FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  std::setvbuf(filler, nullptr, _IONBF, 0);
  std::string block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
  }
  while (std::fputc('f', filler) != EOF) {
  }
  std::fclose(filler);
}

std::vector<std::string> TemporaryFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.' && name.find(".tmp.") != std::string::npos) found.push_back(name);
  }
  return found;
}

class DiskFaults : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    fMounts = PrivateMounts();
    if (GetParam() == Fault::FullDisk && !fMounts)
      GTEST_SKIP() << "a full disk needs root (a tmpfs of our own); not run";
    // Root writes into a folder whatever its permissions say.
    if (!fMounts && geteuid() == 0)
      GTEST_SKIP() << "no mount namespace of our own (the process has threads already); not run";
  }
  bool fMounts = false;
};

// Puts the fault in place over the settings folder, or takes it away.
void Break(Fault fault, bool mounts, const std::string& folder) {
  if (fault == Fault::FullDisk) {
    FillUp(folder);
  } else if (mounts) {
    ASSERT_EQ(mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
  } else {
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  }
}

void Mend(Fault fault, bool mounts, const std::string& folder) {
  if (fault == Fault::FullDisk) {
    ASSERT_EQ(unlink((folder + "/filler").c_str()), 0);
  } else if (mounts) {
    // Right after the program's last use of the folder the mount can still
    // count as busy (EBUSY, seen under AddressSanitizer on two loaded
    // cores): wait until it is free.
    int error = 0;
    WaitFor(
        [&] {
          error = umount(folder.c_str()) == 0 ? 0 : errno;
          return error != EBUSY;
        },
        10s, 5ms);
    ASSERT_EQ(error, 0) << std::strerror(error);
  } else {
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  }
}

TEST_P(DiskFaults, EverySaveFailsWithoutHarmAndSaysSo) {
  const Fault fault = GetParam();
  Desktop d;
  const std::string folder = d.SettingsFolder();
  fs::create_directories(folder);
  if (fault == Fault::FullDisk) {
    ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0755"), 0);
  }

  ProcessStruct settings = QuietSettings();
  settings.AutoSavePeriod = 0;  // the test runs the pulses
  WriteSettings(d, settings);
  std::vector<Note> saved = {{Record(BRect(50, 50, 250, 150)), "first"},
                             {Record(BRect(300, 50, 500, 150)), std::string(20000, 's')},
                             {Record(BRect(550, 50, 750, 150)), "third"}};
  WriteNotes(d, saved);
  const std::string notesPath = d.SettingsFile(FILENAME_CHILD);
  const std::string backupPath = notesPath + ".bak";
  WriteFile(backupPath, NotesBytes({saved[0]}));
  const std::string notesBefore = NotesFile(d);
  const std::string backupBefore = Desktop::ReadFile(backupPath);
  const std::string settingsBefore = Desktop::ReadFile(d.SettingsFile(FILENAME_PREFS));
  auto unharmed = [&] {
    EXPECT_EQ(NotesFile(d), notesBefore) << "the notes file changed";
    EXPECT_EQ(Desktop::ReadFile(backupPath), backupBefore) << "the backup changed";
    EXPECT_EQ(Desktop::ReadFile(d.SettingsFile(FILENAME_PREFS)), settingsBefore);
    EXPECT_TRUE(TemporaryFiles(folder).empty()) << "a temporary file was left";
  };

  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 3));
  Child* first = Notes(p)[0];
  d.Click(NoteCentre(first));
  d.Type(" and more");
  ASSERT_TRUE(d.WaitFor([&] { return TextOf(d, first) == "first and more"; }, "typed text"));
  Break(fault, fMounts, folder);

  // Autosave: the old file stays, the failure is told once per streak.
  testing::internal::CaptureStderr();
  OnApp(p, [&] {
    p->Pulse();
    p->FinishSaves();
    p->Pulse();
    p->FinishSaves();
  });
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(told, "Flipquill: the notes could not be saved; the previous notes file is kept.\n");
  EXPECT_FALSE(OnApp(p, [] { return Status_AutoSaved; }));
  unharmed();
  // On screen too, once for the two failures: which file, why, and that the
  // notes stay open.
  const std::string why =
      fault == Fault::FullDisk ? "No space left on device" : "Read-only file system";
  auto alertText = [&](BWindow* w) {
    return d.OnWindow(w, [&] { return std::string(static_cast<BAlert*>(w)->TextView()->Text()); });
  };
  BWindow* failed = d.WaitForWindow("Autosave");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(d.Windows("Autosave").size(), 1u);
  std::string failedText = alertText(failed);
  EXPECT_NE(failedText.find(notesPath), std::string::npos) << failedText;
  EXPECT_NE(failedText.find(why), std::string::npos) << failedText;
  EXPECT_NE(failedText.find("stay open"), std::string::npos) << failedText;
  ASSERT_TRUE(d.ClickView(d.FindView("Autosave", "OK")));
  ASSERT_TRUE(d.WaitWindowGone("Autosave"));

  // "Save & Close All": an alert, and the notes stay open.
  p->PostMessage(MSG_SAVE_CLOSE_ALL);
  BWindow* alert = d.WaitForWindow("Save");
  ASSERT_NE(alert, nullptr);
  std::string refused = alertText(alert);
  EXPECT_EQ(refused.rfind(Msg->ShowMsg(MSG_TEXT_SAVE_FAILED), 0), 0u) << refused;
  EXPECT_NE(refused.find(notesPath + ": " + why), std::string::npos) << refused;
  ASSERT_TRUE(d.ClickView(d.FindView("Save", "OK")));
  ASSERT_TRUE(d.WaitWindowGone("Save"));
  EXPECT_EQ(CountNotes(p), 3);
  EXPECT_TRUE(d.AppRunning());
  unharmed();

  // Room again: the next autosave writes what the notes hold, and the file
  // it replaced becomes the backup.
  Mend(fault, fMounts, folder);
  OnApp(p, [&] {
    p->Pulse();
    p->FinishSaves();
  });
  std::string written = NotesFile(d);
  EXPECT_NE(written.find("first and more"), std::string::npos);
  EXPECT_EQ(Desktop::ReadFile(backupPath), notesBefore);
  // And says so, once.
  BWindow* again = d.WaitForWindow("Autosave");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(alertText(again).find("saved again"), std::string::npos) << alertText(again);
  ASSERT_TRUE(d.ClickView(d.FindView("Autosave", "OK")));
  ASSERT_TRUE(d.WaitWindowGone("Autosave"));

  // Broken again: closing the notes one by one. Emptying the notes file
  // needs no room, so on a full disk it works (the backup takes the set it
  // replaced); in a read-only folder it fails and the file keeps its notes.
  // The settings cannot be written at the end either way.
  const std::string lastSaved = NotesFile(d);
  if (fault == Fault::FullDisk) {
    // The backup about to be replaced frees nothing: the disk stays full.
    ASSERT_EQ(link(backupPath.c_str(), (folder + "/pinned").c_str()), 0);
  }
  Break(fault, fMounts, folder);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (Child* note : Notes(p)) {
    d.Click(NoteCentre(note));
    d.Shortcut('w');
  }
  bool ended = d.WaitAppEnded();
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  EXPECT_EQ(out, PREFS_CLOSE_ERROR);
  EXPECT_EQ(Desktop::ReadFile(d.SettingsFile(FILENAME_PREFS)), settingsBefore);
  if (fault == Fault::FullDisk) {
    EXPECT_EQ(err, "");
    EXPECT_EQ(NotesFile(d), "");
    EXPECT_EQ(Desktop::ReadFile(backupPath), lastSaved);
  } else {
    EXPECT_EQ(err,
              "Flipquill: the notes file could not be emptied; its notes will come back at the "
              "next start.\n");
    EXPECT_EQ(NotesFile(d), lastSaved);
    EXPECT_EQ(Desktop::ReadFile(backupPath), notesBefore);
  }
  EXPECT_TRUE(TemporaryFiles(folder).empty());
  Mend(fault, fMounts, folder);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DiskFaults,
                         ::testing::Values(Fault::FullDisk, Fault::ReadOnlyFolder),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace fqapp
