// The command codes the program's windows and the application object send
// each other. Each is four characters, most significant first; the toolkit's
// own codes (B_QUIT_REQUESTED, B_ABOUT_REQUESTED, B_UNDO) are in AppDefs.h.
// They live here, in the lowest program folder whose windows send them, so
// that the note, preferences and mail windows need nothing of app/; the
// application's own codes are added in app/MessageCodes.h. No two codes of
// the two headers are equal.
#pragma once

#include "AppDefs.h"
#include "SupportDefs.h"

enum : uint32 {
  // From a note (its context menu or its quit request) to the application.
  MSG_CREATE_CHILD = FourCC("CCRE"),
  MSG_CLOSE_CHILD = FourCC("CCCH"),
  MSG_PRINT = FourCC("CPRI"),
  MSG_PAGE_SETUP = FourCC("CPSE"),
  MSG_SEND_EMAIL = FourCC("CEMA"),
  MSG_OPEN_PREFERENCES = FourCC("COPR"),
  MSG_SAVE_CLOSE_ALL = FourCC("CCSP"),
  MSG_CLOSE_ALL = FourCC("CCPR"),
  // From the preferences window to the application.
  MSG_UPDATE_AUTOSAVE = FourCC("CUAS"),
  // A note's shortcuts, to the note window itself.
  MSG_FONT_INCREASE = FourCC("CIFO"),
  MSG_FONT_DECREASE = FourCC("CDFO"),
  MSG_CHANGE_BACKGROUND = FourCC("CCBA"),
  // The preferences window's own controls.
  MSG_PREFS_AUTOSAVE = FourCC("PRAS"),
  MSG_PREFS_OK = FourCC("PROK"),
  MSG_PREFS_CANCEL = FourCC("PRCA"),
  // The mail window's buttons.
  MSG_MAIL_SEND = FourCC("SMSE"),
  MSG_MAIL_CANCEL = FourCC("SMCA"),
};
