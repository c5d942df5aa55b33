// test-label: app
// The notes file as the running program guards it: a notes file that is
// there but cannot be read whole (a folder or a FIFO in its place, a file
// over the size cap, a read error, a link to nothing) is never written over
// in that run, nor are its backups, and the user is told which file and why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Alert.h"
#include "TextView.h"
#include "app/MessageCodes.h"
#include "ProgramHelpers.h"

using namespace fqtest;

namespace fqapp {
namespace {

namespace fs = std::filesystem;

// The text of the shown alert titled `title`, or "" when there is none.
std::string AlertText(Desktop& d, const std::string& title) {
  BAlert* alert = dynamic_cast<BAlert*>(d.WaitForWindow(title));
  if (alert == nullptr) return "";
  return d.OnWindow(alert, [&] { return std::string(alert->TextView()->Text()); });
}

// What stands at a path, compared before and after a run: its kind, its
// bytes (regular files), where it links to.
std::string Describe(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (!S_ISREG(st.st_mode)) return "special";
  return "file of " + std::to_string(st.st_size) + " bytes, mtime " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ": " +
         (st.st_size < 4096 ? Desktop::ReadFile(path) : std::string("(large)"));
}

struct UnreadableCase {
  const char* name;
  // Puts the unreadable thing at `path` in the settings folder `folder`.
  void (*make)(const std::string& path);
  const char* reason;  // a part of the alert's text naming the reason
};

const UnreadableCase kUnreadable[] = {
    {"a folder", [](const std::string& p) { fs::create_directories(p + "/inside"); },
     "not a regular file"},
    {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
     "not a regular file"},
    {"a link to a FIFO",
     [](const std::string& p) {
       ASSERT_EQ(mkfifo((p + ".pipe").c_str(), 0600), 0);
       fs::create_symlink(p + ".pipe", p);
     },
     "not a regular file"},
    {"a file over the cap",
     [](const std::string& p) {
       // Sparse: 256 MiB and one byte cost no disk.
       int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(ftruncate(fd, (off_t(256) << 20) + 1), 0);
       close(fd);
     },
     "larger than 256 MiB"},
    // A regular file that answers every read with EIO, as a failing disk
    // does: the memory of this very process, read at address 0.
    {"a read error", [](const std::string& p) { fs::create_symlink("/proc/self/mem", p); },
     "Input/output error"},
    {"a link to nothing (a synced folder not mounted)",
     [](const std::string& p) { fs::create_symlink("/nonexistent/sync/notes", p); },
     "No such file or directory"},
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableNotesFile : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableNotesFile, IsToldAndNeverWrittenOverNorItsBackups) {
  const UnreadableCase& c = GetParam();
  Desktop d;
  ProcessStruct s = QuietSettings();
  s.AutoSavePeriod = 1;
  WriteSettings(d, s);
  const std::string path = d.SettingsFile(FILENAME_CHILD);
  const std::string backup = path + ".bak";
  WriteFile(backup, NotesBytes({{Record(BRect(50, 50, 250, 150)), "the notes of last week"}}));
  c.make(path);
  const std::string before = Describe(path), backupBefore = Describe(backup);
  std::vector<std::string> folderBefore;
  for (const auto& entry : fs::directory_iterator(d.SettingsFolder()))
    folderBefore.push_back(entry.path().filename().string());

  testing::internal::CaptureStderr();
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  std::string text = AlertText(d, "Notes file");
  EXPECT_NE(text.find(path), std::string::npos) << text;
  EXPECT_NE(text.find(c.reason), std::string::npos) << text;
  EXPECT_TRUE(p->NotesFileKept());

  // Autosaves, "Save & Close All" and the last note's close all leave it.
  OnApp(p, [&] {
    p->Pulse();
    p->FinishSaves();
    p->Pulse();
    p->FinishSaves();
  });
  p->PostMessage(MSG_SAVE_CLOSE_ALL);
  std::string refused = AlertText(d, "Save");
  EXPECT_NE(refused.find("could not be read at start"), std::string::npos) << refused;
  ASSERT_TRUE(d.ClickView(d.FindView("Save", "OK")));
  ASSERT_TRUE(d.WaitWindowGone("Save"));
  EXPECT_EQ(CountNotes(p), 1);
  OnApp(p, [&] {
    p->Pulse();
    p->FinishSaves();
  });
  d.Close(Notes(p)[0]);
  ASSERT_TRUE(d.WaitAppEnded());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(path), std::string::npos) << err;

