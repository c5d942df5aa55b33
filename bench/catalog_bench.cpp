// Loading the message catalog from a language file of 5,000 lines: the
// built-in table's 47 numbers each with a text, comments, and the rest lines
// with numbers the table does not know (a long file of someone else's
// program, or a translation with notes), all of about 60 bytes. The file is
// read once; each row of the table is then looked up, which gives the outcome
// of rereading the file per row. BM_LookUp is one ShowMsg of the last row.
//
// A benchmark, not a test: it asserts nothing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "settings/EMsgLocal.h"
#include "settings/EMsgLocalList.h"

namespace {

constexpr int kLines = 5000;

std::string WriteLanguageFile() {
  char pattern[] = "/tmp/flipquill-catalog-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  std::ofstream out(pattern, std::ios::binary | std::ios::trunc);
  int rows = 0;
  for (const EMsgLocal* row = LocalDefault; row->Id != 0; row++) rows++;
  int line = 0;
  // Unknown numbers first, so that every row of the table is found late.
  for (; line < kLines - rows - 100; line++) {
    if (line % 50 == 0)
      out << "// section " << line / 50 << ": texts of another program\n";
    else
      out << 10000 + line << " A text that this program does not use, line " << line << "\n";
  }
  for (; line < kLines - rows; line++) out << "// translator's note " << line << "\n";
  for (const EMsgLocal* row = LocalDefault; row->Id != 0; row++)
    out << row->Id << " Translated text number " << row->Id << " with a line\\nbreak\n";
  return pattern;
}

void BM_LoadCatalog(benchmark::State& state) {
  std::string path = WriteLanguageFile();
  for (auto _ : state) {
    EMsgLocalList catalog(path.c_str(), LocalDefault);
    benchmark::DoNotOptimize(catalog.ShowMsg(300));
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadCatalog)->Unit(benchmark::kMicrosecond);

void BM_LookUp(benchmark::State& state) {
  EMsgLocalList catalog("/nonexistent/Flipquill_language", LocalDefault);
  const EMsgLocal* last = LocalDefault;
  while (last[1].Id != 0) last++;
  for (auto _ : state) benchmark::DoNotOptimize(catalog.ShowMsg(last->Id));
}
BENCHMARK(BM_LookUp);

}  // namespace
