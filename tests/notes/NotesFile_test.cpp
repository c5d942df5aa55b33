// The notes file: the exact bytes of two notes, what every truncation of a
// three-note file reads back as, and the safe replacement: a failed write
// keeps the old file and says so, a write in progress is invisible, and the
// previous generation stays in "Flipquill_Notes_settings.bak", also when the
// last note's close empties the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Files.h"
#include "Fixtures.h"
#include "NotesFile.h"
#include "notes/NotesFile.h"
#include "notes/Palette.h"
#include "settings/FileNames.h"

namespace fs = std::filesystem;

namespace {

struct Note {
  F2Qstruct record;
  std::string text;
};

F2Qstruct MakeRecord(int seed) {
  F2Qstruct r{};
  r.Frame = BRect(10.0f * seed, 20, 150.5f + seed, 100);
  r.Look = 3;
  r.Feel = uint32(seed);
  r.Flags = 0x100;
  r.Workspaces = 1u << seed;
  r.ValidateQuit = seed % 2 == 1;
  r.Font.SetFamilyAndStyle("DejaVu Serif", seed % 2 ? "Bold" : "Book");
  r.Font.SetSize(9.0f + seed);
  r.TextColor = Tab_Palette[seed % PALETTE_COUNT].TextColor;
  r.BackColor = Tab_Palette[seed % PALETTE_COUNT].BackColor;
  return r;
}

using fqtest::RecordBytes;

class NotesFileTest : public fqtest::TempFolderTest {
 protected:
  NotesFileTest() : TempFolderTest("fq-notes") {}
  void SetUp() override {
    TempFolderTest::SetUp();
    setenv("XDG_CONFIG_HOME", fDir.c_str(), 1);
    fPath = fDir + "/" + FILENAME_DIR_PREFS + "/" + FILENAME_CHILD;
  }

  int Save(const std::vector<Note>& notes) {
    FILE* file = OpenFileChild("wb");
    if (file == nullptr) return -2;
    for (const Note& n : notes) WriteFileChild(file, &n.record, n.text.c_str());
    return CloseFileChild(file);
  }
  // Reads as the application does at start: the length, a buffer of length + 1,
  // ReadFileChild until false.
  std::vector<Note> Load(long* length = nullptr) {
    std::vector<Note> notes;
    FILE* file = OpenFileChild("rb");
    if (file == nullptr) return notes;
    long size = LenghtFileChild(file);
    if (length) *length = size;
    if (size > 0) {
      std::vector<char> text(size_t(size) + 1);
      F2Qstruct record;
      while (ReadFileChild(file, &record, text.data())) notes.push_back({record, text.data()});
    }
    CloseFileChild(file);
    return notes;
  }
  void WriteRaw(const std::string& bytes) {
    fs::create_directories(fs::path(fPath).parent_path());
    std::ofstream(fPath, std::ios::binary) << bytes;
  }
  int Litter() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::path(fPath).parent_path())) {
      std::string name = e.path().filename();
      n += (name != FILENAME_CHILD && name != std::string(FILENAME_CHILD) + ".bak") ? 1 : 0;
    }
    return n;
  }

  std::string fPath;
};

}  // namespace

TEST_F(NotesFileTest, TwoNotesAreRecordTextZeroEachInOrder) {
  F2Qstruct first = MakeRecord(1);
  // Whatever the reserved bytes hold in memory, the file gets zeros.
  std::memset(first.Reserved_16, 0xAA, sizeof first.Reserved_16);
  std::memset(first.Reserved_37, 0xBB, sizeof first.Reserved_37);
  F2Qstruct second = MakeRecord(2);
  ASSERT_EQ(Save({{first, "a"}, {second, ""}}), 0);

  std::string bytes = fqtest::ReadFile(fPath);
  ASSERT_EQ(bytes.size(), 195u);  // 96 + 2 + 96 + 1
  F2Qstruct clean = first;
  std::memset(clean.Reserved_16, 0, sizeof clean.Reserved_16);
  std::memset(clean.Reserved_37, 0, sizeof clean.Reserved_37);
  EXPECT_EQ(bytes.substr(0, 96), RecordBytes(clean));
  EXPECT_EQ(bytes.substr(96, 2), std::string("a\0", 2));
  EXPECT_EQ(bytes.substr(98, 96), RecordBytes(second));
  EXPECT_EQ(bytes[194], '\0');

  long length = 0;
  std::vector<Note> back = Load(&length);
  EXPECT_EQ(length, 195);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(RecordBytes(back[0].record), RecordBytes(clean));
  EXPECT_EQ(back[0].text, "a");
  EXPECT_EQ(RecordBytes(back[1].record), RecordBytes(second));
  EXPECT_EQ(back[1].text, "");
}