  EXPECT_EQ(Describe(path), before);
  EXPECT_EQ(Describe(backup), backupBefore);
  std::vector<std::string> folderAfter;
  for (const auto& entry : fs::directory_iterator(d.SettingsFolder()))
    if (entry.path().filename() != FILENAME_PREFS)
      folderAfter.push_back(entry.path().filename().string());
  std::sort(folderAfter.begin(), folderAfter.end());
  folderBefore.erase(std::remove(folderBefore.begin(), folderBefore.end(), FILENAME_PREFS),
                     folderBefore.end());
  std::sort(folderBefore.begin(), folderBefore.end());
  EXPECT_EQ(folderAfter, folderBefore) << "a file was added beside the notes file";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableNotesFile, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

// A notes file that reads whole is not "kept": the next autosave writes.
TEST(UnreadableNotesFile, AnEmptyFileIsNotAFailure) {
  Desktop d;
  WriteStartWithoutNotes(d);
  Process* p = StartProgram(d, {"flipquill", "words"});
  ASSERT_TRUE(WaitNotes(d, p, 2));  // the words' note and, the file holding none, an empty one
  EXPECT_FALSE(p->NotesFileKept());
  EXPECT_EQ(d.FindWindow("Notes file"), nullptr);
  OnApp(p, [&] {
    p->Pulse();
    p->FinishSaves();
  });
  EXPECT_NE(NotesFile(d).find("words"), std::string::npos);
  ASSERT_TRUE(d.QuitApp());
}

}  // namespace
}  // namespace fqapp

namespace fqapp {
namespace {

// Under the loosest umask the program's folder is the user's alone and so
// is every file it writes: settings, notes and their generations.
TEST(PrivateFiles, FolderAndFilesAreTheUsersAloneWhateverTheUmask) {
  mode_t saved = umask(0);
  {
    Desktop d;
    testing::internal::CaptureStderr();
    Process* p = StartProgram(d, {"flipquill", "private"});
    ASSERT_TRUE(WaitNotes(d, p, 2));  // the word's note and an empty one
    OnApp(p, [&] {
      p->Pulse();
      p->FinishSaves();
    });
    // A second save, of another set, keeps the first as a generation.
    OnApp(p, [&] { p->AddChild(nullptr, "more"); });
    ASSERT_TRUE(WaitNotes(d, p, 3));
    OnApp(p, [&] {
      p->Pulse();
      p->FinishSaves();
    });
    ASSERT_TRUE(d.QuitApp());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ModeOf(d.SettingsFolder()), 0700u);
    for (const std::string name : {FILENAME_CHILD, FILENAME_PREFS})
      EXPECT_EQ(ModeOf(d.SettingsFile(name)), 0600u) << name;
    EXPECT_EQ(ModeOf(d.SettingsFile(FILENAME_CHILD) + ".bak"), 0600u);
  }
  umask(saved);
}

// A folder that others may reach is used as it is, with one line about it.
TEST(PrivateFiles, AWiderFolderIsUsedAsItIsWithOneWarning) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  ASSERT_EQ(chmod(d.SettingsFolder().c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  Process* p = StartProgram(d, {"flipquill", "shared"});
  ASSERT_TRUE(WaitNotes(d, p, 2));
  OnApp(p, [&] {
    p->Pulse();
    p->FinishSaves();
    p->Pulse();
    p->FinishSaves();
  });
  ASSERT_TRUE(d.QuitApp());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("chmod 700"), std::string::npos) << err;
  EXPECT_EQ(ModeOf(d.SettingsFolder()), 0755u);
  EXPECT_NE(NotesFile(d).find("shared"), std::string::npos);
}

// Notes kept in a synced folder, linked in: read through the link, written
// through it beside the real file, the link kept.
TEST(LinkedNotesFile, IsReadAndWrittenThroughTheLinkWhichStays) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  const std::string synced = d.Home() + "/Sync/notes";
  WriteFile(synced, NotesBytes({{Record(BRect(50, 50, 250, 150)), "from the synced folder"}}));
  fs::create_directories(d.SettingsFolder());
  fs::create_symlink(synced, d.SettingsFile(FILENAME_CHILD));
  Process* p = StartProgram(d, {"flipquill", "added here"});
  ASSERT_TRUE(WaitNotes(d, p, 2));
  EXPECT_FALSE(p->NotesFileKept());
  OnApp(p, [&] {
    p->Pulse();
    p->FinishSaves();
  });
  ASSERT_TRUE(d.QuitApp());
  EXPECT_EQ(fs::read_symlink(d.SettingsFile(FILENAME_CHILD)), synced);
  std::string now = Desktop::ReadFile(synced);
  EXPECT_NE(now.find("from the synced folder"), std::string::npos);
  EXPECT_NE(now.find("added here"), std::string::npos);
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(synced).parent_path())) {
    (void)entry;
    entries++;
  }
  EXPECT_EQ(entries, 1u) << "a temporary file was left beside the synced file";
}

}  // namespace
}  // namespace fqapp
