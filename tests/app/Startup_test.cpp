// test-label: app
// Starting the program: the first run, reopening the previous run's notes,
// command-line words, and notes saved on a larger screen.
#include <gtest/gtest.h>

#include "ProgramHelpers.h"

using namespace fqtest;

namespace fqapp {
namespace {

// The settings folder must be absent before the start, since its absence is what makes this a
// first run. Capture begins before StartProgram and ends once the note is open; comparing the
// whole output, not searching in it, is what proves the message is printed exactly once.
TEST(Startup, FirstRunMakesTheFolderPrintsOnceAndWritesTheSettingsAtTheEnd) {
  Desktop d;
  ASSERT_FALSE(Desktop::FileExists(d.SettingsFolder()));
  testing::internal::CaptureStdout();
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "An error occurs while I try to open the pref file\n");
  EXPECT_TRUE(Desktop::FileExists(d.SettingsFolder()));

  // The default places new notes at random: a 140 x 80 note inside the screen.
  BRect f = Notes(p)[0]->Frame();
  // right - left is how BRect counts width: a frame from 100 to 240 is 140 wide, though it covers
  // 141 pixel columns.
  EXPECT_FLOAT_EQ(f.right - f.left, 140);
  EXPECT_FLOAT_EQ(f.bottom - f.top, 80);
  EXPECT_GE(f.left, 4);
  EXPECT_GE(f.top, 4);
  EXPECT_EQ(TextOf(d, Notes(p)[0]), "");
  // Pulse rates are in microseconds, so the defaults give one pulse a minute.
  EXPECT_EQ(OnApp(p, [&] { return p->PulseRate(); }), 60'000'000);

  // The size is read only after the program has quit, because the settings are written at the end;
  // 112 bytes is one whole settings record.
  ASSERT_TRUE(d.QuitApp());
  EXPECT_EQ(Desktop::ReadFile(d.SettingsFile(FILENAME_PREFS)).size(), 112u);
}

// With a settings file in place the start prints nothing, and the position is exact: left top
// (100, 100) plus 140 x 80 gives (240, 180).
TEST(Startup, WithoutRandomPlacementTheFirstNoteTakesTheCascadePosition) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  testing::internal::CaptureStdout();
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Notes(p)[0]->Frame(), BRect(100, 100, 240, 180));
  EXPECT_EQ(OnApp(p, [&] { return p->PulseRate(); }), 0);
}

TEST(Startup, ReopensNotesInFileOrderWithTheirOwnFramesFontsAndColours) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  // The records differ in frame, colour argument, font size and text, so a swapped or shared
  // record would show. All three frames lie inside the 1024 x 768 screen, so none is moved, and
  // the empty last text must still count as a note.
  std::vector<Note> saved = {
      {Record(BRect(10, 20, 210, 120), 1, 10), "first"},
      {Record(BRect(300, 40, 450, 200), 2, 16), "second\nwith two lines"},
      {Record(BRect(600, 300, 700, 380), 4, 20), ""},
  };
  WriteNotes(d, saved);
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 3));
  std::vector<Child*> notes = Notes(p);
  for (size_t i = 0; i < saved.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(notes[i]->Frame(), saved[i].record.Frame);
    EXPECT_EQ(TextOf(d, notes[i]), saved[i].text);
    F2Qstruct infos = InfosOf(d, notes[i]);
    EXPECT_FLOAT_EQ(infos.Font.Size(), saved[i].record.Font.Size());
    EXPECT_EQ(infos.BackColor, saved[i].record.BackColor);
    EXPECT_EQ(infos.TextColor, saved[i].record.TextColor);
    EXPECT_EQ(infos.Look, saved[i].record.Look);
  }
}

// The file supplies no note, so the one awaited here is newly made.
TEST(Startup, AnEmptyNotesFileGivesOneEmptyNote) {
  Desktop d;
  WriteStartWithoutNotes(d);
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  EXPECT_EQ(TextOf(d, Notes(p)[0]), "");
}

TEST(Startup, CommandLineWordsBecomeNotesAndDoNotCountAsReopened) {
  struct Case {
    bool notesFile;
    std::vector<std::string> expected;
  };
  // Both cases end with three notes. Without a notes file the third is the usual empty one, which
  // the two words do not replace; "flipquill" is the program's own name and makes no note.
  for (const Case& c :
       {Case{true, {"hello", "world", "kept"}}, Case{false, {"hello", "world", ""}}}) {
    SCOPED_TRACE(c.notesFile);
    Desktop d;
    WriteSettings(d, QuietSettings());
    if (c.notesFile) WriteNotes(d, {{Record(BRect(500, 500, 600, 560)), "kept"}});
    Process* p = StartProgram(d, {"flipquill", "hello", "world"});
    ASSERT_TRUE(WaitNotes(d, p, 3));
    std::vector<std::string> texts;
    for (Child* n : Notes(p)) texts.push_back(TextOf(d, n));
    EXPECT_EQ(texts, c.expected);
    ASSERT_TRUE(d.QuitApp());
  }
}

TEST(Startup, ANoteBeyondTheRightOrBottomEdgeComesBackWholeAndOneOffTheLeftStays) {
  Desktop d;  // 1024 x 768
  WriteSettings(d, QuietSettings());
  WriteNotes(d, {
                    {Record(BRect(1000, 100, 1300, 250)), "right"},
                    {Record(BRect(100, 700, 250, 900)), "bottom"},
                    {Record(BRect(-50, -50, 90, 30)), "left"},
                    {Record(BRect(0, 0, 2000, 1500)), "huge"},
                });
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 4));
  std::vector<Child*> notes = Notes(p);
  struct Expect {
    float width, height;
  };
  const Expect sizes[] = {{300, 150}, {150, 200}, {140, 80}, {2000, 1500}};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    // The move may come after the note has opened, so the frame is polled; 1023 is the last pixel
    // column of a 1024 wide screen.
    ASSERT_TRUE(d.WaitFor([&] { return notes[i]->Frame().right <= 1023; }, "note moved back"));
    BRect f = notes[i]->Frame();
    EXPECT_FLOAT_EQ(f.right - f.left, sizes[i].width);
    EXPECT_FLOAT_EQ(f.bottom - f.top, sizes[i].height);
    EXPECT_LE(f.bottom, 767);
    // The margin is 4 pixels on each side, which also explains the huge note's size below: 1023 -
    // 2 * 4 = 1015 and 767 - 2 * 4 = 759.
    EXPECT_GE(f.left, 4);
    EXPECT_GE(f.top, 4);
  }
  EXPECT_EQ(notes[2]->Frame(), BRect(-50, -50, 90, 30));
  // Larger than the screen: the window is as large as the screen less the
  // margins (so a random place exists), where it stood.
  EXPECT_EQ(notes[3]->Frame(), BRect(0, 0, 1015, 759));
}

}  // namespace
}  // namespace fqapp
