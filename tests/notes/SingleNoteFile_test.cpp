// The single-note file: the exact 111 + n bytes of a note, and how any file's
// content is told apart: plain text, a note file, or nothing to open.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "NotesFile.h"
#include "notes/Palette.h"
#include "notes/SingleNoteFile.h"

namespace {

// Checks the building and the parsing of a note image against each other. One record with known
// fields feeds both tests: the first builds an image from it, checks the byte offsets and parses
// it back, the second cuts or alters such an image and checks the reported kind and the outputs.
F2Qstruct Sample() {
  F2Qstruct r{};
  r.Frame = BRect(30, 40, 170, 120);
  r.Look = 3;
  r.Flags = 0x100;
  r.Workspaces = 4;
  r.ValidateQuit = true;
  r.Font.SetFamilyAndStyle("DejaVu Sans Mono", "Bold");
  r.Font.SetSize(16);
  r.TextColor = Tab_Palette[2].TextColor;
  r.BackColor = Tab_Palette[2].BackColor;
  return r;
}

using fqtest::RecordBytes;

}  // namespace

TEST(SingleNoteFile, FiveLetterNoteIs116BytesAndReopensTheSame) {
  F2Qstruct record = Sample();
  // A non-zero pattern here shows that the zeros found in the image come from the building, not
  // from the record.
  std::memset(record.Reserved_37, 0x5A, sizeof record.Reserved_37);
  std::string image = BuildSingleNote(record, "hello");
  // One 0 byte, 14 marker letters and 96 record bytes make 111, and the five letters make 116; so
  // the record starts at 15 and the text at 111.
  ASSERT_EQ(image.size(), 116u);
  EXPECT_EQ(image[0], '\0');
  EXPECT_EQ(image.substr(1, 14), "Flipquill note");
  EXPECT_EQ(image.substr(111), "hello");
  EXPECT_EQ(image.substr(15 + 37, 3), std::string(3, '\0'));  // reserved bytes as zeros

  F2Qstruct back;
  std::string text;
  ASSERT_EQ(ParseSingleNote(image.data(), image.size(), &back, &text), SingleNoteKind::Note);
  EXPECT_EQ(RecordBytes(back), image.substr(15, 96));
  EXPECT_EQ(back.Frame, record.Frame);
  EXPECT_EQ(back.Font, record.Font);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(BuildSingleNote(record, "").size(), 111u);
  // A null text counts as an empty one.
  EXPECT_EQ(BuildSingleNote(record, nullptr).size(), 111u);
}

TEST(SingleNoteFile, ContentIsToldApart) {
  const std::string note = BuildSingleNote(Sample(), "text");
  std::string otherMarker = note;
  // Byte 5 is the marker's "q", as byte 0 is the leading 0. The size stays the same, so only the
  // marker can cause the refusal.
  otherMarker[5] = 'X';
  struct Case {
    const char* name;
    std::string data;
    SingleNoteKind kind;
    std::string text;
  };
  // The cuts fall on both sides of the limit: 60 bytes hold just 45 of the record's 96, while 111
  // hold all of it and an empty text.
  const Case cases[] = {
      {"plain text", "abcde", SingleNoteKind::PlainText, "abcde"},
      {"plain text up to a 0", std::string("ab\0cd", 5), SingleNoteKind::PlainText, "ab"},
      {"empty", "", SingleNoteKind::NotANote, ""},
      {"marker off by one character", otherMarker, SingleNoteKind::NotANote, ""},
      {"a lone 0", std::string(1, '\0'), SingleNoteKind::NotANote, ""},
      {"cut inside the marker", note.substr(0, 9), SingleNoteKind::NotANote, ""},
      // Cut inside the record: reading it would go past the file.
      {"cut inside the record", note.substr(0, 60), SingleNoteKind::NotANote, ""},
      {"record and no text", note.substr(0, 111), SingleNoteKind::Note, ""},
      {"text up to a 0", note + std::string("\0tail", 5), SingleNoteKind::Note, "text"},
  };
  for (const Case& c : cases) {
    F2Qstruct record = Sample();
    // Differs from the 3 stored in the note, so a record that was written can be told from one
    // left alone.
    record.Look = 99;
    std::string text = "untouched";
    SingleNoteKind kind = ParseSingleNote(c.data.data(), c.data.size(), &record, &text);
    EXPECT_EQ(kind, c.kind) << c.name;
    if (kind != SingleNoteKind::NotANote) {
      EXPECT_EQ(text, c.text) << c.name;
    }
    // The record is only written for a note file.
    EXPECT_EQ(record.Look, kind == SingleNoteKind::Note ? 3u : 99u) << c.name;
  }
}
