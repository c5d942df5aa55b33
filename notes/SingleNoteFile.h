// The single-note file: one note as it travels by mail (the enclosure of type
// "message/Flipquill") and as the program opens it again.
//   0      1 byte   0x00 (a plain text file never starts with 0)
//   1     14 bytes  "Flipquill note" (MAIL_ENCLOSURE_TYPE, no terminator)
//   15    96 bytes  the note's F2Qstruct
//   111    n bytes  the text, no terminator
// Pure functions on memory; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "notes/F2Qstruct.h"

inline constexpr char MAIL_ENCLOSURE_TYPE[] = "Flipquill note";
constexpr size_t SINGLE_NOTE_MARKER_LENGTH = sizeof(MAIL_ENCLOSURE_TYPE) - 1;
constexpr size_t SINGLE_NOTE_RECORD_OFFSET = 1 + SINGLE_NOTE_MARKER_LENGTH;
constexpr size_t SINGLE_NOTE_TEXT_OFFSET = SINGLE_NOTE_RECORD_OFFSET + sizeof(F2Qstruct);
static_assert(SINGLE_NOTE_MARKER_LENGTH == 14 && SINGLE_NOTE_TEXT_OFFSET == 111);

// The exact 111 + n bytes of a single-note file for `record` and `text`
// (n = the text's length up to its 0 byte). The record's reserved bytes are
// written as zeros.
std::string BuildSingleNote(const F2Qstruct& record, const char* text);

enum class SingleNoteKind {
  PlainText,  // the first byte is not 0: the content is a new note's text
  Note,       // a single-note file: record and text
  NotANote,   // starts with 0 but is no note file (or is empty): make nothing
};

// Tells what a file's content is. For PlainText, `text` gets the content up
// to its first 0 byte; for Note, `record` gets the stored record and `text`
// the bytes after it up to the first 0 byte or the end. A file too short to
// hold the whole record is not a note. `record` is touched only for Note.
SingleNoteKind ParseSingleNote(const char* data, size_t size, F2Qstruct* record, std::string* text);
