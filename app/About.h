// The texts of the about box and of the shortcut help (Process::AboutRequested),
// built from the message catalog `Msg`, which must exist. Any thread.
#pragma once

#include <string>

#include "SupportDefs.h"

// Five header lines (name, version, an empty line, the credits, where to
// report problems), then catalog text 500 and the number of open notes.
std::string AboutText(int32 openNotes);
// Catalog text 515 followed directly by text 520.
std::string ShortcutText();
