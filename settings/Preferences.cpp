// FIXME: the window's controls are not built yet; it shows an empty window
// and keeps the settings pointer.
#include "settings/Preferences.h"

Preferences::Preferences(SMstruct* d)
    : BWindow(d->Frame, d->Title, window_look(d->Look), window_feel(d->Feel), d->Flags,
              d->Workspaces) {}

Preferences::~Preferences() = default;

void Preferences::MessageReceived(BMessage* msg) { BWindow::MessageReceived(msg); }

bool Preferences::QuitRequested() {
  Hide();
  return false;
}

void Preferences::GetPrefs(ProcessStruct* settings) { Settings = settings; }

void Preferences::SetPrefs() {}
