/*
 * Turns a note into one flat byte string and back. Both directions share the offsets from the
 * header, so the builder's append order must match where the parser reads.
 */
#include "notes/SingleNoteFile.h"

#include <cstring>

std::string BuildSingleNote(const F2Qstruct& record, const char* text) {
  // The caller's record is const, so a copy is cleaned; whatever the reserved bytes held stays out
  // of the file.
  F2Qstruct stored = record;
  std::memset(stored.Reserved_16, 0, sizeof(stored.Reserved_16));
  std::memset(stored.Reserved_37, 0, sizeof(stored.Reserved_37));
  size_t length = text != nullptr ? std::strlen(text) : 0;
  std::string image;
  image.reserve(SINGLE_NOTE_TEXT_OFFSET + length);
  image.push_back('\0');
  image.append(MAIL_ENCLOSURE_TYPE, SINGLE_NOTE_MARKER_LENGTH);
  image.append(reinterpret_cast<const char*>(&stored), sizeof(stored));
  if (length > 0) image.append(text, length);
  return image;
}

SingleNoteKind ParseSingleNote(const char* data, size_t size, F2Qstruct* record,
                               std::string* text) {
  if (data == nullptr || size == 0) return SingleNoteKind::NotANote;
  if (data[0] != '\0') {
    if (text != nullptr) text->assign(data, strnlen(data, size));
    return SingleNoteKind::PlainText;
  }
  // The whole record must be there: a file cut inside it is not a note (it
  // would otherwise be read past its end).
  if (size < SINGLE_NOTE_TEXT_OFFSET ||
      std::memcmp(data + 1, MAIL_ENCLOSURE_TYPE, SINGLE_NOTE_MARKER_LENGTH) != 0)
    return SingleNoteKind::NotANote;
  if (record != nullptr)
    std::memcpy(static_cast<void*>(record), data + SINGLE_NOTE_RECORD_OFFSET, sizeof(F2Qstruct));
  if (text != nullptr) {
    const char* start = data + SINGLE_NOTE_TEXT_OFFSET;
    // The limit keeps the scan inside the data: size 116 allows 5 bytes, and size 111 allows 0,
    // which gives an empty text.
    text->assign(start, strnlen(start, size - SINGLE_NOTE_TEXT_OFFSET));
  }
  return SingleNoteKind::Note;
}
