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

std::vector<std::string> StoredTexts(const std::string& bytes) {
  std::vector<std::string> texts;
  size_t at = 0;
  while (bytes.size() - at >= sizeof(F2Qstruct)) {
    size_t end = bytes.find('\0', at + sizeof(F2Qstruct));
    if (end == std::string::npos) break;
    texts.push_back(bytes.substr(at + sizeof(F2Qstruct), end - at - sizeof(F2Qstruct)));
    at = end + 1;
  }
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
    notes.push_back({Record(BRect(20 + 30 * i, 20 + 20 * i, 180 + 30 * i, 120 + 20 * i)), texts[i]});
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

TEST(NoteBytes, AMailedNoteKeepsItsBytesAndATextFileInLatin1IsReadable) {
  setenv("LC_ALL", "C.UTF-8", 1);
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteFile(d.SettingsFile(FILENAME_CHILD), "");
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
