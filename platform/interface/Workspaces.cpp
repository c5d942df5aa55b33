// Workspaces: numbered from 0; a desktop without them has one, number 0.
#include "InterfaceDefs.h"
#include "display/Display.h"

int32 current_workspace() {
  display::Display* d = display::CurrentDisplay();
  return d != nullptr ? d->CurrentWorkspace() : 0;
}

int32 count_workspaces() {
  display::Display* d = display::CurrentDisplay();
  return d != nullptr ? std::max<int32>(1, d->CountWorkspaces()) : 1;
}
