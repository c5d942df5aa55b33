// find_directory: where the user's well-known folders are on this desktop.
// The answers follow the XDG Base Directory rules: settings in
// $XDG_CONFIG_HOME (else ~/.config), data in $XDG_DATA_HOME (else
// ~/.local/share), documents from XDG_DOCUMENTS_DIR in user-dirs.dirs (else
// ~/Documents). A relative XDG variable is ignored, as those rules demand.
// Safe to call from any thread; it reads the environment and touches no state.
#pragma once

#include <sys/types.h>

#include "SupportDefs.h"

class BPath;

enum directory_which : int32 {
  B_USER_DIRECTORY = 3000,
  B_USER_SETTINGS_DIRECTORY = 3006,
  B_USER_DATA_DIRECTORY = 3100,
  B_USER_DOCUMENTS_DIRECTORY = 3101,
  B_USER_CACHE_DIRECTORY = 3102,
};

// Writes the folder's absolute path (no trailing '/') into `path`, a buffer of
// `length` bytes. With `create` the folder and its missing parents are made
// (mode 0700, as XDG asks for base folders). The device is accepted for the
// toolkit's call shape and ignored. Returns B_OK, B_BAD_VALUE (unknown folder,
// null buffer, or the path does not fit), B_ENTRY_NOT_FOUND (no home folder),
// or the error of creating the folder.
status_t find_directory(directory_which which, dev_t device, bool create, char* path, int32 length);
status_t find_directory(directory_which which, BPath* path, bool create = false);
