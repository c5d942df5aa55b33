// Message codes the toolkit itself sends or understands.
#pragma once

#include "SupportDefs.h"

enum : uint32 {
  B_QUIT_REQUESTED = FourCC("_QRQ"),
  // The desktop session ends the program from outside (SIGTERM, SIGHUP,
  // SIGINT): BApplication calls SessionEnding(), then quits as for
  // B_QUIT_REQUESTED.
  B_SESSION_ENDING = FourCC("_SEN"),
  // The display connection is gone for good: BApplication calls
  // DisplayLost(), then ends the process.
  B_DISPLAY_LOST = FourCC("_DLS"),
  B_ABOUT_REQUESTED = FourCC("_ABR"),
  B_READY_TO_RUN = FourCC("_RTR"),
  B_ARGV_RECEIVED = FourCC("_ARG"),
  B_REFS_RECEIVED = FourCC("RREF"),
  B_PULSE = FourCC("PUSE"),
  B_FIRST_WINDOW_DRAWN = FourCC("_FWD"),
  B_CUT = FourCC("CCUT"),
  B_COPY = FourCC("COPY"),
  B_PASTE = FourCC("PSTE"),
  B_SELECT_ALL = FourCC("SALL"),
  B_UNDO = FourCC("UNDO"),
  B_REDO = FourCC("REDO"),
  B_KEY_DOWN = FourCC("_KYD"),
  B_KEY_UP = FourCC("_KYU"),
  B_MOUSE_DOWN = FourCC("_MDN"),
  B_MOUSE_UP = FourCC("_MUP"),
  B_MOUSE_MOVED = FourCC("_MMV"),
  B_MOUSE_WHEEL_CHANGED = FourCC("_MWC"),
  B_WINDOW_ACTIVATED = FourCC("_ACT"),
  B_WINDOW_MOVED = FourCC("_WMV"),
  B_WINDOW_RESIZED = FourCC("_WRS"),
  B_WORKSPACES_CHANGED = FourCC("_WCG"),
  B_VIEW_RESIZED = FourCC("_VRS"),
  B_MESSAGE_NOT_UNDERSTOOD_CODE = FourCC("_NUN"),
};
