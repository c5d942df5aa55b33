// test-label: app
// Concurrency stress, for the TSan build above all: while autosave runs every
// 100 ms, one thread types into the notes and presses their shortcuts, one
// posts the application's commands (new notes, closing notes, the
// preferences' OK, the mail window opened and closed: both write the shared
// settings from their own threads), one locks and reads notes that may be
// closing at that moment, and one reads the notes file as it is replaced.
// Nothing may crash or race, every read of the file is whole, and the run
// ends through its close-all with every window gone. Then, in isolation: Lock
// on a note whose window is being deleted answers false, never crashes.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "Looper.h"
#include "WindowPrivate.h"
#include "app/MessageCodes.h"
#include "ProgramHelpers.h"
#include "mail/SendMail.h"
#include "settings/Preferences.h"

using namespace fqtest;

namespace fqapp {
namespace {

struct Counters {
  std::atomic<int> pulses{0};
};

class CountingProcess : public Process {
 public:
  explicit CountingProcess(Counters* counters) : fCounters(counters) {}
  void Pulse() override {
    Process::Pulse();
    fCounters->pulses++;
  }

 private:
  Counters* fCounters;
};

TEST(Stress, CommandsTypingLockingAndReadingWhileAutosaveRuns) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteNotes(d, {{Record(BRect(40, 40, 300, 200)), "typed here: "},
                 {Record(BRect(340, 40, 600, 200)), "second"},
                 {Record(BRect(640, 40, 900, 200)), "third"}});
  Counters counters;
  Counters* c = &counters;
  d.StartApp([c] {
    auto* p = new CountingProcess(c);
    p->SetPulseRate(100000);
    return p;
  });
  auto* p = dynamic_cast<Process*>(d.App());
  ASSERT_TRUE(WaitNotes(d, p, 3));
  Child* first = Notes(p)[0];
  Preferences* prefs = OnApp(p, [&] { return p->GetPrefsWindow(); });
  SendMail* mail = OnApp(p, [&] { return p->GetMailWindow(); });

  std::atomic<bool> stop{false};
  std::atomic<int> commands{0}, locked{0}, lockRefused{0}, fileReads{0}, brokenReads{0};

  std::thread poster([&] {
    std::mt19937 random(7);
    while (!stop) {
      switch (random() % 8) {
        case 0:
        case 1:
          p->PostMessage(MSG_CREATE_CHILD);
          break;
        case 2: {
          // Never the first note: the list must not run empty and end the run.
          std::vector<Child*> notes = Notes(p);
          if (notes.size() > 3) {
            BMessage close(MSG_CLOSE_CHILD);
            close.AddPointer("Child", notes[1 + random() % (notes.size() - 1)]);
            p->PostMessage(&close);
          }
          break;
        }
        case 3:
          for (Child* note : Notes(p))
            note->PostMessage(random() % 2 ? MSG_CHANGE_BACKGROUND : MSG_FONT_INCREASE);
          break;
        case 4:
          p->PostMessage(MSG_OPEN_PREFERENCES);
          prefs->PostMessage(MSG_PREFS_OK);
          break;
        case 5:
          p->PostMessage(MSG_SEND_EMAIL);
          mail->PostMessage(B_QUIT_REQUESTED);
          break;
        default:
          for (Child* note : Notes(p)) note->PostMessage(MSG_FONT_DECREASE);
          break;
      }
      commands++;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::thread locker([&] {
    while (!stop) {
      for (Child* note : Notes(p)) {
        // The note may be closing: its window can go away under us.
        if (!note->Lock()) {
          lockRefused++;
          continue;
        }
        F2Qstruct record = *note->GetInfos();
        std::string text = note->GetText();
        (void)record;
        note->Unlock();
        locked++;
      }
    }
  });

  std::thread reader([&] {
    while (!stop) {
      std::vector<Note> notes;
      std::string bytes = NotesFile(d);
      if (!ParseNotes(bytes, &notes) || notes.empty()) brokenReads++;
      fileReads++;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // The typist, on the test's thread: the harness's input is one user.
  const int startPulses = counters.pulses;
  for (int round = 0; round < 40 || counters.pulses < startPulses + 10; round++) {
    if (round > 2000) break;
    d.Click(NoteCentre(first));
    d.Type("abc ");
    if (round % 5 == 0) d.Shortcut('z');
    if (round % 7 == 0) d.Shortcut('e');
    d.Settle();  // at a person's pace: the note has taken the keys
  }
  stop = true;
  poster.join();
  locker.join();
  reader.join();

  EXPECT_GE(counters.pulses, startPulses + 10) << "too few autosaves ran during the storm";
  EXPECT_EQ(brokenReads, 0) << "a reader saw a notes file that was not whole";
  EXPECT_GT(locked, 0);
  std::printf(
      "stress: %d commands, %d autosaves, %d locks (%d refused: window gone), %d file reads\n",
      commands.load(), counters.pulses - startPulses, locked.load(), lockRefused.load(),
      fileReads.load());

  ASSERT_TRUE(d.QuitApp(20s));
  EXPECT_TRUE(d.WaitFor([] { return fq_window::LiveWindows().empty(); }, "every window ends"));
  std::vector<Note> saved;
  EXPECT_TRUE(ParseNotes(NotesFile(d), &saved));
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved[0].text.rfind("typed here: ", 0), 0u);
}

TEST(Stress, LockOnANoteBeingDeletedAnswersFalse) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteNotes(
      d, {{Record(BRect(40, 40, 300, 200)), "stays"}, {Record(BRect(340, 40, 600, 200)), "goes"}});
  Process* p = StartProgram(d);
  ASSERT_TRUE(WaitNotes(d, p, 2));
  Child* goes = Notes(p)[1];

  // Four threads take and give back the note's lock as fast as they can
  // while the application closes it; each stops at its first refusal.
  std::atomic<int> started{0}, refused{0};
  std::vector<std::thread> lockers;
  for (int i = 0; i < 4; i++) {
    lockers.emplace_back([&] {
      started++;
      for (;;) {
        if (!goes->Lock()) break;
        (void)goes->GetText();
        goes->Unlock();
      }
      refused++;
    });
  }
  ASSERT_TRUE(d.WaitFor([&] { return started == 4; }, "the lockers run"));
  BMessage close(MSG_CLOSE_CHILD);
  close.AddPointer("Child", goes);
  p->PostMessage(&close);
  ASSERT_TRUE(
      d.WaitFor([&] { return refused == 4; }, "every locker is refused once the note is gone"));
  for (std::thread& t : lockers) t.join();
  EXPECT_FALSE(BLooper::IsValid(goes));
  EXPECT_FALSE(goes->Lock());
  EXPECT_NE(goes->LockWithTimeout(1000), B_OK);
  EXPECT_EQ(CountNotes(p), 1);
}

}  // namespace
}  // namespace fqapp
