// EPrefs: binds one fixed-size record in memory to a file that holds exactly
// that record, raw. The application makes one, over its settings, and keeps
// it for the whole run; Load and Save run on the application thread.
#pragma once

#include "SupportDefs.h"
#include "settings/FileNames.h"

// The two lines the application prints about the settings file.
inline constexpr char PREFS_OPEN_ERROR[] = "An error occurs while I try to open the pref file\n";
inline constexpr char PREFS_CLOSE_ERROR[] =
    "An error occurs while I try to close the pref settings\n";

class EPrefs {
 public:
  // The record is not owned. The path is copied. With a null record, a size
  // of 0 or less, or an empty or too long path the object stays empty and
  // Load and Save answer -1.
  EPrefs(char* record, long size, const char* path);

  // Fills the record from the file: 0 when the file held at least `size`
  // bytes (bytes past them are ignored), else -1. A short file leaves its
  // bytes at the start of the record.
  int Load();
  // Replaces the file with the record's bytes (written beside it and renamed
  // over it, so a failure leaves the old file whole): 0, or -1 when opening,
  // writing, flushing, syncing, closing or renaming failed.
  int Save();

 private:
  char* Record;
  int32 Size;
  char Path[PATH_BUFFER_SIZE];
};
