// FIXME: the note file type is not registered yet.
#include "app/Process.h"

int32 Process::AddMIMEType() { return -1; }
