// One entry of the message catalog, and one row of the built-in table: a text
// number and its text. A row with Id 0 ends a table.
#pragma once

#include "SupportDefs.h"

struct EMsgLocal {
  int32 Id;
  const char* Text;
};

// The built-in English texts, in ascending order of number, ended by {0, null}.
extern EMsgLocal LocalDefault[];

// Text shown when "Save & Close All" could not write the notes file. It is not
// one of the historical texts, so it carries a number of its own.
constexpr int32 MSG_TEXT_SAVE_FAILED = 750;

// The notes file (760-779): it could not be read at start (with the reason:
// the system's, or one of the two below); Save & Close All refused because of
// that.
constexpr int32 MSG_TEXT_NOTES_UNREADABLE = 760;
constexpr int32 MSG_TEXT_NOT_REGULAR = 761;
constexpr int32 MSG_TEXT_TOO_LARGE = 762;
constexpr int32 MSG_TEXT_NOTES_KEPT = 763;
// Autosave failed (once per run of failures), works again; why Save & Close
// All failed.
constexpr int32 MSG_TEXT_AUTOSAVE_FAILED = 767;
constexpr int32 MSG_TEXT_AUTOSAVE_RECOVERED = 768;
constexpr int32 MSG_TEXT_SAVE_FAILED_WHY = 769;

// The preferences chosen with OK could not be written to the settings file
// ("{file}", "{reason}" as in the notes file's texts).
constexpr int32 MSG_TEXT_PREFS_NOT_SAVED = 817;
