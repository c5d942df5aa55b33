// test-label: app
// Quitting under load: quit requests (posted, and SIGTERM) arrive while notes
// are being made, while the close confirmation is open, while a note's
// context menu is open, and while an autosave is writing. Each time the
// program ends through its close-all, every window thread ends, and the
// notes file is not written again once the close-all has begun.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

#include "WindowPrivate.h"
#include "app/MessageCodes.h"
#include "ProgramHelpers.h"

using namespace fqtest;

namespace fqapp {
namespace {

// The notes file as it stands: its bytes and the file behind the name (a
// save replaces the file, so any write changes the inode).
struct FileState {
  bool exists = false;
  ino_t inode = 0;
  std::string bytes;
  bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* out) {
  if (!s.exists)
    *out << "(no file)";
  else
    *out << "inode " << s.inode << ", " << s.bytes.size()
         << " bytes: " << testing::PrintToString(s.bytes);
}

FileState StateOf(const std::string& path) {
  FileState state;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.inode = st.st_ino;
  state.bytes = Desktop::ReadFile(path);
  return state;
}

// What a run showed, kept by the test (the application object is deleted
// when its run ends): the notes file captured at the moment a close-all had
// run (the autosave guard stays set from then on), and the pulses.
struct Watch {
  std::string notesPath;
  std::atomic<bool> closing{false};
  std::atomic<int> pulses{0};
  std::mutex mutex;
  FileState atCloseAll;
  std::function<void(BApplication*, int)> onPulse;  // set before the run; app thread
  FileState AtCloseAll() {
    std::lock_guard<std::mutex> l(mutex);
    return atCloseAll;
  }
};

class WatchedProcess : public Process {
 public:
  explicit WatchedProcess(Watch* watch) : fWatch(watch) {}

  void DispatchMessage(BMessage* msg, BHandler* handler) override {
    Process::DispatchMessage(msg, handler);
    if (Status_AutoSaved && !fWatch->closing) {
      std::lock_guard<std::mutex> l(fWatch->mutex);
      fWatch->atCloseAll = StateOf(fWatch->notesPath);
      fWatch->closing = true;
    }
  }
  void Pulse() override {
    if (fWatch->onPulse) fWatch->onPulse(this, fWatch->pulses + 1);
    Process::Pulse();
    fWatch->pulses++;
  }

