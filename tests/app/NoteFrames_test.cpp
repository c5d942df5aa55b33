// test-label: app
// A note's window whatever its record says: at least the least usable size,
// at most its screen, at least partly on it; the record keeps the frame it
// was saved with until the user moves or resizes the note. Also: a note file
// larger than any note can be is refused with a message, not read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Alert.h"
#include "ProgramHelpers.h"
#include "TextView.h"
#include "app/MessageCodes.h"
#include "notes/NotesFile.h"
#include "notes/SingleNoteFile.h"
#include "settings/EMsgLocalList.h"

using namespace fqtest;

namespace fqapp {
namespace {

constexpr BRect kScreen(0, 0, 1023, 767);

// The window a note got: usable, within the screen and on it.
void ExpectUsable(Child* note) {
  BRect f = note->Frame();
  EXPECT_GE(f.right - f.left, NOTE_MIN_WIDTH)
      << f.left << "," << f.top << "," << f.right << "," << f.bottom;
  EXPECT_GE(f.bottom - f.top, NOTE_MIN_HEIGHT);
  // Far from 0 a float has fewer bits for the fraction.
  EXPECT_LE(f.right - f.left, kScreen.right - 2 * NOTE_SCREEN_MARGIN + 0.5f);
  EXPECT_LE(f.bottom - f.top, kScreen.bottom - 2 * NOTE_SCREEN_MARGIN + 0.5f);
  EXPECT_TRUE(f.right >= 0 && f.left <= kScreen.right && f.bottom >= 0 && f.top <= kScreen.bottom)
      << "off the screen: " << f.left << "," << f.top;
}

// The frames of a notes file's records, in order; a cut note at its end is
// left out.
std::vector<BRect> StoredFrames(const std::string& bytes) {
  std::vector<Note> notes;
  ParseNotes(bytes, &notes);
  std::vector<BRect> frames;
  for (const Note& n : notes) frames.push_back(n.record.Frame);
  return frames;
}

bool SameBits(BRect a, BRect b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(NoteFrames, HostileFramesGiveUsableWindowsAndAreKeptUntilTheUserMovesTheNote) {
  const float nan = std::nanf("");
  const std::vector<Note> notes = {
      {Record(BRect(0, 100, 2147483648.0f, 200)), "2^31 wide"},
      {Record(BRect(200, 200, 200, 200)), "zero"},
      {Record(BRect(500, 400, 100, 100)), "negative"},
      {Record(BRect(300, 300, 301, 301)), "1x1"},
      {Record(BRect(-3e9f, -3e9f, 3e9f, 3e9f)), "huge both ways"},
      {Record(BRect(1e9f, 1e9f, 1e9f + 140, 1e9f + 80)), "far away"},
      {Record(BRect(nan, 10, nan, 90)), "not a number"},
      {Record(BRect(100, 100, 3000, 180)), "wider than the screen"},
      {Record(BRect(400, 300, 540, 380)), "moved by the user"},
  };
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteNotes(d, notes);
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, int32(notes.size())));
  std::vector<Child*> shown = Notes(p);
  for (size_t i = 0; i < shown.size(); i++) {
    SCOPED_TRACE(notes[i].text);
    ExpectUsable(shown[i]);
  }
  // The user cannot make a note smaller than usable either.
  Child* moved = shown.back();
  d.Display().UserSetFrame(moved->DisplayId(), BRect(600, 500, 601, 501));
  ASSERT_TRUE(d.WaitFor([&] { return moved->Frame().LeftTop() == BPoint(600, 500); }, "the move"));
  EXPECT_EQ(moved->Frame(), BRect(600, 500, 600 + NOTE_MIN_WIDTH, 500 + NOTE_MIN_HEIGHT));