TEST_F(NotesFileTest, EveryTruncationKeepsTheCompleteNotesBeforeIt) {
  const std::vector<Note> notes = {
      {MakeRecord(0), "first note"}, {MakeRecord(1), ""}, {MakeRecord(2), "third, with\nlines"}};
  ASSERT_EQ(Save(notes), 0);
  const std::string full = fqtest::ReadFile(fPath);
  std::vector<size_t> ends;  // offset just past each note's 0 byte
  size_t at = 0;
  for (const Note& n : notes) ends.push_back(at += 96 + n.text.size() + 1);
  ASSERT_EQ(full.size(), ends.back());

  for (size_t cut = 0; cut <= full.size(); cut++) {
    WriteRaw(full.substr(0, cut));
    size_t complete = 0;
    while (complete < ends.size() && ends[complete] <= cut) complete++;
    long length = -1;
    std::vector<Note> back = Load(&length);
    ASSERT_EQ(length, long(cut));
    ASSERT_EQ(back.size(), complete) << "cut at " << cut;
    for (size_t i = 0; i < complete; i++) {
      EXPECT_EQ(RecordBytes(back[i].record), RecordBytes(notes[i].record)) << "cut at " << cut;
      EXPECT_EQ(back[i].text, notes[i].text) << "cut at " << cut;
    }
  }
  // The two cases by name: 10 bytes into the second record gives the first
  // note only; a last text without its 0 byte gives all the others.
  WriteRaw(full.substr(0, ends[0] + 10));
  EXPECT_EQ(Load().size(), 1u);
  WriteRaw(full.substr(0, full.size() - 1));
  EXPECT_EQ(Load().size(), 2u);
}

TEST_F(NotesFileTest, ReadingInPlaceTakesWhatTheStreamReaderTakes) {
  // The notes are made from the file's bytes where they lie: at every cut
  // of a file with an empty note, a long one and bytes that are not UTF-8,
  // the same complete notes come back, byte for byte, as from the stream.
  std::string longText;
  for (int i = 0; i < 3000; i++) longText += "paragraph " + std::to_string(i) + "\n";
  const std::vector<Note> notes = {
      {MakeRecord(0), "\xFF\xFEnot UTF-8\xC3"}, {MakeRecord(1), ""}, {MakeRecord(2), longText}};
  ASSERT_EQ(Save(notes), 0);
  const std::string full = fqtest::ReadFile(fPath);
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut <= 400; cut++) cuts.push_back(cut);
  for (size_t cut = full.size() - 200; cut <= full.size(); cut++) cuts.push_back(cut);
  for (size_t cut : cuts) {
    WriteRaw(full.substr(0, cut));
    std::vector<Note> streamed = Load();
    NotesFileContent content = ReadNotesFile(fPath);
    ASSERT_EQ(content.outcome, NotesFileContent::kRead);
    ASSERT_EQ(content.bytes, full.substr(0, cut));
    std::vector<Note> inPlace;
    size_t at = 0;
    F2Qstruct record;
    std::string_view text;
    while (NextNoteInBytes(content.bytes, &at, &record, &text)) {
      EXPECT_EQ(text.data()[text.size()], '\0');  // it ends where it lies
      inPlace.push_back({record, std::string(text)});
    }
    ASSERT_EQ(inPlace.size(), streamed.size()) << "cut at " << cut;
    for (size_t i = 0; i < inPlace.size(); i++) {
      EXPECT_EQ(RecordBytes(inPlace[i].record), RecordBytes(streamed[i].record))
          << "cut at " << cut;
      EXPECT_EQ(inPlace[i].text, notes[i].text) << "cut at " << cut;
    }
  }
}

