// The description of a window handed by pointer to the preferences and mail
// window constructors, which pass its six fields unchanged, in this order, to
// the window constructor. The caller zero-fills it before setting the fields;
// it lives only for the constructor call.
#pragma once

#include "InterfaceDefs.h"

struct SMstruct {
  BRect Frame;
  const char* Title;
  uint32 Look;
  uint32 Feel;
  uint32 Flags;
  uint32 Workspaces;
};
