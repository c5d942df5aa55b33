// The notes file as the application object offers it, and autosave.
#include <cstdio>
#include <mutex>

#include "app/Process.h"
#include "notes/NotesFile.h"
#include "settings/SettingsLock.h"
#include "window/Child.h"

FILE* Process::OpenFileChild(const char* mode) { return ::OpenFileChild(mode); }

int Process::CloseFileChild(FILE* file) { return ::CloseFileChild(file); }

long Process::LenghtFileChild(FILE* file) { return ::LenghtFileChild(file); }

bool Process::ReadFileChild(FILE* file, F2Qstruct* record, char* text) {
  return ::ReadFileChild(file, record, text);
}

void Process::WriteFileChild(FILE* file, F2Qstruct* record, const char* text) {
  ::WriteFileChild(file, record, text);
}

void Process::SetAutoSave(int64 seconds) {
  // A damaged settings file can hold any period: a negative one means no
  // pulses, and a huge one must not overflow the microsecond count.
  constexpr int64 kMaxSeconds = INT64_MAX / 1000000;
  if (seconds < 0)
    seconds = 0;
  if (seconds > kMaxSeconds)
    seconds = kMaxSeconds;
  SetPulseRate(bigtime_t(seconds) * 1000000);
}

bool Process::WriteAllNotes() {
  FILE* file = OpenFileChild("wb");
  if (!file)
    return false;
  int32 n = ChildList->CountItems();
  for (int32 i = 0; i < n; i++) {
    Child* child = static_cast<Child*>(ChildList->ItemAt(i));
    // The record and the text are read and written under the note's lock,
    // so the note cannot change while it is saved.
    if (!child->Lock())
      continue;
    F2Qstruct record = *child->GetInfos();
    ::WriteFileChild(file, &record, child->GetText());
    child->Unlock();
  }
  return CloseFileChild(file) == 0;
}

void Process::Pulse() {
  if (Status_AutoSaved)
    return;
  Status_AutoSaved = true;
  bool saved = WriteAllNotes();
  Status_AutoSaved = false;

  // A failed autosave keeps the old notes file and the notes stay open; say
  // so once, not at every pulse of a failure that lasts.
  if (!saved && !fSaveFailureReported) {
    std::fputs("Flipquill: the notes could not be saved; the previous notes file is kept.\n",
               stderr);
    fSaveFailureReported = true;
  } else if (saved) {
    fSaveFailureReported = false;
  }
}
