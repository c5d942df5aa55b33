// EPrefs over the 112-byte settings record: a file of every length from 0 to
// 120 bytes loads as 0 only from 112 bytes on, with its first bytes in the
// record either way; saving writes exactly the record, replaces the file
// whole, and answers -1 (keeping the old file) when anything fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Files.h"
#include "Fixtures.h"
#include "settings/EPrefs.h"
#include "settings/ProcessStruct.h"

namespace fs = std::filesystem;

namespace {

class EPrefsTest : public fqtest::TempFolderTest {
 protected:
  EPrefsTest() : TempFolderTest("fq-prefs") {}
  void SetUp() override {
    TempFolderTest::SetUp();
    fPath = fDir + "/Flipquill_settings";
  }
  std::string fPath;
};

}  // namespace

TEST_F(EPrefsTest, LoadNeedsTheWholeRecordAndTakesOnlyIt) {
  std::string content;
  for (int i = 0; i < 120; i++) content.push_back(char(i + 1));
  for (size_t length = 0; length <= 120; length++) {
    std::ofstream(fPath, std::ios::binary | std::ios::trunc) << content.substr(0, length);
    unsigned char record[112 + 8];
    std::memset(record, 0xEE, sizeof record);
    EPrefs prefs(reinterpret_cast<char*>(record), 112, fPath.c_str());
    EXPECT_EQ(prefs.Load(), length >= 112 ? 0 : -1) << length << " bytes";
    size_t filled = std::min<size_t>(length, 112);
    for (size_t i = 0; i < sizeof record; i++)
      ASSERT_EQ(record[i], i < filled ? uint8(i + 1) : 0xEE) << length << " bytes, byte " << i;
  }
}

TEST_F(EPrefsTest, LoadWithoutAFileLeavesTheRecord) {
  char record[112];
  std::memset(record, 7, sizeof record);
  EPrefs missing(record, 112, (fDir + "/none").c_str());
  EXPECT_EQ(missing.Load(), -1);
  EPrefs folder(record, 112, fDir.c_str());
  EXPECT_EQ(folder.Load(), -1);
  for (char c : record) ASSERT_EQ(c, 7);
}

TEST_F(EPrefsTest, EmptyBindingFailsBothWays) {
  char record[112] = {};
  EPrefs noRecord(nullptr, 112, fPath.c_str());
  EPrefs noSize(record, 0, fPath.c_str());
  EPrefs noPath(record, 112, "");
  std::string tooLong(1280, 'x');
  EPrefs longPath(record, 112, tooLong.c_str());
  for (EPrefs* p : {&noRecord, &noSize, &noPath, &longPath}) {
    EXPECT_EQ(p->Load(), -1);
    EXPECT_EQ(p->Save(), -1);
  }
  EXPECT_FALSE(fs::exists(fPath));
}

TEST_F(EPrefsTest, SaveWritesTheRecordRawAndRoundTrips) {
  ProcessStruct settings{};
  SetDefaultSettings(&settings, BRect(80, 80, 220, 160));
  settings.AutoSavePeriod = 300;
  settings.SendNow = true;
  {
    // The path is copied: the caller's buffer may go at once.
    std::string path = fPath;
    EPrefs prefs(reinterpret_cast<char*>(&settings), sizeof settings, path.c_str());
    path.assign(path.size(), '?');
    ASSERT_EQ(prefs.Save(), 0);
  }
  std::string bytes = fqtest::ReadFile(fPath);
  ASSERT_EQ(bytes.size(), 112u);
  EXPECT_EQ(std::memcmp(bytes.data(), &settings, 112), 0);
  int64 period = 0;
  std::memcpy(&period, bytes.data() + 104, 8);
  EXPECT_EQ(period, 300);

  for (int64 value : {int64(0), int64(300)}) {
    settings.AutoSavePeriod = value;
    ASSERT_EQ(EPrefs(reinterpret_cast<char*>(&settings), 112, fPath.c_str()).Save(), 0);
    ProcessStruct back{};
    ASSERT_EQ(EPrefs(reinterpret_cast<char*>(&back), 112, fPath.c_str()).Load(), 0);
    EXPECT_EQ(back.AutoSavePeriod, value);
    EXPECT_TRUE(back.SendNow);
    EXPECT_EQ(back.Font, settings.Font);
  }
}

TEST_F(EPrefsTest, FailedSaveAnswersMinusOneAndKeepsTheOldFile) {
  std::ofstream(fPath, std::ios::binary) << std::string(112, 'o');
  char record[112];
  std::memset(record, 'n', sizeof record);
  // A disk that holds no more than 64 bytes per file.
  fqtest::FileSizeLimit full(64);
  ASSERT_TRUE(full.Holds());
  int result = EPrefs(record, 112, fPath.c_str()).Save();
  full.Lift();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(fqtest::ReadFile(fPath), std::string(112, 'o'));
  EXPECT_EQ(std::distance(fs::directory_iterator(fDir), fs::directory_iterator()), 1);

  // A folder that cannot hold the file at all.
  EXPECT_EQ(EPrefs(record, 112, (fPath + "/below-a-file").c_str()).Save(), -1);
}
