// The application-wide commands, closing notes one by one or all together,
// and the close-all protocol through which the application quits.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Alert.h"
#include "Message.h"
#include "Screen.h"
#include "app/MessageCodes.h"
#include "app/Process.h"
#include "notes/NotesFile.h"
#include "mail/SendMail.h"
#include "settings/EMsgLocal.h"
#include "settings/EMsgLocalList.h"
#include "settings/EPrefs.h"
#include "settings/Preferences.h"
#include "settings/FileNames.h"
#include "settings/SettingsLock.h"
#include "settings/SettingsPath.h"
#include "window/Child.h"

void Process::MessageReceived(BMessage* msg) {
  switch (msg->what) {
    case MSG_CREATE_CHILD:
      AddChild(nullptr, "");
      break;
    case MSG_CLOSE_CHILD:
      CloseChildCommand(msg);
      break;
    case MSG_CLOSE_ALL:
      RemoveAllChild();
      PostMessage(B_QUIT_REQUESTED);
      break;
    case MSG_SAVE_CLOSE_ALL:
      SaveCloseAllCommand();
      break;
    case MSG_PRINT:
      PrintCommand(msg);
      break;
    case MSG_PAGE_SETUP:
      PageSetupCommand();
      break;
    case MSG_SEND_EMAIL:
      OpenMailWindow(msg);
      break;
    case MSG_OPEN_PREFERENCES:
      OpenPreferences();
      break;
    case MSG_NOTES_WRITTEN:
      TakeSaveResults();
      break;
    case MSG_UPDATE_AUTOSAVE: {
      int64 period = SettingsSnapshot().AutoSavePeriod;
      if (period != Last_Time_Value) {
        SetAutoSave(period);
        Last_Time_Value = period;
      }
      // The preferences chosen with OK are kept now, not only at the end of
      // the run: a crash or a kill after OK loses none of them.
      SavePreferences();
      break;
    }
    default:
      BApplication::MessageReceived(msg);
      break;
  }
}

Child* Process::SearchChild(BMessage* msg) {
  void* child = nullptr;
  if (msg->FindPointer("Child", &child) != B_OK) return nullptr;
  return static_cast<Child*>(child);
}

int32 Process::CountChild() { return ChildList->CountItems(); }

void Process::CloseChildCommand(BMessage* msg) {
  Child* child = SearchChild(msg);
  // A note that is no longer listed is already closing (a second quit
  // request queued before the first was answered): its window may be gone,
  // so it is not touched.
  if (!child || !ChildList->HasItem(child)) return;
  if (RemoveChild(child)) return;
  // That was the last note: the notes file is emptied and the program ends.
  // When it cannot be (a read-only folder), it keeps the notes it held and
  // they come back at the next start: say so, as a failed autosave does.
  if (!EmptyNotesFile())
    std::fputs(
        "Flipquill: the notes file could not be emptied; its notes will come back at the next "
        "start.\n",
        stderr);
  PostMessage(B_QUIT_REQUESTED);
}

bool Process::RemoveChild(void* child) {
  Child* note = static_cast<Child*>(child);
  if (SettingsSnapshot().ValidateQuit) {
    BAlert* alert = new BAlert("Quit", Msg->ShowMsg(400), Msg->ShowMsg(405), Msg->ShowMsg(410),
                               nullptr, B_WIDTH_FROM_LABEL, B_STOP_ALERT);
    if (alert->Go() != 0) return true;
  }
  note->SetCloseFlag();
  note->PostMessage(B_QUIT_REQUESTED);
  ChildList->RemoveItem(note);
  return ChildList->CountItems() > 0;
}

void Process::RemoveAllChild() {
  int32 n = ChildList->CountItems();
  Status_AutoSaved = true;
  // An autosave handed to the writer before the close-all began ends
  // first, as it would have on this thread: nothing is written afterwards.
  FinishSaves();
  for (int32 i = 0; i < n; i++) {
    Child* child = static_cast<Child*>(ChildList->ItemAt(0));
    child->SetCloseFlag();
    child->PostMessage(B_QUIT_REQUESTED);
    ChildList->RemoveItem(int32(0));
  }
}

