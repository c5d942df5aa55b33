// test-label: x11
// Crash consistency of the notes file: the real program with 200 notes of
// 1 to 50 KiB and an autosave every second, killed with SIGKILL again and
// again: a third of the kills at a random moment of the run, a third while
// an autosave is writing, a third after the first autosave of the run. After every kill the notes
// file must read back whole as the set saved before the run or as the set the run saved (the notes
// reopened plus the one made from the run's command-line word), never a mix,
// a cut or a loss; the backup must hold the set before the last save.
//
// Each round is its own test (its own Xvfb and HOME), so rounds run in
// parallel and each stays far inside the per-test time limit.
// FQ_CRASH_KILLS sets the kills per round (default 10; ten rounds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <signal.h>

#include <random>

#include "X11Session.h"
#include "settings/FileNames.h"

namespace fqtest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNotes = 200;
constexpr int kRounds = 10;

int KillsPerRound() {
  const char* value = std::getenv("FQ_CRASH_KILLS");
  int kills = value != nullptr ? std::atoi(value) : 0;
  return kills > 0 ? kills : 10;
}

F2Qstruct RecordFor(std::mt19937& random, const ProcessStruct& settings) {
  F2Qstruct record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  std::memcpy(static_cast<void*>(&record), &settings, sizeof record);
  float width = float(std::uniform_int_distribution<int>(100, 300)(random));
  float height = float(std::uniform_int_distribution<int>(60, 200)(random));
  float left = float(std::uniform_int_distribution<int>(0, 1024 - 320)(random));
  float top = float(std::uniform_int_distribution<int>(0, 768 - 220)(random));
  record.Frame = BRect(left, top, left + width, top + height);
  record.Workspaces = 1;
  return record;
}

// Lines of words, 1 to 50 KiB, each note's text unique by its first line.
std::string TextFor(std::mt19937& random, int index) {
  static const char* const words[] = {"milk",    "call", "Zoë",  "Grüße", "tomorrow", "12:30",
                                      "dentist", "a",    "list", "of",    "things",   "ça"};
  size_t size = std::uniform_int_distribution<size_t>(1024, 50 * 1024)(random);
  std::string text = "note " + std::to_string(index) + "\n";
  std::uniform_int_distribution<int> pick(0, int(std::size(words)) - 1);
  std::uniform_int_distribution<int> lineEnd(0, 11);
  while (text.size() < size) {
    text += words[pick(random)];
    text += lineEnd(random) == 0 ? '\n' : ' ';
  }
  return text;
}

enum class Outcome { Previous, Next, Broken };

class CrashConsistency : public ::testing::TestWithParam<int> {};

TEST_P(CrashConsistency, EveryKillLeavesOneWholeSavedSet) {
  const int round = GetParam();
  const unsigned seed = 20240611u + unsigned(round);
  std::mt19937 random(seed);
  X11Session program;  // no window manager: nothing moves the notes
  ASSERT_TRUE(program.StartServer("us", "1024x768x24"));

  ProcessStruct settings = DefaultSettings();
  settings.RandomPos = false;
  settings.CycleColor = false;
  settings.AutoSavePeriod = 1;
  program.WriteSettings(settings);

  std::vector<Note> notes;
  for (int i = 0; i < kNotes; i++)
    notes.push_back({RecordFor(random, settings), TextFor(random, i)});
  WriteFile(program.SettingsFile(FILENAME_CHILD), NotesBytes(notes));

  const int kills = KillsPerRound();
  int previous = 0, next = 0, duringSave = 0;
  for (int kill = 0; kill < kills; kill++) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(kill));
    std::string before = ReadFile(program.SettingsFile(FILENAME_CHILD));
    std::vector<Note> saved;
    ASSERT_TRUE(ParseNotes(before, &saved));
    const auto idBefore = program.NotesFileId();
    const std::string word = "run " + std::to_string(round) + "." + std::to_string(kill);
    const pid_t pid = program.Launch({word});
    ASSERT_GT(pid, 0);

    switch (kill % 3) {
      case 0: {
        // Anywhere in the run: start-up, between saves or in one.
        auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 2500)(random));
        auto end = Clock::now() + delay;
        WaitFor([&] { return Clock::now() >= end || !program.Running(pid); }, 10s);
        break;
      }
      case 1: {
        // Inside a save: once its temporary file exists, a few milliseconds on.
        // A run saves once (its set does not change after its first save):
        // on a loaded machine that save may come and go between two looks,
        // and the kill then lands after it.
        ASSERT_TRUE(WaitFor(
            [&] {
              return program.SaveUnderWay() || program.NotesFileId() != idBefore ||
                     !program.Running(pid);
            },
            20s, 100us))
            << "no autosave began";
        auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(random));
        std::this_thread::sleep_for(delay);
        if (program.SaveUnderWay()) duringSave++;
        break;
      }
      default: {
        // After the first save (a run writes its set once).
        ASSERT_TRUE(WaitFor(
            [&] { return program.NotesFileId() != idBefore || !program.Running(pid); }, 20s))
            << "no autosave finished";
        auto delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1200)(random));
        auto end = Clock::now() + delay;
        WaitFor([&] { return Clock::now() >= end || !program.Running(pid); }, 10s);
        if (program.SaveUnderWay()) duringSave++;
        break;
      }
    }
    ASSERT_TRUE(program.Running(pid)) << "the program ended on its own; see " << program.Root();
    program.Kill(pid, SIGKILL);
    // A killed save leaves its temporary file; the next save clears it, so
    // they never pile up.
    EXPECT_LE(program.TemporaryFiles(), 1) << "temporary files pile up";

    std::string after = ReadFile(program.SettingsFile(FILENAME_CHILD));
    std::vector<Note> found;
    Outcome outcome = Outcome::Broken;
    if (after == before) {
      outcome = Outcome::Previous;
    } else if (ParseNotes(after, &found) && found.size() == saved.size() + 1 &&
               found[0].text == word) {
      // The word's note comes first (command-line words are handled before
      // the notes file is read); the reopened notes follow unchanged.
      outcome = Outcome::Next;
      for (size_t i = 0; i < saved.size(); i++) {
        if (found[i + 1].text != saved[i].text ||
            !SameRecord(found[i + 1].record, saved[i].record)) {
          outcome = Outcome::Broken;
          break;
        }
      }
    }
    ASSERT_NE(outcome, Outcome::Broken)
        << "the notes file is neither the set before the run (" << before.size()
        << " bytes) nor the set it saved: " << after.size() << " bytes, "
        << (ParseNotes(after, &found) ? std::to_string(found.size()) + " whole notes"
                                      : std::string("not whole"));
    if (outcome == Outcome::Next) {
      next++;
      // A save kept the replaced generation; it held the set before the run
      // (or this run's own first save, when the run saved twice).
      std::string backup = ReadFile(program.SettingsFile(FILENAME_CHILD) + std::string(".bak"));
      EXPECT_TRUE(backup == before || backup == after) << "backup of " << backup.size() << " bytes";
    } else {
      previous++;
    }
  }
  std::printf(
      "round %d (seed %u): %d kills survived, %d left the previous set, %d the next; "
      "%d landed while a save was writing\n",
      round, seed, previous + next, previous, next, duringSave);
  RecordProperty("kills", previous + next);
  RecordProperty("during_save", duringSave);
  // Without saves to kill, the test would prove nothing.
  EXPECT_GT(duringSave, 0);
  EXPECT_GT(next, 0);
}

INSTANTIATE_TEST_SUITE_P(Rounds, CrashConsistency, ::testing::Range(0, kRounds));

}  // namespace
}  // namespace fqtest
