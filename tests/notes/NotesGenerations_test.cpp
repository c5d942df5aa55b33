// Generations of the notes file: the sets a save replaces are kept, newest
// first, so that a mistake (the last note closed, a restart that saves one
// empty note, more runs after it) never loses the last set that held text,
// and the sets of the last runs stay within reach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Files.h"
#include "Fixtures.h"
#include "notes/NotesFile.h"
#include "notes/NotesGenerations.h"
#include "settings/FileNames.h"

namespace fs = std::filesystem;

namespace {

class NotesGenerationsTest : public fqtest::TempFolderTest {
 protected:
  NotesGenerationsTest() : TempFolderTest("fq-generations") {}
  void SetUp() override {
    TempFolderTest::SetUp();
    setenv("XDG_CONFIG_HOME", fDir.c_str(), 1);
    fPath = fDir + "/" + FILENAME_DIR_PREFS + "/" + FILENAME_CHILD;
    ResetNotesGenerationRun();
  }

  // Saves notes with these texts, as autosave does.
  void Save(const std::vector<std::string>& texts) {
    FILE* file = OpenFileChild("wb");
    ASSERT_NE(file, nullptr);
    F2Qstruct record{};
    record.Frame = BRect(10, 10, 150, 90);
    for (const std::string& t : texts) WriteFileChild(file, &record, t.c_str());
    ASSERT_EQ(CloseFileChild(file), 0);
  }
  // The first text of every generation, newest first ("" for a set whose
  // notes are all empty).
  std::vector<std::string> Generations() {
    std::vector<std::string> out;
    for (const NotesGeneration& g : ListNotesGenerations()) out.push_back(g.firstWords);
    return out;
  }

  std::string fPath;
};

TEST_F(NotesGenerationsTest, TheLastNoteClosedByMistakeOutlastsRestartsWithOneEmptyNote) {
  Save({"shopping list", "call the dentist"});
  Save({"shopping list: milk", "call the dentist"});
  // The last note closed: the notes file is emptied.
  ASSERT_EQ(CloseFileChild(OpenFileChild("wb")), 0);
  EXPECT_EQ(fs::file_size(fPath), 0u);
  // Three more runs, each saving its one empty note over and over.
  for (int run = 0; run < 3; run++) {
    ResetNotesGenerationRun();
    for (int save = 0; save < 4; save++) Save({""});
  }
  EXPECT_EQ(Generations(), (std::vector<std::string>{"shopping list: milk"}));
  // Then new notes, over several runs: the set from before the mistake
  // stays among the five.
  for (const char* text : {"new one", "new two", "new three"}) {
    ResetNotesGenerationRun();
    Save({text});
    Save({std::string(text) + " and more"});
  }
  // Each run's first save with text moved the earlier set down; later ones
  // replaced the newest.
  EXPECT_EQ(Generations(),
            (std::vector<std::string>{"new three", "new two", "new one", "shopping list: milk"}));
}

TEST_F(NotesGenerationsTest, WithinARunGenerationOneFollowsOneSaveBehind) {
  Save({"a"});
  Save({"b"});
  Save({"c"});
  Save({"c"});  // the same set again keeps nothing twice
  Save({"d"});
  EXPECT_EQ(Generations(), (std::vector<std::string>{"c"}));
}

TEST_F(NotesGenerationsTest, TheOldestOfFiveGoesAndListsTellTimeCountAndFirstWords) {
  for (int run = 1; run <= 7; run++) {
    ResetNotesGenerationRun();
    Save({"", "run " + std::to_string(run) + "\nsecond line", "x"});
  }
  EXPECT_EQ(Generations(),
            (std::vector<std::string>{"run 6 second line", "run 5 second line", "run 4 second line",
                                      "run 3 second line", "run 2 second line"}));
  std::vector<NotesGeneration> list = ListNotesGenerations();
  ASSERT_EQ(list.size(), 5u);
  for (size_t i = 0; i < list.size(); i++) {
    EXPECT_EQ(list[i].number, int(i) + 1);
    EXPECT_EQ(list[i].notes, 3);
    EXPECT_GT(list[i].time, 0);
  }
  EXPECT_EQ(list[0].path, fPath + ".bak");
  EXPECT_EQ(list[4].path, fPath + ".bak.5");
}

TEST_F(NotesGenerationsTest, AnOldEmptyBackupGivesWayAndHoldsTextTells) {
  // A backup of one empty note, as an earlier version could leave it.
  fs::create_directories(fs::path(fPath).parent_path());
  {
    std::ofstream out(fPath + ".bak", std::ios::binary);
    out << std::string(96, '\0') << '\0';
  }
  Save({"kept"});
  Save({"next"});
  EXPECT_EQ(Generations(), (std::vector<std::string>{"kept"}));

  EXPECT_FALSE(NotesHoldText(""));
  EXPECT_FALSE(NotesHoldText(std::string(96, 'r') + '\0' + std::string(96, 'r') + '\0'));
  EXPECT_TRUE(NotesHoldText(std::string(96, 'r') + '\0' + std::string(96, 'r') + "t" + '\0'));
  // A text without its 0 byte is not a complete note.
  EXPECT_FALSE(NotesHoldText(std::string(96, 'r') + "cut"));
}

TEST_F(NotesGenerationsTest, SetsLargerThanOneReadingAreToldApartAndTheirTextFound) {
  // The keeper reads the files in pieces of 64 KiB: a difference in the last
  // byte, a text after hundreds of empty notes and a set of empty notes only
  // are told as when the files were read whole.
  auto backup = [&] {
    std::ifstream in(fPath + ".bak", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string big(200 * 1024, 'b');
  std::vector<std::string> lateText(800, "");
  lateText.push_back("found late");
  Save({"first"});
  Save(lateText);
  Save({big + "1"});
  EXPECT_EQ(Generations(), (std::vector<std::string>{"found late"}));
  Save({big + "2"});  // the same size as the set it replaces, one byte apart
  Save({"after"});
  std::string kept = backup();
  ASSERT_GT(kept.size(), big.size());
  EXPECT_EQ(kept[kept.size() - 2], '2') << "a set one byte apart taken for the one before";
  Save(std::vector<std::string>(800, ""));
  Save({"last"});
  EXPECT_EQ(Generations(), (std::vector<std::string>{"after"})) << "a set without text was kept";
}

}  // namespace
