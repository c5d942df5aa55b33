// Feeds arbitrary bytes to the language-file reader and checks that every
// text of the catalog is a valid string no longer than the reader allows.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/EMsgLocalList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[] = "/tmp/fq-fuzz-language-XXXXXX";
  static int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  EMsgLocalList catalog(path, LocalDefault);
  static const int rows = [] {
    int n = 0;
    for (EMsgLocal* row = LocalDefault; row->Id != 0; row++) n++;
    return n;
  }();
  if (catalog.QuantityMsg() != rows) std::abort();
  for (EMsgLocal* row = LocalDefault; row->Id != 0; row++) {
    const char* text = catalog.ShowMsg(row->Id);
    if (std::strlen(text) > 399 && std::strcmp(text, row->Text) != 0) std::abort();
  }
  return 0;
}
