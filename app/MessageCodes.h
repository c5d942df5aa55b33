// The command codes the program's windows and the application object send
// each other. Each is four characters, most significant first; the toolkit's
// own codes (B_QUIT_REQUESTED, B_ABOUT_REQUESTED, B_UNDO) are in AppDefs.h.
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
  // From the notes writer's thread to the application: a save ended.
  MSG_NOTES_WRITTEN = FourCC("CNWR"),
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
