// The application object's life: start-up in its fixed order, the reopening
// of the previous run's notes, the making of a note, and the way out.
#include "app/Process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "InterfaceDefs.h"
#include "MailMessage.h"
#include "Message.h"
#include "app/Icons.h"
#include "app/MessageCodes.h"
#include "app/NotesWriter.h"
#include "Screen.h"
#include "mail/SendMail.h"
#include "notes/NotesGenerations.h"
#include "notes/Palette.h"
#include "settings/EMsgLocalList.h"
#include "settings/EPrefs.h"
#include "settings/FileNames.h"
#include "settings/Preferences.h"
#include "settings/SMstruct.h"
#include "settings/SettingsLock.h"
#include "settings/SettingsPath.h"
#include "window/Child.h"

bool Status_AutoSaved = false;
int64 Last_Time_Value = 0;

namespace {

constexpr BRect kCascadeStart(80, 80, 220, 160);

}  // namespace

Process::Process() : BApplication(APP_SIGNATURE) {
  // Every window's icon for taskbars and switchers: the note icon, the same
  // picture as the menu's and the file type's.
  SetWindowIcon({NoteIconPixels(16), NoteIconPixels(32), NoteIconPixels(48), NoteIconPixels(64)});
  // Valid values before anything is loaded: no frame yet, the plain font.
  Settings.Frame = BRect(0, 0, -1, -1);
  CascadeRect = BRect(0, 0, -1, -1);
  Settings.Font = *be_plain_font;

  // The catalog: built-in texts, replaced by the language file's.
  {
    char* path = new char[PATH_BUFFER_SIZE];
    GetUserSettingsPath(FILENAME_DIR_PREFS, FILENAME_LOCAL, path, true);
    // One application object per run; a catalog left by an earlier one (a
    // test that starts the program twice in one process) is replaced.
    delete Msg;
    Msg = new EMsgLocalList(path, LocalDefault);
    delete[] path;
    // The mail service speaks through the catalog too.
    BMailMessage::SetTextSource([](int32 id) -> const char* { return Msg->ShowMsg(id); });
  }

  // Placement starts afresh: no palette colour taken yet, cascading from its first frame.
  ColorIndex = -1;
  CascadeRect = kCascadeStart;

  // The settings file, or the defaults when it cannot be read.
  {
    char* path = new char[PATH_BUFFER_SIZE];
    GetUserSettingsPath(FILENAME_DIR_PREFS, FILENAME_PREFS, path, true);
    PrefsFile = new EPrefs(reinterpret_cast<char*>(&Settings), sizeof(ProcessStruct), path);
    delete[] path;
  }
  if (PrefsFile->Load() != 0) {
    std::fputs(PREFS_OPEN_ERROR, stdout);
    std::fflush(stdout);
    SetDefaultSettings(&Settings, CascadeRect);
    Last_Time_Value = DEFAULT_AUTOSAVE_PERIOD;
  } else {
    // The file holds these: an OK that changes nothing need not write it.
    fWrittenPrefs = Settings;
    fPrefsWritten = true;
  }

  // The list of open notes, filled from ReadyToRun on.
  ChildList = new BList(20);

  // The mail and preferences windows are made when first opened
  // (GetMailWindow, GetPrefsWindow): nothing of theirs delays the first note.

  // The seed of the random places of new notes.
  std::srand(unsigned(std::time(nullptr)));

  // The note file type is registered once the first note has been
  // drawn (FirstWindowDrawn): nothing before the first screen waits for the
  // desktop's tools.

  // A new run: its first save keeps the notes file it replaces as a
  // generation of its own.
  ResetNotesGenerationRun();

  // No page setup yet (the first print makes one); the autosave guard is down.
  PrintSettings = nullptr;
  Status_AutoSaved = false;

  // Autosave at the period the settings hold.
  SetAutoSave(SettingsSnapshot().AutoSavePeriod);
}

void Process::RunEnding() { StoreWindowChoicesAndClose(); }

void Process::StoreWindowChoicesAndClose() {
  // The two windows (those that were ever opened: one never made has
  // nothing to store) store what they keep in the settings and hide. Their
  // quit handlers run here, under each window's lock, rather than being
  // posted: the settings are written after this, and a posted request could
  // still be waiting in the window's queue then. This runs when the loop
  // ends, before the windows still open are closed; they never quit during
  // the run, so their threads end here, and nothing later touches them.
  // The mail service's thread ends first, so that no alert of its comes
  // while the windows go: an attempt under way is broken off and its mail
  // stays in the outbox.
  BMailMessage::StopService();
  // Each window's quit handler takes the settings lock. Lock order: settings/SettingsLock.h.
  for (BWindow* window : {static_cast<BWindow*>(PrefsWindow), static_cast<BWindow*>(MailWindow)}) {
    if (window && window->Lock()) {
      window->QuitRequested();
      window->Unlock();
    }
  }
  for (BWindow* window : {static_cast<BWindow*>(PrefsWindow), static_cast<BWindow*>(MailWindow)}) {
    if (window && window->Lock()) window->Quit();
  }
  PrefsWindow = nullptr;
  MailWindow = nullptr;
}

Process::~Process() {
  // An autosave still being written ends first: the notes file is whole
  // when the program ends.
  fWriter.reset();

  // Without a run (or when it did not end through Run), the two windows
  // store their choices and end now.
  StoreWindowChoicesAndClose();

  // In the normal course the list is empty; any note still listed is
  // closed for good.
  if (ChildList) {
    while (Child* child = static_cast<Child*>(ChildList->RemoveItem(int32(0)))) {
      child->SetCloseFlag();
      if (child->Lock()) child->Quit();
    }
    delete ChildList;
    ChildList = nullptr;
  }

  // Then the settings file, with the windows' choices stored.
  int saved;
  {
    std::lock_guard<std::mutex> lock(SettingsLock());
    saved = PrefsFile->Save();
  }
  if (saved != 0) {
    std::fputs(PREFS_CLOSE_ERROR, stdout);
    std::fflush(stdout);
  }
  delete PrefsFile;
  PrefsFile = nullptr;

  delete PrintSettings;
  PrintSettings = nullptr;

  // A registration still running (the desktop's tools are slow) ends first:
  // it waits for every tool it started.
  if (fTypeRegistration.joinable()) fTypeRegistration.join();
}

