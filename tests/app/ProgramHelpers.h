// Helpers for the program's scenario tests: settings and notes files made
// before a start, the real application object started on the virtual
// display, and its notes read under the right locks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Desktop.h"
#include "Message.h"
#include "app/Process.h"
#include "notes/Palette.h"
#include "settings/FileNames.h"
#include "settings/ProcessStruct.h"
#include "window/Child.h"
#include "window/NoteView.h"

namespace fqapp {

using fqtest::Desktop;
using namespace std::chrono_literals;

inline ProcessStruct DefaultSettings() {
  ProcessStruct s;
  // Zeroed first, so that padding and fields the defaults leave alone have known bytes when the
  // struct is written out raw.
  std::memset(static_cast<void*>(&s), 0, sizeof(s));
  SetDefaultSettings(&s, BRect(80, 80, 220, 160));
  return s;
}

// Settings with the choices a placement test needs fixed.
inline ProcessStruct QuietSettings() {
  ProcessStruct s = DefaultSettings();
  s.RandomPos = false;
  s.CycleColor = false;
  s.ValidateQuit = false;
  s.AutoSavePeriod = 0;
  return s;
}

// Creates missing parent folders and replaces an existing file; binary mode keeps 0 and CR bytes
// as given.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The file is the struct's memory image, so it must be written before StartProgram for the program
// to start with it.
inline void WriteSettings(Desktop& d, const ProcessStruct& s) {
  WriteBytes(d.SettingsFile(FILENAME_PREFS),
             std::string(reinterpret_cast<const char*>(&s), sizeof(s)));
}

inline ProcessStruct ReadSettings(Desktop& d) {
  ProcessStruct s;
  std::memset(static_cast<void*>(&s), 0, sizeof(s));
  std::string bytes = Desktop::ReadFile(d.SettingsFile(FILENAME_PREFS));
  // A shorter file leaves the remaining fields zero, and bytes past the struct's size are ignored.
  std::memcpy(static_cast<void*>(&s), bytes.data(), std::min(bytes.size(), sizeof(s)));
  return s;
}

// The text must hold no 0 byte, since that byte ends it in the file.
struct Note {
  F2Qstruct record;
  std::string text;
};

inline F2Qstruct Record(BRect frame, int32 paletteEntry = 0, float size = 12.0f) {
  ProcessStruct s = DefaultSettings();
  F2Qstruct r;
  std::memset(static_cast<void*>(&r), 0, sizeof(r));
  // Copies the leading bytes of the settings, which relies on ProcessStruct beginning with the
  // same layout as F2Qstruct. The caller's values then replace some of the defaults.
  std::memcpy(static_cast<void*>(&r), &s, sizeof(r));
  r.Frame = frame;
  r.Workspaces = 1;
  r.Font.SetSize(size);
  // The index is not checked; it must lie within Tab_Palette.
  r.BackColor = Tab_Palette[paletteEntry].BackColor;
  return r;
}

// Notes follow each other with no header or count: the raw record, the text, one 0 byte. The text
// "ab" thus takes sizeof(F2Qstruct) + 3 bytes, and an empty list gives an empty file.
inline std::string NotesBytes(const std::vector<Note>& notes) {
  std::string bytes;
  for (const Note& n : notes) {
    bytes.append(reinterpret_cast<const char*>(&n.record), sizeof(F2Qstruct));
    bytes += n.text;
    bytes.push_back('\0');
  }
  return bytes;
}

inline void WriteNotes(Desktop& d, const std::vector<Note>& notes) {
  WriteBytes(d.SettingsFile(FILENAME_CHILD), NotesBytes(notes));
}

inline std::string NotesFile(Desktop& d) { return Desktop::ReadFile(d.SettingsFile(FILENAME_CHILD)); }

// Files the start should read must exist before this call. The first argument is the program's
// name; the result is null if the running application is not a Process.
inline Process* StartProgram(Desktop& d, std::vector<std::string> argv = {"flipquill"}) {
  d.StartApp([] { return new Process(); }, std::move(argv));
  return dynamic_cast<Process*>(d.App());
}

// Runs `fn` on the caller's thread with the application locked, so the
// application thread is between two messages.
template <typename Fn>
auto OnApp(BApplication* app, Fn fn) -> decltype(fn()) {
  // A looper's lock nests within one thread, so helpers such as Notes may be called inside another
  // OnApp.
  EXPECT_TRUE(app->Lock());
  if constexpr (std::is_void_v<decltype(fn())>) {
    fn();
    app->Unlock();
  } else {
    // The result is stored by value before the unlock; a void result cannot be stored, hence the
    // other branch.
    auto result = fn();
    app->Unlock();
    return result;
  }
}

// The list is copied under the lock, but the pointers are good only while their notes stay open.
inline std::vector<Child*> Notes(Process* p) {
  return OnApp(p, [&] {
    std::vector<Child*> out;
    for (int32 i = 0; i < p->ChildList->CountItems(); i++)
      out.push_back(static_cast<Child*>(p->ChildList->ItemAt(i)));
    return out;
  });
}

inline int32 CountNotes(Process* p) { return OnApp(p, [&] { return p->CountChild(); }); }

inline bool WaitNotes(Desktop& d, Process* p, int32 n) {
  // Both the program's list and the desktop's windows must reach the count, so a note listed
  // without its window yet does not end the wait.
  return d.WaitFor([&] { return CountNotes(p) == n && int32(d.Windows("Note").size()) == n; },
                   "waiting for " + std::to_string(n) + " notes");
}

// The text is copied while the window is held, so later edits do not change the result.
inline std::string TextOf(Desktop& d, Child* note) {
  return d.OnWindow(note, [&] { return std::string(note->GetText()); });
}

inline F2Qstruct InfosOf(Desktop& d, Child* note) {
  return d.OnWindow(note, [&] { return *note->GetInfos(); });
}

inline BPoint NoteCentre(Child* note) {
  BRect f = note->Frame();
  // Rounded down to whole coordinates: edges 80 and 221 give 150, not 150.5.
  return BPoint(std::floor((f.left + f.right) / 2), std::floor((f.top + f.bottom) / 2));
}

inline bool SameColor(rgb_color a, rgb_color b) { return a == b; }

}  // namespace fqapp
