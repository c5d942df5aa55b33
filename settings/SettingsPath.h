// Paths inside the program's folder of the user settings directory, built in
// the caller's 1280-byte buffers; and two helpers about the program's own
// executable. Any thread.
#pragma once

class BApplication;

// Writes the settings directory, "/", `folder`, "/" and `file` into `path`
// (a buffer of PATH_BUFFER_SIZE bytes). When the folder is missing it is made
// if `create` is true, else left out of the path. An empty folder name gives
// the settings directory, "/" and the file. 0, or -1 with an empty path when
// the settings directory cannot be found or the path would not fit.
int GetUserSettingsPath(const char* folder, const char* file, char* path, bool create);

// Writes the folder holding the program's executable, followed by "/", into
// `path` (PATH_BUFFER_SIZE bytes). 0, or -1 (empty path) without an
// application object or when the executable cannot be found.
int GetCurrentPath(BApplication* app, char* path);

// Writes the program's short name from its version information into `name`
// (64 bytes). 0, or -1 (empty name) when it cannot be read.
int GetApplicationName(BApplication* app, char* name);
