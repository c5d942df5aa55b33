// The text view's keystroke cost. A note of 1 KiB and one of 1 MiB (about
// 10,000 paragraphs) are shown in a window on the virtual display, and one
// character is typed in the middle paragraph:
//
//   BM_TypeInMiddle     the edit alone (buffer, layout of the touched
//                       paragraph, undo, invalidation, scroll to the caret);
//                       the two sizes should cost about the same.
//   BM_KeystrokeToPaint the edit plus the window's update pass (drawing the
//                       damaged area and handing it to the display), with the
//                       median and 95th percentile of single keystrokes.
//
// Every 64 keystrokes the typed characters are deleted again (untimed), so
// the paragraph keeps its length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "TextView.h"
#include "Window.h"
#include "display/DisplayVirtual.h"

namespace {

std::string MakeNote(size_t bytes) {
  static const char* const kWords[] = {"sticky", "note", "remember", "to",     "buy",   "milk",
                                       "and",    "call", "the",      "office", "about", "Tuesday"};
  std::string text;
  text.reserve(bytes + 128);
  size_t word = 0;
  while (text.size() < bytes) {
    // Paragraphs of about a hundred bytes: a line or two in a note.
    size_t start = text.size();
    while (text.size() - start < 95) {
      text += kWords[word++ % 12];
      text += ' ';
    }
    text += "\n";
  }
  text.resize(bytes);
  return text;
}

struct Fixture {
  display::VirtualDisplay screen;
  BWindow* window = nullptr;
  BTextView* view = nullptr;
  int32 caret = 0;

  explicit Fixture(size_t bytes) {
    display::SetDisplay(&screen);
    window = new BWindow(BRect(100, 100, 499, 399), "Note", B_TITLED_WINDOW_LOOK,
                         B_NORMAL_WINDOW_FEEL, 0);
    BRect bounds = window->Bounds();
    view = new BTextView(bounds, "", bounds, B_FOLLOW_ALL_SIDES,
                         B_WILL_DRAW | B_FULL_UPDATE_ON_RESIZE | B_FRAME_EVENTS);
    std::string text = MakeNote(bytes);
    window->Lock();
    window->AddChild(view);
    view->SetText(text.c_str(), int32(text.size()));
    view->SetDoesUndo(true);
    view->MakeFocus(true);
    window->Unlock();
    window->Show();
    window->Lock();
    // The start of the middle paragraph, plus a few characters.
    const char* all = view->Text();
    const char* middle = all + text.size() / 2;
    while (middle > all && middle[-1] != '\n') middle--;
    caret = int32(middle - all) + 10;
    view->Select(caret, caret);
    // Warm up: scroll there, lay the visible paragraphs out, draw once.
    view->KeyDown("x", 1);
    view->KeyDown("\b", 1);
    window->UpdateIfNeeded();
    window->Unlock();
  }
  ~Fixture() {
    if (window->Lock()) window->Quit();
    display::SetDisplay(nullptr);
  }
  void Reset(int typed) {
    view->Delete(caret, caret + typed);
    view->Select(caret, caret);
    window->UpdateIfNeeded();
  }
  // Counts one key typed; every 64 keys, outside the timing, takes them out
  // again so that the text keeps its size.
  void Typed(benchmark::State& state, int* typed) {
    if (++*typed < 64) return;
    state.PauseTiming();
    Reset(*typed);
    *typed = 0;
    state.ResumeTiming();
  }
};

void BM_TypeInMiddle(benchmark::State& state) {
  Fixture f(size_t(state.range(0)));
  f.window->Lock();
  int typed = 0;
  for (auto _ : state) {
    f.view->KeyDown("a", 1);
    f.Typed(state, &typed);
  }
  f.window->Unlock();
  state.SetLabel(std::to_string(state.range(0) / 1024) + " KiB");
}

void BM_KeystrokeToPaint(benchmark::State& state) {
  Fixture f(size_t(state.range(0)));
  f.window->Lock();
  std::vector<double> samples;
  samples.reserve(1 << 16);
  int typed = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    f.view->KeyDown("a", 1);
    f.window->UpdateIfNeeded();
    auto end = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    f.Typed(state, &typed);
  }
  f.window->Unlock();
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p95_us"] = samples[samples.size() * 95 / 100];
  }
  state.SetLabel(std::to_string(state.range(0) / 1024) + " KiB");
}

}  // namespace

BENCHMARK(BM_TypeInMiddle)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeToPaint)->Arg(1 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
