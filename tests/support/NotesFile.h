// The program's own files as a test writes them before a start and reads
// them back after: the settings file (one ProcessStruct) and the notes file
// (per note its 96-byte record, its text and a 0 byte), exactly as the
// program stores them.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "notes/F2Qstruct.h"
#include "notes/Palette.h"
#include "settings/FileNames.h"
#include "settings/ProcessStruct.h"

namespace fqtest {

// The settings of a first start.
inline ProcessStruct DefaultSettings() {
  ProcessStruct s;
  std::memset(static_cast<void*>(&s), 0, sizeof(s));
  SetDefaultSettings(&s, BRect(80, 80, 220, 160));
  return s;
}

// Settings with the choices a placement test needs fixed: cascaded
// placement, no colour cycling, no close confirmation, no autosave.
inline ProcessStruct QuietSettings() {
  ProcessStruct s = DefaultSettings();
  s.RandomPos = false;
  s.CycleColor = false;
  s.ValidateQuit = false;
  s.AutoSavePeriod = 0;
  return s;
}

inline std::string SettingsBytes(const ProcessStruct& s) {
  return std::string(reinterpret_cast<const char*>(&s), sizeof(s));
}

// The settings in `bytes` (zeros where the file is short).
inline ProcessStruct SettingsFrom(const std::string& bytes) {
  ProcessStruct s;
  std::memset(static_cast<void*>(&s), 0, sizeof(s));
  std::memcpy(static_cast<void*>(&s), bytes.data(), std::min(bytes.size(), sizeof(s)));
  return s;
}

// One note as the notes file holds it.
struct Note {
  F2Qstruct record;
  std::string text;
};

// A note's record: a new note of the default settings at `frame`, with the
// palette entry's background and the font size given.
inline F2Qstruct Record(BRect frame, int32 paletteEntry = 0, float size = 12.0f) {
  ProcessStruct s = DefaultSettings();
  F2Qstruct r;
  std::memset(static_cast<void*>(&r), 0, sizeof(r));
  std::memcpy(static_cast<void*>(&r), &s, sizeof(r));
  r.Frame = frame;
  r.Workspaces = 1;
  r.Font.SetSize(size);
  r.BackColor = Tab_Palette[paletteEntry].BackColor;
  return r;
}

// Whether two records are the same bytes.
inline bool SameRecord(const F2Qstruct& a, const F2Qstruct& b) {
  return std::memcmp(&a, &b, sizeof(F2Qstruct)) == 0;
}

// A record's bytes as they stand in the files.
inline std::string RecordBytes(const F2Qstruct& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof(F2Qstruct));
}

inline std::string NotesBytes(const std::vector<Note>& notes) {
  std::string bytes;
  for (const Note& n : notes) {
    bytes += RecordBytes(n.record);
    bytes += n.text;
    bytes.push_back('\0');
  }
  return bytes;
}

// Reads a notes file the strict way: every byte must belong to a whole
// note (record, text, 0 byte). False for a file with a cut or stray tail;
// `notes` then holds the whole notes before it.
inline bool ParseNotes(const std::string& bytes, std::vector<Note>* notes) {
  notes->clear();
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < sizeof(F2Qstruct)) return false;
    size_t end = bytes.find('\0', at + sizeof(F2Qstruct));
    if (end == std::string::npos) return false;
    Note note;
    std::memcpy(static_cast<void*>(&note.record), bytes.data() + at, sizeof(F2Qstruct));
    note.text = bytes.substr(at + sizeof(F2Qstruct), end - at - sizeof(F2Qstruct));
    notes->push_back(std::move(note));
    at = end + 1;
  }
  return true;
}

// The whole notes in the file at `path`, in file order.
inline std::vector<Note> ReadNotes(const std::string& path) {
  std::vector<Note> notes;
  ParseNotes(ReadFile(path), &notes);
  return notes;
}

// Writes the program's settings file, and its notes file of `notes` when
// given, into the home folder `home` as a start finds them there; false
// when they are not there after.
inline bool WriteProgramFiles(const std::string& home, const ProcessStruct& settings,
                              const std::vector<Note>* notes) {
  const std::string folder = home + "/.config/" + FILENAME_DIR_PREFS;
  WriteFile(folder + "/" + FILENAME_PREFS, SettingsBytes(settings));
  if (notes != nullptr) WriteFile(folder + "/" + FILENAME_CHILD, NotesBytes(*notes));
  return FileExists(folder + "/" + FILENAME_PREFS) &&
         (notes == nullptr || FileExists(folder + "/" + FILENAME_CHILD));
}

}  // namespace fqtest
