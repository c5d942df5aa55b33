// Preferences: the one preferences window. Built hidden at start, filled
// from the settings with GetPrefs, shown by the preferences command; OK
// stores the controls into the settings, Cancel and the close box hide it.
// It never quits while the application runs.
#pragma once

#include "Window.h"
#include "settings/ProcessStruct.h"
#include "settings/SMstruct.h"

class Preferences : public BWindow {
 public:
  explicit Preferences(SMstruct* description);
  ~Preferences() override;

  void MessageReceived(BMessage* msg) override;
  bool QuitRequested() override;

  // Keeps `settings` and loads every control from it (call with the window
  // locked).
  void GetPrefs(ProcessStruct* settings);
  // Stores the controls into the kept settings.
  void SetPrefs();

  ProcessStruct* Settings = nullptr;
};
