// Process: the application object, the one BApplication of the program. It
// owns the list of open notes (ChildList), the settings record (Settings, by
// value) and its file, the one preferences window and the one mail window, and
// the page setup kept between print jobs. Every application-wide command a
// note sends arrives at MessageReceived.
//
// Threads: everything here runs on the application thread (the one that calls
// Run()), except what the note, preferences and mail windows do on their own
// threads. ChildList, CascadeRect, ColorIndex, RefsOpened and Status_AutoSaved
// are touched only on the application thread. Settings is shared with the
// preferences and mail windows, which write their choices into it from their
// threads: every access to it on any thread holds SettingsLock().
//
// The members are public: the print, mail and document code of the program
// works on them directly, as do the program's tests.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include <thread>

#include "Application.h"
#include "List.h"
#include "Rect.h"
#include "notes/F2Qstruct.h"
#include "settings/ProcessStruct.h"

class BMessage;
class BWindow;
class NotesWriter;
struct NoteSnapshot;
class Child;
class EPrefs;
class Preferences;
class SendMail;

inline constexpr char APP_SIGNATURE[] = "application/x-vnd.Flipquill";

// True while the notes file is being written, and from a close-all to the end.
extern bool Status_AutoSaved;
// The autosave period last applied through the preferences; 0 at start when
// the settings file was loaded.
extern int64 Last_Time_Value;

class Process : public BApplication {
 public:
  Process();
  ~Process() override;

  void MessageReceived(BMessage* msg) override;
  bool QuitRequested() override;
  void Pulse() override;
  void ReadyToRun() override;
  void ArgvReceived(int32 argc, char** argv) override;
  void RefsReceived(BMessage* msg) override;
  void AboutRequested() override;
  // The first note is on screen: the note file type is registered now, on a
  // thread of its own, so that the desktop's tools never delay the notes.
  void FirstWindowDrawn() override;
  // A logout, a shutdown or a closed terminal (SIGTERM, SIGHUP, SIGINT):
  // the notes are written as an autosave writes them, then the run ends
  // through the close-all as for any quit request.
  void SessionEnding() override;
  // The X server went away: the notes are written from what the windows
  // hold in memory, and the settings file, before the process ends.
  void DisplayLost() override;
  // The mail and preferences windows store their choices into the settings
  // and end, before the windows still open are closed.
  void RunEnding() override;

  // Notes.
  void AddChild(F2Qstruct* record, const char* text);
  bool RemoveChild(void* child);
  Child* SearchChild(BMessage* msg);
  int32 CountChild();
  void RemoveAllChild();
  // True when every note was written and closed. When the notes file could
  // not be written no note is closed and the caller must not quit.
  bool RemoveAllChildAndSave();

  // Placement.
  BRect RandomRect(float width, float height);
  bool IsRectValid(BRect* rect, Child* window);
  void CenterMe(BWindow* window);

  // The note file type.
  int32 AddMIMEType();
  // True once the registration that FirstWindowDrawn starts has ended.
  bool TypeRegistrationDone() const { return fTypeRegistered.load(); }

  // The notes file.
  FILE* OpenFileChild(const char* mode);
  int CloseFileChild(FILE* file);
  long LenghtFileChild(FILE* file);
  bool ReadFileChild(FILE* file, F2Qstruct* record, char* text);
  void WriteFileChild(FILE* file, F2Qstruct* record, const char* text);

  // Autosave.
  void SetAutoSave(int64 seconds);
  // Waits for the autosave being written off the application thread and
  // reports its outcome (what the writer's message would do later). On the
  // application thread, or with the application locked.
  void FinishSaves();

  // Printing: the print choice of MSG_PRINT, the page setup of
  // MSG_PAGE_SETUP, and the printing of one note (null: all notes).
  void PrintCommand(BMessage* msg);
  void PageSetupCommand();
  void PrintNote(Child* note);

  // The mail and preferences windows, made hidden on the first call (on the
  // application thread, or with the application locked); null in MailWindow
  // and PrefsWindow until then.
  SendMail* GetMailWindow();
  Preferences* GetPrefsWindow();

