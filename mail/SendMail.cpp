// FIXME: the mail window's fields and sending are not built yet; it shows an
// empty window beside the note.
#include "mail/SendMail.h"

#include "window/Child.h"

SendMail::SendMail(SMstruct* d)
    : BWindow(d->Frame, d->Title, window_look(d->Look), window_feel(d->Feel), d->Flags,
              d->Workspaces) {}

SendMail::~SendMail() = default;

void SendMail::MessageReceived(BMessage* msg) { BWindow::MessageReceived(msg); }

bool SendMail::QuitRequested() {
  SetPrefs();
  Hide();
  return false;
}

void SendMail::SendInfo(Child* note) {
  CurrentNote = note;
  BRect frame = note->Frame();
  MoveTo(frame.left + 20, frame.top + 20);
}

void SendMail::GetPrefs(ProcessStruct* settings) { Settings = settings; }

void SendMail::SetPrefs() {}
