// Helpers for the program's scenario tests on the virtual display: the
// settings and notes files made before a start (NotesFile.h), the real
// application object started on the Desktop, and its notes read under the
// right locks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Desktop.h"
#include "Files.h"
#include "Message.h"
#include "NotesFile.h"
#include "Wait.h"
#include "app/Process.h"
#include "notes/SingleNoteFile.h"
#include "settings/FileNames.h"
#include "window/Child.h"
#include "window/NoteView.h"

namespace fqtest {

inline void WriteSettings(Desktop& d, const ProcessStruct& s) {
  WriteFile(d.SettingsFile(FILENAME_PREFS), SettingsBytes(s));
}

inline ProcessStruct ReadSettings(Desktop& d) {
  return SettingsFrom(ReadFile(d.SettingsFile(FILENAME_PREFS)));
}

inline void WriteNotes(Desktop& d, const std::vector<Note>& notes) {
  WriteFile(d.SettingsFile(FILENAME_CHILD), NotesBytes(notes));
}

inline std::string NotesFile(Desktop& d) { return ReadFile(d.SettingsFile(FILENAME_CHILD)); }

// The quiet settings and a notes file without a note: a start shows only
// what it is handed.
inline void WriteStartWithoutNotes(Desktop& d) {
  WriteSettings(d, QuietSettings());
  WriteFile(d.SettingsFile(FILENAME_CHILD), "");
}

// A single-note file, as a note is mailed or saved on its own.
inline std::string NoteFileBytes(const F2Qstruct& record, const std::string& text) {
  return BuildSingleNote(record, text.c_str());
}

inline Process* StartProgram(Desktop& d, std::vector<std::string> argv = {"flipquill"}) {
  d.StartApp([] { return new Process(); }, std::move(argv));
  return dynamic_cast<Process*>(d.App());
}

// Runs `fn` on the caller's thread with the application locked, so the
// application thread is between two messages.
template <typename Fn>
auto OnApp(BApplication* app, Fn fn) -> decltype(fn()) {
  return OnLocked(app, fn);
}

inline std::vector<Child*> Notes(Process* p) {
  return OnApp(p, [&] {
    std::vector<Child*> out;
    for (int32 i = 0; i < p->ChildList->CountItems(); i++)
      out.push_back(static_cast<Child*>(p->ChildList->ItemAt(i)));
    return out;
  });
}

inline int32 CountNotes(Process* p) {
  return OnApp(p, [&] { return p->CountChild(); });
}

inline bool WaitNotes(Desktop& d, Process* p, int32 n) {
  return d.WaitFor([&] { return CountNotes(p) == n && int32(d.Windows("Note").size()) == n; },
                   "waiting for " + std::to_string(n) + " notes");
}

// Writes `settings`, starts the program and waits for its `notes` notes;
// null (the wait has failed the test) when they do not come.
inline Process* StartWithNotes(Desktop& d, int32 notes = 1,
                               const ProcessStruct& settings = QuietSettings(),
                               std::vector<std::string> argv = {"flipquill"}) {
  WriteSettings(d, settings);
  Process* p = StartProgram(d, std::move(argv));
  return p != nullptr && WaitNotes(d, p, notes) ? p : nullptr;
}

inline std::string TextOf(Desktop& d, Child* note) {
  return d.OnWindow(note, [&] { return std::string(note->GetText()); });
}

inline F2Qstruct InfosOf(Desktop& d, Child* note) {
  return d.OnWindow(note, [&] { return *note->GetInfos(); });
}

inline BPoint NoteCentre(Child* note) {
  BRect f = note->Frame();
  return BPoint(std::floor((f.left + f.right) / 2), std::floor((f.top + f.bottom) / 2));
}

inline bool SameColor(rgb_color a, rgb_color b) { return a == b; }

}  // namespace fqtest