  // A copy of the settings, taken under the settings lock.
  ProcessStruct SettingsSnapshot() const;

  // True when the notes file existed at start but could not be read whole
  // (an error, not a regular file, too large): nothing in this run writes
  // over it or its backups, and an alert said so.
  bool NotesFileKept() const { return fNotesFileKept; }

  BList* ChildList = nullptr;
  SendMail* MailWindow = nullptr;
  Preferences* PrefsWindow = nullptr;
  EPrefs* PrefsFile = nullptr;
  ProcessStruct Settings{};
  bool RefsOpened = false;
  BRect CascadeRect;
  int32 ColorIndex = -1;
  BMessage* PrintSettings = nullptr;

 private:
  // The mail and preferences windows store their choices into the settings
  // and end (RunEnding, or the destructor without a run).
  void StoreWindowChoicesAndClose();
  void OpenMailWindow(BMessage* msg);
  void OpenPreferences();
  void CloseChildCommand(BMessage* msg);
  void SaveCloseAllCommand();
  // Writes the settings file now (as the end of the run does); a failure
  // is told on stderr and, once in a run, in an alert.
  void SavePreferences();
  bool fPrefsFailureReported = false;
  // What the settings file holds as far as this run knows (read at start or
  // written at an OK).
  ProcessStruct fWrittenPrefs{};
  bool fPrefsWritten = false;
  // Writes every listed note to the notes file; false when it could not be
  // written whole (the old file is then kept). With a lock timeout (in
  // microseconds), a note whose window cannot be locked in time stops the
  // save rather than be left out of the file.
  bool WriteAllNotes(bigtime_t lockTimeout = -1);
  // The notes written at an end the user did not choose in the program.
  void SaveAtEnd(bigtime_t lockTimeout);

  // What a save wrote: the notes in order, each by window and text
  // revision, and their records' bytes. A pulse that finds the same writes
  // nothing.
  struct SavedSet {
    std::vector<std::pair<Child*, uint64>> notes;
    std::string records;
    bool operator==(const SavedSet& other) const {
      return notes == other.notes && records == other.records;
    }
  };
  // Takes the notes' records and texts (shared with the views, not copied).
  // False when a window could not be locked in
  // time (lockTimeout >= 0): nothing may be written then.
  bool TakeSnapshot(std::vector<NoteSnapshot>* notes, SavedSet* set, bigtime_t lockTimeout);
  // Reports the outcomes of background saves.
  void TakeSaveResults();
  // Empties the notes file (the last note closed); false when it cannot be.
  bool EmptyNotesFile();
  NotesWriter& Writer();

  std::unique_ptr<NotesWriter> fWriter;
  SavedSet fSaved;  // what the notes file holds, as this run last wrote it
  bool fSavedValid = false;
  uint64 fNextTag = 1;
  std::unordered_map<uint64, SavedSet> fInFlight;  // handed to the writer, by tag

  // Reads the notes file into new notes; the number of notes made.
  int32 ReopenNotes();
  // A note read from the notes file whose view takes `text` itself.
  void ReopenNote(F2Qstruct* record, std::string&& text);
  // Lists and shows a new note; one placed by its record goes to a random
  // place of its size when it would end beyond its screen.
  void ShowNote(Child* window, bool placedByRecord);
  // The alert about a notes file that could not be read, once, after the
  // notes are shown.
  void TellNotesFileKept();

  // Tells the user about an autosave's outcome: an alert at the first
  // failure of a run of failures, another when saving works again.
  void ReportAutosave(bool saved);
  // Why the last save failed, in the system's words.
  std::string SaveFailureReason() const;

  bool fSaveFailureReported = false;
  int fLastSaveError = 0;
  bool fNotesFileKept = false;
  std::string fUnreadableText;
  std::thread fTypeRegistration;
  std::atomic<bool> fTypeRegistered{false};
};

// Catalog text `id` with "{file}" and "{reason}" replaced (a language file's
// text may hold either, both or neither; nothing else in it is special).
std::string FillText(int32 id, const std::string& file, const std::string& reason);
// The system's words for an errno value.
std::string ErrorText(int error);
