// FIXME: opened documents are not turned into notes yet.
#include "app/Process.h"

void Process::RefsReceived(BMessage*) {}
