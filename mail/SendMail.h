// SendMail: the one mail window, in which the user addresses a note for
// e-mail: To, Cc and Bcc fields, two check boxes (the note in the body; send
// at once) and the buttons Send and Cancel. The application builds it once,
// hidden, when it is first opened (Process::GetMailWindow), and shows it for
// whichever note the user wants to mail (SendInfo, GetPrefs, then Show). Send, Cancel and the close
// box only hide it, through QuitRequested, which first stores the two check boxes into the
// application's settings record; it is never deleted while the program runs.
// Building it starts the mail service (mail left in the outbox goes out in
// the background); deleting it stops the service.
//
// Threads: the window's own thread runs MessageReceived, QuitRequested,
// SetPrefs, ValidateData and ByeByeMail. The application thread calls
// SendInfo and GetPrefs with the window locked. The settings record is read
// and written under SettingsLock(), taken after the window's lock and held
// only around the copy. ByeByeMail reads the note under the note window's
// lock (lock order: settings/SettingsLock.h).
#pragma once

#include "Window.h"
#include "settings/ProcessStruct.h"
#include "settings/SMstruct.h"

class BButton;
class BCheckBox;
class BTextControl;
class BView;
class Child;

class SendMail : public BWindow {
 public:
  // Builds the window and its controls from `description` (its frame gives
  // only the position: the layout sets the size). The window stays hidden.
  explicit SendMail(SMstruct* description);
  ~SendMail() override;

  void MessageReceived(BMessage* message) override;
  // Stores the check boxes, hides the window, and refuses to quit.
  bool QuitRequested() override;

  // The note to mail; the window moves 20 right of and 20 below its top-left
  // corner.
  void SendInfo(Child* note);
  // Keeps `settings` and ticks the boxes from its AddBody and SendNow bytes.
  void GetPrefs(ProcessStruct* settings);
  // Stores the boxes into the kept settings; nothing while there are none.
  void SetPrefs();
  // True when the To field holds at least one byte.
  bool ValidateData();
  // Composes the mail for CurrentNote and hands it to the mail service.
  bool ByeByeMail();

  BView* BackView = nullptr;
  BTextControl* ToField = nullptr;
  BTextControl* CcField = nullptr;
  BTextControl* BccField = nullptr;
  BCheckBox* AddBodyBox = nullptr;
  BCheckBox* SendNowBox = nullptr;
  BButton* SendButton = nullptr;
  BButton* CancelButton = nullptr;
  Child* CurrentNote = nullptr;
  ProcessStruct* Settings = nullptr;
};
