// The notes file as the application object offers it: reopening the notes at
// start, and autosave.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Alert.h"
#include "app/Process.h"
#include "notes/NotesFile.h"
#include "settings/EMsgLocal.h"
#include "settings/EMsgLocalList.h"
#include "settings/EPrefs.h"
#include "settings/SettingsLock.h"
#include "window/Child.h"

std::string ErrorText(int error) {
  char buffer[256];
  // GNU strerror_r: the text may be returned in place of the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

std::string FillText(int32 id, const std::string& file, const std::string& reason) {
  std::string text = Msg != nullptr ? Msg->ShowMsg(id) : "";
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, 6, "{file}") == 0) {
      out += file;
      at += 6;
    } else if (text.compare(at, 8, "{reason}") == 0) {
      out += reason;
      at += 8;
    } else {
      out += text[at++];
    }
  }
  return out;
}

int32 Process::ReopenNotes() {
  NotesFileContent content = ::ReadNotesFile();
  if (content.outcome == NotesFileContent::kMissing)
    return 0;
  if (content.outcome != NotesFileContent::kRead) {
    // It is there but not read whole: whatever it holds may be all the
    // user's notes, so it is kept as it is for the whole run, and so are its
    // backups. What could be read before an error is shown.
    fNotesFileKept = true;
    std::string reason;
    if (content.outcome == NotesFileContent::kNotRegular)
      reason = Msg->ShowMsg(MSG_TEXT_NOT_REGULAR);
    else if (content.outcome == NotesFileContent::kTooLarge)
      reason = Msg->ShowMsg(MSG_TEXT_TOO_LARGE);
    else
      reason = ErrorText(content.error);
    if (content.outcome == NotesFileContent::kTooLarge)
      content.bytes.clear();
    std::fprintf(stderr, "Flipquill: the notes file %s could not be read (%s); it is not written in this run.\n",
                 content.path.c_str(), reason.c_str());
    fUnreadableText = FillText(MSG_TEXT_NOTES_UNREADABLE, content.path, reason);
  }
  int32 count = 0;
  if (!content.bytes.empty()) {
    if (FILE* file = fmemopen(content.bytes.data(), content.bytes.size(), "rb")) {
      char* text = new char[content.bytes.size() + 1];
      F2Qstruct record;
      while (ReadFileChild(file, &record, text)) {
        AddChild(&record, text);
        count++;
      }
      delete[] text;
      std::fclose(file);
    }
  }
  return count;
}

void Process::TellNotesFileKept() {
  if (fUnreadableText.empty())
    return;
  BAlert* alert = new BAlert("Notes file", fUnreadableText.c_str(), Msg->ShowMsg(510), nullptr,
                             nullptr, B_WIDTH_FROM_LABEL, B_STOP_ALERT);
  alert->Go(nullptr);
  fUnreadableText.clear();
}

FILE* Process::OpenFileChild(const char* mode) {
  // The notes file could not be read at start: it is never replaced in this
  // run, and neither are its backups.
  if (fNotesFileKept && mode != nullptr && mode[0] != 'r') {
    errno = EPERM;
    return nullptr;
  }
  return ::OpenFileChild(mode);
}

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

bool Process::WriteAllNotes(bigtime_t lockTimeout) {
  FILE* file = OpenFileChild("wb");
  if (!file) {
    fLastSaveError = errno;
    return false;
  }
  int32 n = ChildList->CountItems();
  for (int32 i = 0; i < n; i++) {
    Child* child = static_cast<Child*>(ChildList->ItemAt(i));
    // The record and the text are read and written under the note's lock,
    // so the note cannot change while it is saved.
    if (lockTimeout >= 0 && child->LockWithTimeout(lockTimeout) != B_OK) {
      // Never a notes file without that note.
      ::AbortFileChild(file);
      std::fputs("Flipquill: a note could not be read in time; the notes file is kept as it was.\n", stderr);
      fLastSaveError = EBUSY;
      return false;
    }
    if (lockTimeout < 0 && !child->Lock())
      continue;
    F2Qstruct record = *child->GetInfos();
    ::WriteFileChild(file, &record, child->GetText());
    child->Unlock();
  }
  if (CloseFileChild(file) != 0) {
    fLastSaveError = errno;
    return false;
  }
  return true;
}

void Process::SaveAtEnd(bigtime_t lockTimeout) {
  // After a close-all began the notes file holds what the user chose to
  // keep; a notes file that could not be read is never written.
  if (Status_AutoSaved || fNotesFileKept)
    return;
  Status_AutoSaved = true;
  bool saved = WriteAllNotes(lockTimeout);
  Status_AutoSaved = false;
  if (!saved)
    std::fputs("Flipquill: the notes could not be saved at the end of the session; the previous notes file is kept.\n",
               stderr);
}

void Process::SessionEnding() { SaveAtEnd(-1); }

void Process::DisplayLost() {
  // The windows keep their frames, fonts, colours and texts in memory; none
  // of that asks the server. A window locked by a thread that is stuck for
  // good makes the save give up rather than leave its note out.
  SaveAtEnd(2000000);
  std::lock_guard<std::mutex> lock(SettingsLock());
  PrefsFile->Save();
}

void Process::Pulse() {
  if (Status_AutoSaved || fNotesFileKept)
    return;
  Status_AutoSaved = true;
  bool saved = WriteAllNotes();
  Status_AutoSaved = false;

  ReportAutosave(saved);
}

std::string Process::SaveFailureReason() const {
  if (fNotesFileKept)
    return Msg->ShowMsg(MSG_TEXT_NOTES_KEPT);
  return ErrorText(fLastSaveError != 0 ? fLastSaveError : EIO);
}

void Process::ReportAutosave(bool saved) {
  // A failed autosave keeps the old notes file and the notes stay open; say
  // so once, not at every pulse of a failure that lasts, and say once when
  // saving works again.
  if (!saved && !fSaveFailureReported) {
    std::fputs("Flipquill: the notes could not be saved; the previous notes file is kept.\n",
               stderr);
    fSaveFailureReported = true;
    std::string text = FillText(MSG_TEXT_AUTOSAVE_FAILED, ::NotesFilePath(), SaveFailureReason());
    BAlert* alert = new BAlert("Autosave", text.c_str(), Msg->ShowMsg(510), nullptr, nullptr,
                               B_WIDTH_FROM_LABEL, B_STOP_ALERT);
    alert->Go(nullptr);
  } else if (saved && fSaveFailureReported) {
    fSaveFailureReported = false;
    std::string text = FillText(MSG_TEXT_AUTOSAVE_RECOVERED, ::NotesFilePath(), "");
    BAlert* alert = new BAlert("Autosave", text.c_str(), Msg->ShowMsg(510), nullptr, nullptr,
                               B_WIDTH_FROM_LABEL, B_INFO_ALERT);
    alert->Go(nullptr);
  }
}
