// Autosave with many big notes: the real application object on the virtual
// display with 200 notes of 50 KiB each (10 MB of text) reopened from the
// notes file, and one autosave pulse, timed while the benchmark holds the
// application's lock: that is how long a pulse keeps the application thread
// from everything else (the snapshot; the writer thread writes). With nothing
// changed, the bytes a pulse writes. The notes file goes to a temporary HOME (TMPDIR, else
// /tmp) through the atomic write: temporary file, flush, fsync, backup,
// rename. BM_StorageOnly writes the same bytes through the same calls with no
// notes in the way, and BM_StorageNoSync with plain stdio and no fsync, so
// the pulse's time splits into reading the notes, writing and syncing.
//
// A benchmark, not a test: it asserts nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ProgramHelpers.h"
#include "notes/NotesFile.h"
#include "window/NoteView.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kNotes = 200;
constexpr size_t kTextBytes = 50 * 1024;

// Words and line breaks, about 100 bytes a paragraph.
std::string MakeText(std::mt19937& random) {
  static const char* const kWords[] = {"note",     "milk", "call", "Monday",  "the", "report",
                                       "remember", "to",   "buy",  "meeting", "at",  "ten"};
  std::string text;
  size_t line = 0;
  while (text.size() < kTextBytes) {
    const char* word = kWords[random() % (sizeof kWords / sizeof kWords[0])];
    text += word;
    line += std::strlen(word) + 1;
    if (line > 100) {
      text += '\n';
      line = 0;
    } else {
      text += ' ';
    }
  }
  text.resize(kTextBytes);
  return text;
}

std::vector<fqtest::Note> MakeNotes() {
  std::mt19937 random(7);
  std::vector<fqtest::Note> notes;
  for (int i = 0; i < kNotes; i++) {
    float left = float(random() % 800), top = float(random() % 600);
    notes.push_back({fqtest::Record(BRect(left, top, left + 140, top + 80)), MakeText(random)});
  }
  return notes;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The program saves once a period (a minute by default), not back to back:
// a pause between two saves lets the kernel write the last one out, as it
// has between two pulses, instead of throttling the writer.
constexpr auto kPause = 300ms;
constexpr int kSaves = 15;

// The bytes this process has handed to write() so far (/proc/self/io
// "wchar": every file, the notes file's temporary included).
int64 BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64 value = -1;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

Process* StartHeavy(fqtest::Desktop& desktop, benchmark::State& state) {
  fqtest::WriteSettings(desktop, fqtest::QuietSettings());  // period 0: only our pulses
  fqtest::WriteNotes(desktop, MakeNotes());
  Process* app = fqtest::StartProgram(desktop);
  if (!desktop.WaitFor([&] { return desktop.Windows("Note").size() == size_t(kNotes); },
                       "every note shown", 120s)) {
    state.SkipWithError("the notes did not all appear");
    return nullptr;
  }
  desktop.Settle();
  return app;
}

// One note edited between two autosaves (so that each one writes): the time
// Pulse() holds the application thread (the snapshot; the writing is the
// writer thread's) and, as "write_ms", how long the writer then takes.
void BM_AutosavePulse(benchmark::State& state) {
  fqtest::Desktop desktop;
  Process* app = StartHeavy(desktop, state);
  if (app == nullptr) return;
  Child* edited = fqtest::Notes(app)[0];
  double writing = 0;
  for (auto _ : state) {
    desktop.OnWindow(edited, [&] { edited->TextView->Insert(0, "x", 1); });
    app->Lock();
    auto start = Clock::now();
    app->Pulse();
    auto held = Clock::now() - start;
    app->FinishSaves();
    writing += Seconds(Clock::now() - start - held);
    app->Unlock();
    state.SetIterationTime(Seconds(held));
    std::this_thread::sleep_for(kPause);
  }
  state.counters["write_ms"] = 1000 * writing / double(state.iterations());
  state.SetBytesProcessed(int64(state.iterations()) * kNotes * int64(kTextBytes + 96));
  desktop.QuitApp(60s);
}
BENCHMARK(BM_AutosavePulse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kSaves);

// Nothing changed since the last save: the bytes an autosave writes (goal 0)
// and the time it holds the application thread.
void BM_AutosaveUnchanged(benchmark::State& state) {
  fqtest::Desktop desktop;
  Process* app = StartHeavy(desktop, state);
  if (app == nullptr) return;
  app->Lock();
  app->Pulse();  // the run's first save writes everything
  app->FinishSaves();
  app->Unlock();
  int64 bytes = 0;
  for (auto _ : state) {
    int64 before = BytesWritten();
    app->Lock();
    auto start = Clock::now();
    app->Pulse();
    auto held = Clock::now() - start;
    app->FinishSaves();
    app->Unlock();
    bytes += BytesWritten() - before;
    state.SetIterationTime(Seconds(held));
  }
  if (BytesWritten() < 0) state.SkipWithError("/proc/self/io cannot be read");
  state.counters["bytes_written"] = double(bytes) / double(state.iterations());
  desktop.QuitApp(60s);
}
BENCHMARK(BM_AutosaveUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kSaves);

// The same bytes through OpenFileChild / WriteFileChild / CloseFileChild.
void BM_StorageOnly(benchmark::State& state) {
  fqtest::Desktop desktop;  // a HOME of its own, as the program's
  std::vector<fqtest::Note> notes = MakeNotes();
  for (auto _ : state) {
    auto start = Clock::now();
    FILE* file = OpenFileChild("wb");
    for (const fqtest::Note& note : notes) WriteFileChild(file, &note.record, note.text.c_str());
    if (CloseFileChild(file) != 0) state.SkipWithError("the notes file could not be written");
    state.SetIterationTime(Seconds(Clock::now() - start));
    std::this_thread::sleep_for(kPause);
  }
}
BENCHMARK(BM_StorageOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kSaves);

// Plain stdio to a file beside it, no fsync, no rename: the floor.
void BM_StorageNoSync(benchmark::State& state) {
  fqtest::Desktop desktop;
  std::vector<fqtest::Note> notes = MakeNotes();
  std::string path = desktop.Home() + "/plain";
  for (auto _ : state) {
    auto start = Clock::now();
    FILE* file = std::fopen(path.c_str(), "wb");
    for (const fqtest::Note& note : notes) {
      std::fwrite(&note.record, sizeof note.record, 1, file);
      std::fwrite(note.text.c_str(), 1, note.text.size() + 1, file);
    }
    std::fclose(file);
    state.SetIterationTime(Seconds(Clock::now() - start));
    std::this_thread::sleep_for(kPause);
  }
}
BENCHMARK(BM_StorageNoSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kSaves);

}  // namespace