 private:
  Watch* fWatch;
};

WatchedProcess* StartWatched(Desktop& d, Watch& watch, bigtime_t pulseRate = 0) {
  watch.notesPath = d.SettingsFile(FILENAME_CHILD);
  Watch* w = &watch;
  d.StartApp([w, pulseRate] {
    auto* p = new WatchedProcess(w);
    if (pulseRate > 0) p->SetPulseRate(pulseRate);
    return p;
  });
  return dynamic_cast<WatchedProcess*>(d.App());
}

// What every scenario ends with: the run over through a close-all, no
// window left (notes, alerts, menus, the preferences and mail windows), and
// the notes file as the close-all left it.
void ExpectCleanEnd(Desktop& d, Watch& watch) {
  ASSERT_TRUE(d.WaitAppEnded(20s)) << "the program did not end";
  EXPECT_TRUE(watch.closing) << "the program ended without a close-all";
  EXPECT_TRUE(d.WaitFor([] { return fq_window::LiveWindows().empty(); }, "every window ends", 10s))
      << fq_window::LiveWindows().size() << " window(s) left";
  EXPECT_EQ(StateOf(watch.notesPath), watch.AtCloseAll())
      << "the notes file was written after the close-all";
}

std::vector<Note> SomeNotes(int count, size_t textSize) {
  std::vector<Note> notes;
  for (int i = 0; i < count; i++) {
    float left = float(20 + (i % 8) * 110), top = float(20 + (i / 8) * 90);
    // Lines of a few words, as people write them.
    std::string text = "note " + std::to_string(i) + "\n";
    while (text.size() < textSize) text += "buy milk and bread\n";
    text.resize(textSize);
    notes.push_back({Record(BRect(left, top, left + 100, top + 80)), text});
  }
  return notes;
}

TEST(ShutdownUnderLoad, QuitRequestsAmongNewNotesAndASaveAndCloseAll) {
  Desktop d;
  ProcessStruct s = QuietSettings();
  s.AutoSavePeriod = 1;
  WriteSettings(d, s);
  WriteNotes(d, SomeNotes(2, 10));
  // An autosave every 10 ms during the storm.
  Watch watch;
  WatchedProcess* p = StartWatched(d, watch, 10000);
  ASSERT_TRUE(WaitNotes(d, p, 2));

  // Two posters: one makes notes, the other asks to quit twice and to save
  // and close all in between, all while the notes come.
  std::atomic<bool> stop{false};
  std::thread maker([&] {
    for (int i = 0; i < 80 && !stop; i++)
      if (p->PostMessage(MSG_CREATE_CHILD) != B_OK) break;
  });
  std::thread quitter([&] {
    if (!d.WaitFor([&] { return CountNotes(p) >= 10 || !d.AppRunning(); }, "notes are made"))
      return;
    p->PostMessage(B_QUIT_REQUESTED);
    p->PostMessage(MSG_SAVE_CLOSE_ALL);
    p->PostMessage(B_QUIT_REQUESTED);
  });
  quitter.join();
  ExpectCleanEnd(d, watch);
  stop = true;
  maker.join();
  // Whatever the close-all left is a whole notes file.
  std::vector<Note> stored;
  EXPECT_TRUE(ParseNotes(NotesFile(d), &stored));
  EXPECT_GE(stored.size(), 2u);
}

TEST(ShutdownUnderLoad, QuitRequestsWhileTheCloseConfirmationIsOpen) {
  struct Case {
    const char* answer;
    bool bySignal;
  };
  for (const Case& c : {Case{"Yes", false}, Case{"No", true}}) {
    SCOPED_TRACE(std::string(c.answer) + (c.bySignal ? ", SIGTERM" : ", posted"));
    Desktop d;
    ProcessStruct s = QuietSettings();
    s.ValidateQuit = true;
    WriteSettings(d, s);
    std::vector<Note> saved = SomeNotes(3, 20);
    WriteNotes(d, saved);
    Watch watch;
    WatchedProcess* p = StartWatched(d, watch, 10000);
    ASSERT_TRUE(WaitNotes(d, p, 3));

    d.Click(NoteCentre(Notes(p)[0]));
    d.Shortcut('w');
    ASSERT_NE(d.WaitForWindow("Quit"), nullptr);
    // The application thread waits in the alert; the requests queue up.
    if (c.bySignal) {
      ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    } else {
      p->PostMessage(B_QUIT_REQUESTED);
    }
    p->PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(d.ClickView(d.FindView("Quit", c.answer)));
    ExpectCleanEnd(d, watch);
    // The notes still open when the close-all began are in the file, whole.
    std::vector<Note> stored;
    EXPECT_TRUE(ParseNotes(NotesFile(d), &stored));
  }
}

TEST(ShutdownUnderLoad, QuitRequestWhileAContextMenuIsOpen) {
  Desktop d;
  WriteSettings(d, QuietSettings());
  WriteNotes(d, SomeNotes(2, 10));
  Watch watch;
  WatchedProcess* p = StartWatched(d, watch);
  ASSERT_TRUE(WaitNotes(d, p, 2));
  d.Click(NoteCentre(Notes(p)[1]), B_SECONDARY_MOUSE_BUTTON);
  ASSERT_TRUE(d.WaitFor([&] { return d.Display().GrabbingWindow() != display::kNoWindow; },
                        "the context menu opens"));
  p->PostMessage(B_QUIT_REQUESTED);
  ExpectCleanEnd(d, watch);
  EXPECT_EQ(d.Display().GrabbingWindow(), display::kNoWindow);
}

TEST(ShutdownUnderLoad, QuitRequestsWhileAnAutosaveIsWriting) {
  Desktop d;
  ProcessStruct s = QuietSettings();
  s.AutoSavePeriod = 1;
  WriteSettings(d, s);
  std::vector<Note> notes = SomeNotes(24, 40 * 1024);
  WriteNotes(d, notes);
  std::atomic<bool> signalled{false};
  std::thread signaller;
  Watch watch;
  watch.onPulse = [&](BApplication* app, int pulse) {
    if (pulse != 3) return;
    // The third autosave is about to write: a posted request and a SIGTERM
    // arrive while it runs.
    app->PostMessage(B_QUIT_REQUESTED);
    // Sent from another thread, and taken before this handler returns, so
    // that it reaches the running program (an end already under way must
    // not make it land after the program has gone).
    signaller = std::thread([&] {
      kill(getpid(), SIGTERM);
      signalled = true;
    });
    signaller.join();
  };
  StartWatched(d, watch, 20000);
  ExpectCleanEnd(d, watch);
  if (signaller.joinable()) signaller.join();
  EXPECT_TRUE(signalled);
  EXPECT_GE(watch.pulses, 3);
  // The save that was running when the requests came finished whole.
  std::vector<Note> stored;
  ASSERT_TRUE(ParseNotes(NotesFile(d), &stored));
  ASSERT_EQ(stored.size(), notes.size());
  for (size_t i = 0; i < notes.size(); i++) EXPECT_EQ(stored[i].text, notes[i].text) << i;
}

}  // namespace
}  // namespace fqapp