TEST_F(NotesFileTest, AFileThatReportsNoSizeIsReadToItsEnd) {
  // Some files report a size of 0 although they hold bytes (procfs); the
  // reader sizes its buffer from the size and must still read them whole.
  std::string expected = fqtest::ReadFile("/proc/self/cmdline");
  ASSERT_FALSE(expected.empty());
  NotesFileContent content = ReadNotesFile("/proc/self/cmdline");
  EXPECT_EQ(content.outcome, NotesFileContent::kRead);
  EXPECT_EQ(content.bytes, expected);
  // And a plain file of more than one reading's worth.
  std::string big(300 * 1024 + 7, 'x');
  WriteRaw(big);
  content = ReadNotesFile(fPath);
  EXPECT_EQ(content.outcome, NotesFileContent::kRead);
  EXPECT_EQ(content.bytes, big);
}

TEST_F(NotesFileTest, BoundedReadStopsInsteadOfOverflowing) {
  ASSERT_EQ(Save({{MakeRecord(0), "0123456789"}, {MakeRecord(1), "x"}}), 0);
  FILE* file = OpenFileChild("rb");
  ASSERT_NE(file, nullptr);
  char text[8];
  F2Qstruct record;
  EXPECT_FALSE(ReadFileChild(file, &record, text, sizeof text));
  EXPECT_EQ(strnlen(text, sizeof text), 7u);
  EXPECT_EQ(CloseFileChild(file), 0);
  EXPECT_FALSE(ReadFileChild(nullptr, &record, text));
  EXPECT_EQ(LenghtFileChild(nullptr), 0);
}

TEST_F(NotesFileTest, FailedWriteKeepsTheOldFileAndIsReported) {
  ASSERT_EQ(Save({{MakeRecord(0), "keep me"}}), 0);
  const std::string before = fqtest::ReadFile(fPath);
  fqtest::FileSizeLimit full(4096);  // a disk that is full after 4 KiB
  ASSERT_TRUE(full.Holds());
  FILE* file = OpenFileChild("wb");
  ASSERT_NE(file, nullptr);
  const std::string big(64 * 1024, 'z');
  F2Qstruct record = MakeRecord(1);
  EXPECT_FALSE(WriteFileChild(file, &record, big.c_str()));
  int closed = CloseFileChild(file);
  full.Lift();
  EXPECT_EQ(closed, -1);
  EXPECT_EQ(fqtest::ReadFile(fPath), before);
  EXPECT_EQ(Litter(), 0);
  EXPECT_EQ(CloseFileChild(nullptr), -1);

  // No settings folder can be made (a file stands where it should be).
  setenv("XDG_CONFIG_HOME", (fPath + "/below-a-file").c_str(), 1);
  EXPECT_EQ(OpenFileChild("wb"), nullptr);
  EXPECT_EQ(OpenFileChild("rb"), nullptr);
}

TEST_F(NotesFileTest, WriteInProgressIsInvisibleUntilClosed) {
  ASSERT_EQ(Save({{MakeRecord(0), "old"}}), 0);
  FILE* file = OpenFileChild("wb");
  ASSERT_NE(file, nullptr);
  F2Qstruct record = MakeRecord(3);
  EXPECT_TRUE(WriteFileChild(file, &record, "new"));
  std::fflush(file);
  std::vector<Note> during = Load();
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].text, "old");
  ASSERT_EQ(CloseFileChild(file), 0);
  std::vector<Note> after = Load();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].text, "new");
}

TEST_F(NotesFileTest, BackupKeepsThePreviousSetAlsoWhenTheLastCloseEmptiesTheFile) {
  const std::string backup = fPath + ".bak";
  ASSERT_EQ(Save({{MakeRecord(0), "monday"}}), 0);
  EXPECT_FALSE(fs::exists(backup));
  ASSERT_EQ(Save({{MakeRecord(0), "tuesday"}, {MakeRecord(1), "two"}}), 0);
  const std::string tuesday = fqtest::ReadFile(fPath);
  ASSERT_EQ(Save({{MakeRecord(0), "wednesday"}}), 0);
  EXPECT_EQ(fqtest::ReadFile(backup), tuesday);
  const std::string wednesday = fqtest::ReadFile(fPath);

  // Closing the last note: opened for writing and closed at once.
  ASSERT_EQ(CloseFileChild(OpenFileChild("wb")), 0);
  EXPECT_EQ(fs::file_size(fPath), 0u);
  EXPECT_EQ(fqtest::ReadFile(backup), wednesday);
  // The next run saves its one empty note: the backup still holds the notes.
  ASSERT_EQ(Save({{MakeRecord(0), ""}}), 0);
  EXPECT_EQ(fqtest::ReadFile(backup), wednesday);
  EXPECT_EQ(Litter(), 0);
}
