// Preferences: the one preferences window. The application builds it once,
// hidden, when it is first opened (Process::GetPrefsWindow), fills it with
// GetPrefs and centres it; the preferences command fills it again and shows
// it. Six check boxes show the yes/no
// settings and a text field the autosave period in seconds. OK stores the
// controls into the application's settings record and asks the application
// to apply the autosave period again; OK, Cancel and the close box only hide
// the window, which is never deleted while the application runs.
//
// Threads: the window's own thread runs MessageReceived, SetPrefs and
// QuitRequested. The application thread calls GetPrefs with the window
// locked. Both read or write the settings record under SettingsLock(), which
// they take after the window's lock (lock order: settings/SettingsLock.h)
// and hold only around the copy.
#pragma once

#include "Window.h"
#include "settings/ProcessStruct.h"
#include "settings/SMstruct.h"

class BButton;
class BCheckBox;
class BTextControl;
class BView;

class Preferences : public BWindow {
 public:
  explicit Preferences(SMstruct* description);
  ~Preferences() override;

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  // Keeps `settings` and loads every control from it (call with the window
  // locked).
  void GetPrefs(ProcessStruct* settings);
  // Stores the controls into the kept settings.
  void SetPrefs();

  // The period field's text read as strtol reads a decimal number, limited
  // to the signed 32-bit range (2^31 - 1 above it, -2^31 below it).
  static int32 ReadPeriod(const char* text);

  BView* BackView = nullptr;
  BCheckBox* RandomPosBox = nullptr;
  BCheckBox* CycleColorBox = nullptr;
  BCheckBox* ValidateQuitBox = nullptr;
  BCheckBox* AddBodyBox = nullptr;
  BCheckBox* SendNowBox = nullptr;
  BCheckBox* AddPrintDescBox = nullptr;
  BTextControl* AutoSaveField = nullptr;
  BButton* OkButton = nullptr;
  BButton* CancelButton = nullptr;
  ProcessStruct* Settings = nullptr;
};