void Process::FirstWindowDrawn() {
  // Mail that earlier runs left in the outbox goes now, in the background,
  // whether or not the mail window is ever made (the service's thread only
  // lists the outbox when nothing waits).
  BMailMessage::StartService();
  if (fTypeRegistration.joinable()) return;
  // The result does not matter: a type already registered is fine.
  fTypeRegistration = std::thread([this] {
    AddMIMEType();
    fTypeRegistered.store(true);
  });
}

namespace {

// The description of a window of fixed size on the current workspace, as
// the mail and preferences windows are made.
SMstruct FixedWindow(BRect frame, const char* title, window_look look, window_feel feel) {
  SMstruct description;
  std::memset(static_cast<void*>(&description), 0, sizeof(description));
  description.Frame = frame;
  description.Title = title;
  description.Look = look;
  description.Feel = feel;
  description.Flags = B_NOT_RESIZABLE;
  description.Workspaces = B_CURRENT_WORKSPACE;
  return description;
}

}  // namespace

SendMail* Process::GetMailWindow() {
  if (MailWindow == nullptr) {
    SMstruct description = FixedWindow(BRect(200, 200, 500, 500), Msg->ShowMsg(200),
                                       B_FLOATING_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL);
    MailWindow = new SendMail(&description);
  }
  return MailWindow;
}

Preferences* Process::GetPrefsWindow() {
  if (PrefsWindow == nullptr) {
    SMstruct description = FixedWindow(BRect(200, 200, 0, 0), Msg->ShowMsg(250),
                                       B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL);
    PrefsWindow = new Preferences(&description);
    // Lock order: settings/SettingsLock.h.
    if (PrefsWindow->Lock()) {
      PrefsWindow->GetPrefs(&Settings);
      CenterMe(PrefsWindow);
      PrefsWindow->Unlock();
    }
  }
  return PrefsWindow;
}

ProcessStruct Process::SettingsSnapshot() const {
  std::lock_guard<std::mutex> lock(SettingsLock());
  return Settings;
}

bool Process::QuitRequested() {
  if (ChildList->CountItems() == 0) return true;
  PostMessage(MSG_CLOSE_ALL);
  return false;
}

void Process::ReadyToRun() {
  int32 count = RefsOpened ? 1 : 0;
  count += ReopenNotes();

  if (count == 0) AddChild(nullptr, "");
  // Files were opened at launch but none held a note (a wrong marker, an
  // empty file): the program would run with no window at all, and a later
  // plain start would show nothing either. Give the user a note.
  else if (ChildList->CountItems() == 0)
    AddChild(nullptr, "");
  TellNotesFileKept();
}

void Process::ArgvReceived(int32 argc, char** argv) {
  for (int32 i = 1; i < argc; i++) AddChild(nullptr, argv[i]);
}

void Process::AddChild(F2Qstruct* record, const char* text) {
  F2Qstruct fresh;
  if (!record) {
    ProcessStruct settings = SettingsSnapshot();

    BRect frame;
    // A new note is 140 x 80 on a 96-dpi screen, larger as the screen's
    // scale asks (Xft.dpi); a stored frame is kept in screen pixels.
    if (settings.RandomPos) {
      frame = RandomRect(ui_scaled(140), ui_scaled(80));
    } else {
      CascadeRect.OffsetBy(20, 20);
      if (!IsRectValid(&CascadeRect, nullptr)) CascadeRect = kCascadeStart;
      frame = CascadeRect;
      frame.right = frame.left + ui_scaled(CascadeRect.Width());
      frame.bottom = frame.top + ui_scaled(CascadeRect.Height());
    }

    rgb_color back;
    if (settings.CycleColor) {
      ColorIndex++;
      if (ColorIndex > PALETTE_COUNT - 1) ColorIndex = 0;
      back = Tab_Palette[ColorIndex].BackColor;
    } else {
      back = Tab_Palette[0].BackColor;
    }

    std::memset(static_cast<void*>(&fresh), 0, sizeof(fresh));
    fresh.Frame = frame;
    fresh.Look = settings.Look;
    fresh.Feel = settings.Feel;
    fresh.Flags = settings.Flags;
    fresh.ValidateQuit = bool(settings.ValidateQuit);
    fresh.Workspaces = uint32(1) << (current_workspace() & 31);
    fresh.Font = settings.Font;
    fresh.TextColor = settings.TextColor;
    fresh.BackColor = back;
  }

  ShowNote(new Child(record ? record : &fresh, text ? text : ""), record != nullptr);
}

void Process::ShowNote(Child* window, bool placedByRecord) {
  ChildList->AddItem(window);
  window->Show();

  // A reopened or received note whose window ends beyond its screen goes
  // to a random place of its size. The window's frame is tested, not the
  // record's: the window is never larger than its screen, and the record
  // keeps the frame it was saved with until the user moves the note.
  // Lock order: settings/SettingsLock.h.
  if (placedByRecord && window->Lock()) {
    BRect shown = window->Frame();
    if (!IsRectValid(&shown, window)) {
      shown = RandomRect(shown.right - shown.left, shown.bottom - shown.top);
      window->Place(BPoint(shown.left, shown.top));
    }
    window->Unlock();
  }
}
