// The message catalog: built-in texts and the language file's rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "MailTexts.h"
#include "settings/EMsgLocalList.h"

namespace {

// The notes file's texts, 760-779.
constexpr int kNotesFileRows = 10;

// The mail service's texts, 780-799.
constexpr int kMailRows = 15;

// The command line, opened documents and the preferences file: 800-819.
constexpr int kCommandLineRows = 18;

// The sum is 48 + 10 + 15 + 18 = 91. The tests below compare the catalog's row count with it, so a
// row added to the built-in table needs its group's count raised here.
constexpr int kBuiltInRows = 48  // the historical 47 texts and the save-failure text
                             + kNotesFileRows + kMailRows + kCommandLineRows;

// Returns the path of a new temporary file holding `content`; the caller removes it. The checks
// are EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
std::string WriteFile(const std::string& content) {
  // A writable array, since mkstemp overwrites the six X characters in place with the name it
  // chose.
  char name[] = "/tmp/fq-language-XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  // The length comes from the string's size, so a NUL inside `content` reaches the file too.
  EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
  close(fd);
  return name;
}

TEST(MessageCatalog, NoLanguageFileGivesTheBuiltInTable) {
  EMsgLocalList catalog("/nonexistent/Flipquill_language", LocalDefault);
  EXPECT_EQ(catalog.QuantityMsg(), kBuiltInRows);
  // The row with Id 0 ends the table and is not a message, which is why looking up 0 below gives
  // the same single space as the unknown number 999.
  for (EMsgLocal* row = LocalDefault; row->Id != 0; row++)
    EXPECT_STREQ(catalog.ShowMsg(row->Id), row->Text) << row->Id;
  EXPECT_STREQ(catalog.ShowMsg(0), " ");
  EXPECT_STREQ(catalog.ShowMsg(999), " ");
  // The loop compares the catalog with its own source table; this literal pins one text
  // independently, trailing space included.
  EXPECT_STREQ(catalog.ShowMsg(500), "Number of open notes : ");
}

TEST(MessageCatalog, BuiltInTableIsAscendingAndComplete) {
  int previous = 0;
  int rows = 0;
  for (EMsgLocal* row = LocalDefault; row->Id != 0; row++, rows++) {
    // Strictly greater, starting from 0, so a repeated or negative number fails as well as one out
    // of order.
    EXPECT_GT(row->Id, previous);
    previous = row->Id;
  }
  EXPECT_EQ(rows, kBuiltInRows);
}

// Every text of the mail service is a row of the built-in table, with the
// same words, in the mail service's numbers.
TEST(MessageCatalog, EveryMailTextIsARow) {
  for (const MailText* text : mailtext::kAll) {
    SCOPED_TRACE(text->english);
    EXPECT_GE(text->id, 780);
    EXPECT_LE(text->id, 799);
    // Without this flag a text that has no row would pass, because the comparison inside the loop
    // would never run.
    bool found = false;
    for (EMsgLocal* row = LocalDefault; row->Id != 0; row++)
      if (row->Id == text->id) {
        found = true;
        EXPECT_STREQ(row->Text, text->english);
      }
    EXPECT_TRUE(found);
  }
}

// `content` is a std::string so that it can carry a NUL. `name` becomes part of the gtest test
// name, so it must be unique and free of spaces and punctuation.
struct FileCase {
  const char* name;
  std::string content;
  int id;
  std::string expected;
};

class LanguageFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(LanguageFile, GivesTheExpectedText) {
  const FileCase& c = GetParam();
  std::string path = WriteFile(c.content);
  EMsgLocalList catalog(path.c_str(), LocalDefault);
  // The count stays at 91 even when the file repeats a number or uses an unknown one: its lines
  // replace texts and add no rows.
  EXPECT_EQ(catalog.QuantityMsg(), kBuiltInRows);
  EXPECT_EQ(std::string(catalog.ShowMsg(c.id)), c.expected);
  std::remove(path.c_str());
}

const std::string k450(450, 'x');

// The cut falls at 399 bytes. In Utf8NotSplitAtCut, 398 letters and a two-byte character make 400,
// so keeping 399 would leave half a character; the whole character goes and 398 remain.
// NulInsideTextEndsIt passes the length 10 explicitly, as the literal would otherwise stop at its
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Rules, LanguageFile,
    ::testing::Values(FileCase{"Empty", "", 300, "AutoSave (in seconds - 0 for disable) :"},
                      FileCase{"OnlyComments", "// a\n// 300 b\n", 300,
                               "AutoSave (in seconds - 0 for disable) :"},
                      FileCase{"Replaces", "300 Sauvegarde :\n", 300, "Sauvegarde :"},
                      FileCase{"OthersUntouched", "300 Sauvegarde :\n", 250, "Preferences"},
                      FileCase{"FirstLineWins", "300 one\n100 x\n300 two\n", 300, "one"},
                      FileCase{"UnknownNumberIgnored", "999 nope\n300 yes\n", 300, "yes"},
                      FileCase{"BackslashPairIsLineFeed", "300 a\\nb\n", 300, "a\nb"},
                      FileCase{"AnyBackslashPair", "300 a\\tb\n", 300, "a\nb"},
                      FileCase{"FinalBackslash", "300 ab\\\n", 300, "ab\n"},
                      FileCase{"NumberAloneTakesNextLine", "300\n\n   next line\n", 300,
                               "next line"},
                      FileCase{"CutTo399", "300 " + k450 + "\n", 300, std::string(399, 'x')},
                      FileCase{"CrLfKeepsCr", "300 dos\r\n100 b\r\n", 300, "dos\r"},
                      FileCase{"NoFinalNewline", "300 end", 300, "end"},
                      FileCase{"BareNumberAtEndGivesBuiltIn", "100 x\n300   \n", 300,
                               "AutoSave (in seconds - 0 for disable) :"},
                      FileCase{"GarbageLinesSkipped", "hello\n+\n-x\n 300 ok\n", 300, "ok"},
                      FileCase{"SignedAndPadded", "+0300 plus\n", 300, "plus"},
                      FileCase{"CommentNeedsTwoSlashes", "/300 x\n300 y\n", 300, "y"},
                      FileCase{"NulInsideTextEndsIt", std::string("300 ab\0cd\n", 10), 300, "ab"},
                      FileCase{"Utf8NotSplitAtCut", "300 " + std::string(398, 'y') + "\xc3\xa9\n",
                               300, std::string(398, 'y')}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(MessageCatalog, ReadOnlyLanguageFileIsNotUsed) {
  if (geteuid() == 0) GTEST_SKIP() << "root can open a read-only file for update";
  std::string path = WriteFile("300 ignored\n");
  // The mode changes only after the content is written. Removing the file later still works, since
  // that depends on the folder's permissions.
  chmod(path.c_str(), 0444);
  EMsgLocalList catalog(path.c_str(), LocalDefault);
  EXPECT_STREQ(catalog.ShowMsg(300), "AutoSave (in seconds - 0 for disable) :");
  std::remove(path.c_str());
}

TEST(MessageCatalog, InsertDoesNotReplaceAndLookupTakesTheFirst) {
  EMsgLocalList catalog("/nonexistent", LocalDefault);
  // The table already has a row 300, so this makes a second one: the count becomes 92, while
  // lookup still stops at the earlier row.
  catalog.InsertMsg(300, "later");
  EXPECT_EQ(catalog.QuantityMsg(), kBuiltInRows + 1);
  EXPECT_STREQ(catalog.ShowMsg(300), "AutoSave (in seconds - 0 for disable) :");
}

}  // namespace
