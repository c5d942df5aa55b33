// The notes file as the application object offers it: reopening the notes at
// start, and autosave.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Alert.h"
#include "app/MessageCodes.h"
#include "app/NotesWriter.h"
#include "app/Process.h"
#include "notes/NotesFile.h"
#include "settings/EMsgLocal.h"
#include "settings/EMsgLocalList.h"
#include "settings/EPrefs.h"
#include "settings/SettingsLock.h"
#include "window/Child.h"
#include "window/NoteView.h"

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
  if (content.outcome == NotesFileContent::kMissing) return 0;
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
    if (content.outcome == NotesFileContent::kTooLarge) content.bytes.clear();
    std::fprintf(
        stderr,
        "Flipquill: the notes file %s could not be read (%s); it is not written in this run.\n",
        content.path.c_str(), reason.c_str());
    fUnreadableText = FillText(MSG_TEXT_NOTES_UNREADABLE, content.path, reason);
  }
  // Each note is made from its text where it lies in the file's bytes (its
  // 0 byte ends it there): the file is held once while the notes are made,
  // and goes when they are. A large last note that is most of the file takes
  // the file's bytes over as its text (moved to their start), so that it is
  // not held twice; the rest of the bytes' room becomes its gap, which is why
  // a note that is a small part of the file is copied instead.
  constexpr size_t kTakeOver = size_t(1) << 20;
  int32 count = 0;
  size_t at = 0;
  F2Qstruct record;
  std::string_view text;
  while (NextNoteInBytes(content.bytes, &at, &record, &text)) {
    count++;
    size_t next = at;
    F2Qstruct following;
    std::string_view more;
    if (text.size() >= kTakeOver && content.bytes.capacity() - text.size() <= text.size() &&
        !NextNoteInBytes(content.bytes, &next, &following, &more)) {
      size_t start = size_t(text.data() - content.bytes.data()), length = text.size();
      std::string bytes = std::move(content.bytes);
      bytes.erase(0, start);
      bytes.resize(length);
      ReopenNote(&record, std::move(bytes));
      break;
    }
    AddChild(&record, text.data());
  }
  return count;
}

void Process::ReopenNote(F2Qstruct* record, std::string&& text) {
  ShowNote(new Child(record, std::move(text)), true);
}

void Process::TellNotesFileKept() {
  if (fUnreadableText.empty()) return;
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
  if (seconds < 0) seconds = 0;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  SetPulseRate(bigtime_t(seconds) * 1000000);
}

NotesWriter& Process::Writer() {
  if (fWriter == nullptr)
    fWriter = std::make_unique<NotesWriter>([this] { PostMessage(MSG_NOTES_WRITTEN); });
  return *fWriter;
}

bool Process::TakeSnapshot(std::vector<NoteSnapshot>* notes, SavedSet* set, bigtime_t lockTimeout) {
  int32 n = ChildList->CountItems();
  notes->reserve(size_t(n));
  for (int32 i = 0; i < n; i++) {
    Child* child = static_cast<Child*>(ChildList->ItemAt(i));
    // The record and the text are read under the note's lock, so the note
    // cannot change while they are taken. Lock order: settings/SettingsLock.h.
    if (lockTimeout >= 0) {
      if (child->LockWithTimeout(lockTimeout) != B_OK) {
        std::fputs(
            "Flipquill: a note could not be read in time; the notes file is kept as it was.\n",
            stderr);
        return false;
      }
    } else if (!child->Lock()) {
      continue;  // the window is gone
    }
    NoteSnapshot note;
    note.record = *child->GetInfos();
    std::memset(note.record.Reserved_16, 0, sizeof(note.record.Reserved_16));
    std::memset(note.record.Reserved_37, 0, sizeof(note.record.Reserved_37));
    uint64 revision = child->TextView->TextRevision();
    // Shared with the view, not copied: the view copies its bytes only if
    // it changes them while the writer still holds them.
    note.text = child->ShareText();
    child->Unlock();
    set->notes.emplace_back(child, revision);
    set->records.append(reinterpret_cast<const char*>(&note.record), sizeof(note.record));
    notes->push_back(std::move(note));
  }
  return true;
}

bool Process::WriteAllNotes(bigtime_t lockTimeout) {
  if (fNotesFileKept) {
    fLastSaveError = EPERM;
    return false;
  }
  std::vector<NoteSnapshot> notes;
  SavedSet set;
  if (!TakeSnapshot(&notes, &set, lockTimeout)) {
    fLastSaveError = EBUSY;
    return false;
  }
  NotesWriter::Result result = Writer().WriteNow(notes);
  if (!result.saved) {
    fLastSaveError = result.error;
    return false;
  }
  fSaved = std::move(set);
  fSavedValid = true;
  return true;
}

bool Process::EmptyNotesFile() {
  if (fNotesFileKept) return false;
  bool emptied = Writer().WriteNow({}).saved;
  fSavedValid = false;
  return emptied;
}

void Process::TakeSaveResults() {
  if (fWriter == nullptr) return;
  for (const NotesWriter::Result& result : fWriter->TakeResults()) {
    auto set = fInFlight.find(result.tag);
    if (result.saved && set != fInFlight.end()) {
      fSaved = std::move(set->second);
      fSavedValid = true;
    }
    if (!result.saved) {
      fLastSaveError = result.error;
      fSavedValid = false;
    }
    if (set != fInFlight.end()) fInFlight.erase(set);
    ReportAutosave(result.saved);
  }
  // Sets the writer dropped for a newer one are not coming back.
  if (fWriter != nullptr && fInFlight.size() > 4) fInFlight.clear();
}

void Process::FinishSaves() {
  if (fWriter == nullptr) return;
  fWriter->WaitIdle();
  TakeSaveResults();
}

void Process::SaveAtEnd(bigtime_t lockTimeout) {
  // After a close-all began the notes file holds what the user chose to
  // keep; a notes file that could not be read is never written.
  if (Status_AutoSaved || fNotesFileKept) return;
  Status_AutoSaved = true;
  bool saved = WriteAllNotes(lockTimeout);
  Status_AutoSaved = false;
  if (!saved)
    std::fputs(
        "Flipquill: the notes could not be saved at the end of the session; the previous notes "
        "file is kept.\n",
        stderr);
}

void Process::SessionEnding() { SaveAtEnd(-1); }

void Process::DisplayLost() {
  // The windows keep their frames, fonts, colours and texts in memory; none
  // of that asks the server. A window locked by a thread that is stuck for
  // good makes the save give up rather than leave its note out.
  SaveAtEnd(2000000);
  // Lock order: settings/SettingsLock.h.
  std::lock_guard<std::mutex> lock(SettingsLock());
  PrefsFile->Save();
}

void Process::Pulse() {
  if (Status_AutoSaved || fNotesFileKept) return;
  // The application thread only takes a snapshot (records, and the texts
  // shared with their views); the writer's thread writes it. Nothing changed
  // since the last save that worked: nothing is written.
  std::vector<NoteSnapshot> notes;
  SavedSet set;
  if (!TakeSnapshot(&notes, &set, -1)) return;
  if (fSavedValid && set == fSaved) return;
  uint64 tag = fNextTag++;
  fInFlight[tag] = std::move(set);
  Writer().WriteLater(std::move(notes), tag);
}

std::string Process::SaveFailureReason() const {
  if (fNotesFileKept) return Msg->ShowMsg(MSG_TEXT_NOTES_KEPT);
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
