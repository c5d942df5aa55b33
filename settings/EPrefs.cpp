/*
 * Moves one record between memory and its file as raw bytes. The constructor checks its arguments
 * once, and a null Record then makes Load and Save refuse.
 */
#include "settings/EPrefs.h"

#include <cstdio>
#include <cstring>

#include "AtomicFile.h"

EPrefs::EPrefs(char* record, long size, const char* path) : Record(nullptr), Size(0) {
  Path[0] = '\0';
  if (record == nullptr || size <= 0 || size > 0x7fffffffL || path == nullptr) return;
  size_t length = std::strlen(path);
  // The terminator needs a byte too: in the 1280-byte Path, a path of 1279 characters fits and one
  // of 1280 is refused.
  if (length == 0 || length >= sizeof(Path)) return;
  Record = record;
  Size = int32(size);
  std::memcpy(Path, path, length + 1);
}

int EPrefs::Load() {
  if (Record == nullptr) return -1;
  FILE* file = std::fopen(Path, "rbe");
  if (file == nullptr) return -1;
  // Bytes past the record's size would be ignored anyway: stop at `Size`.
  size_t got = 0;
  while (got < size_t(Size)) {
    size_t n = std::fread(Record + got, 1, size_t(Size) - got, file);
    // Zero means end of file or a read error; either way got is still below Size, so the result is
    // -1.
    if (n == 0) break;
    got += n;
  }
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return (!failed && got == size_t(Size)) ? 0 : -1;
}

int EPrefs::Save() {
  if (Record == nullptr) return -1;
  AtomicFile file(Path);
  if (file.Begin() != B_OK) return -1;
  if (file.Write(Record, size_t(Size)) != B_OK) return -1;
  return file.Commit() == B_OK ? 0 : -1;
}
