// test-label: print
#include "JobSettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "Pdf.h"

namespace {

using fqtest::TempFolder;
using fqtest::WriteFile;

// Gives each test a home folder of its own, so that the search for the documents folder sees
// nothing but what the test puts there. SetUp points HOME at a TempFolder, clears XDG_CONFIG_HOME
// so that user-dirs.dirs is looked for under ~/.config, and creates that folder for the tests to
// write into. The rules that need no home, such as free names, page ranges and validation, are
// checked by plain tests that fill a folder or a JobSettings directly.
class JobSettingsHome : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    mkdir((home / ".config").c_str(), 0700);
  }
  TempFolder home;
};

TEST_F(JobSettingsHome, DocumentsFolderFromUserDirsThenDocumentsThenHome) {
  mkdir((home / "Docs").c_str(), 0700);
  mkdir((home / "Elsewhere").c_str(), 0700);
  struct Case {
    std::optional<std::string> userDirs;  // content of user-dirs.dirs, none for no file
    bool documentsExists;                 // ~/Documents
    std::string expected;
  };
  // Docs and Elsewhere exist throughout and Missing does not, so a configured folder counts just
  // when it is there. In the second case Docs appears in a commented line and under another key,
  // and ~/Documents wins. $HOMEDocs is a different variable from $HOME, so it leads back to the
  // home folder.
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", true, home / "Docs"},
      {"# XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"$HOME/Docs\"\n", true,
       home / "Documents"},
      {std::nullopt, true, home / "Documents"},
      {std::nullopt, false, home.Path()},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Missing\"\n", false, home.Path()},
      {"XDG_DOCUMENTS_DIR=\"" + (home / "Elsewhere") + "\"\n", false, home / "Elsewhere"},
      // Only $HOME is expanded; no shell ever sees the value.
      {"XDG_DOCUMENTS_DIR=\"$(touch pwned)/Docs\"\n", false, home.Path()},
      {"XDG_DOCUMENTS_DIR=\"$HOMEDocs\"\n", false, home.Path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userDirs.value_or("(no user-dirs.dirs)"));
    // The cases share one home, so each clears what the one before left. Documents stays empty in
    // this test, which is what lets rmdir remove it.
    unlink((home / ".config/user-dirs.dirs").c_str());
    if (c.userDirs) WriteFile(home / ".config/user-dirs.dirs", *c.userDirs);
    rmdir((home / "Documents").c_str());
    if (c.documentsExists) mkdir((home / "Documents").c_str(), 0700);
    EXPECT_EQ(JobSettings::DocumentsFolder(), c.expected);
  }
  EXPECT_FALSE(JobSettings::Exists(home / "pwned"));
}

TEST_F(JobSettingsHome, UserDirsFollowXdgConfigHome) {
  TempFolder config;
  mkdir((home / "Papers").c_str(), 0700);
  // $HOME in the value still means the home folder, not the folder the file was read from.
  WriteFile(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  EXPECT_EQ(JobSettings::DocumentsFolder(), home / "Papers");
}

TEST_F(JobSettingsHome, DefaultPdfPathNeverNamesAnExistingFile) {
  mkdir((home / "Documents").c_str(), 0700);
  EXPECT_EQ(JobSettings::DefaultPdfPath("Flipquill Note"), home / "Documents/Flipquill Note.pdf");
  WriteFile(home / "Documents/Flipquill Note.pdf", "mine");
  WriteFile(home / "Documents/Flipquill Note 2.pdf", "mine too");
  // With the plain name and number 2 both taken, the search moves on to 3; counting starts at 2.
  EXPECT_EQ(JobSettings::DefaultPdfPath("Flipquill Note"), home / "Documents/Flipquill Note 3.pdf");
  // A dangling link holds its name too: writing through it would create its target.
  symlink((home / "nowhere").c_str(), (home / "Documents/Report.pdf").c_str());
  EXPECT_EQ(JobSettings::DefaultPdfPath("Report"), home / "Documents/Report 2.pdf");
  // A job name never leads out of the folder or hides the file.
  EXPECT_EQ(JobSettings::DefaultPdfPath("../../etc/x"), home / "Documents/-..-etc-x.pdf");
  EXPECT_EQ(JobSettings::DefaultPdfPath(""), home / "Documents/Untitled.pdf");
}

TEST(JobSettings, FreeNameKeepsTheExtension) {
  TempFolder dir;
  WriteFile(dir / "notes", "x");
  EXPECT_EQ(JobSettings::FreeName(dir / "notes"), dir / "notes 2");
  // The number goes before the last dot, so the inner one stays part of the name: a.b.pdf gives
  // "a.b 2.pdf".
  WriteFile(dir / "a.b.pdf", "x");
  EXPECT_EQ(JobSettings::FreeName(dir / "a.b.pdf"), dir / "a.b 2.pdf");
  EXPECT_EQ(JobSettings::FreeName(dir / "free.pdf"), dir / "free.pdf");
}

TEST(JobSettings, PageRangeIsZeroBasedUnderneath) {
  struct Case {
    bool all;
    int32 from, to;
    int32 first, last;
    status_t valid;
  };
  const Case cases[] = {
      {true, 5, 2, 0, JobSettings::kAllPages, B_OK},  // the range fields are ignored
      {false, 1, 1, 0, 0, B_OK},
      {false, 2, 4, 1, 3, B_OK},
      {false, 0, 3, -1, 2, B_BAD_VALUE},
      {false, 4, 3, 3, 2, B_BAD_VALUE},
  };
  for (const Case& c : cases) {
    JobSettings job;
    // Validate also wants a destination; without a path it would refuse the good ranges too.
    job.pdfPath = "/tmp/x.pdf";
    job.allPages = c.all;
    job.fromPage = c.from;
    job.toPage = c.to;
    // The conversion does not check the range: 0 to 3 comes out as -1 to 2, and it is Validate
    // that refuses it.
    EXPECT_EQ(job.FirstPage(), c.first);
    EXPECT_EQ(job.LastPage(), c.last);
    EXPECT_EQ(job.Validate(), c.valid) << c.from << "-" << c.to;
  }
}

TEST(JobSettings, ValidateNeedsADestination) {
  JobSettings job;
  EXPECT_EQ(job.Validate(), B_BAD_VALUE);  // no file name
  job.pdfPath = "/tmp/folder/";
  EXPECT_EQ(job.Validate(), B_BAD_VALUE);
  // The path still ends in a slash from the step before, but it no longer counts once the
  // destination is a printer.
  job.destination = PrintDestination::Printer;
  EXPECT_EQ(job.Validate(), B_BAD_VALUE);  // no printer
  job.printer = "office";
  EXPECT_EQ(job.Validate(), B_OK);
  // The job was valid a moment ago, so the copies alone cause these refusals.
  for (int32 copies : {0, -3, JobSettings::kMaxCopies + 1}) {
    job.copies = copies;
    EXPECT_EQ(job.Validate(), B_BAD_VALUE) << copies;
  }
}

}  // namespace
