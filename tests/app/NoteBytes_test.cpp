// test-label: app
// The notes file allows any byte but 0: a note's bytes that the text view
// shows otherwise (not UTF-8) are written back exactly as they
// were read until the user changes the note. A text file in another charset
// opens as readable text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ProgramHelpers.h"
#include "TextView.h"
#include "app/MessageCodes.h"
#include "notes/SingleNoteFile.h"

using namespace fqtest;

namespace fqapp {
namespace {

// The texts of a notes file the program saved, in order.
std::vector<std::string> StoredTexts(const std::string& bytes) {
  std::vector<Note> notes;
  EXPECT_TRUE(ParseNotes(bytes, &notes)) << "the saved notes file ends in a cut note";
  std::vector<std::string> texts;
  for (const Note& n : notes) texts.push_back(n.text);
  return texts;
}

std::string Shown(Desktop& d, Child* note) {
  return d.OnWindow(note, [&] { return std::string(note->TextView->Text()); });
}

TEST(NoteBytes, BytesThatAreNotUtf8AreWrittenBackAsTheyWereRead) {
  const std::vector<std::string> texts = {
      "plain text",
      "a cut character at the end: \xc3",
      "Latin-1: \xe9t\xe9 \xe0 la plage",
      "a lone continuation byte \x80 here",
      "an overlong slash \xc0\xaf",
      "an encoded surrogate \xed\xa0\x80",
      "bytes no UTF-8 has: \xf5\xf8\xfe\xff",
      "CR LF line ends\r\nsecond line\r\n",
      "old Mac line ends\rsecond",
      "valid Grüße and then \xc3( broken",
      "\x80",
      "edit me \xe9",
  };
  Desktop d;
  WriteSettings(d, QuietSettings());
  std::vector<Note> notes;
  for (size_t i = 0; i < texts.size(); i++)
    notes.push_back(
        {Record(BRect(20 + 30 * i, 20 + 20 * i, 180 + 30 * i, 120 + 20 * i)), texts[i]});
  WriteNotes(d, notes);
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, int32(texts.size())));
  std::vector<Child*> shown = Notes(p);
  // The view shows replacement characters for what is not UTF-8.
  EXPECT_EQ(Shown(d, shown[1]), "a cut character at the end: \xEF\xBF\xBD");
  // The user types in the last note: from then on it holds what it shows.
  Child* edited = shown.back();
  d.Click(NoteCentre(edited));
  d.Key(B_END, B_CONTROL_KEY);
  d.Type("!");
  ASSERT_TRUE(d.WaitFor([&] { return Shown(d, edited).back() == '!'; }, "the typed character"));

  p->PostMessage(MSG_SAVE_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
  std::vector<std::string> saved = StoredTexts(NotesFile(d));
  ASSERT_EQ(saved.size(), texts.size());
  for (size_t i = 0; i + 1 < texts.size(); i++) EXPECT_EQ(saved[i], texts[i]) << i;
  EXPECT_EQ(saved.back(), "edit me \xEF\xBF\xBD!");
}

TEST(NoteBytes, ALargeNoteIsShownAndWrittenBackByteForByteWhereverItLiesInTheFile) {
  // The last note of the notes file, when it is large and most of the file,
  // is not copied out of the file's bytes: its view takes them over. Every
  // large note, taken over or copied, shows what the file holds (bytes that
  // are not UTF-8 as replacement characters), is written back as it was
  // read, and once edited at both ends is written as the view holds it.
  std::string large;
  for (int i = 0; large.size() < (size_t(1) << 20) + 5000; i++)
    large += "line " + std::to_string(i) + " of a large note, caf\xC3\xA9\n";
  const std::string broken = large.substr(0, 600000) + "\xFF" + large.substr(600000);
  const std::string brokenShown = large.substr(0, 600000) + "\xEF\xBF\xBD" + large.substr(600000);
  const std::string larger = large + large;
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // the notes file's notes, in order
    size_t edited;                   // the large note
    std::string shown;               // what its view holds
  };
  const Case cases[] = {
      {"last, valid UTF-8", {"small \xE9", large}, 1, large},
      {"last, a byte that is not UTF-8", {"small \xE9", broken}, 1, brokenShown},
      {"not last: an empty note after it", {"small \xE9", large, ""}, 1, large},
      {"last, but a small part of the file", {larger, "", large}, 2, large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop d;
    WriteSettings(d, QuietSettings());
    std::vector<Note> notes;
    for (size_t i = 0; i < c.texts.size(); i++)
      notes.push_back({Record(BRect(20 + 200 * i, 20, 180 + 200 * i, 120)), c.texts[i]});
    WriteNotes(d, notes);
    Process* p = StartProgram(d);
    ASSERT_TRUE(WaitNotes(d, p, int32(c.texts.size())));
    Child* note = Notes(p)[c.edited];
    EXPECT_EQ(Shown(d, note), c.shown);
    OnApp(p, [&] {
      p->Pulse();
      p->FinishSaves();
    });
    EXPECT_EQ(StoredTexts(NotesFile(d)), c.texts);
    // 300 bytes are more than the room left after the text: the buffer grows.
    d.OnWindow(note, [&] {
      for (int i = 0; i < 300; i++) note->TextView->Insert(note->TextView->TextLength(), "!", 1);
      note->TextView->Insert(0, "first ", 6);
    });
    OnApp(p, [&] {
      p->Pulse();
      p->FinishSaves();
    });
    std::vector<std::string> expected = c.texts;
    expected[c.edited] = "first " + c.shown + std::string(300, '!');
    EXPECT_EQ(StoredTexts(NotesFile(d)), expected);
    ASSERT_TRUE(d.QuitApp());
  }
}

TEST(NoteBytes, AMailedNoteKeepsItsBytesAndATextFileInLatin1IsReadable) {
  setenv("LC_ALL", "C.UTF-8", 1);
  Desktop d;
  WriteStartWithoutNotes(d);
  const std::string noteText = "from mail: \xe9t\xe9\r\n";
  std::string note = d.Home() + "/docs/n.flipquill";
  WriteFile(note, BuildSingleNote(Record(BRect(300, 200, 500, 320)), noteText.c_str()));
  std::string latin = d.Home() + "/docs/latin1.txt";
  WriteFile(latin, "caf\xe9 cr\xe8me, \x93quoted\x94");
  Process* p = StartProgram(d, {"flipquill", "--open", note, latin});
  ASSERT_TRUE(WaitNotes(d, p, 2));
  std::vector<Child*> shown = Notes(p);
  // The last document first.
  EXPECT_EQ(Shown(d, shown[0]), "café crème, “quoted”");
  p->PostMessage(MSG_SAVE_CLOSE_ALL);
  ASSERT_TRUE(d.WaitAppEnded());
  std::vector<std::string> saved = StoredTexts(NotesFile(d));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], "café crème, “quoted”");
  EXPECT_EQ(saved[1], noteText);
  unsetenv("LC_ALL");
}

}  // namespace
}  // namespace fqapp
