// The notes file, "Flipquill_Notes_settings" in the settings folder: for
// each open note its 96-byte record, its text and one 0 byte, nothing else.
// These are the five operations the application object offers on it
// (Process forwards its members of the same names here).
//
// Writing never truncates the only copy. OpenFileChild("wb") hands out a
// stream on a temporary file beside the notes file; CloseFileChild finishes
// it: every write checked, flushed, synced, the previous notes file kept as
// a generation (notes/NotesGenerations.h: "Flipquill_Notes_settings.bak" and
// older ones; a set without text never displaces one with text), and only
// then renamed over the notes file. If anything failed the old file
// stays as it was and CloseFileChild answers -1. A stream from OpenFileChild
// must be closed with CloseFileChild, never with fclose.
//
// Called on the application thread; the table of open write streams is
// locked, so other threads may use them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "notes/F2Qstruct.h"

// "rb" opens the notes file for reading; "wb" (or "w") opens a replacement
// for it. Null when the settings folder or the file cannot be opened, and for
// reading also when the notes file is not a regular file (a folder, a FIFO,
// a device: reading those would hang or never end).
FILE* OpenFileChild(const char* mode);

// No honest notes file comes near this size; a larger one is not read.
inline constexpr int64_t NOTES_FILE_MAX_BYTES = int64_t(256) << 20;

// What reading the notes file whole came to.
struct NotesFileContent {
  enum Outcome {
    kRead,         // `bytes` holds the whole file (possibly empty)
    kMissing,      // there is no notes file: a first start
    kSystemError,  // it exists but could not be opened or read: `error` (errno)
    kNotRegular,   // a folder, FIFO, device or socket, or a link to one
    kTooLarge,     // larger than NOTES_FILE_MAX_BYTES
  };
  Outcome outcome = kMissing;
  int error = 0;
  std::string path;   // the notes file's path
  std::string bytes;  // what was read (for kSystemError: what came before it)
};

// Reads the notes file whole: only a regular file (or a link to one), never
// more than the cap, every read checked. A dangling link is not "missing":
// it names a file that is not there now (a synced folder not mounted yet).
NotesFileContent ReadNotesFile();
NotesFileContent ReadNotesFile(const std::string& path);
// Reads it the same way without keeping it: its bytes go to `take` piece
// by piece, in order, and the result's `bytes` stay empty.
NotesFileContent ScanNotesFile(const std::string& path,
                               const std::function<void(std::string_view)>& take);

// Takes the note that starts at `*at` in a notes file's bytes, as
// ReadFileChild takes it from a stream: true when a complete note is there;
// its record is copied to `record`, `text` is its text in `bytes` (up to the
// 0 byte that ends it and that follows it there) and `*at` moves past it.
// False at the end and at an incomplete last note (a record cut short, a text
// without its 0 byte), which is not taken.
bool NextNoteInBytes(std::string_view bytes, size_t* at, F2Qstruct* record, std::string_view* text);

// Closes a stream from OpenFileChild; for a write stream, replaces the notes
// file with what was written. 0 when everything succeeded; -1 when a write,
// the flush, the sync, the close or the rename failed (the old notes file is
// then untouched), or when `file` is null.
int CloseFileChild(FILE* file);

// The notes file's path ("" when the settings folder cannot be found).
std::string NotesFilePath();

// Drops a write stream from OpenFileChild: the notes file stays as it was.
void AbortFileChild(FILE* file);

// The length of the file in bytes (0 when empty or unknown); the stream is
// left at its start.
long LenghtFileChild(FILE* file);

// Reads the next note: true when a complete note was read and more may
// follow; false at the end, or when the last note is incomplete (a record cut
// short, a text without its 0 byte): that note is dropped and reading stops.
// `text` must hold the file's length + 1 bytes; the bounded form stops (with
// false) rather than write more than `capacity` bytes.
bool ReadFileChild(FILE* file, F2Qstruct* record, char* text);
bool ReadFileChild(FILE* file, F2Qstruct* record, char* text, size_t capacity);

// Writes the record (its reserved bytes as zeros), the text up to its 0 byte
// and one 0 byte. False when the stream refused a byte; CloseFileChild will
// answer -1 for that stream too.
bool WriteFileChild(FILE* file, const F2Qstruct* record, const char* text);
// The same with the text given in two pieces, one after the other (which
// end, like a text given whole, at a 0 byte if they hold one).
bool WriteFileChild(FILE* file, const F2Qstruct* record, std::string_view first,
                    std::string_view second);