  p->PostMessage(MSG_SAVE_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
  std::vector<BRect> saved = StoredFrames(NotesFile(d));
  ASSERT_EQ(saved.size(), notes.size());
  for (size_t i = 0; i + 1 < notes.size(); i++)
    EXPECT_TRUE(SameBits(saved[i], notes[i].record.Frame)) << notes[i].text;
  EXPECT_EQ(saved.back(), BRect(600, 500, 600 + NOTE_MIN_WIDTH, 500 + NOTE_MIN_HEIGHT));
}

// On a screen of twice the dpi the least size doubles, as a new note's size.
TEST(NoteFrames, TheLeastSizeFollowsTheScreensScale) {
  Desktop d;
  d.Display().SetScale(2);
  WriteSettings(d, QuietSettings());
  WriteNotes(d, {{Record(BRect(300, 300, 301, 301)), "1x1"}});
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 1));
  BRect f = Notes(p)[0]->Frame();
  EXPECT_EQ(f, BRect(300, 300, 300 + 2 * NOTE_MIN_WIDTH, 300 + 2 * NOTE_MIN_HEIGHT));
  p->PostMessage(MSG_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
}

// Random bytes as a notes file: whatever the records hold, the windows stay
// within the screen, so the memory they take is bounded by it.
TEST(NoteFrames, ARandomNotesFileGivesOnlyWindowsWithinTheScreen) {
  std::mt19937 random(20261225);
  std::string bytes(64 * 1024, '\0');
  for (char& c : bytes) c = char(random());
  // Whole notes only: the file ends with a text's 0 byte.
  bytes.back() = '\0';
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteFile(d.SettingsFile(FILENAME_CHILD), bytes);
  size_t expected = StoredFrames(bytes).size();
  ASSERT_GT(expected, 30u);
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, int32(expected)));
  double area = 0;
  for (Child* note : Notes(p)) {
    ExpectUsable(note);
    BRect f = note->Frame();
    area += double(f.right - f.left + 1) * (f.bottom - f.top + 1);
  }
  EXPECT_LE(area, double(expected) * 1024 * 768);
  p->PostMessage(MSG_SAVE_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
  // No note was moved by the user: every record keeps its frame, bit for bit.
  std::vector<BRect> before = StoredFrames(bytes), after = StoredFrames(NotesFile(d));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); i++)
    EXPECT_TRUE(SameBits(after[i], before[i]))
        << i << ": " << before[i].left << "," << before[i].top << "," << before[i].right << ","
        << before[i].bottom << " became " << after[i].left << "," << after[i].top << ","
        << after[i].right << "," << after[i].bottom;
}

TEST(NoteFrames, AMailedNoteOfAHugeFrameOpensWithinTheScreen) {
  Desktop d;
  WriteStartWithoutNotes(d);
  std::string path = d.Home() + "/docs/huge.flipquill";
  WriteFile(path, BuildSingleNote(Record(BRect(10, 10, 2147483648.0f, 2147483648.0f)), "big"));
  Process* p = StartProgram(d, {"flipquill", "--open", path});
  ASSERT_TRUE(WaitNotes(d, p, 1));
  ExpectUsable(Notes(p)[0]);
  p->PostMessage(MSG_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
}

// No note comes near the notes file's cap: a note file larger is named in
// the alert and not read (a sparse file takes no room on the disk).
TEST(NoteFrames, ANoteFileLargerThanTheCapIsRefusedWithAMessage) {
  Desktop d;
  WriteStartWithoutNotes(d);
  std::string path = d.Home() + "/docs/large.flipquill";
  WriteFile(path, BuildSingleNote(Record(BRect(10, 10, 150, 90)), "large"));
  ASSERT_EQ(truncate(path.c_str(), off_t(NOTES_FILE_MAX_BYTES) + 1), 0);
  Process* p = StartProgram(d, {"flipquill", "--open", path});
  BWindow* alert = d.WaitForWindow("Open");
  ASSERT_NE(alert, nullptr);
  std::string text = d.OnWindow(
      alert, [&] { return std::string(static_cast<BAlert*>(alert)->TextView()->Text()); });
  EXPECT_NE(text.find(path + ": " + Msg->ShowMsg(816)), std::string::npos) << text;
  // The file made no note: the start shows one empty note.
  ASSERT_TRUE(WaitNotes(d, p, 1));
  EXPECT_EQ(TextOf(d, Notes(p)[0]), "");
  p->PostMessage(MSG_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
}

}  // namespace
}  // namespace fqapp
