// The names of the program's folder and files inside the user settings
// directory. All three files lie in the one folder.
#pragma once

inline constexpr char FILENAME_DIR_PREFS[] = "Flipquill";
inline constexpr char FILENAME_PREFS[] = "Flipquill_settings";
inline constexpr char FILENAME_LOCAL[] = "Flipquill_language";
inline constexpr char FILENAME_CHILD[] = "Flipquill_Notes_settings";

// Every path the settings code builds fits in this many bytes, terminator
// included.
constexpr int PATH_BUFFER_SIZE = 1280;
