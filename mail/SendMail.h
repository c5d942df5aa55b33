// SendMail: the one mail window. Built hidden at start; the mail command
// gives it the note (SendInfo) and the settings (GetPrefs) and shows it. Its
// quit request stores the two mail choices and hides it: it never quits
// while the application runs.
#pragma once

#include "Window.h"
#include "settings/ProcessStruct.h"
#include "settings/SMstruct.h"

class Child;

class SendMail : public BWindow {
 public:
  explicit SendMail(SMstruct* description);
  ~SendMail() override;

  void MessageReceived(BMessage* msg) override;
  bool QuitRequested() override;

  void SendInfo(Child* note);
  void GetPrefs(ProcessStruct* settings);
  void SetPrefs();

  Child* CurrentNote = nullptr;
  ProcessStruct* Settings = nullptr;
};