bool Process::RemoveAllChildAndSave() {
  // An earlier close-all has run and its quit request is still pending: the
  // notes file holds what it saved, and the list holds at most notes made
  // since. Rewriting the file from them would lose the saved notes, so they
  // are closed unsaved.
  if (Status_AutoSaved) {
    RemoveAllChild();
    return true;
  }
  Status_AutoSaved = true;
  // Every note is written, and the file replaced, before any note closes: if
  // the notes cannot be saved, none is closed.
  if (!WriteAllNotes()) {
    Status_AutoSaved = false;
    return false;
  }
  RemoveAllChild();
  return true;
}

void Process::SaveCloseAllCommand() {
  if (RemoveAllChildAndSave()) {
    PostMessage(B_QUIT_REQUESTED);
    return;
  }
  std::string text = Msg->ShowMsg(MSG_TEXT_SAVE_FAILED);
  text += "\n\n" + FillText(MSG_TEXT_SAVE_FAILED_WHY, NotesFilePath(), SaveFailureReason());
  BAlert* alert = new BAlert("Save", text.c_str(), Msg->ShowMsg(510), nullptr, nullptr,
                             B_WIDTH_FROM_LABEL, B_STOP_ALERT);
  alert->Go();
}

void Process::OpenMailWindow(BMessage* msg) {
  Child* child = SearchChild(msg);
  if (child && !ChildList->HasItem(child)) child = nullptr;
  if (!GetMailWindow()->Lock()) return;
  if (child) MailWindow->SendInfo(child);
  // GetPrefs takes the settings lock itself. Lock order: settings/SettingsLock.h.
  MailWindow->GetPrefs(&Settings);
  MailWindow->SetWorkspaces(uint32(1) << (current_workspace() & 31));
  if (MailWindow->IsHidden()) MailWindow->Show();
  MailWindow->Activate(true);
  MailWindow->Unlock();
}

void Process::OpenPreferences() {
  // Lock order: settings/SettingsLock.h.
  if (!GetPrefsWindow()->Lock()) return;
  PrefsWindow->GetPrefs(&Settings);
  PrefsWindow->SetWorkspaces(uint32(1) << (current_workspace() & 31));
  CenterMe(PrefsWindow);
  if (PrefsWindow->IsHidden()) PrefsWindow->Show();
  PrefsWindow->Activate(true);
  PrefsWindow->Unlock();
}

void Process::SavePreferences() {
  // Written from a copy, so that the settings lock is not held while the
  // disk syncs; an OK that changed nothing writes nothing.
  ProcessStruct choices = SettingsSnapshot();
  if (fPrefsWritten && std::memcmp(&choices, &fWrittenPrefs, sizeof choices) == 0) return;
  char path[PATH_BUFFER_SIZE];
  GetUserSettingsPath(FILENAME_DIR_PREFS, FILENAME_PREFS, path, false);
  EPrefs file(reinterpret_cast<char*>(&choices), sizeof choices, path);
  errno = 0;
  int saved = file.Save();
  int error = errno;
  if (saved == 0) {
    fWrittenPrefs = choices;
    fPrefsWritten = true;
  }
  if (saved == 0) return;
  // The file is refused before any system call fails when it is not a
  // regular file (a folder, a device, a link to one): say so.
  std::string reason;
  struct stat st;
  if (error != 0)
    reason = ErrorText(error);
  else if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
    reason = Msg->ShowMsg(MSG_TEXT_NOT_REGULAR);
  else
    reason = ErrorText(EIO);
  std::fprintf(stderr, "Flipquill: the preferences could not be written to %s (%s).\n", path,
               reason.c_str());
  // Once a run: each OK would say it again.
  if (fPrefsFailureReported) return;
  fPrefsFailureReported = true;
  std::string text = FillText(MSG_TEXT_PREFS_NOT_SAVED, path, reason);
  BAlert* alert = new BAlert("Settings", text.c_str(), Msg->ShowMsg(510), nullptr, nullptr,
                             B_WIDTH_FROM_LABEL, B_WARNING_ALERT);
  alert->Go(nullptr);
}
