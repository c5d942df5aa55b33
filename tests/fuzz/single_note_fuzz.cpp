// Feeds arbitrary bytes to the single-note file reader, as when the program
// is asked to open a file, and checks the answer against the bytes: a note
// rebuilt from what was read is the file's own first bytes (reserved bytes
// aside), plain text is the file up to its first 0 byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "notes/SingleNoteFile.h"

using fqtest::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader gets the file as the program reads it: exactly `size` bytes
  // in a buffer of their own, so a read past them is caught.
  char* buffer = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  if (size > 0) std::memcpy(buffer, data, size);
  F2Qstruct record;
  std::string text;
  SingleNoteKind kind = ParseSingleNote(buffer, size, &record, &text);
  switch (kind) {
    case SingleNoteKind::PlainText:
      Check(size > 0 && buffer[0] != '\0');
      Check(text == std::string(buffer, strnlen(buffer, size)));
      break;
    case SingleNoteKind::Note: {
      (void)record.Font.Family();
      (void)record.Font.UsableSize();
      std::string rebuilt = BuildSingleNote(record, text.c_str());
      Check(rebuilt.size() <= size);
      std::string expected(buffer, rebuilt.size());
      std::memset(&expected[15 + 16], 0, 4);
      std::memset(&expected[15 + 37], 0, 3);
      Check(rebuilt == expected);
      break;
    }
    case SingleNoteKind::NotANote:
      Check(size == 0 || buffer[0] == '\0');
      break;
  }
  std::free(buffer);
  return 0;
}
