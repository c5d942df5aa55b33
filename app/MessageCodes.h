// The application object's message codes: every code the program's windows
// send (settings/MessageCodes.h) and those only app/ sends and handles.
// Four characters, most significant first.
#pragma once

#include "AppDefs.h"
#include "SupportDefs.h"
#include "settings/MessageCodes.h"

enum : uint32 {
  // From the notes writer's thread to the application: a save ended.
  MSG_NOTES_WRITTEN = FourCC("CNWR"),
};
