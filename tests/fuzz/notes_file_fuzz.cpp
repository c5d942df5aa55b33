// Feeds arbitrary bytes to the notes-file reader as the application reads the
// file at start (length, one buffer of length + 1, ReadFileChild until false)
// and checks what comes back: every note read is a complete one, and writing
// the notes read again gives the file's own first bytes, reserved bytes
// aside.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "notes/NotesFile.h"
#include "settings/FileNames.h"

namespace {

using fqtest::Check;

std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char root[] = "/tmp/fq-fuzz-notes-XXXXXX";
  if (mkdtemp(root) == nullptr) std::abort();
  setenv("XDG_CONFIG_HOME", root, 1);
  gPath = std::string(root) + "/" + FILENAME_DIR_PREFS + "/" + FILENAME_CHILD;
  // Makes the folder.
  FILE* first = OpenFileChild("wb");
  Check(first != nullptr && CloseFileChild(first) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* raw = std::fopen(gPath.c_str(), "wb");
  if (raw == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, raw);
  std::fclose(raw);

  FILE* file = OpenFileChild("rb");
  Check(file != nullptr);
  long length = LenghtFileChild(file);
  Check(length == long(size));
  std::string again;
  if (length > 0) {
    std::vector<char> text(size_t(length) + 1);
    F2Qstruct record;
    while (ReadFileChild(file, &record, text.data())) {
      // What the notes code does with a record: its font and flags.
      (void)record.Font.Family();
      (void)record.Font.UsableSize();
      (void)bool(record.ValidateQuit);
      size_t n = strnlen(text.data(), text.size());
      Check(n < text.size());
      F2Qstruct clean = record;
      std::memset(clean.Reserved_16, 0, sizeof clean.Reserved_16);
      std::memset(clean.Reserved_37, 0, sizeof clean.Reserved_37);
      again.append(reinterpret_cast<const char*>(&clean), sizeof clean);
      again.append(text.data(), n + 1);
      Check(again.size() <= size);
    }
  }
  CloseFileChild(file);

  std::string expected(reinterpret_cast<const char*>(data), again.size());
  for (size_t at = 0; at < again.size();) {
    // Reserved bytes of each record come back as zeros.
    std::memset(&expected[at + 16], 0, 4);
    std::memset(&expected[at + 37], 0, 3);
    at += sizeof(F2Qstruct);
    at = expected.find('\0', at) + 1;
  }
  Check(again == expected);
  return 0;
}
