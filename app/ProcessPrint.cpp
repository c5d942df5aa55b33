// FIXME: printing is not built yet; the print and page-setup commands do
// nothing.
#include "app/Process.h"

void Process::PrintCommand(BMessage*) {}

void Process::PageSetupCommand() {}

void Process::PrintNote(Child*) {}
